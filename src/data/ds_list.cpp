/*
 * Keeps script values in a vector whose made slots, entry count and reported capacity are tracked
 * separately. Operations that add entries raise the capacity first, then make the slots, then
 * store through the owner reference, because growing can move the array and invalidate slot
 * pointers. Each store of a value that is not plain also clears plainOnly_, which the destructor
 * relies on to skip the per-entry release.
 */
#include "data/ds_list.h"

#include <algorithm>
#include <cstring>

#include "data/ds_gc_proxy.h"
#include "data/ds_tables.h"
#include "data/ds_text.h"
#include "value/runtime_error.h"

DsList::DsList() : owner_(DS_KIND_LIST, this) {}

DsList::~DsList()
{
    // Set before any entry is released, so the list already reads as busy while nested structures
    // are destroyed. The owner is released here too because Clear may be skipped.
    busy = true;
    if (!plainOnly_) Clear();
    owner_.Release();
}

void DsList::GrowTo(size_t capacity)
{
    // Capacity() reports exactly what was asked for, while the vector may reserve more: asking for
    // 20 with 16 reserved sets capacity_ to 20 and reserves 32.
    if (capacity <= static_cast<size_t>(capacity_)) return;
    capacity_ = static_cast<int32_t>(capacity);
    // Reserved geometrically so that growth in small steps stays amortised.
    if (capacity > items_.capacity()) items_.reserve(std::max(capacity, items_.capacity() * 2));
}

// Makes the first n slots (the number 0 where never used).
void DsList::Materialize(size_t n)
{
    if (n > items_.size()) items_.resize(n);
}

// Add also comes here with room to spare when a value is not plain or is collectable, hence the
// repeated capacity test. Growth is an eighth, at least 16: a full list of 16 goes to 32, one of
// 256 to 288.
void DsList::AddGrowing(const RValue* value)
{
    if (count_ >= capacity_)
        GrowTo(static_cast<size_t>(count_) + std::max<size_t>(static_cast<size_t>(capacity_) / 8, 16));
    Materialize(static_cast<size_t>(count_) + 1);
    if (!DsIsPlainEntry(value->kind)) plainOnly_ = false;
    DsStoreNew(owner_, &items_[static_cast<size_t>(count_)], value);
    ++count_;
}

void DsList::Insert(int32_t position, const RValue* value)
{
    if (position < 0 || position > count_) return;
    if (count_ >= capacity_) GrowTo(static_cast<size_t>(count_) + 16);
    Materialize(static_cast<size_t>(count_) + 1);
    RValue* slot = &items_[static_cast<size_t>(position)];
    std::memmove(static_cast<void*>(slot + 1), slot, sizeof(RValue) * static_cast<size_t>(count_ - position));
    // The move copied raw bytes, so slot and slot + 1 now hold the same value. Overwriting without
    // a release leaves slot + 1 the sole holder before DsStore replaces the slot's content.
    InitReal(*slot, 0);
    ++count_;
    if (!DsIsPlainEntry(value->kind)) plainOnly_ = false;
    DsStore(owner_, slot, value);
}

bool DsList::Set(int32_t position, const RValue* value, RValue* previous)
{
    if (position < 0) {
        RaiseRuntimeError("DS_LIST index is negative (%d)\n", position);
        return false;
    }
    if (position >= DS_LIST_MAX_COUNT) {
        RaiseRuntimeError("DS_LIST index is too large (%d)\n", position);
        return false;
    }
    // Setting past the end lengthens the list: with 2 entries, position 5 makes the count 6.
    if (position >= count_) count_ = position + 1;
    if (count_ >= capacity_) GrowTo(static_cast<size_t>(count_) + 16);
    Materialize(static_cast<size_t>(count_));
    RValue* slot = &items_[static_cast<size_t>(position)];
    // Must precede DsStore, which replaces the old value.
    if (previous != nullptr) AssignRValue(previous, slot);
    if (!DsIsPlainEntry(value->kind)) plainOnly_ = false;
    DsStore(owner_, slot, value);
    return true;
}

void DsList::Replace(int32_t position, const RValue* value)
{
    if (position < 0 || position >= count_) return;
    if (!DsIsPlainEntry(value->kind)) plainOnly_ = false;
    DsStore(owner_, &items_[static_cast<size_t>(position)], value);
}

