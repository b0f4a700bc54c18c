/*
 * Writes one script value to a debug console by switching on its kind. Arrays go through
 * PrintArray, which calls PrintRValue again for its elements, so nested arrays print inside their
 * parent's braces.
 */
#include "vm/value_printer.h"

#include <cinttypes>
#include <cmath>

#include "core/debug_console.h"
#include "value/ref_array.h"
#include "value/value_conversions.h"

namespace {

constexpr int32_t kArrayPrintLimit = 30;

void PrintReal(IDebugConsole* console, double d)
{
    const int32_t whole = DoubleToInt32Trunc(d);
    // 3.0 prints as "3". 2.5 truncates and rounds to 2, passes the first test but fails the
    // second, and prints as "2.500000". 3e9 has no int32 equal to it, so it takes the %f form
    // although it is whole.
    if (std::nearbyint(d) == static_cast<double>(whole) && d == std::nearbyint(d)) console->Output("%d", whole);
    else console->Output("%f", d);
}

void PrintArray(IDebugConsole* console, const RValue* value)
{
    console->Output("{ ");
    const RefArray* array = value->pRefArray;
    if (array != nullptr) {
        const int32_t shown = array->length < kArrayPrintLimit ? array->length : kArrayPrintLimit;
        for (int32_t i = 0; i < shown; ++i) {
            if (i > 0) console->Output(" ,");
            PrintRValue(console, &array->items[i]);
        }
        // With 31 elements, 30 print and the dots follow; with exactly 30 there are no dots.
        if (array->length > kArrayPrintLimit) console->Output(" ... ");
    }
    console->Output(" }");
}

} // namespace

void PrintRValue(IDebugConsole* console, const RValue* value)
{
    switch (value->kind) {
    case VALUE_REAL:
        PrintReal(console, value->val);
        break;
    case VALUE_STRING:
        console->Output("\"%s\"", value->pRefString != nullptr && value->pRefString->text != nullptr
                                      ? value->pRefString->text
                                      : "");
        break;
    case VALUE_ARRAY:
        PrintArray(console, value);
        break;
    case VALUE_PTR:
        console->Output("%p", value->ptr);
        break;
    case VALUE_UNDEFINED:
        console->Output("undefined");
        break;
    case VALUE_OBJECT:
        console->Output("[[Object %p]]", static_cast<void*>(value->pObj));
        break;
    case VALUE_INT32:
        console->Output("%d", value->v32);
        break;
    case VALUE_INT64:
        console->Output("%" PRId64, value->v64);
        break;
    case VALUE_BOOL:
        // A bool keeps its truth value as a double, so it is read from val and compared with 0.0.
        console->Output(value->val != 0.0 ? "true" : "false");
        break;
    case VALUE_ITERATOR:
        console->Output("iterator");
        break;
    case VALUE_REF:
        // The low 32 bits of a reference are printed as a signed number; the upper half is
        // dropped.
        console->Output("%d", static_cast<int32_t>(static_cast<uint32_t>(value->v64 & 0xFFFFFFFF)));
        break;
    case VALUE_UNSET:
        console->Output("unset");
        break;
    default:
        console->Output("UNKNOWN TYPE!!!");
        break;
    }
}
