/*
 * Keeps free addresses as bits in 256 KB windows, which are reached in two ways: a list sorted by
 * base, walked when the lowest records are taken, and a hash index on the base, probed when
 * records are added or a range is visited. Windows are made while adding, with `recent` as a
 * shortcut past the index. `lowest` and each window's firstWord are lower bounds: they may lag
 * behind after removals but must never pass a record. The counts must match the set bits exactly,
 * because the loops that take records end by count alone.
 */
#include "core/address_set.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"

namespace {

constexpr int32_t kGranuleShift = 4;
constexpr int32_t kWindowShift = 18;
// 1 << (18 - 4 - 6) = 256 words, so a window has 16384 bits, one for each 16 bytes of its 256 KB.
constexpr int32_t kWords = 1 << (kWindowShift - kGranuleShift - 6);
constexpr uintptr_t kWindowMask = (uintptr_t{1} << kWindowShift) - 1;
constexpr uintptr_t kGranuleMask = (uintptr_t{1} << kGranuleShift) - 1;
// The addresses one bit word covers.
constexpr uintptr_t kWordMask = (uintptr_t{1} << (kGranuleShift + 6)) - 1;
constexpr int32_t kLeastIndexBits = 4;

} // namespace

// Bit b of bits[w] stands for the address base + (w * 64 + b) * 16; base is a multiple of 256 KB
// and count is the number of set bits.
struct AddressSetWindow {
    uintptr_t base;
    int32_t count;
    int32_t firstWord;   // no word below it holds a record
    uint64_t bits[kWords];
};

namespace {

// Multiplicative hash that keeps the top indexBits bits of the product. indexBits must be at least
// 1, as a shift by 64 is undefined: FindWindow tests for it, and MakeRoom builds the index before
// MakeWindow uses it.
uint32_t IndexSlot(uintptr_t base, int32_t indexBits)
{
    return static_cast<uint32_t>(((base >> kWindowShift) * 0x9E3779B97F4A7C15ull) >> (64 - indexBits));
}

AddressSetWindow* FindWindow(const AddressSet* set, uintptr_t base)
{
    if (set->indexBits == 0) return nullptr;
    const uint32_t mask = (1u << set->indexBits) - 1;
    // Linear probing ends at the window sought or at a null slot. A null slot exists because the
    // index is at most half full, and windows are never taken out singly, so no probe chain gets
    // broken.
    for (uint32_t i = IndexSlot(base, set->indexBits);; i = (i + 1) & mask) {
        AddressSetWindow* w = set->index[i];
        if (w == nullptr || w->base == base) return w;
    }
}

void IndexWindow(AddressSetWindow** index, int32_t indexBits, AddressSetWindow* w)
{
    const uint32_t mask = (1u << indexBits) - 1;
    uint32_t i = IndexSlot(w->base, indexBits);
    while (index[i] != nullptr) i = (i + 1) & mask;
    index[i] = w;
}

// Room for one window more in the list and the index (kept at most half full).
bool MakeRoom(AddressSet* set)
{
    if (set->windowCount == set->windowCapacity) {
        const int32_t capacity = set->windowCapacity == 0 ? 16 : set->windowCapacity * 2;
        auto* grown = static_cast<AddressSetWindow**>(
            MemoryManager::AllocRaw(sizeof(AddressSetWindow*) * static_cast<size_t>(capacity), false));
        if (grown == nullptr) return false;
        if (set->windowCount > 0)
            std::memcpy(grown, set->windows, sizeof(AddressSetWindow*) * static_cast<size_t>(set->windowCount));
        MemoryManager::Free(set->windows);
        set->windows = grown;
        set->windowCapacity = capacity;
    }
    // The ninth window needs 2 * 9 = 18 > 16 slots and moves the index from 4 to 5 bits. An empty
    // set has indexBits 0, where 2 > 1 makes the first index of 16 slots. Windows are placed anew
    // because their slot depends on indexBits.
    if (2 * (set->windowCount + 1) > (1 << set->indexBits)) {
        const int32_t bits = set->indexBits == 0 ? kLeastIndexBits : set->indexBits + 1;
        auto* index = static_cast<AddressSetWindow**>(
            MemoryManager::AllocRaw(sizeof(AddressSetWindow*) << bits, true));
        // A list that has already grown stays valid when this fails; the next call finds it large
        // enough and tries only the index again.
        if (index == nullptr) return false;
        for (int32_t i = 0; i < set->windowCount; ++i) IndexWindow(index, bits, set->windows[i]);
        MemoryManager::Free(set->index);
        set->index = index;
        set->indexBits = bits;
    }
    return true;
}

// The position of the first window whose base is not below `base`.
int32_t Position(const AddressSet* set, uintptr_t base)
{
    int32_t low = 0;
    int32_t high = set->windowCount;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (set->windows[middle]->base < base) low = middle + 1;
        else high = middle;
    }
    return low;
}

