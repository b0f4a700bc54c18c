#include "data/ds_priority_tree.h"

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The pick of an entry whose scan is not settled: above every position, so
// that Pick's test against the count rejects it too.
constexpr uint32_t kUnsettled = 0x80000000u;

template <int Direction>
constexpr double None()
{
    return Direction < 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

// Whether the scan moves from a best priority to candidate x: the difference
// is beyond the threshold. The tree holds no NaN, so the difference is NaN
// only for two equal infinities, which count as equal.
template <int Direction>
inline bool Beats(double x, double best, double threshold)
{
    const double d = x - best;
    if constexpr (Direction < 0) return d < -threshold;
    else return d > threshold;
}

// The extreme of a block of eight numbers (64-byte aligned, no NaN) and the
// mask of the children that the extreme does not beat: bit i is set when the
// scan, holding child i, would not move to the extreme.
template <int Direction>
inline double ExtremeOfBlock(const double* c, double threshold, unsigned* notBeaten)
{
#if defined(__SSE2__)
    const __m128d a = _mm_load_pd(c);
    const __m128d b = _mm_load_pd(c + 2);
    const __m128d d = _mm_load_pd(c + 4);
    const __m128d e = _mm_load_pd(c + 6);
    __m128d x;
    if constexpr (Direction < 0) {
        x = _mm_min_pd(_mm_min_pd(a, b), _mm_min_pd(d, e));
        x = _mm_min_sd(x, _mm_unpackhi_pd(x, x));
    } else {
        x = _mm_max_pd(_mm_max_pd(a, b), _mm_max_pd(d, e));
        x = _mm_max_sd(x, _mm_unpackhi_pd(x, x));
    }
    const __m128d m = _mm_unpacklo_pd(x, x);
    // The negated tests are true for NaN differences (equal infinities).
    auto held = [&](__m128d child) {
        const __m128d diff = _mm_sub_pd(m, child);
        if constexpr (Direction < 0) return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpnlt_pd(diff, _mm_set1_pd(-threshold))));
        else return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpngt_pd(diff, _mm_set1_pd(threshold))));
    };
    *notBeaten = held(a) | held(b) << 2 | held(d) << 4 | held(e) << 6;
    return _mm_cvtsd_f64(x);
#else
    auto Extreme = [](double p, double q) { return Direction < 0 ? (q < p ? q : p) : (q > p ? q : p); };
    const double m = Extreme(Extreme(Extreme(c[0], c[1]), Extreme(c[2], c[3])),
                            Extreme(Extreme(c[4], c[5]), Extreme(c[6], c[7])));
    unsigned mask = 0;
    for (unsigned i = 0; i < 8; ++i) mask |= static_cast<unsigned>(!Beats<Direction>(m, c[i], threshold)) << i;
    *notBeaten = mask;
    return m;
#endif
}

}  // namespace

template <int Direction>
void DsPriorityTree<Direction>::Build(const RValue* priorities, int32_t count, size_t leaves, double threshold)
{
    threshold_ = threshold;
    size_t sizes[kMaxDepth];
    size_t entries[kMaxDepth];
    size_t numbers = 0;
    size_t picks = 0;
    depth_ = 0;
    for (size_t n = leaves;; n = (n + 7) / 8) {
        entries[depth_] = n;
        sizes[depth_] = (n + 7) / 8 * 8;
        numbers += sizes[depth_];
        if (depth_ > 0) picks += sizes[depth_];
        ++depth_;
        if (n == 1) break;
    }
    numbers_.assign(numbers + 7, None<Direction>());
    picks_.assign(picks, 0);
    double* next = numbers_.data() + (64 - reinterpret_cast<uintptr_t>(numbers_.data()) % 64) % 64 / sizeof(double);
    uint32_t* nextPicks = picks_.data();
    for (size_t level = 0; level < depth_; ++level) {
        levels_[level].numbers = next;
        next += sizes[level];
        levels_[level].picks = level == 0 ? nullptr : nextPicks;
        if (level > 0) nextPicks += sizes[level];
    }
    double* leaf = levels_[0].numbers;
    for (int32_t i = 0; i < count; ++i)
        if (DsPriorityIsPlain(&priorities[i])) leaf[i] = priorities[i].val;
    for (size_t level = 1; level < depth_; ++level)
        for (size_t e = 0; e < entries[level]; ++e) Update(level, e);
}

template <int Direction>
void DsPriorityTree<Direction>::Drop()
{
    depth_ = 0;
    numbers_.clear();
    numbers_.shrink_to_fit();
    picks_.clear();
    picks_.shrink_to_fit();
}

// The extreme m of the block is the pick's number; the scan over the block
// is settled on m's first child exactly when the first child that m does not
// beat holds m (m never beats itself, so that child is never later).
template <int Direction>
inline bool DsPriorityTree<Direction>::Update(size_t level, size_t entry)
{
    const double* c = levels_[level - 1].numbers + entry * 8;
    unsigned notBeaten;
    const double m = ExtremeOfBlock<Direction>(c, threshold_, &notBeaten);
    const unsigned first = static_cast<unsigned>(__builtin_ctz(notBeaten));
    uint32_t pick = kUnsettled;
    if (c[first] == m) pick = level == 1 ? static_cast<uint32_t>(entry * 8 + first) : levels_[level - 1].picks[entry * 8 + first];
    double& number = levels_[level].numbers[entry];
    uint32_t& slot = levels_[level].picks[entry];
    if (number == m && slot == pick) return false;
    number = m;
    slot = pick;
    return true;
}

template <int Direction>
void DsPriorityTree<Direction>::Set(size_t position, const RValue* priority)
{
    // The blocks on the way up sit far apart in the large lower levels:
    // start loading them all before the first is needed.
    for (size_t level = 0, entry = position; level + 1 < depth_; ++level, entry /= 8)
        __builtin_prefetch(levels_[level].numbers + entry / 8 * 8);
    levels_[0].numbers[position] = priority != nullptr && DsPriorityIsPlain(priority) ? priority->val : None<Direction>();
    size_t entry = position / 8;
    for (size_t level = 1; level < depth_; ++level, entry /= 8)
        if (!Update(level, entry)) return;
}

template <int Direction>
int32_t DsPriorityTree<Direction>::FirstAfter(int32_t from, int32_t count, double best) const
{
    if (from >= count) return -1;
    // Scan the rest of the block of `from`, then, level by level, the
    // entries after the parent within its own block; descend into the first
    // entry that holds a position the scan would move to.
    const size_t top = depth_ - 1;
    size_t level = 0;
    size_t begin = static_cast<size_t>(from);
    size_t end = begin / 8 * 8 + 8;
    size_t parent = begin / 8;
    size_t entry = 0;
    for (;; ++level) {
        const double* row = levels_[level].numbers;
        for (entry = begin; entry < end && !Beats<Direction>(row[entry], best, threshold_); ++entry) {}
        if (entry < end) break;
        if (level == top) return -1;
        begin = parent + 1;
        end = parent / 8 * 8 + 8;
        parent /= 8;
    }
    while (level > 0) {
        const double* row = levels_[--level].numbers;
        size_t child = entry * 8;
        while (!Beats<Direction>(row[child], best, threshold_)) ++child;
        entry = child;
    }
    return entry < static_cast<size_t>(count) ? static_cast<int32_t>(entry) : -1;
}

template class DsPriorityTree<-1>;
template class DsPriorityTree<1>;
