/*
 * Writes a script value to a typed buffer as a kind word plus payload, and rebuilds it from the
 * same records. Both directions walk arrays depth first, so Read has to consume items of the same
 * sizes in the same order as Write produced them. Write keeps the arrays it is inside of on a
 * WriteStack to stop at cycles; Read carries only a depth number, because a run of records cannot
 * refer back to itself.
 */
#include "value/value_serialise.h"

#include "core/memory_manager.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/typed_buffer.h"
#include "value/value_conversions.h"
#include "value/value_nesting.h"

namespace {

// Arrays being written, innermost last: an array met again while it is being
// written, or nested deeper than the walk limit, is saved empty instead of
// recursing forever.
struct WriteStack {
    // Only the entries below depth are set. Write pushes only while depth is under
    // VALUE_MAX_NESTING, which keeps the index in bounds.
    const RefArray* items[VALUE_MAX_NESTING];
    int depth = 0;
    bool Contains(const RefArray* a) const
    {
        for (int i = 0; i < depth; ++i)
            if (items[i] == a) return true;
        return false;
    }
};

void Write(const RValue* v, ITypedBuffer* b, WriteStack& stack)
{
    RValue item;
    item.v64 = 0;
    item.flags = 0;
    item.kind = VALUE_REAL;
    item.val = static_cast<double>(v->kind);
    b->WriteItem(BUFFER_U32, &item);
    switch (v->kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        item.val = v->val;
        b->WriteItem(BUFFER_F64, &item);
        break;
    case VALUE_STRING:
        b->WriteItem(BUFFER_STRING, v);
        break;
    case VALUE_ARRAY: {
        const RefArray* a = v->pRefArray;
        // A null array is written with count 0 as well, so it loads as an empty array.
        const bool write = a != nullptr && stack.depth < VALUE_MAX_NESTING && !stack.Contains(a);
        item.val = write ? static_cast<double>(a->length) : 0.0;
        b->WriteItem(BUFFER_S32, &item);
        if (!write) break;
        stack.items[stack.depth++] = a;
        for (int32_t i = 0; i < a->length; ++i) Write(&a->items[i], b, stack);
        // Popped once its elements are written: an array that appears twice side by side is saved
        // in full both times, and only one inside itself is saved empty.
        --stack.depth;
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        item.kind = VALUE_INT64;
        item.v64 = KindOf(*v) == VALUE_REF ? static_cast<int64_t>(v->v32) : v->v64;
        b->WriteItem(BUFFER_U64, &item);
        break;
    case VALUE_INT32:
        item.val = static_cast<double>(v->v32);
        b->WriteItem(BUFFER_S32, &item);
        break;
    default:
        break;
    }
}

int32_t ReadS32(ITypedBuffer* b)
{
    RValue item;
    InitReal(item, 0.0);
    b->ReadItem(BUFFER_S32, &item);
    const int32_t i = HVGetInt32(&item, 0);
    FreeRValue(&item);
    return i;
}

void Read(RValue* d, ITypedBuffer* b, int depth)
{
    d->v64 = 0;
    const int32_t kind = ReadS32(b);
    d->kind = static_cast<uint32_t>(kind);
    RValue item;
    InitReal(item, 0.0);
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        b->ReadItem(BUFFER_F64, &item);
        d->val = KindOf(item) == VALUE_REAL ? item.val : 0.0;
        break;
    case VALUE_STRING:
        b->ReadItem(BUFFER_STRING, &item);
        // The string kind was set above while the payload is still zero, so d becomes a plain
        // number first and SetStringRValue does not meet a string without a pointer.
        d->kind = VALUE_REAL;
        SetStringRValue(d, KindOf(item) == VALUE_STRING ? GetStringOrEmpty(&item) : "");
        FreeRValue(&item);
        break;
    case VALUE_ARRAY: {
        // With 40 bytes left, a count of 10 is accepted and 11 becomes 0, which ties the
        // allocation to the size of the buffer.
        int32_t count = ReadS32(b);
        // Each element record takes at least its 4-byte kind word; nesting
        // deeper than the walk limit cannot come from a save and is read empty.
        if (count < 0 || count > b->BytesLeft() / 4 || depth >= VALUE_MAX_NESTING) count = 0;
        RefArray* a = CreateRefArray();
        if (count > 0) {
            a->items = static_cast<RValue*>(MemoryManager::Alloc(sizeof(RValue) * static_cast<size_t>(count), true));
            // A failed allocation leaves length 0, so the loop below does not touch items.
            a->length = a->items != nullptr ? count : 0;
        }
        for (int32_t i = 0; i < a->length; ++i) Read(&a->items[i], b, depth + 1);
        d->pRefArray = a;
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        b->ReadItem(BUFFER_U64, &item);
        d->v64 = KindOf(item) == VALUE_INT64 ? item.v64 : DoubleToInt64Trunc(item.val);
        break;
    case VALUE_INT32:
        d->v32 = ReadS32(b);
        break;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET:
        break;
    default:
        // Objects, methods and other references are saved as their kind
        // alone; they load as undefined rather than as a null reference.
        d->kind = VALUE_UNDEFINED;
        break;
    }
}

} // namespace

void SerialiseRValue(const RValue* value, ITypedBuffer* buffer)
{
    WriteStack stack;
    Write(value, buffer, stack);
}

void DeserialiseRValue(RValue* destination, ITypedBuffer* buffer)
{
    Read(destination, buffer, 0);
}
