// DsPriorityTree: the selection index of a priority queue for one direction
// (-1 minimum, 1 maximum) while every priority is a plain number.
//
// The queue's selection is a left-to-right scan that moves to a later
// position only when its priority beats the current best by more than a
// threshold (the epsilon), so ties go to the earliest position. The tree is
// eight-way: level 0 holds one number per position (the direction's "none",
// +inf for the minimum and -inf for the maximum, past the count), every entry
// above holds the extreme of its eight children and its pick: the earliest
// position holding that extreme when the extreme beats every position before
// it in the subtree (the scan over the subtree settles there), or a mark that
// it does not. The root's pick is then the scan's answer at once; when it is
// not settled the queue walks the scan's path with FirstAfter instead.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "value/rvalue.h"

// A priority the tree can hold: a number or bool that is not NaN.
inline bool DsPriorityIsPlain(const RValue* v)
{
    const uint32_t k = v->kind & KIND_MASK;
    return (k == VALUE_REAL || k == VALUE_BOOL) && !std::isnan(v->val);
}

template <int Direction>
class DsPriorityTree {
public:
    DsPriorityTree() = default;
    DsPriorityTree(const DsPriorityTree&) = delete;
    DsPriorityTree& operator=(const DsPriorityTree&) = delete;

    bool Built() const { return depth_ != 0; }
    double Threshold() const { return threshold_; }

    // Builds the tree over `leaves` positions (a power of two, at least 8)
    // from the priorities of positions 0 to count - 1; a priority that is
    // not plain is stored as none.
    void Build(const RValue* priorities, int32_t count, size_t leaves, double threshold);
    // Frees the tree; Built() is false until the next Build.
    void Drop();

    // Stores the priority of a position (none when null or not plain) and
    // brings the entries above it up to date.
    void Set(size_t position, const RValue* priority);

    // The scan's answer when the root is settled on a position below count; -1 otherwise.
    int32_t Pick(int32_t count) const
    {
        const uint32_t pick = levels_[depth_ - 1].picks[0];
        return pick < static_cast<uint32_t>(count) ? static_cast<int32_t>(pick) : -1;
    }

    // The first position from `from` to count - 1 whose number beats best
    // by more than the threshold; -1 when there is none.
    int32_t FirstAfter(int32_t from, int32_t count, double best) const;

private:
    // A level's numbers and (above level 0) picks, each padded with none to
    // a multiple of 8 entries; the numbers of each level start on a 64-byte
    // boundary.
    struct Level {
        double* numbers;
        uint32_t* picks;
    };
    // 8^11 leaves cover every position an int32 count can reach.
    static constexpr size_t kMaxDepth = 12;

    // Computes entry `entry` of `level` from its block of children.
    void Update(size_t level, size_t entry);

    std::vector<double> numbers_;
    std::vector<uint32_t> picks_;
    Level levels_[kMaxDepth] = {};
    size_t depth_ = 0;
    double threshold_ = 0;
};
