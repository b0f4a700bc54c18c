// DsPriority: pairs of a value and a priority behind an integer handle, kept
// unordered in two parallel arrays. The minimum (maximum) is the position a
// left-to-right scan selects: it moves to a later position only when that
// priority is lower (higher) than the current best by more than DsEpsilon,
// so ties go to the earliest position. A removal fills its hole with the last
// pair.
//
// While every priority is a plain number the selection comes from a tree
// per direction (data/ds_priority_tree.h), built when that direction is
// first selected and kept up to date until a clear. When the tree's root is
// not settled, the scan's path (its chain of positions) is walked with the
// tree and kept, and only recomputed from the first position a change
// touched.
#pragma once

#include <string>
#include <vector>

#include "data/ds_common.h"
#include "data/ds_priority_tree.h"

class DsPriority {
public:
    DsPriority();
    ~DsPriority();
    DsPriority(const DsPriority&) = delete;
    DsPriority& operator=(const DsPriority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    const RValue* FindPriority(const RValue* value) const;
    void DeleteValue(const RValue* value);
    // Replaces the value (not the priority) of the pair at a position; false
    // when there is none.
    bool ReplaceValueAt(int32_t position, const RValue* value);
    const RValue* FindMin() { return count_ == 0 ? nullptr : &values_[static_cast<size_t>(Select(-1))]; }
    const RValue* FindMax() { return count_ == 0 ? nullptr : &values_[static_cast<size_t>(Select(1))]; }
    // The value of the selected pair moves into result (the number 0 when empty).
    void DeleteMin(RValue* result) { DeleteSelected(-1, result); }
    void DeleteMax(RValue* result) { DeleteSelected(1, result); }
    void Clear();
    void CopyFrom(const DsPriority& source);
    std::string Write() const;
    bool Read(const char* text, bool legacy, const char* builtin);

    int32_t Count() const { return count_; }
    const RValue* Values() const { return values_.data(); }
    const RValue* Priorities() const { return priorities_.data(); }

private:
    struct Chain {
        std::vector<int32_t> positions;
        bool complete = false;
        double threshold = 0;
    };

    int32_t Select(int direction);
    int32_t SelectByScan(int direction) const;
    template <int Direction>
    int32_t SelectByTree(DsPriorityTree<Direction>& tree, Chain& chain);
    void DeleteSelected(int direction, RValue* result);
    int32_t FindValue(const RValue* value) const;
    void RemoveAt(int32_t position);

    // Brings the trees and the scan paths up to date with a change of the
    // pair at a position (below the leaves; a position at or above count
    // holds no pair).
    void Reindex(int32_t position);
    // Recounts the priorities that are not plain, sizes the leaves to the
    // capacity and rebuilds the trees that are in use.
    void RebuildIndex();

    std::vector<RValue> values_;      // size is the value capacity
    std::vector<RValue> priorities_;  // size is the priority capacity
    int32_t count_ = 0;
    DsProxyRef owner_;

    int32_t nonPlain_ = 0;  // priorities below count that are not plain numbers
    size_t leaves_ = 0;     // positions the trees cover: a power of two, at least the capacity
    DsPriorityTree<-1> minTree_;
    DsPriorityTree<1> maxTree_;
    Chain minChain_;
    Chain maxChain_;
};
