#include "block_trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define BLOCK_TRACE_WATCHES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLOCK_TRACE_WATCHES 1
#endif
#endif

#if defined(BLOCK_TRACE_WATCHES)

// The sanitizer runtime's interface (not every compiler ships all its
// headers).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*take)(const volatile void*, size_t),
                                              void (*free)(const volatile void*));
size_t __sanitizer_get_current_allocated_bytes();
size_t __asan_get_alloc_stack(void* addr, void** trace, size_t size, int* thread_id);
void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, size_t outSize);
}

namespace {

// The blocks noted and not yet freed, in a table of fixed size kept open by
// linear probing (the hooks run inside the allocator and must not take
// memory themselves).
struct Noted {
    uintptr_t at;
    size_t size;
};
constexpr size_t kSlots = size_t(1) << 18;
Noted g_Table[kSlots];
size_t g_Count = 0;
bool g_Overflowed = false;
// Blocks taken before BlockTrace_Begin and freed since: tables a run
// replaces. Those of its blocks still in use that were taken where such a
// block was are the replacements, not leaks.
constexpr size_t kFreedMost = size_t(1) << 16;
uintptr_t g_Freed[kFreedMost];
size_t g_FreedCount = 0;
std::atomic<bool> g_Watching{false};
std::atomic_flag g_Lock = ATOMIC_FLAG_INIT;

struct Locked {
    Locked()
    {
        while (g_Lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Locked() { g_Lock.clear(std::memory_order_release); }
};

size_t Home(uintptr_t at) { return size_t((at >> 4) * 0x9E3779B97F4A7C15ull >> 46) & (kSlots - 1); }

void OnTake(const volatile void* block, size_t size)
{
    if (!g_Watching.load(std::memory_order_relaxed) || block == nullptr) return;
    const Locked lock;
    if (g_Count + 1 >= kSlots / 2) {
        g_Overflowed = true;
        return;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    size_t i = Home(at);
    while (g_Table[i].at != 0) i = (i + 1) & (kSlots - 1);
    g_Table[i] = {at, size};
    ++g_Count;
}

// Forgets a block, moving back the entries after it that probed past it.
void OnFree(const volatile void* block)
{
    if (!g_Watching.load(std::memory_order_relaxed) || block == nullptr) return;
    const Locked lock;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    size_t i = Home(at);
    while (g_Table[i].at != at) {
        if (g_Table[i].at == 0) {
            if (g_FreedCount < kFreedMost) g_Freed[g_FreedCount++] = at;
            return;
        }
        i = (i + 1) & (kSlots - 1);
    }
    g_Table[i] = {0, 0};
    --g_Count;
    for (size_t j = (i + 1) & (kSlots - 1); g_Table[j].at != 0; j = (j + 1) & (kSlots - 1)) {
        const size_t home = Home(g_Table[j].at);
        const bool between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (between) continue;
        g_Table[i] = g_Table[j];
        g_Table[j] = {0, 0};
        i = j;
    }
}

// Where a block was taken: the frames of its allocation up to `outermost`,
// a return address the run's frames share (those further out tell which
// run took it).
using Place = std::array<void*, 32>;

Place PlaceOf(uintptr_t at, const void* outermost)
{
    Place place = {};
    int thread = 0;
    const size_t count = __asan_get_alloc_stack(reinterpret_cast<void*>(at), place.data(), place.size(), &thread);
    // The allocator keeps each return address less one.
    const char* const outer = static_cast<const char*>(outermost);
    for (size_t f = 0; f < count; ++f)
        if (place[f] == outer || place[f] == outer - 1) {
            std::fill(place.begin() + long(f) + 1, place.end(), nullptr);
            break;
        }
    return place;
}

// Frames of the allocator itself say nothing of who took the block.
bool IsAllocatorFrame(const std::string& frame)
{
    for (const char* name : {"malloc", "calloc", "realloc", "operator new", "MemoryManager::", "AllocLarge",
                             "AllocUncached", "StrDup", "std::", "__gnu_cxx::"})
        if (frame.find(name) != std::string::npos) return true;
    return false;
}

} // namespace

bool BlockTrace_Available() { return true; }

int64_t BlockTrace_BytesInUse() { return int64_t(__sanitizer_get_current_allocated_bytes()); }

void BlockTrace_Install() { __sanitizer_install_malloc_and_free_hooks(OnTake, OnFree); }

void BlockTrace_Begin()
{
    const Locked lock;
    for (Noted& n : g_Table) n = {0, 0};
    g_Count = 0;
    g_Overflowed = false;
    g_FreedCount = 0;
    g_Watching.store(true);
}

void BlockTrace_End() { g_Watching.store(false); }

std::string BlockTrace_Report(const std::vector<const void*>& kept, const void* outermost)
{
    constexpr int kBlocksShown = 8;
    constexpr int kFramesShown = 6;
    std::string out;
    int shown = 0;
    size_t left = 0;
    std::vector<const void*> all = kept;
    all.push_back(kept.data());
    std::vector<Place> replaced;
    for (size_t i = 0; i < g_FreedCount; ++i) replaced.push_back(PlaceOf(g_Freed[i], outermost));
    for (const Noted& n : g_Table) {
        if (n.at == 0) continue;
        bool isKept = false;
        for (const void* k : all) {
            const uintptr_t p = reinterpret_cast<uintptr_t>(k);
            isKept = isKept || (p >= n.at && p < n.at + n.size);
        }
        if (isKept) continue;
        const auto same = std::find(replaced.begin(), replaced.end(), PlaceOf(n.at, outermost));
        if (same != replaced.end()) {
            replaced.erase(same);
            continue;
        }
        ++left;
        if (shown == kBlocksShown) continue;
        ++shown;
        out += "  a block of " + std::to_string(n.size) + " bytes, taken in\n";
        void* frames[32];
        int thread = 0;
        const size_t count = __asan_get_alloc_stack(reinterpret_cast<void*>(n.at), frames, 32, &thread);
        int written = 0;
        for (size_t f = 0; f < count && written < kFramesShown; ++f) {
            char text[512];
            // A return address; the call is the byte before it.
            __sanitizer_symbolize_pc(static_cast<char*>(frames[f]) - 1, "%f %L", text, sizeof text);
            const std::string frame = text;
            if (written == 0 && IsAllocatorFrame(frame)) continue;
            out += "    " + frame + "\n";
            ++written;
        }
    }
    out = "--- " + std::to_string(left) + " blocks taken by the last run are still in use, not counting those "
          "taken where a block it freed was taken" +
          (g_Overflowed ? " (more blocks were taken than could be noted)" : "") + "\n" + out;
    return out;
}

#else

bool BlockTrace_Available() { return false; }
int64_t BlockTrace_BytesInUse() { return 0; }
void BlockTrace_Install() {}
void BlockTrace_Begin() {}
void BlockTrace_End() {}
std::string BlockTrace_Report(const std::vector<const void*>&, const void*) { return ""; }

#endif
