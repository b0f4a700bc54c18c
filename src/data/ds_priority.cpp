#include "data/ds_priority.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/ds_gc_proxy.h"
#include "data/ds_text.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool IsPlain(const RValue* v)
{
    const uint32_t k = v->kind & KIND_MASK;
    return (k == VALUE_REAL || k == VALUE_BOOL) && !std::isnan(v->val);
}

// Whether the scan moves from a best priority to candidate x: the difference
// is beyond the threshold (the epsilon; 0 when the epsilon is NaN, where only
// the sign counts). Neither value is NaN, so the difference is NaN only for
// two equal infinities, which count as equal.
template <int Direction>
inline bool Beats(double x, double best, double threshold)
{
    const double d = x - best;
    if constexpr (Direction < 0) return d < -threshold;
    else return d > threshold;
}

}  // namespace

DsPriority::DsPriority() : owner_(DS_KIND_PRIORITY, this) { RebuildIndex(); }

DsPriority::~DsPriority()
{
    Clear();
    owner_.Release();
}

void DsPriority::Add(const RValue* value, const RValue* priority)
{
    if (static_cast<size_t>(count_) >= values_.size()) {
        DsResizeSlots(values_, static_cast<size_t>(count_) + 16);
        DsResizeSlots(priorities_, static_cast<size_t>(count_) + 16);
    }
    owner_.Need(value);
    owner_.Need(priority);
    DsStoreNew(owner_, &values_[static_cast<size_t>(count_)], value);
    DsStoreNew(owner_, &priorities_[static_cast<size_t>(count_)], priority);
    ++count_;
    AfterChange(count_ - 1);
}

int32_t DsPriority::FindValue(const RValue* value) const
{
    for (int32_t i = 0; i < count_; ++i)
        if (CompareRValues(&values_[static_cast<size_t>(i)], value, DsEpsilon) == 0) return i;
    return -1;
}

void DsPriority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t position = FindValue(value);
    if (position < 0) return;
    owner_.Need(value);
    BeforeChange(position);
    DsStore(owner_, &priorities_[static_cast<size_t>(position)], priority);
    AfterChange(position);
}

const RValue* DsPriority::FindPriority(const RValue* value) const
{
    const int32_t position = FindValue(value);
    return position < 0 ? nullptr : &priorities_[static_cast<size_t>(position)];
}

void DsPriority::DeleteValue(const RValue* value)
{
    const int32_t position = FindValue(value);
    if (position >= 0) RemoveAt(position);
}

void DsPriority::RemoveAt(int32_t position)
{
    const int32_t last = count_ - 1;
    BeforeChange(position);
    if (position != last) BeforeChange(last);
    const size_t p = static_cast<size_t>(position);
    const size_t l = static_cast<size_t>(last);
    FreeRValue(&values_[p]);
    FreeRValue(&priorities_[p]);
    if (position != last) {
        values_[p] = values_[l];
        priorities_[p] = priorities_[l];
    }
    InitReal(values_[l], 0);
    InitReal(priorities_[l], 0);
    --count_;
    AfterChange(position);
    if (position != last) AfterChange(last);
}

void DsPriority::DeleteSelected(int direction, RValue* result)
{
    FreeRValue(result);
    InitReal(*result, 0);
    if (count_ == 0) return;
    const int32_t best = Select(direction);
    AssignRValue(result, &values_[static_cast<size_t>(best)]);
    RemoveAt(best);
}

int32_t DsPriority::Select(int direction)
{
    return nonPlain_ > 0 ? SelectByScan(direction) : SelectByChain(direction);
}

int32_t DsPriority::SelectByScan(int direction) const
{
    int32_t best = 0;
    for (int32_t i = 1; i < count_; ++i) {
        const int c = CompareRValues(&priorities_[static_cast<size_t>(i)], &priorities_[static_cast<size_t>(best)], DsEpsilon);
        if (direction < 0 ? c < 0 : c > 0) best = i;
    }
    return best;
}

int32_t DsPriority::SelectByChain(int direction)
{
    Chain& chain = direction < 0 ? minChain_ : maxChain_;
    if (chain.epsilon != DsEpsilon) {
        chain.positions.clear();
        chain.complete = false;
        chain.epsilon = DsEpsilon;
    }
    if (chain.positions.empty()) chain.positions.push_back(0);
    if (chain.complete) return chain.positions.back();
    if ((direction < 0 ? lo_ : hi_).empty()) BuildTree(direction);
    const int32_t extreme = direction < 0 ? SelectByExtreme<-1>() : SelectByExtreme<1>();
    if (extreme >= 0) return extreme;
    while (!chain.complete) {
        const int32_t from = chain.positions.back();
        const double best = priorities_[static_cast<size_t>(from)].val;
        const int32_t next = direction < 0 ? FirstAfter<-1>(from + 1, best) : FirstAfter<1>(from + 1, best);
        if (next < 0) chain.complete = true;
        else chain.positions.push_back(next);
    }
    return chain.positions.back();
}

