// A room's instance list: doubly linked through the instances' own
// i_roomnext / i_roomprev links, with first, last and count. The active list
// is kept by sorted depth (i_currentdepth never decreases from first to
// last; equal depths in insertion order); the deactivated list in the order
// the instances were deactivated.
#pragma once

#include <cstdint>

#include "object/instance.h"

struct InstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;

    // Walks from the last instance towards the first and links the instance
    // after the first one whose sorted depth is not above its depth.
    void InsertByDepth(CInstance* instance)
    {
        ++count;
        CInstance* after = last;
        while (after && !(after->i_currentdepth <= instance->i_depth))
            after = after->i_roomprev;
        if (!after) {
            instance->i_roomprev = nullptr;
            instance->i_roomnext = first;
            if (first) first->i_roomprev = instance;
            else last = instance;
            first = instance;
        } else {
            instance->i_roomprev = after;
            instance->i_roomnext = after->i_roomnext;
            if (after->i_roomnext) after->i_roomnext->i_roomprev = instance;
            else last = instance;
            after->i_roomnext = instance;
        }
        instance->i_currentdepth = instance->i_depth;
    }

    void Append(CInstance* instance)
    {
        ++count;
        instance->i_roomnext = nullptr;
        instance->i_roomprev = last;
        if (last) last->i_roomnext = instance;
        else first = instance;
        last = instance;
    }

    // Returns the former previous neighbour; the instance's links are cleared.
    CInstance* Unlink(CInstance* instance)
    {
        CInstance* prev = instance->i_roomprev;
        if (prev) prev->i_roomnext = instance->i_roomnext;
        else first = instance->i_roomnext;
        if (instance->i_roomnext) instance->i_roomnext->i_roomprev = prev;
        else last = prev;
        instance->i_roomnext = instance->i_roomprev = nullptr;
        --count;
        return prev;
    }

    bool Contains(const CInstance* instance) const
    {
        for (const CInstance* i = first; i; i = i->i_roomnext)
            if (i == instance) return true;
        return false;
    }

    void Reset()
    {
        first = last = nullptr;
        count = 0;
    }
};