void DsList::Delete(int32_t position)
{
    if (position < 0 || position >= count_) return;
    RValue* slot = &items_[static_cast<size_t>(position)];
    FreeRValue(slot);
    std::memmove(static_cast<void*>(slot), slot + 1, sizeof(RValue) * static_cast<size_t>(count_ - position - 1));
    // After the shift the last entry exists twice: deleting b from a, b, c leaves a, c, c. The
    // tail is reset without a release because its value now belongs to the slot before it.
    InitReal(items_[static_cast<size_t>(count_ - 1)], 0);
    --count_;
}

int32_t DsList::FindIndex(const RValue* value) const
{
    for (int32_t i = 0; i < count_; ++i)
        if (CompareRValues(&items_[static_cast<size_t>(i)], value, DsEpsilon) == 0) return i;
    return -1;
}

RValue* DsList::Get(int32_t position)
{
    if (position < 0 || position >= count_) return nullptr;
    plainOnly_ = false;  // the caller may mark or replace the entry
    return &items_[static_cast<size_t>(position)];
}

void DsList::Sort(bool ascending)
{
    DsSortValues(items_.data(), count_, ascending, DsEpsilon);
}

void DsList::Shuffle()
{
    // Also keeps the modulo below from dividing by zero.
    if (count_ <= 0) return;
    const uint32_t n = static_cast<uint32_t>(count_);
    // Eight swaps per entry, each taking two random numbers: 3 entries use 48. The count and the
    // draw order fix how far the random sequence advances.
    for (uint64_t k = 0; k < 8ull * n; ++k) {
        const uint32_t i = DsRandomNext() % n;
        const uint32_t j = DsRandomNext() % n;
        std::swap(items_[i], items_[j]);
    }
}

void DsList::Clear()
{
    DsLockGuard lock;
    DsBusyScope scope(busy);
    for (int32_t i = 0; i < count_; ++i) {
        RValue* entry = &items_[static_cast<size_t>(i)];
        if (DsIsPlainEntry(entry->kind)) {
            InitUndefined(*entry);
            continue;
        }
        if (entry->kind & DS_MARKS) {
            // The mark is taken off the entry before the nested structure is destroyed, so a
            // destruction that leads back to this list does not find it marked again.
            const RValue marked = *entry;
            entry->kind &= KIND_MASK;
            DsDestroyMarked(&marked);
        }
        entry->kind &= KIND_MASK;
        DsReleaseValue(entry);
    }
    count_ = 0;
    plainOnly_ = true;
    owner_.Release();
}

void DsList::CopyFrom(const DsList& source)
{
    if (&source == this) return;
    // Covers all made slots, not just the first count_, and runs before resize can drop any of
    // them.
    for (RValue& v : items_) DsReleaseValue(&v);
    // Slots the source never used stay unmade here too (both read as 0).
    items_.resize(source.items_.size());
    capacity_ = source.capacity_;
    count_ = source.count_;
    plainOnly_ = source.plainOnly_;
    if (owner_.proxy == nullptr && source.owner_.proxy != nullptr) owner_.Ensure();
    for (size_t i = 0; i < items_.size(); ++i) DsStore(owner_, &items_[i], &source.items_[i]);
}

std::string DsList::Write() const
{
    return DsWriteCountedValues(DS_BASE_LIST, items_.data(), count_);
}

bool DsList::Read(const char* text, bool legacy, const char* builtin)
{
    DsReader reader(text);
    DsReadVersion version;
    if (!reader.ReadHeader(DS_BASE_LIST, legacy, &version)) return false;
    int32_t n;
    DsValueBatch values;
    if (!DsReadCountedValues(reader, version, 1, builtin, &n, &values)) return false;
    // Reached only once the whole text has been parsed into the batch. Clear also sets plainOnly_
    // back to true, which the loop below then corrects per value.
    Clear();
    items_.clear();
    items_.resize(static_cast<size_t>(n));
    count_ = n;
    capacity_ = n;
    for (int32_t i = 0; i < n; ++i) {
        RValue* value = values.At(static_cast<size_t>(i));
        if (!DsIsPlainEntry(value->kind)) plainOnly_ = false;
        DsAdopt(owner_, &items_[static_cast<size_t>(i)], value);
    }
    return true;
}