// The scan's best only ever moves to a strictly lower (higher) priority, and
// nothing beats the extreme value m, so the scan ends at the first position j
// holding m once it reaches j. It does when m beats the best before j; by the
// monotonic subtraction it is enough that m beats the extreme of positions
// 0 to j - 1. -1 when that does not hold (the chain decides then).
template <int Direction>
int32_t DsPriority::SelectByExtreme() const
{
    const std::vector<std::vector<double>>& tree = Direction < 0 ? lo_ : hi_;
    const size_t last = tree.size() - 1;
    const double m = tree[last][0];
    constexpr double none = Direction < 0 ? kInf : -kInf;
    // Descend to the first leaf holding m; the entries passed over on the
    // way cover exactly positions 0 to j - 1.
    double before = none;
    size_t j = 0;
    for (size_t level = last; level > 0; --level) {
        const double* block = &tree[level - 1][j * 8];
        unsigned hits = 0;
        for (unsigned c = 0; c < 8; ++c) hits |= static_cast<unsigned>(block[c] == m) << c;
        const unsigned first = static_cast<unsigned>(__builtin_ctz(hits));
        for (unsigned c = 0; c < 8; ++c) {
            const double v = c < first ? block[c] : none;
            before = Direction < 0 ? std::min(before, v) : std::max(before, v);
        }
        j = j * 8 + first;
    }
    if (j >= static_cast<size_t>(count_)) return -1;
    if (j == 0) return 0;
    const double threshold = std::isnan(DsEpsilon) ? 0.0 : DsEpsilon;
    return Beats<Direction>(m, before, threshold) ? static_cast<int32_t>(j) : -1;
}

template <int Direction>
int32_t DsPriority::FirstAfter(int32_t from, double best) const
{
    if (from >= count_) return -1;
    const std::vector<std::vector<double>>& tree = Direction < 0 ? lo_ : hi_;
    const double threshold = std::isnan(DsEpsilon) ? 0.0 : DsEpsilon;
    const size_t last = tree.size() - 1;
    // Scan the rest of the block of `from`, then, level by level, the
    // entries after the parent within its own block; descend into the first
    // entry that holds a position the scan would move to.
    size_t begin = static_cast<size_t>(from);
    size_t end = last == 0 ? tree[0].size() : begin / 8 * 8 + 8;
    size_t parent = begin / 8;
    for (size_t level = 0;; ++level) {
        for (size_t e = begin; e < end; ++e)
            if (Beats<Direction>(tree[level][e], best, threshold)) return Descend<Direction>(level, e, best, threshold);
        if (level == last) return -1;
        begin = parent + 1;
        end = level + 1 == last ? tree[level + 1].size() : parent / 8 * 8 + 8;
        parent /= 8;
    }
}

template <int Direction>
int32_t DsPriority::Descend(size_t level, size_t entry, double best, double threshold) const
{
    const std::vector<std::vector<double>>& tree = Direction < 0 ? lo_ : hi_;
    while (level > 0) {
        --level;
        size_t child = entry * 8;
        while (!Beats<Direction>(tree[level][child], best, threshold)) ++child;
        entry = child;
    }
    return entry < static_cast<size_t>(count_) ? static_cast<int32_t>(entry) : -1;
}

void DsPriority::BeforeChange(int32_t position)
{
    if (position < count_ && !IsPlain(&priorities_[static_cast<size_t>(position)])) --nonPlain_;
}

void DsPriority::AfterChange(int32_t position)
{
    if (position < count_ && !IsPlain(&priorities_[static_cast<size_t>(position)])) ++nonPlain_;
    if (static_cast<size_t>(position) >= leaves_) {
        RebuildIndex();
        return;
    }
    SetTree(position);
    for (Chain* chain : {&minChain_, &maxChain_}) {
        while (!chain->positions.empty() && chain->positions.back() >= position) chain->positions.pop_back();
        chain->complete = false;
    }
}

