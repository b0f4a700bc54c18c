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
        if (static_cast<size_t>(count_) < items_.size() && !DsIsCollectable(value)) {
            CopyRValueWhole(&items_[static_cast<size_t>(count_)], value);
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
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }
    const RValue* Items() const { return items_.data(); }

    bool busy = false;

private:
    void AddGrowing(const RValue* value);
    void GrowTo(size_t capacity);

    std::vector<RValue> items_;  // size is the capacity
    int32_t count_ = 0;
    DsProxyRef owner_;
};

// Longest list a set past the end may make.
constexpr int32_t DS_LIST_MAX_COUNT = 0x10000000;
