/*
 * Keeps script values in vectors, a stack as the first count_ slots and a queue as the window from
 * head_ up to tail_. Values enter through the store helpers together with owner_; they leave by a
 * plain copy of the slot, which is then reset to 0 so that one holder remains. Both Read methods
 * parse the whole text into a batch before they clear anything, so a failed read keeps the old
 * contents.
 */
#include "data/ds_stack_queue.h"

#include "data/ds_gc_proxy.h"
#include "data/ds_text.h"

DsStack::DsStack() : owner_(DS_KIND_STACK, this) {}

DsStack::~DsStack()
{
    // Clear already releases the owner, so Release has to cope with being called twice in a row.
    Clear();
    owner_.Release();
}

void DsStack::Push(const RValue* value)
{
    // The vector's size is the capacity, and it grows to 16 slots past the count: the first push
    // makes 16 slots, the 17th makes 32. Growth can move the slots, so value must not point into
    // this stack.
    if (static_cast<size_t>(count_) >= items_.size()) DsResizeSlots(items_, static_cast<size_t>(count_) + 16);
    DsStoreNew(owner_, &items_[static_cast<size_t>(count_)], value);
    ++count_;
}

bool DsStack::ReplaceAt(int32_t fromTop, const RValue* value)
{
    if (fromTop < 0 || fromTop >= count_) return false;
    // Counts down from the top: with 5 values, fromTop 0 is index 4 and fromTop 4 is index 0.
    DsStore(owner_, &items_[static_cast<size_t>(count_ - 1 - fromTop)], value);
    return true;
}

bool DsStack::Pop(RValue* out)
{
    if (count_ == 0) return false;
    --count_;
    RValue* slot = &items_[static_cast<size_t>(count_)];
    FreeRValue(out);
    *out = *slot;
    // The value now belongs to out. Without this reset the slot would still refer to it, and a
    // later store or copy would treat it as a second holder.
    InitReal(*slot, 0);
    return true;
}

const RValue* DsStack::Top() const { return count_ == 0 ? nullptr : &items_[static_cast<size_t>(count_ - 1)]; }

void DsStack::Clear()
{
    // Slots from count_ up were reset by Pop, so just the live ones need freeing. The storage goes
    // too, and the next Push starts again with 16 slots.
    for (int32_t i = 0; i < count_; ++i) FreeRValue(&items_[static_cast<size_t>(i)]);
    items_.clear();
    items_.shrink_to_fit();
    count_ = 0;
    owner_.Release();
}

void DsStack::CopyFrom(const DsStack& source)
{
    // Copying onto itself would release the values before they are read.
    if (&source == this) return;
    for (int32_t i = 0; i < count_; ++i) DsReleaseValue(&items_[static_cast<size_t>(i)]);
    count_ = source.count_;
    items_.resize(source.items_.size());
    // Must come before the stores below, which work through owner_. A proxy is made here just when
    // the source has one and this stack does not.
    if (owner_.proxy == nullptr && source.owner_.proxy != nullptr) owner_.Ensure();
    for (size_t i = 0; i < items_.size(); ++i) DsStore(owner_, &items_[i], &source.items_[i]);
}

std::string DsStack::Write() const
{
    return DsWriteCountedValues(DS_BASE_STACK, items_.data(), count_);
}

bool DsStack::Read(const char* text, bool legacy, const char* builtin)
{
    DsReader reader(text);
    DsReadVersion version;
    if (!reader.ReadHeader(DS_BASE_STACK, legacy, &version)) return false;
    int32_t n;
    DsValueBatch values;
    if (!DsReadCountedValues(reader, version, 1, builtin, &n, &values)) return false;
    Clear();
    // The capacity is exactly n, so the next Push grows it: after reading 3 values it makes 19
    // slots.
    items_.resize(static_cast<size_t>(n));
    count_ = n;
    for (int32_t i = 0; i < n; ++i) DsAdopt(owner_, &items_[static_cast<size_t>(i)], values.At(static_cast<size_t>(i)));
    return true;
}

DsQueue::DsQueue() : owner_(DS_KIND_QUEUE, this) {}

DsQueue::~DsQueue()
{
    Clear();
    // Clear keeps the slot storage, so the slots are freed here separately.
    for (RValue& v : slots_) FreeRValue(&v);
    owner_.Release();
}

void DsQueue::Enqueue(const RValue* value)
{
    // Tested against capacity_, not the vector's size, because Clear sets capacity_ to 0 while the
    // slots stay.
    if (tail_ >= capacity_) {
        capacity_ = tail_ + 16;
        DsResizeSlots(slots_, static_cast<size_t>(capacity_));
    }
    DsStore(owner_, &slots_[static_cast<size_t>(tail_)], value);
    ++tail_;
}

