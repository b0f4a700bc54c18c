/*
 * Keeps value and priority pairs and finds the one with the lowest or highest priority. Changes
 * write the two arrays first and then call Reindex for a single position or RebuildIndex for the
 * whole content, so the trees, chains and nonPlain_ follow the arrays. Select reads that state:
 * one priority that is not a plain number sends it to a full scan, otherwise it asks the tree and,
 * if needed, the chain. Stores into the arrays pass owner_ along.
 */
#include "data/ds_priority.h"

#include <cmath>

#include "data/ds_gc_proxy.h"
#include "data/ds_text.h"

DsPriority::DsPriority() : owner_(DS_KIND_PRIORITY, this) { RebuildIndex(); }

DsPriority::~DsPriority()
{
    Clear();
    owner_.Release();
}

void DsPriority::Add(const RValue* value, const RValue* priority)
{
    // One test covers both arrays because they are kept at the same length; they grow by 16 slots
    // at a time.
    if (static_cast<size_t>(count_) >= values_.size()) {
        DsResizeSlots(values_, static_cast<size_t>(count_) + 16);
        DsResizeSlots(priorities_, static_cast<size_t>(count_) + 16);
    }
    DsStoreNew(owner_, &values_[static_cast<size_t>(count_)], value);
    DsStoreNew(owner_, &priorities_[static_cast<size_t>(count_)], priority);
    // count_ must rise before Reindex, which treats a position at or above it as empty.
    const int32_t position = count_++;
    if (!DsPriorityIsPlain(priority)) ++nonPlain_;
    // Position 8 is the first beyond the initial 8 leaves; the capacity is 16 by then, so the
    // rebuild gives 16 leaves. Positions 9 to 15 then need only Reindex.
    if (static_cast<size_t>(position) >= leaves_) RebuildIndex();
    else Reindex(position);
}

int32_t DsPriority::FindValue(const RValue* value) const
{
    // Searches from the front, so among equal values the earliest pair is the one changed, deleted
    // or reported.
    for (int32_t i = 0; i < count_; ++i)
        if (CompareRValues(&values_[static_cast<size_t>(i)], value, DsEpsilon) == 0) return i;
    return -1;
}

void DsPriority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t position = FindValue(value);
    if (position < 0) return;
    owner_.Need(value);
    RValue* slot = &priorities_[static_cast<size_t>(position)];
    // The old priority leaves the count before the overwrite and the new one enters after it, so
    // replacing plain with plain changes nothing.
    if (!DsPriorityIsPlain(slot)) --nonPlain_;
    DsStore(owner_, slot, priority);
    if (!DsPriorityIsPlain(slot)) ++nonPlain_;
    Reindex(position);
}

const RValue* DsPriority::FindPriority(const RValue* value) const
{
    const int32_t position = FindValue(value);
    return position < 0 ? nullptr : &priorities_[static_cast<size_t>(position)];
}

bool DsPriority::ReplaceValueAt(int32_t position, const RValue* value)
{
    if (position < 0 || position >= count_) return false;
    // The priority stays the same, so the trees and chains need no update.
    DsStore(owner_, &values_[static_cast<size_t>(position)], value);
    return true;
}

void DsPriority::DeleteValue(const RValue* value)
{
    const int32_t position = FindValue(value);
    if (position >= 0) RemoveAt(position);
}

void DsPriority::RemoveAt(int32_t position)
{
    const int32_t last = count_ - 1;
    const size_t p = static_cast<size_t>(position);
    const size_t l = static_cast<size_t>(last);
    if (!DsPriorityIsPlain(&priorities_[p])) --nonPlain_;
    FreeRValue(&values_[p]);
    FreeRValue(&priorities_[p]);
    if (position != last) {
        // The last pair is moved, not duplicated: its old slot is reset below without FreeRValue,
        // since the content now belongs to the filled hole.
        values_[p] = values_[l];
        priorities_[p] = priorities_[l];
    }
    InitReal(values_[l], 0);
    InitReal(priorities_[l], 0);
    // Must come before Reindex. Removing position 1 of 4 moves pair 3 there; with count_ at 3,
    // Reindex(1) enters the moved priority and Reindex(3) clears the vacated leaf.
    --count_;
    Reindex(position);
    if (position != last) Reindex(last);
}

void DsPriority::DeleteSelected(int direction, RValue* result)
{
    FreeRValue(result);
    InitReal(*result, 0);
    if (count_ == 0) return;
    const int32_t best = Select(direction);
    // The value has to be taken before RemoveAt frees its slot.
    AssignRValue(result, &values_[static_cast<size_t>(best)]);
    RemoveAt(best);
}

