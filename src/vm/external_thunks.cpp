/*
 * Turns argument lists whose types are known only at run time into calls through an exactly typed
 * function pointer. Templates produce one Call for each supported mix of count, text mask and
 * result type, and constexpr tables hold their addresses. DLL_CallMixed indexes them by count and
 * mask, DLL_CallNumbers by count alone. The exact type matters because common calling conventions
 * pass doubles and pointers in different registers.
 */
#include "vm/external_thunks.h"

#include <array>
#include <type_traits>
#include <utility>

namespace {

using Thunk = void (*)(void* function, const double* numbers, const char* const* texts, RValue* result);

// Bit i of Mask set: argument i is a text.
template <uint32_t Mask, size_t I>
using ArgType = std::conditional_t<((Mask >> I) & 1u) != 0, const char*, double>;

// The branch not taken is discarded at compile time, so with mask 0 `texts` is never read and
// DLL_CallNumbers may pass null for it.
template <uint32_t Mask, size_t I>
ArgType<Mask, I> Pick(const double* numbers, const char* const* texts)
{
    if constexpr (((Mask >> I) & 1u) != 0)
        return texts[I];
    else
        return numbers[I];
}

template <typename R, uint32_t Mask, size_t... I>
R Invoke(void* function, [[maybe_unused]] const double* numbers, [[maybe_unused]] const char* const* texts,
         std::index_sequence<I...>)
{
    using Signature = R (*)(ArgType<Mask, I>...);
    return reinterpret_cast<Signature>(function)(Pick<Mask, I>(numbers, texts)...);
}

template <size_t Count, uint32_t Mask, bool TextResult>
void Call(void* function, const double* numbers, const char* const* texts, RValue* result)
{
    if constexpr (TextResult) {
        const char* text = Invoke<const char*, Mask>(function, numbers, texts, std::make_index_sequence<Count>{});
        SetStringRValue(result, text ? text : "");
    } else {
        // Stores only the number; the value's kind was already set by InitReal in the caller.
        result->val = Invoke<double, Mask>(function, numbers, texts, std::make_index_sequence<Count>{});
    }
}

template <size_t Count, bool TextResult, uint32_t... Masks>
constexpr std::array<Thunk, sizeof...(Masks)> MaskRow(std::integer_sequence<uint32_t, Masks...>)
{
    return {&Call<Count, Masks, TextResult>...};
}

// A row has one thunk per mask, in mask order, so the mask is the index: three arguments give 8
// thunks, 0 to 7.
template <size_t Count, bool TextResult>
constexpr auto kMixedRow = MaskRow<Count, TextResult>(std::make_integer_sequence<uint32_t, (1u << Count)>{});

// Turns the run-time count into a template argument. `mask` must be below 1 << count, which holds
// when only the bits of existing arguments are set.
template <bool TextResult>
Thunk MixedThunk(int32_t count, uint32_t mask)
{
    switch (count) {
    case 0: return kMixedRow<0, TextResult>[mask];
    case 1: return kMixedRow<1, TextResult>[mask];
    case 2: return kMixedRow<2, TextResult>[mask];
    case 3: return kMixedRow<3, TextResult>[mask];
    case 4: return kMixedRow<4, TextResult>[mask];
    default: return nullptr;
    }
}

template <bool TextResult, size_t... Counts>
constexpr std::array<Thunk, sizeof...(Counts)> NumberRow(std::index_sequence<Counts...>)
{
    return {&Call<Counts + EXTERNAL_MAX_MIXED_ARGUMENTS + 1, 0u, TextResult>...};
}

// 16 - 4 = 12 thunks, for 5 to 16 arguments.
constexpr size_t kNumberCounts = EXTERNAL_MAX_ARGUMENTS - EXTERNAL_MAX_MIXED_ARGUMENTS;
template <bool TextResult>
constexpr auto kNumberRow = NumberRow<TextResult>(std::make_index_sequence<kNumberCounts>{});

} // namespace

void DLL_CallMixed(const CExternalFunction& function, const double* numbers, const char* const* texts,
                   RValue* result)
{
    // Leaves `result` untouched when the count is out of range; this also keeps the null thunk of
    // MixedThunk from being called.
    if (function.argCount < 0 || function.argCount > EXTERNAL_MAX_MIXED_ARGUMENTS) return;
    // Flags {1, 0, 1} give binary 101, mask 5.
    uint32_t mask = 0;
    for (int32_t i = 0; i < function.argCount; ++i)
        if (function.argIsText[i] != 0) mask |= 1u << i;
    const Thunk thunk = function.resultIsText ? MixedThunk<true>(function.argCount, mask)
                                              : MixedThunk<false>(function.argCount, mask);
    InitReal(*result, 0.0);
    thunk(function.function, numbers, texts, result);
}

void DLL_CallNumbers(const CExternalFunction& function, const double* numbers, RValue* result)
{
    if (function.argCount <= EXTERNAL_MAX_MIXED_ARGUMENTS || function.argCount > EXTERNAL_MAX_ARGUMENTS) return;
    // Five arguments use row 0 and sixteen use row 11, the last.
    const size_t row = static_cast<size_t>(function.argCount - EXTERNAL_MAX_MIXED_ARGUMENTS - 1);
    const Thunk thunk = function.resultIsText ? kNumberRow<true>[row] : kNumberRow<false>[row];
    InitReal(*result, 0.0);
    thunk(function.function, numbers, nullptr, result);
}
