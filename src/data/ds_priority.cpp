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
inline bool Beats(int direction, double x, double best, double threshold)
{
    const double d = x - best;
    return direction < 0 ? d < -threshold : d > threshold;
}

}  // namespace

DsPriority::DsPriority() : owner_(DS_KIND_PRIORITY, this) {}

DsPriority::~DsPriority()
{
    Clear();
    owner_.Release();
}

void DsPriority::Add(const RValue* value, const RValue* priority)
{
    if (static_cast<size_t>(count_) >= values_.size()) {
        values_.resize(static_cast<size_t>(count_) + 16);
        priorities_.resize(static_cast<size_t>(count_) + 16);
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
    while (!chain.complete) {
        const int32_t from = chain.positions.back();
        const int32_t next = FirstAfter(direction, from + 1, priorities_[static_cast<size_t>(from)].val);
        if (next < 0) chain.complete = true;
        else chain.positions.push_back(next);
    }
    return chain.positions.back();
}

int32_t DsPriority::FirstAfter(int direction, int32_t from, double best) const
{
    if (from >= count_) return -1;
    const std::vector<double>& tree = direction < 0 ? minTree_ : maxTree_;
    const double epsilon = std::isnan(DsEpsilon) ? 0.0 : DsEpsilon;
    // Climb from the leaf of `from`, looking right of the path for the first
    // subtree that holds a position the scan would move to.
    size_t node = treeSize_ + static_cast<size_t>(from);
    if (!Beats(direction, tree[node], best, epsilon)) {
        for (;;) {
            // Move to the next subtree to the right.
            while (node & 1) node >>= 1;
            if (node == 0) return -1;
            ++node;
            if (Beats(direction, tree[node], best, epsilon)) break;
        }
    }
    while (node < treeSize_) {
        node <<= 1;
        if (!Beats(direction, tree[node], best, epsilon)) ++node;
    }
    const int32_t position = static_cast<int32_t>(node - treeSize_);
    return position < count_ ? position : -1;
}

void DsPriority::BeforeChange(int32_t position)
{
    if (position < count_ && !IsPlain(&priorities_[static_cast<size_t>(position)])) --nonPlain_;
}

void DsPriority::AfterChange(int32_t position)
{
    if (position < count_ && !IsPlain(&priorities_[static_cast<size_t>(position)])) ++nonPlain_;
    if (static_cast<size_t>(position) >= treeSize_) {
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
    size_t node = treeSize_ + static_cast<size_t>(position);
    const RValue* p = &priorities_[static_cast<size_t>(position)];
    const bool live = position < count_ && IsPlain(p);
    minTree_[node] = live ? p->val : kInf;
    maxTree_[node] = live ? p->val : -kInf;
    // The trees hold no NaN, so plain comparisons give the minimum and maximum.
    for (node >>= 1; node >= 1; node >>= 1) {
        const double lo = std::min(minTree_[2 * node], minTree_[2 * node + 1]);
        const double hi = std::max(maxTree_[2 * node], maxTree_[2 * node + 1]);
        if (lo == minTree_[node] && hi == maxTree_[node]) break;
        minTree_[node] = lo;
        maxTree_[node] = hi;
    }
}

void DsPriority::RebuildIndex()
{
    nonPlain_ = 0;
    for (int32_t i = 0; i < count_; ++i)
        if (!IsPlain(&priorities_[static_cast<size_t>(i)])) ++nonPlain_;
    size_t size = 16;
    while (size < priorities_.size()) size <<= 1;
    treeSize_ = size;
    minTree_.assign(2 * size, kInf);
    maxTree_.assign(2 * size, -kInf);
    for (int32_t i = 0; i < count_; ++i) {
        const RValue* p = &priorities_[static_cast<size_t>(i)];
        if (!IsPlain(p)) continue;
        minTree_[size + static_cast<size_t>(i)] = p->val;
        maxTree_[size + static_cast<size_t>(i)] = p->val;
    }
    for (size_t node = size - 1; node >= 1; --node) {
        minTree_[node] = std::min(minTree_[2 * node], minTree_[2 * node + 1]);
        maxTree_[node] = std::max(maxTree_[2 * node], maxTree_[2 * node + 1]);
    }
    minChain_ = Chain();
    maxChain_ = Chain();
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
    bool ok = reader.ReadCount(&n);
    if (ok) read.Reserve(2 * static_cast<size_t>(n));
    for (int32_t i = 0; ok && i < 2 * n; ++i) ok = reader.ReadValue(read.Add(), version);
    if (!ok) {
        DsRaiseBadText(builtin);
        return false;
    }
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