int32_t DsPriority::Select(int direction)
{
    if (nonPlain_ > 0) return SelectByScan(direction);
    return direction < 0 ? SelectByTree(minTree_, minChain_) : SelectByTree(maxTree_, maxChain_);
}

// The outcome depends on the path. Looking for the minimum with an epsilon of 0.5, priorities 1.0,
// 0.8, 0.6 select position 0, as neither later one is lower by more than 0.5.
int32_t DsPriority::SelectByScan(int direction) const
{
    int32_t best = 0;
    for (int32_t i = 1; i < count_; ++i) {
        const int c = CompareRValues(&priorities_[static_cast<size_t>(i)], &priorities_[static_cast<size_t>(best)], DsEpsilon);
        if (direction < 0 ? c < 0 : c > 0) best = i;
    }
    return best;
}

// A NaN epsilon makes every difference beyond it: the scan then moves on
// the sign alone, as with a threshold of 0.
template <int Direction>
int32_t DsPriority::SelectByTree(DsPriorityTree<Direction>& tree, Chain& chain)
{
    const double threshold = std::isnan(DsEpsilon) ? 0.0 : DsEpsilon;
    // A tree holds for one threshold only, so a changed DsEpsilon forces a new build.
    if (!tree.Built() || tree.Threshold() != threshold) tree.Build(priorities_.data(), count_, leaves_, threshold);
    const int32_t pick = tree.Pick(count_);
    if (pick >= 0) return pick;
    if (chain.threshold != threshold) {
        chain.positions.clear();
        chain.complete = false;
        chain.threshold = threshold;
    }
    if (chain.positions.empty()) chain.positions.push_back(0);
    // Jumps straight to each position where the scan would change its best. For the minimum of 5,
    // 3, 4, 1 with a tiny threshold the chain is 0, 1, 3, and its end is the selection.
    while (!chain.complete) {
        const int32_t from = chain.positions.back();
        const int32_t next = tree.FirstAfter(from + 1, count_, priorities_[static_cast<size_t>(from)].val);
        if (next < 0) chain.complete = true;
        else chain.positions.push_back(next);
    }
    return chain.positions.back();
}

void DsPriority::Reindex(int32_t position)
{
    const size_t p = static_cast<size_t>(position);
    const RValue* priority = position < count_ ? &priorities_[p] : nullptr;
    if (minTree_.Built()) minTree_.Set(p, priority);
    if (maxTree_.Built()) maxTree_.Set(p, priority);
    // Steps before the changed position stay valid. With the chain 0, 1, 3, a change at 2 drops
    // the 3 and keeps 0 and 1.
    for (Chain* chain : {&minChain_, &maxChain_}) {
        if (chain->positions.empty()) continue;
        while (!chain->positions.empty() && chain->positions.back() >= position) chain->positions.pop_back();
        // Needed even when nothing was dropped: a pair added at the end may extend the chain.
        chain->complete = false;
    }
}

void DsPriority::RebuildIndex()
{
    nonPlain_ = 0;
    for (int32_t i = 0; i < count_; ++i)
        if (!DsPriorityIsPlain(&priorities_[static_cast<size_t>(i)])) ++nonPlain_;
    // Leaves for a power of two of positions, so growth rebuilds rarely.
    leaves_ = 8;
    while (leaves_ < priorities_.size()) leaves_ <<= 1;
    if (minTree_.Built()) minTree_.Build(priorities_.data(), count_, leaves_, minTree_.Threshold());
    if (maxTree_.Built()) maxTree_.Build(priorities_.data(), count_, leaves_, maxTree_.Threshold());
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
    // The trees give their storage back too; the next selection rebuilds them.
    minTree_.Drop();
    maxTree_.Drop();
    RebuildIndex();
    owner_.Release();
}

void DsPriority::CopyFrom(const DsPriority& source)
{
    // Without this test the values would be released before being copied from themselves.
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
    // All priorities come first, then all values; Read relies on this order.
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
    // Everything is parsed into a batch before Clear, so a failed read leaves the current pairs in
    // place.
    if (!DsReadCountedValues(reader, version, 2, builtin, &n, &read)) return false;
    Clear();
    values_.resize(static_cast<size_t>(n));
    priorities_.resize(static_cast<size_t>(n));
    count_ = n;
    for (int32_t i = 0; i < n; ++i) {
        DsAdopt(owner_, &priorities_[static_cast<size_t>(i)], read.At(static_cast<size_t>(i)));
        // With n = 3 the batch holds priorities at 0 to 2 and values at 3 to 5.
        DsAdopt(owner_, &values_[static_cast<size_t>(i)], read.At(static_cast<size_t>(n + i)));
    }
    RebuildIndex();
    return true;
}
