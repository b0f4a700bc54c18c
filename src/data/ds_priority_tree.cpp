#include "data/ds_priority_tree.h"

#include "core/prefetch.h"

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

// A block of eight children (64-byte aligned, no NaN) as the level above
// sees it, with one lane (8: none) left out: that lane is the child on the
// path of a change, whose new number the caller holds.
template <int Direction>
class BlockScan {
public:
    BlockScan(const double* c, unsigned lane);
    // The extreme of the other lanes (none when they are all none).
    double Extreme() const;
    // Bit i set when the scan, holding child i, would not move to `up`; the
    // left-out lane's bit is meaningless.
    unsigned NotBeaten(double up, double threshold) const;

private:
#if defined(__SSE2__)
    __m128d pairs_[4];
#else
    const double* c_;
    unsigned lane_;
#endif
};

template <int Direction>
inline double ExtremeOf(double a, double b)
{
    if constexpr (Direction < 0) return b < a ? b : a;
    else return b > a ? b : a;
}

#if defined(__SSE2__)

// Per left-out lane, the pairs that turn that lane into none and keep the
// others under the extreme's operation (maximum against -inf for the
// minimum tree, minimum against +inf for the maximum tree).
template <int Direction>
struct alignas(64) LaneMasks {
    double v[9][8];
    constexpr LaneMasks() : v()
    {
        for (unsigned lane = 0; lane < 9; ++lane)
            for (unsigned i = 0; i < 8; ++i) v[lane][i] = i == lane ? None<Direction>() : -None<Direction>();
    }
};

template <int Direction>
constexpr LaneMasks<Direction> kLaneMasks{};

template <int Direction>
inline BlockScan<Direction>::BlockScan(const double* c, unsigned lane)
{
    const double* mask = kLaneMasks<Direction>.v[lane];
    for (unsigned i = 0; i < 4; ++i) {
        const __m128d pair = _mm_load_pd(c + 2 * i);
        const __m128d keep = _mm_load_pd(mask + 2 * i);
        pairs_[i] = Direction < 0 ? _mm_max_pd(pair, keep) : _mm_min_pd(pair, keep);
    }
}

template <int Direction>
inline double BlockScan<Direction>::Extreme() const
{
    __m128d x;
    if constexpr (Direction < 0) {
        x = _mm_min_pd(_mm_min_pd(pairs_[0], pairs_[1]), _mm_min_pd(pairs_[2], pairs_[3]));
        x = _mm_min_sd(x, _mm_unpackhi_pd(x, x));
    } else {
        x = _mm_max_pd(_mm_max_pd(pairs_[0], pairs_[1]), _mm_max_pd(pairs_[2], pairs_[3]));
        x = _mm_max_sd(x, _mm_unpackhi_pd(x, x));
    }
    return _mm_cvtsd_f64(x);
}

template <int Direction>
inline unsigned BlockScan<Direction>::NotBeaten(double up, double threshold) const
{
    const __m128d m = _mm_set1_pd(up);
    const __m128d limit = _mm_set1_pd(Direction < 0 ? -threshold : threshold);
    unsigned mask = 0;
    for (unsigned i = 0; i < 4; ++i) {
        // The negated tests are true for NaN differences (equal infinities).
        const __m128d diff = _mm_sub_pd(m, pairs_[i]);
        const __m128d held = Direction < 0 ? _mm_cmpnlt_pd(diff, limit) : _mm_cmpngt_pd(diff, limit);
        mask |= static_cast<unsigned>(_mm_movemask_pd(held)) << (2 * i);
    }
    return mask;
}

#else

template <int Direction>
inline BlockScan<Direction>::BlockScan(const double* c, unsigned lane) : c_(c), lane_(lane)
{
}

template <int Direction>
inline double BlockScan<Direction>::Extreme() const
{
    double x = None<Direction>();
    for (unsigned i = 0; i < 8; ++i)
        if (i != lane_) x = ExtremeOf<Direction>(x, c_[i]);
    return x;
}

template <int Direction>
inline unsigned BlockScan<Direction>::NotBeaten(double up, double threshold) const
{
    unsigned mask = 0;
    for (unsigned i = 0; i < 8; ++i) mask |= static_cast<unsigned>(!Beats<Direction>(up, c_[i], threshold)) << i;
    return mask;
}

#endif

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
// beat holds m (m never beats itself, so that child is never later). Set
// applies the same rule along a path.
template <int Direction>
void DsPriorityTree<Direction>::Update(size_t level, size_t entry)
{
    const double* c = levels_[level - 1].numbers + entry * 8;
    const BlockScan<Direction> scan(c, 8);
    const double m = scan.Extreme();
    const unsigned first = static_cast<unsigned>(__builtin_ctz(scan.NotBeaten(m, threshold_)));
    uint32_t pick = kUnsettled;
    if (c[first] == m) pick = level == 1 ? static_cast<uint32_t>(entry * 8 + first) : levels_[level - 1].picks[entry * 8 + first];
    levels_[level].numbers[entry] = m;
    levels_[level].picks[entry] = pick;
}

// The entries on the way up are computed from the other children of each
// block and the new entry below, which stays in a register: the only chain
// from level to level is one comparison, and nothing is stored until every
// block has been read. The walk stops at the first entry that keeps its
// number and pick.
template <int Direction>
void DsPriorityTree<Direction>::Set(size_t position, const RValue* priority)
{
    // The blocks on the way up sit far apart in the large lower levels:
    // start loading them all at once.
    for (size_t level = 0, entry = position; level + 1 < depth_; ++level, entry /= 8)
        Prefetch_ForRead(levels_[level].numbers + entry / 8 * 8);
    double numbers[kMaxDepth];
    uint32_t picks[kMaxDepth];
    double m = priority != nullptr && DsPriorityIsPlain(priority) ? priority->val : None<Direction>();
    uint32_t pick = static_cast<uint32_t>(position);
    numbers[0] = m;
    size_t entry = position;
    size_t level = 1;
    for (; level < depth_; ++level) {
        const size_t block = entry / 8;
        const unsigned lane = static_cast<unsigned>(entry % 8);
        const double* c = levels_[level - 1].numbers + block * 8;
        const BlockScan<Direction> scan(c, lane);
        const double up = ExtremeOf<Direction>(scan.Extreme(), m);
        unsigned notBeaten = scan.NotBeaten(up, threshold_) & ~(1u << lane);
        notBeaten |= static_cast<unsigned>(!Beats<Direction>(up, m, threshold_)) << lane;
        const unsigned first = static_cast<unsigned>(__builtin_ctz(notBeaten));
        uint32_t upPick = kUnsettled;
        if (first == lane) {
            if (m == up) upPick = pick;
        } else if (c[first] == up) {
            upPick = level == 1 ? static_cast<uint32_t>(block * 8 + first) : levels_[level - 1].picks[block * 8 + first];
        }
        if (levels_[level].numbers[block] == up && levels_[level].picks[block] == upPick) break;
        numbers[level] = up;
        picks[level] = upPick;
        m = up;
        pick = upPick;
        entry = block;
    }
    levels_[0].numbers[position] = numbers[0];
    entry = position;
    for (size_t k = 1; k < level; ++k) {
        entry /= 8;
        levels_[k].numbers[entry] = numbers[k];
        levels_[k].picks[entry] = picks[k];
    }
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
