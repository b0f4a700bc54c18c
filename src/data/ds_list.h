// DsList: a growable array of script values behind an integer handle.
// Entries may carry a mark (bit 31 map, bit 30 list) that makes them the
// owning reference to a nested structure by index: clearing or destroying the
// list destroys what its marked entries name.
#pragma once

#include <string>
#include <vector>

#include "data/ds_common.h"

class DsList {
public:
    DsList();
    ~DsList();
    DsList(const DsList&) = delete;
    DsList& operator=(const DsList&) = delete;

    void Add(const RValue* value)
    {
        // Plain values are copied field by field: callers have usually just
        // built the value, and one 16-byte read of two fresh 8-byte writes
        // stalls the store forwarding.
        const uint32_t kind = value->kind;
        if (count_ < capacity_ && DsIsPlainEntry(kind) && !DsIsCollectable(value)) {
            RValue* slot = static_cast<size_t>(count_) < items_.size() ? &items_[static_cast<size_t>(count_)]
                                                                       : &items_.emplace_back();
            slot->v64 = value->v64;
            slot->flags = value->flags;
            slot->kind = kind;
            ++count_;
            return;
        }
        AddGrowing(value);
    }
    void Insert(int32_t position, const RValue* value);
    // False (after a script error) for a negative or too large position.
    bool Set(int32_t position, const RValue* value, RValue* previous);
    void Replace(int32_t position, const RValue* value);
    void Delete(int32_t position);
    int32_t FindIndex(const RValue* value) const;
    RValue* Get(int32_t position);
    void Sort(bool ascending);
    void Shuffle();
    // Releases every entry, destroying the structures marked entries name.
    void Clear();
    void CopyFrom(const DsList& source);
    std::string Write() const;
    // False when the header is not a list's; a text whose counts do not fit
    // its data raises a script error naming builtin; the list is unchanged then.
    bool Read(const char* text, bool legacy, const char* builtin);

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    const RValue* Items() const { return items_.data(); }

    bool busy = false;

private:
    void AddGrowing(const RValue* value);
    void GrowTo(size_t capacity);
    void Materialize(size_t n);

    // Slots in use so far: count_ <= items_.size() <= capacity_. The slots
    // from items_.size() to the capacity have never been used and read as
    // the number 0; they are only made when something exposes them.
    std::vector<RValue> items_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    // No slot holds a mark or anything to release (then clearing only makes
    // the entries undefined and destruction has nothing to do per entry).
    // Cleared by any store of another value and by handing out an entry.
    bool plainOnly_ = true;
    DsProxyRef owner_;
};

// Longest list a set past the end may make.
constexpr int32_t DS_LIST_MAX_COUNT = 0x10000000;
