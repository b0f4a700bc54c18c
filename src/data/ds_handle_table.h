// DsHandleTable: one per data-structure kind. A handle is an index into the
// table; creation takes the lowest empty slot (or appends one), destruction
// empties the slot for reuse. The table owns its structures and never shrinks.
#pragma once

#include <cstdint>
#include <vector>

template <typename T>
class DsHandleTable {
public:
    // The lowest empty slot, appended when none is empty; stays empty until Put.
    int32_t Alloc()
    {
        while (lowestFree_ < slots_.size() && slots_[lowestFree_] != nullptr) ++lowestFree_;
        if (lowestFree_ == slots_.size()) slots_.push_back(nullptr);
        return static_cast<int32_t>(lowestFree_);
    }

    void Put(int32_t index, T* structure) { slots_[static_cast<size_t>(index)] = structure; }

    int32_t Insert(T* structure)
    {
        const int32_t index = Alloc();
        Put(index, structure);
        return index;
    }

    // The structure of a valid handle, null otherwise.
    T* Get(int64_t index) const
    {
        if (index < 0 || static_cast<uint64_t>(index) >= slots_.size()) return nullptr;
        return slots_[static_cast<size_t>(index)];
    }

    bool InRange(int64_t index) const { return index >= 0 && static_cast<uint64_t>(index) < slots_.size(); }

    // Empties a slot and hands its structure to the caller (null when empty).
    T* Take(int32_t index)
    {
        if (!InRange(index)) return nullptr;
        T* structure = slots_[static_cast<size_t>(index)];
        slots_[static_cast<size_t>(index)] = nullptr;
        if (static_cast<size_t>(index) < lowestFree_) lowestFree_ = static_cast<size_t>(index);
        return structure;
    }

    int32_t Count() const { return static_cast<int32_t>(slots_.size()); }

private:
    std::vector<T*> slots_;
    size_t lowestFree_ = 0;
};
