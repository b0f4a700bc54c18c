// A room's instances in a doubly linked list ordered by depth (sorted depths
// never decrease from first to last). Insertion walks from the last instance
// and is stable: among equal depths a new instance goes after those present.
// The instance type provides the list fields: `depthNext` (toward the last),
// `depthPrev` (toward the first), `depth` (f32, current) and `sortedDepth`
// (f32, the depth it was last inserted at).
#pragma once

#include <cstdint>
#include <new>

template <typename T>
struct RoomInstanceList {
    T* first = nullptr;
    T* last = nullptr;
    int32_t count = 0;

    enum RemoveMode { KEEP = 0, DELETE_INSTANCE = 1, FREE_MEMORY = 2 };

    void InsertByDepth(T* instance)
    {
        ++count;
        if (first == nullptr) {
            first = last = instance;
            instance->depthNext = instance->depthPrev = nullptr;
        } else {
            T* after = last;
            while (after != nullptr && after->sortedDepth > instance->depth) after = after->depthPrev;
            if (after == nullptr) {
                instance->depthPrev = nullptr;
                instance->depthNext = first;
                first->depthPrev = instance;
                first = instance;
            } else {
                instance->depthPrev = after;
                instance->depthNext = after->depthNext;
                if (after->depthNext != nullptr) after->depthNext->depthPrev = instance;
                else last = instance;
                after->depthNext = instance;
            }
        }
        instance->sortedDepth = instance->depth;
    }

    bool Remove(T* instance)
    {
        if (instance->depthPrev != nullptr) instance->depthPrev->depthNext = instance->depthNext;
        else if (first == instance) first = instance->depthNext;
        if (instance->depthNext != nullptr) instance->depthNext->depthPrev = instance->depthPrev;
        else if (last == instance) last = instance->depthPrev;
        instance->depthNext = instance->depthPrev = nullptr;
        --count;
        return true;
    }

    // Removes the instance and then deletes it (mode 1), frees its memory
    // without running its destructor (mode 2), or keeps it (any other mode).
    bool Remove(T* instance, int32_t mode)
    {
        const bool removed = Remove(instance);
        if (mode == DELETE_INSTANCE) delete instance;
        else if (mode == FREE_MEMORY) ::operator delete(static_cast<void*>(instance));
        return removed;
    }
};