AddressSetWindow* MakeWindow(AddressSet* set, uintptr_t base)
{
    // Both allocations come before the window is linked, so a failure leaves no half-entered
    // window in the list or index.
    if (!MakeRoom(set)) return nullptr;
    auto* w = static_cast<AddressSetWindow*>(MemoryManager::AllocRaw(sizeof(AddressSetWindow), true));
    if (w == nullptr) return nullptr;
    w->base = base;
    // One past the last word means that no word holds a record yet; the first add lowers it.
    w->firstWord = kWords;
    const int32_t at = Position(set, base);
    std::memmove(set->windows + at + 1, set->windows + at, sizeof(AddressSetWindow*) * static_cast<size_t>(set->windowCount - at));
    set->windows[at] = w;
    ++set->windowCount;
    IndexWindow(set->index, set->indexBits, w);
    return w;
}

[[gnu::noinline]] AddressSetWindow* WindowFor(AddressSet* set, uintptr_t base)
{
    AddressSetWindow* w = set->recent;
    if (w != nullptr && w->base == base) return w;
    w = FindWindow(set, base);
    if (w == nullptr) w = MakeWindow(set, base);
    if (w != nullptr) set->recent = w;
    return w;
}

// A window above `lowest` changes nothing, even if `lowest` is empty by now, because TakeLowest
// walks upwards past empty windows.
void NoteHolding(AddressSet* set, AddressSetWindow* w)
{
    if (set->lowest == nullptr || w->base < set->lowest->base) set->lowest = w;
}

} // namespace

// The address 0x40430 goes to the window at 0x40000, word 0x430 >> 10 = 1, bit 0x4043 & 63 = 3.
// The result counts the records gone through, duplicates included, and those before a stop stay in
// the set.
int32_t AddressSet_AddMany(AddressSet* set, void* const* records, int32_t count)
{
    // The records of a row that fall in one bit word (a run of records freed
    // side by side) gather their bits here, and the word is written once,
    // when another word or the end comes; the window's count and lowest word
    // are likewise kept here while its records arrive.
    AddressSetWindow* w = nullptr;
    int32_t added = 0;
    int32_t firstWord = kWords;
    // Masked addresses have their low 10 bits clear, so 1 matches none of them and the first
    // record always looks up its window.
    uintptr_t wordBase = 1;   // the address of the word's first granule; no word's
    int32_t word = 0;
    uint64_t bits = 0;
    auto endWord = [&] {
        const uint64_t before = w->bits[word];
        w->bits[word] = before | bits;
        // Only bits that were clear before are counted, so a duplicate leaves the counts right.
        added += __builtin_popcountll(bits & ~before);
    };
    auto endWindow = [&] {
        w->count += added;
        set->count += added;
        w->firstWord = firstWord;
    };
    int32_t i = 0;
    for (; i < count; ++i) {
        const auto a = reinterpret_cast<uintptr_t>(records[i]);
        if (a == 0 || (a & kGranuleMask) != 0) break;
        if ((a & ~kWordMask) != wordBase) [[unlikely]] {
            // The finished word is written while w and word still refer to it, and before
            // endWindow, which passes on the total that endWord adds to.
            if (w != nullptr) endWord();
            if (w == nullptr || (a & ~kWindowMask) != w->base) {
                if (w != nullptr) endWindow();
                added = 0;
                w = WindowFor(set, a & ~kWindowMask);
                // The previous window is already settled here, and the null w skips the closing
                // writes below.
                if (w == nullptr) break;
                NoteHolding(set, w);
                firstWord = w->firstWord;
            }
            wordBase = a & ~kWordMask;
            word = static_cast<int32_t>((a & kWindowMask) >> (kGranuleShift + 6));
            firstWord = std::min(firstWord, word);
            bits = 0;
        }
        bits |= uint64_t{1} << ((a >> kGranuleShift) & 63);
    }
    if (w != nullptr) {
        endWord();
        endWindow();
    }
    return i;
}

