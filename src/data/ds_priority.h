// DsPriority: pairs of a value and a priority behind an integer handle, kept
// unordered in two parallel arrays. The minimum (maximum) is the position a
// left-to-right scan selects: it moves to a later position only when that
// priority is lower (higher) than the current best by more than DsEpsilon,
// so ties go to the earliest position. A removal fills its hole with the last
// pair.
//
// While every priority is a plain number the scan's answer is found without
// rescanning: a segment tree of the priorities finds the next position the
// scan would move to, and the scan's path (its chain of positions) is kept
// and only recomputed from the first position a change touched. Most often
// the tree answers at once: the first position of the extreme value is the
// scan's answer when every priority before it is beyond the epsilon from it.
#pragma once

#include <string>
#include <vector>

#include "data/ds_common.h"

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
        double epsilon = 0;
    };

    int32_t Select(int direction);
    int32_t SelectByScan(int direction) const;
    int32_t SelectByChain(int direction);
    template <int Direction>
    int32_t FirstAfter(int32_t from, double best) const;
    void DeleteSelected(int direction, RValue* result);
    int32_t FindValue(const RValue* value) const;
    void RemoveAt(int32_t position);

    // Bookkeeping around a change of the priority at a position.
    void BeforeChange(int32_t position);
    void AfterChange(int32_t position);
    void SetTree(int32_t position);
    template <int Direction>
    int32_t Descend(size_t level, size_t entry, double best, double threshold) const;
    template <int Direction>
    int32_t SelectByExtreme() const;
    void RebuildIndex();
    void BuildTree(int direction);

    std::vector<RValue> values_;      // size is the value capacity
    std::vector<RValue> priorities_;  // size is the priority capacity
    int32_t count_ = 0;
    DsProxyRef owner_;

    int32_t nonPlain_ = 0;        // priorities below count that are not plain numbers
    // Eight-way trees of the priorities' minima (lo) and maxima (hi): level 0
    // holds one entry per position (+inf and -inf past count), each entry of
    // level k + 1 the extreme of eight entries of level k; the last level has
    // one entry. Every level but the last is a whole number of blocks of 8.
    // A tree is built when its direction is first selected and kept up to
    // date from then on (empty until then), so a queue only ever drained
    // from one end maintains one tree.
    size_t leaves_ = 0;  // positions the trees cover
    std::vector<std::vector<double>> lo_;
    std::vector<std::vector<double>> hi_;
    Chain minChain_;
    Chain maxChain_;
};