bool DsQueue::ReplaceAt(int32_t fromHead, const RValue* value)
{
    if (fromHead < 0 || fromHead >= Size()) return false;
    DsStore(owner_, &slots_[static_cast<size_t>(head_ + fromHead)], value);
    return true;
}

bool DsQueue::Dequeue(RValue* out)
{
    if (head_ == tail_) return false;
    const int32_t taken = head_;
    ++head_;
    RValue value = slots_[static_cast<size_t>(taken)];
    InitReal(slots_[static_cast<size_t>(taken)], 0);
    // Moves the live entries to the front once the dequeued part is the larger one. With tail_ 40,
    // head_ 20 is not enough; at 21 the 19 entries in slots 21 to 39 go to 0 to 18, and tail_
    // becomes 19. The targets all lie below head_, so no entry is overwritten before it has moved.
    // The taken value was saved in a local beforehand, as its slot may be among the targets.
    if (head_ > 16 && head_ > tail_ / 2) {
        for (int32_t i = head_; i < tail_; ++i) {
            slots_[static_cast<size_t>(i - head_)] = slots_[static_cast<size_t>(i)];
            InitReal(slots_[static_cast<size_t>(i)], 0);
        }
        tail_ -= head_;
        head_ = 0;
    }
    FreeRValue(out);
    *out = value;
    return true;
}

const RValue* DsQueue::Head() const { return head_ == tail_ ? nullptr : &slots_[static_cast<size_t>(head_)]; }

const RValue* DsQueue::Tail() const { return head_ == tail_ ? nullptr : &slots_[static_cast<size_t>(tail_ - 1)]; }

void DsQueue::Clear()
{
    head_ = 0;
    tail_ = 0;
    // Goes over the whole vector, not just the window, since slots outside it count as storage
    // too.
    for (RValue& v : slots_) DsReleaseValue(&v);
    capacity_ = 0;
    owner_.Release();
}

void DsQueue::CopyFrom(const DsQueue& source)
{
    if (&source == this) return;
    for (RValue& v : slots_) DsReleaseValue(&v);
    head_ = source.head_;
    tail_ = source.tail_;
    capacity_ = source.capacity_;
    slots_.resize(static_cast<size_t>(capacity_));
    if (owner_.proxy == nullptr && source.owner_.proxy != nullptr) owner_.Ensure();
    // Copies the slots outside the window as well, because Write puts all capacity_ slots into the
    // text.
    for (int32_t i = 0; i < capacity_; ++i) DsStore(owner_, &slots_[static_cast<size_t>(i)], &source.slots_[static_cast<size_t>(i)]);
}

std::string DsQueue::Write() const
{
    DsWriter writer(DS_BASE_QUEUE);
    // Read expects this same order: tail, head, slot count, then the slots.
    writer.WriteI32(tail_);
    writer.WriteI32(head_);
    writer.WriteI32(capacity_);
    for (int32_t i = 0; i < capacity_; ++i) writer.WriteValue(&slots_[static_cast<size_t>(i)]);
    return writer.ToHex();
}

bool DsQueue::Read(const char* text, bool legacy, const char* builtin)
{
    DsReader reader(text);
    DsReadVersion version;
    if (!reader.ReadHeader(DS_BASE_QUEUE, legacy, &version)) return false;
    int32_t tail = 0, head = 0, n = 0;
    DsValueBatch values;
    bool ok = reader.ReadI32(&tail) && reader.ReadI32(&head) && reader.ReadCount(&n);
    // The entries must lie inside the slots that follow.
    ok = ok && head >= 0 && head <= tail && tail <= n;
    if (ok) values.Reserve(static_cast<size_t>(n));
    for (int32_t i = 0; ok && i < n; ++i) ok = reader.ReadValue(values.Add(), version);
    // One error covers bad numbers, a window outside the slots and a bad value. Nothing in the
    // queue has changed yet.
    if (!ok) {
        DsRaiseBadText(builtin);
        return false;
    }
    Clear();
    for (RValue& v : slots_) FreeRValue(&v);
    slots_.clear();
    slots_.resize(static_cast<size_t>(n));
    capacity_ = n;
    head_ = head;
    tail_ = tail;
    for (int32_t i = 0; i < n; ++i) DsAdopt(owner_, &slots_[static_cast<size_t>(i)], values.At(static_cast<size_t>(i)));
    return true;
}