int32_t AddressSet_TakeLowest(AddressSet* set, void** out, int32_t most)
{
    int32_t n = 0;
    while (n < most && set->count > 0) {
        AddressSetWindow* w = set->lowest;
        if (w->count == 0) {
            // set->count > 0 and no record lies below `lowest`, so a window further up must hold
            // one and the walk stays inside the list.
            int32_t at = Position(set, w->base) + 1;
            while (set->windows[at]->count == 0) ++at;
            set->lowest = w = set->windows[at];
        }
        // The window gives all it holds or as many as are still wanted: its
        // count bounds the words read, so the loop over a word's bits stops
        // only at the last bit or the last record wanted.
        const auto take = static_cast<int32_t>(std::min<int64_t>(most - n, w->count));
        void** next = out + n;
        void** const end = next + take;
        int32_t word = w->firstWord;
        // No test against kWords is needed: take is at most the window's count, so enough set bits
        // lie at or after firstWord.
        for (;;) {
            uint64_t bits = w->bits[word];
            const uintptr_t wordBase = w->base + (static_cast<uintptr_t>(word) << (6 + kGranuleShift));
            while (bits != 0 && next != end) {
                const auto bit = static_cast<uintptr_t>(__builtin_ctzll(bits));
                *next++ = reinterpret_cast<void*>(wordBase + (bit << kGranuleShift));
                bits &= bits - 1;
            }
            w->bits[word] = bits;
            if (bits == 0) ++word;
            if (next == end) break;
        }
        w->firstWord = word;
        w->count -= take;
        set->count -= take;
        n += take;
    }
    return n;
}

namespace {

// Calls visit(window, word, mask) for each word of the windows that hold
// records in [low, high), with the mask of the word's bits inside the range.
template <typename Visit>
void ForRange(const AddressSet* set, uintptr_t low, uintptr_t high, Visit visit)
{
    // Only records that start inside the range count: low 0x1008 and high 0x1028 give the
    // addresses 0x1010 and 0x1020.
    low = (low + kGranuleMask) & ~kGranuleMask;
    for (uintptr_t base = low & ~kWindowMask; base < high; base += kWindowMask + 1) {
        AddressSetWindow* w = FindWindow(set, base);
        if (w == nullptr || w->count == 0) continue;
        const uintptr_t from = std::max(low, base) - base;
        const uintptr_t to = std::min(high - base, kWindowMask + 1);
        if (to <= from) continue;
        const auto firstBit = static_cast<uint32_t>(from >> kGranuleShift);
        const auto endBit = static_cast<uint32_t>((to + kGranuleMask) >> kGranuleShift);
        for (uint32_t word = firstBit >> 6; word <= (endBit - 1) >> 6; ++word) {
            const uint32_t lowBit = std::max(firstBit, word << 6) - (word << 6);
            const uint32_t highBit = std::min(endBit, (word + 1) << 6) - (word << 6);
            // A full word needs its own case, since shifting a 64-bit value by 64 is undefined.
            const uint64_t mask = (highBit == 64 ? ~uint64_t{0} : (uint64_t{1} << highBit) - 1) & ~((uint64_t{1} << lowBit) - 1);
            visit(w, static_cast<int32_t>(word), mask);
        }
    }
}

} // namespace

int64_t AddressSet_CountRange(const AddressSet* set, uintptr_t low, uintptr_t high)
{
    int64_t count = 0;
    ForRange(set, low, high,
             [&](AddressSetWindow* w, int32_t word, uint64_t mask) { count += __builtin_popcountll(w->bits[word] & mask); });
    return count;
}

// firstWord and `lowest` stay as they are: removing records cannot make a lower bound wrong.
// Emptied windows are kept for later adds.
void AddressSet_RemoveRange(AddressSet* set, uintptr_t low, uintptr_t high)
{
    ForRange(set, low, high, [&](AddressSetWindow* w, int32_t word, uint64_t mask) {
        const int32_t taken = __builtin_popcountll(w->bits[word] & mask);
        w->bits[word] &= ~mask;
        w->count -= taken;
        set->count -= taken;
    });
}

// The reset also clears `lowest` and `recent`, which would otherwise point to freed windows, and
// leaves the set ready for use again.
void AddressSet_Release(AddressSet* set)
{
    for (int32_t i = 0; i < set->windowCount; ++i) MemoryManager::Free(set->windows[i]);
    MemoryManager::Free(set->windows);
    MemoryManager::Free(set->index);
    *set = AddressSet{};
}
