/*
 * Packs an array pointer and an element index into one pointer value, and finds the element again
 * only when the reference is used.
 */
#include "value/element_ref.h"

#include "value/gc_barrier.h"
#include "value/ref_array.h"

namespace {
// The index sits in flag bits 4 to 29.
constexpr int kElementIndexShift = 4;
} // namespace

void InitElementRef(RValue& ref, RefArray* array, int32_t index)
{
    InitPtr(ref, array);
    // Index 5 gives flags 0x40000050; indices below 2^26 stay under the marker at bit 30.
    ref.flags = ARRAY_ELEMENT_REF_FLAG | (static_cast<uint32_t>(index) << kElementIndexShift);
}

bool IsElementRef(const RValue& value) { return KindOf(value) == VALUE_PTR && (value.flags & ARRAY_ELEMENT_REF_FLAG); }

RValue* ElementOfRef(const RValue& ref)
{
    RefArray* a = static_cast<RefArray*>(ref.ptr);
    const int32_t index = static_cast<int32_t>((ref.flags & ~ARRAY_ELEMENT_REF_FLAG) >> kElementIndexShift);
    if (a == nullptr || !a->GrowToHold(index)) return nullptr;
    RValue* element = &a->items[index];
    if (KindOf(*element) != VALUE_ARRAY) {
        // The old value is released before the new array overwrites it.
        FreeRValue(element);
        CreateArrayRValue(element, CreateRefArray());
        GCWriteBarrier(a, element->pRefArray);
    }
    return element;
}
