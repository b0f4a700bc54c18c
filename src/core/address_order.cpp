#include "core/address_order.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Radix passes take 11 bits of the key each; lists shorter than the
// histogram are sorted by comparison instead.
constexpr int32_t kDigitBits = 11;
constexpr uint32_t kDigits = 1u << kDigitBits;
constexpr int32_t kShortList = 2048;

} // namespace

void AddressOrder_Descending(void** items, int32_t count, void** scratch)
{
    if (count < 2) return;
    if (scratch == nullptr || count < kShortList) {
        std::sort(items, items + count, std::greater<void*>());
        return;
    }
    uintptr_t low = reinterpret_cast<uintptr_t>(items[0]);
    uintptr_t high = low;
    for (int32_t i = 1; i < count; ++i) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(items[i]);
        low = std::min(low, a);
        high = std::max(high, a);
    }
    // Keys count down from the highest address: the passes cover the bits
    // in which the addresses differ.
    const uintptr_t span = high - low;
    int32_t bits = 0;
    while (bits < 64 && (span >> bits) != 0) ++bits;
    auto key = [high](const void* p) { return high - reinterpret_cast<uintptr_t>(p); };
    static thread_local uint32_t counts[kDigits];
    void** from = items;
    void** to = scratch;
    for (int32_t shift = 0; shift < bits; shift += kDigitBits) {
        std::memset(counts, 0, sizeof counts);
        for (int32_t i = 0; i < count; ++i) ++counts[(key(from[i]) >> shift) & (kDigits - 1)];
        uint32_t sum = 0;
        for (uint32_t& c : counts) {
            const uint32_t n = c;
            c = sum;
            sum += n;
        }
        for (int32_t i = 0; i < count; ++i) to[counts[(key(from[i]) >> shift) & (kDigits - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != items) std::memcpy(items, from, sizeof(void*) * static_cast<size_t>(count));
}