void DsPriority::SetTree(int32_t position)
{
    const RValue* p = &priorities_[static_cast<size_t>(position)];
    const bool live = position < count_ && IsPlain(p);
    // The trees hold no NaN, so plain comparisons give the minimum and maximum.
    if (!lo_.empty()) {
        size_t entry = static_cast<size_t>(position);
        lo_[0][entry] = live ? p->val : kInf;
        for (size_t level = 1; level < lo_.size(); ++level) {
            const double* block = &lo_[level - 1][entry / 8 * 8];
            entry /= 8;
            double l = block[0];
            for (size_t c = 1; c < 8; ++c) l = std::min(l, block[c]);
            if (l == lo_[level][entry]) break;
            lo_[level][entry] = l;
        }
    }
    if (!hi_.empty()) {
        size_t entry = static_cast<size_t>(position);
        hi_[0][entry] = live ? p->val : -kInf;
        for (size_t level = 1; level < hi_.size(); ++level) {
            const double* block = &hi_[level - 1][entry / 8 * 8];
            entry /= 8;
            double h = block[0];
            for (size_t c = 1; c < 8; ++c) h = std::max(h, block[c]);
            if (h == hi_[level][entry]) break;
            hi_[level][entry] = h;
        }
    }
}

void DsPriority::RebuildIndex()
{
    nonPlain_ = 0;
    for (int32_t i = 0; i < count_; ++i)
        if (!IsPlain(&priorities_[static_cast<size_t>(i)])) ++nonPlain_;
    // Leaves for a power of two of positions, so growth rebuilds rarely.
    const bool hadLo = !lo_.empty(), hadHi = !hi_.empty();
    leaves_ = 8;
    while (leaves_ < priorities_.size()) leaves_ <<= 1;
    lo_.clear();
    hi_.clear();
    if (hadLo) BuildTree(-1);
    if (hadHi) BuildTree(1);
    minChain_ = Chain();
    maxChain_ = Chain();
}

void DsPriority::BuildTree(int direction)
{
    std::vector<std::vector<double>>& tree = direction < 0 ? lo_ : hi_;
    const double none = direction < 0 ? kInf : -kInf;
    tree.clear();
    size_t n = leaves_;
    for (;;) {
        const size_t padded = n == 1 ? 1 : (n + 7) / 8 * 8;
        tree.emplace_back(padded, none);
        if (n == 1) break;
        n = padded / 8;
    }
    for (int32_t i = 0; i < count_; ++i) {
        const RValue* p = &priorities_[static_cast<size_t>(i)];
        if (IsPlain(p)) tree[0][static_cast<size_t>(i)] = p->val;
    }
    for (size_t level = 1; level < tree.size(); ++level)
        for (size_t e = 0; e < tree[level].size(); ++e) {
            const size_t base = e * 8;
            for (size_t c = base; c < base + 8 && c < tree[level - 1].size(); ++c)
                tree[level][e] = direction < 0 ? std::min(tree[level][e], tree[level - 1][c])
                                               : std::max(tree[level][e], tree[level - 1][c]);
        }
}

void DsPriority::Clear()
{
    count_ = 0;
    for (RValue& v : values_) FreeRValue(&v);
    for (RValue& v : priorities_) FreeRValue(&v);
    values_.clear();
    values_.shrink_to_fit();
    priorities_.clear();
    priorities_.shrink_to_fit();
    RebuildIndex();
    owner_.Release();
}

void DsPriority::CopyFrom(const DsPriority& source)
{
    if (&source == this) return;
    for (RValue& v : values_) DsReleaseValue(&v);
    for (RValue& v : priorities_) DsReleaseValue(&v);
    if (owner_.proxy == nullptr && source.owner_.proxy != nullptr) owner_.Ensure();
    count_ = source.count_;
    values_.resize(source.values_.size());
    priorities_.resize(source.priorities_.size());
    for (size_t i = 0; i < values_.size(); ++i) DsStore(owner_, &values_[i], &source.values_[i]);
    for (size_t i = 0; i < priorities_.size(); ++i) DsStore(owner_, &priorities_[i], &source.priorities_[i]);
    RebuildIndex();
}

std::string DsPriority::Write() const
{
    DsWriter writer(DS_BASE_PRIORITY);
    writer.WriteI32(count_);
    for (int32_t i = 0; i < count_; ++i) writer.WriteValue(&priorities_[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < count_; ++i) writer.WriteValue(&values_[static_cast<size_t>(i)]);
    return writer.ToHex();
}

bool DsPriority::Read(const char* text, bool legacy, const char* builtin)
{
    DsReader reader(text);
    DsReadVersion version;
    if (!reader.ReadHeader(DS_BASE_PRIORITY, legacy, &version)) return false;
    int32_t n;
    DsValueBatch read;
    if (!DsReadCountedValues(reader, version, 2, builtin, &n, &read)) return false;
    Clear();
    values_.resize(static_cast<size_t>(n));
    priorities_.resize(static_cast<size_t>(n));
    count_ = n;
    for (int32_t i = 0; i < n; ++i) {
        DsAdopt(owner_, &priorities_[static_cast<size_t>(i)], read.At(static_cast<size_t>(i)));
        DsAdopt(owner_, &values_[static_cast<size_t>(i)], read.At(static_cast<size_t>(n + i)));
    }
    RebuildIndex();
    return true;
}
