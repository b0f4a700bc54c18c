/*
 * Prints script values as text and converts them, or plain text, to native types. Printing runs
 * from ValueToString into PrintValue, which recurses through arrays and, for structs, calls their
 * toString method, which may enter ValueToString again. Those nested calls share the recursion
 * guard, the print depth and the container nesting, unlocked file-level state that an outermost
 * call resets, so prints must not overlap on several threads. The RValueTo functions choose by
 * kind, turn objects into a number first where a number is wanted, and raise a runtime error for
 * kinds they cannot convert.
 */
#include "value/value_conversions.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/debug_console.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_nesting.h"
#include "value/variable_names.h"

int64_t DoubleToInt64Trunc(double d)
{
    // Written as a negated range test so that NaN, which fails every comparison, also gives
    // INT64_MIN. The lower bound is the next double below -2^63, so -2^63 itself still converts;
    // 2^63 is already too large.
    if (!(d > -9223372036854777856.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

int32_t DoubleToInt32Trunc(double d)
{
    // The bounds are one beyond the int32 range because the fraction is dropped: -2147483648.9
    // still gives -2147483648. NaN and anything outside give INT32_MIN.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

const char* KindName(uint32_t kind)
{
    static const char* const names[] = {"number", "string", "array", "ptr", "vec3", "undefined", "struct", "int32",
                                        "vec4", "vec44", "int64", "accessor", "null", "bool", "iterator", "ref"};
    return kind < 16 ? names[kind] : "unknown";
}

// Methods are stored as objects, so they are told apart by objectKind before the table would call
// them "struct".
const char* ValueKindName(const RValue* v)
{
    const uint32_t k = KindOf(*v);
    if (k == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_METHOD) return "method";
    return KindName(k);
}

// ---------------------------------------------------------------------------
// Recursion guard: the arrays and structs being printed, in ascending address order.

namespace {

// Sorted by address so that lookups can use a binary search; the block is kept between prints and
// only count is reset.
struct RecursionGuard {
    const void** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
RecursionGuard guard;
int32_t printDepth = 0;      // nested ValueToString calls
int32_t containerNesting = 0; // containers being printed

// Returns the first index whose address is not below the given one, or count if all are below.
// With 0x10 and 0x30 stored, 0x20 gives 1: the place where it would be inserted.
int32_t LowerBound(const void* address)
{
    int32_t lo = 0;
    int32_t hi = guard.count;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (guard.items[mid] < address) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

} // namespace

int32_t RecursionGuard_Add(const void* address)
{
    if (guard.count >= guard.capacity) {
        // Capacity grows 0, 10, 15, 22 and so on.
        int32_t next = guard.capacity * 3 / 2;
        if (next < 10) next = 10;
        guard.items = static_cast<const void**>(
            MemoryManager::Realloc(guard.items, sizeof(void*) * static_cast<size_t>(next)));
        guard.capacity = next;
    }
    const int32_t index = LowerBound(address);
    // Shifts the tail up by one to open the gap. Nothing here rejects a duplicate; the printers
    // call RecursionGuard_Contains first.
    std::memmove(guard.items + index + 1, guard.items + index, sizeof(void*) * static_cast<size_t>(guard.count - index));
    guard.items[index] = address;
    ++guard.count;
    return index;
}

// The index returned by RecursionGuard_Add holds only while the list is unchanged, since adding a
// lower address shifts later entries. The printers therefore look the index up again before
// removing.
void RecursionGuard_Remove(int32_t index, const void* address)
{
    // Index and address must agree, otherwise the list is left as it is and only a message is
    // written.
    if (index < 0 || index >= guard.count || guard.items[index] != address) {
        MainConsole->Output("This should not happen\n");
        return;
    }
    std::memmove(guard.items + index, guard.items + index + 1, sizeof(void*) * static_cast<size_t>(guard.count - index - 1));
    --guard.count;
}

bool RecursionGuard_Contains(const void* address)
{
    const int32_t i = LowerBound(address);
    return i < guard.count && guard.items[i] == address;
}

int32_t RecursionGuard_Count()
{
    return guard.count;
}

// ---------------------------------------------------------------------------
// Value printer

namespace {

// Points at the caller's cursor, buffer and capacity rather than copying them, so the caller sees
// a block that moved or grew.
struct Appender {
    char** cursor;
    char** buffer;
    size_t* capacity;

    void Append(const char* text, size_t n)
    {
        // The offset is taken before the reallocation, because the cursor must be rebuilt from it
        // if the block moves.
        const size_t used = *buffer != nullptr ? static_cast<size_t>(*cursor - *buffer) : 0;
        if (*buffer == nullptr || used + n + 1 > *capacity) {
            // Doubles the capacity, or takes the exact need if that is more: with 16 bytes, 10
            // used and 10 to add, 21 are needed and 32 are allocated.
            size_t grown = *capacity * 2;
            if (grown < used + n + 1) grown = used + n + 1;
            char* fresh = static_cast<char*>(MemoryManager::Realloc(*buffer, grown));
            // On failure the old text and cursor stay valid and this piece is left out.
            if (fresh == nullptr) return;
            *buffer = fresh;
            *capacity = grown;
            *cursor = fresh + used;
        }
        std::memcpy(*cursor, text, n);
        *cursor += n;
        **cursor = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    [[gnu::format(printf, 2, 3)]] void Format(const char* fmt, ...)
    {
        char tmp[128];
        va_list args;
        va_start(args, fmt);
        const int n = std::vsnprintf(tmp, sizeof(tmp), fmt, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had, so a longer text is cut to
        // the 127 characters that tmp really holds.
        if (n > 0) Append(tmp, static_cast<size_t>(n) < sizeof(tmp) ? static_cast<size_t>(n) : sizeof(tmp) - 1);
    }
};

// The printed text of a number, kept to fit text (a "%.2f" of the largest
// double included); returns its length.
constexpr size_t kNumberTextSize = 400;

// "%lld" of an integer, without the formatter.
size_t IntegerText(char (&text)[kNumberTextSize], int64_t i)
{
    // to_chars writes no terminating zero, so callers must use the returned length.
    return static_cast<size_t>(std::to_chars(text, text + kNumberTextSize, i).ptr - text);
}

// Whole numbers print without decimals and others with two: 3.0 gives "3", 2.5 gives "2.50" and
// 0.001 gives "0.00". NaN and the infinities are handled first.
size_t NumberText(char (&text)[kNumberTextSize], double d)
{
    if (std::isnan(d)) return static_cast<size_t>(std::snprintf(text, kNumberTextSize, "NaN"));
    if (std::isinf(d)) return static_cast<size_t>(std::snprintf(text, kNumberTextSize, d < 0 ? "-inf" : "inf"));
    // Out-of-range values truncate to INT64_MIN, which only -2^63 itself equals.
    const int64_t i = DoubleToInt64Trunc(d);
    if (static_cast<double>(i) == d) return IntegerText(text, i);
    std::snprintf(text, kNumberTextSize, "%.2f", d);
    return std::strlen(text);
}

void AppendInteger(Appender& a, int64_t i)
{
    char text[kNumberTextSize];
    a.Append(text, IntegerText(text, i));
}

void AppendNumber(Appender& a, double d)
{
    char text[kNumberTextSize];
    a.Append(text, NumberText(text, d));
}

void PrintValue(Appender& a, const RValue* v);

// An array is in the guard only while its own elements are printed, so the same array may appear
// twice side by side and only one nested in itself gets the warning. A null array prints that
// warning too.
void PrintArray(Appender& a, const RValue* v)
{
    RefArray* array = v->pRefArray;
    if (array == nullptr || RecursionGuard_Contains(array)) {
        a.Append("\"Warning: recursive array found\"");
        return;
    }
    // When the nesting check refuses, the array adds no text, and nothing has been changed yet
    // that would need undoing.
    if (!ValueNesting_Allows(containerNesting, "string")) return;
    RecursionGuard_Add(array);
    ++containerNesting;
    // The elements 1 and 2 print as "[ 1,2 ]"; a string element is quoted because the nesting
    // count is now above zero.
    a.Append("[ ");
    for (int32_t i = 0; i < array->length; ++i) {
        if (i > 0) a.Append(",");
        // Released however the printing of the element ends (an error
        // deeper down unwinds through here).
        struct Element {
            RValue v;
            Element() { InitUndefined(v); }
            ~Element() { FreeRValue(&v); }
        } element;
        RValue holder = *v;
        GetArrayElement(&element.v, &holder, nullptr, i, false, false);
        PrintValue(a, &element.v);
    }
    a.Append(" ]");
    --containerNesting;
    RecursionGuard_Remove(LowerBound(array), array);
}

// Prints an object by finding its toString and appending the string that the method returns.
void PrintObject(Appender& a, const RValue* v)
{
    ScriptObject* o = v->pObj;
    if (o == nullptr) {
        a.Append("null");
        return;
    }
    if (RecursionGuard_Contains(o)) {
        a.Append("\"Warning: recursive struct found\"");
        return;
    }
    // The member is read as a variable of the object: own slots, then the
    // prototype chain, "Property" members through their getter.
    RValue member;
    InitUnset(member);
    // With a negative id the loop below does not run, member stays unset and the object prints as
    // nothing.
    const int32_t id = Variable_GetSlotId("toString");
    for (ScriptObject* r = o; r != nullptr && id >= 0; r = r->prototype) {
        RValue* found = r->FindOwnProperty(id);
        // An unset own slot does not hide a toString further up the chain.
        if (found == nullptr || KindOf(*found) == VALUE_UNSET) continue;
        // Passes the printed object o as self, not the prototype r where the slot was found, so a
        // getter works on the right object.
        PropertyAwareRead(&member, found, AsInstance(o), ARRAY_INDEX_WHOLE);
        break;
    }
    struct Release {
        RValue* value;
        ~Release() { FreeRValue(value); }
    } release{&member};
    const uint32_t k = KindOf(member);
    if (k == VALUE_OBJECT) {
        // A toString that is not a method object cannot be called, so the object adds no text.
        if (member.pObj == nullptr || member.pObj->objectKind != OBJECT_KIND_METHOD) return;
        if (!ValueNesting_Allows(containerNesting, "string")) return;
        // Added before the call, so that a toString which prints its own struct meets the warning
        // above instead of calling itself without end.
        RecursionGuard_Add(o);
        ++containerNesting;
        RValue result;
        InitUndefined(result);
        CallMethod(AsInstance(o), AsInstance(o), &result, member.pObj, 0, nullptr);
        --containerNesting;
        RecursionGuard_Remove(LowerBound(o), o);
        // Only a string result is used; a result of another kind is dropped without an error.
        if (KindOf(result) == VALUE_STRING && GetStringOrEmpty(&result) != nullptr) a.Append(GetStringOrEmpty(&result));
        FreeRValue(&result);
        return;
    }
    // These kinds of toString are simply not callable and print nothing; a kind not listed, such
    // as an array, raises an error.
    switch (k) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
    case VALUE_UNSET:
        return;
    default:
        RaiseRuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(k));
    }
}

void PrintValue(Appender& a, const RValue* v)
{
    switch (KindOf(*v)) {
    case VALUE_REAL:
        AppendNumber(a, v->val);
        break;
    case VALUE_STRING: {
        if (v->pRefString == nullptr || v->pRefString->text == nullptr) break;
        // Strings are quoted only inside an array or struct: a lone hi prints as hi, while an
        // array holding it prints [ "hi" ]. Quotes within the text are not escaped.
        if (containerNesting > 0) a.Append("\"");
        a.Append(v->pRefString->text);
        if (containerNesting > 0) a.Append("\"");
        break;
    }
    case VALUE_ARRAY:
        PrintArray(a, v);
        break;
    case VALUE_PTR:
        if (v->ptr == nullptr) a.Append("null");
        else a.Format("%p", v->ptr);
        break;
    case VALUE_UNDEFINED:
        a.Append("undefined");
        break;
    case VALUE_OBJECT:
        PrintObject(a, v);
        break;
    case VALUE_INT32:
        AppendInteger(a, v->v32);
        break;
    case VALUE_INT64:
        AppendInteger(a, v->v64);
        break;
    case VALUE_BOOL:
        a.Append(v->val != 0.0 ? "1" : "0");
        break;
    case VALUE_REF:
        a.Format("ref %d", v->v32);
        break;
    case VALUE_UNSET:
        RaiseRuntimeError("STRING argument is unset");
        break;
    // Kinds without a case add no text.
    default:
        break;
    }
}

} // namespace

// Appends at the cursor, so several values can be printed one after another into the same buffer.
void ValueToString(char** cursor, char** buffer, size_t* capacity, const RValue* value)
{
    // An error that unwound through an earlier print may have left guard entries and a nesting
    // count behind, as the printers undo these only on normal return. The outermost call starts
    // afresh; a nested call must keep them.
    if (printDepth == 0) {
        guard.count = 0;
        containerNesting = 0;
    }
    Appender a{cursor, buffer, capacity};
    // Gives the caller an allocated, terminated buffer even if the value itself prints nothing.
    if (*buffer == nullptr) a.Append("", 0);
    ++printDepth;
    // Lowers the depth on errors as well; a depth stuck above zero would stop the reset above from
    // ever running again.
    struct DepthRestore {
        ~DepthRestore() { --printDepth; }
    } restore;
    PrintValue(a, value);
}

ValueText::ValueText() : capacity(16)
{
    buffer = static_cast<char*>(MemoryManager::Alloc(capacity, false));
    cursor = buffer;
    // If this allocation fails, the null buffer and zero capacity make the first ValueToString try
    // again.
    if (buffer != nullptr) *buffer = '\0';
    else capacity = 0;
}

ValueText::~ValueText()
{
    MemoryManager::Free(buffer);
}

// Returns the whole text gathered so far, not only the new part. The pointer holds until the next
// Append or the end of this object.
const char* ValueText::Append(const RValue* value)
{
    ValueToString(&cursor, &buffer, &capacity, value);
    return buffer != nullptr ? buffer : "";
}

namespace {

// A new holder with the decimal digits of i (and its sign), written in
// place: the same text as IntegerText.
RefString* IntegerHolder(int64_t i)
{
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude
    // 9223372036854775808 does not fit int64.
    uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    size_t digits = 1;
    // Counts the digits to size the holder exactly. Stopping at 20 digits, the most a uint64 can
    // have, keeps the loop from comparing with a power that has wrapped.
    for (uint64_t power = 10; digits < 20 && magnitude >= power; power *= 10) ++digits;
    const size_t length = digits + (i < 0 ? 1 : 0);
    RefString* holder = RefString::New(length);
    char* end = const_cast<char*>(holder->text) + length;
    // Fills from the end, two digits a round: for -1234 it writes "34", then "12", and only the
    // sign remains.
    while (magnitude >= 10) {
        const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        end -= 2;
        std::memcpy(end, kPairs + pair, 2);
    }
    // One place is still open when the digit count is odd: 123 has "23" written and gets its "1"
    // here. Testing the position instead of the magnitude lets 0 get its digit.
    if (end != holder->text + (i < 0 ? 1 : 0)) *--end = static_cast<char>('0' + magnitude);
    if (i < 0) *--end = '-';
    return holder;
}

// A new holder with the text NumberText prints for d; whole numbers are
// written in place.
RefString* NumberHolder(double d)
{
    const int64_t i = DoubleToInt64Trunc(d);
    // The same whole-number test as in NumberText, so both ways of printing agree; NaN never
    // equals i and goes on to NumberText.
    if (static_cast<double>(i) == d) return IntegerHolder(i);
    char number[kNumberTextSize];
    return RefString::Copy(number, NumberText(number, d));
}

} // namespace

void ValueToStringRValue(RValue* out, const RValue* value)
{
    // Numbers are printed straight into the new string, without the printer's growing buffer.
    RefString* holder;
    switch (KindOf(*value)) {
    case VALUE_REAL: holder = NumberHolder(value->val); break;
    case VALUE_INT32: holder = IntegerHolder(value->v32); break;
    case VALUE_INT64: holder = IntegerHolder(value->v64); break;
    default: {
        ValueText text;
        SetStringRValue(out, text.Append(value));
        return;
    }
    }
    // Released only after the holder is built, so out may be the same RValue as value.
    FreeRValue(out);
    out->flags = 0;
    out->pRefString = holder;
    out->kind = VALUE_STRING;
}

// ---------------------------------------------------------------------------
// Text parsing

namespace {

// Reads the longest number at the start and ignores what follows: "12abc" gives 12. If there is
// none, a number after "ref " is tried, so "ref 100001" gives 100001. On failure out is left
// unchanged.
bool ParseDouble(const char* text, double* out)
{
    if (text == nullptr) return false;
    char* end = nullptr;
    double d = std::strtod(text, &end);
    if (end == text && std::strncmp(text, "ref ", 4) == 0) {
        d = std::strtod(text + 4, &end);
        if (end == text + 4) return false;
    } else if (end == text) {
        return false;
    }
    *out = d;
    return true;
}

bool ParseInt64(const char* text, int64_t* out)
{
    if (text == nullptr) return false;
    char* end = nullptr;
    // Base 10 and whole digits only, so "12.7" gives 12; strtoll limits values out of range to the
    // ends of the int64 range.
    const long long v = std::strtoll(text, &end, 10);
    *out = end == text ? 0 : static_cast<int64_t>(v);
    return end != text;
}

} // namespace

// failed is set on failure but not cleared on success, so the caller must set it to false
// beforehand. The other converters with a report flag work the same way.
double StringToReal(const char* text, bool report, bool* failed)
{
    double d = 0.0;
    if (ParseDouble(text, &d)) return d;
    *failed = true;
    if (report) RaiseRuntimeError("unable to convert string \"%s\" to float", text != nullptr ? text : "");
    return 0.0;
}

bool StringToReal(const char* text, double* out)
{
    return ParseDouble(text, out);
}

// A number is tried first and is true above 0.5, so "1" is true while "0.5" and "-3" are false.
// Only text that does not start with a number is compared with true and false, in any letter case.
bool StringToBool(const char* text, bool* out)
{
    double d = 0.0;
    if (ParseDouble(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (text == nullptr) return false;
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    if (strcasecmp(text, "false") == 0) {
        *out = false;
        return true;
    }
    return false;
}

bool StringToBool(const char* text, bool report, bool* failed)
{
    bool b = false;
    if (StringToBool(text, &b)) return b;
    *failed = true;
    if (report) RaiseRuntimeError("unable to convert string \"%s\" to bool", text != nullptr ? text : "");
    return false;
}

int64_t StringToInt64(const char* text, bool report, bool* failed)
{
    int64_t v = 0;
    if (ParseInt64(text, &v)) return v;
    *failed = true;
    if (report) RaiseRuntimeError("unable to convert string \"%s\" to int64", text != nullptr ? text : "");
    return 0;
}

bool StringToInt32(const char* text, int32_t* out)
{
    if (text == nullptr) return false;
    char* end = nullptr;
    // Trailing text is ignored, as in the other parsers, and out is written only when at least one
    // digit was read.
    const long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool StringToInt64(const char* text, int64_t* out)
{
    return ParseInt64(text, out);
}

// ---------------------------------------------------------------------------
// Conversions to native types

namespace {

// Gives "" for a null holder or null text, so the parsers and error messages below get a valid C
// string.
const char* Text(const RValue* v)
{
    if (v->pRefString == nullptr || v->pRefString->text == nullptr) return "";
    return v->pRefString->text;
}

// ToNumber of an object value, for the converters that then convert again.
bool ObjectToNumber(const RValue* v, RValue* out)
{
    InitUndefined(*out);
    return JS_ToNumber(out, v, false) == JS_DONE;
}

} // namespace

// Arrays, pointers and undefined fall to the default case and raise an error naming the kind.
double RValueToReal(const RValue* v)
{
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v->val;
    case VALUE_STRING: {
        bool failed = false;
        double d = 0.0;
        if (!ParseDouble(Text(v), &d)) failed = true;
        if (failed) {
            RaiseRuntimeError("unable to convert string \"%s\" to number", Text(v));
            return 0.0;
        }
        return d;
    }
    case VALUE_OBJECT: {
        RValue n;
        if (!ObjectToNumber(v, &n)) return 0.0;
        // The second call works on the result of JS_ToNumber, so it takes one of the plain number
        // cases.
        const double d = RValueToReal(&n);
        FreeRValue(&n);
        return d;
    }
    case VALUE_INT32:
    case VALUE_REF:
        return static_cast<double>(v->v32);
    case VALUE_INT64:
        return static_cast<double>(v->v64);
    case VALUE_UNSET:
        RaiseRuntimeError("REAL argument is unset");
        return 0.0;
    default:
        RaiseRuntimeError("REAL argument incorrect type %s", ValueKindName(v));
        return 0.0;
    }
}

int32_t RValueToInt32(const RValue* v)
{
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return DoubleToInt32Trunc(v->val);
    case VALUE_STRING: {
        int32_t i = 0;
        if (!StringToInt32(Text(v), &i)) {
            RaiseRuntimeError("unable to convert string \"%s\" to integer", Text(v));
            return 0;
        }
        return i;
    }
    // Wider values are read through v32 without a range check, unlike reals, where one out of
    // range gives INT32_MIN.
    case VALUE_PTR:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_REF:
        return v->v32;
    case VALUE_OBJECT: {
        RValue n;
        if (!ObjectToNumber(v, &n)) return 0;
        const int32_t i = RValueToInt32(&n);
        FreeRValue(&n);
        return i;
    }
    case VALUE_ARRAY:
        RaiseRuntimeError("I32 argument is array");
        return 0;
    case VALUE_UNDEFINED:
        RaiseRuntimeError("I32 argument is undefined");
        return 0;
    case VALUE_UNSET:
        RaiseRuntimeError("I32 argument is unset");
        return 0;
    default:
        RaiseRuntimeError("I32 argument incorrect type %d", static_cast<int>(KindOf(*v)));
        return 0;
    }
}

int64_t RValueToInt64(const RValue* v)
{
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return DoubleToInt64Trunc(v->val);
    case VALUE_STRING: {
        int64_t i = 0;
        if (!ParseInt64(Text(v), &i)) {
            RaiseRuntimeError("unable to convert string \"%s\" to int64", Text(v));
            return 0;
        }
        return i;
    }
    case VALUE_PTR:
    case VALUE_INT64:
        return v->v64;
    // Widened with its sign, so -1 stays -1.
    case VALUE_INT32:
    case VALUE_REF:
        return v->v32;
    case VALUE_OBJECT: {
        RValue n;
        if (!ObjectToNumber(v, &n)) return 0;
        const int64_t i = RValueToInt64(&n);
        FreeRValue(&n);
        return i;
    }
    case VALUE_ARRAY:
        RaiseRuntimeError("INT64 argument is array");
        return 0;
    case VALUE_UNDEFINED:
        RaiseRuntimeError("I64 argument is undefined");
        return 0;
    case VALUE_UNSET:
        RaiseRuntimeError("I64 argument is unset");
        return 0;
    default:
        RaiseRuntimeError("I64 argument incorrect type %d", static_cast<int>(KindOf(*v)));
        return 0;
    }
}

void* RValueToPtr(const RValue* v)
{
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return reinterpret_cast<void*>(static_cast<intptr_t>(DoubleToInt64Trunc(v->val)));
    case VALUE_STRING: {
        const char* t = Text(v);
        // Text is read as hexadecimal, with or without 0x: "ff" gives address 255. Text with no
        // hex digits gives null without an error.
        return reinterpret_cast<void*>(static_cast<uintptr_t>(std::strtoull(t, nullptr, 16)));
    }
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT:
    case VALUE_INT64:
        return v->ptr;
    case VALUE_INT32:
    case VALUE_REF:
        // Goes through the signed intptr_t, so a negative number is sign-extended to pointer
        // width.
        return reinterpret_cast<void*>(static_cast<intptr_t>(v->v32));
    case VALUE_UNDEFINED:
        RaiseRuntimeError("PTR argument is undefined");
        return nullptr;
    case VALUE_UNSET:
        RaiseRuntimeError("PTR argument is unset");
        return nullptr;
    default:
        RaiseRuntimeError("PTR argument incorrect type %d", static_cast<int>(KindOf(*v)));
        return nullptr;
    }
}

// Reals must exceed 0.5 and integers must exceed 0, so negative numbers are false. Objects and
// pointers count as true when not null, without a conversion to a number, and undefined is false
// without an error.
bool RValueToBool(const RValue* v)
{
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v->val > 0.5;
    case VALUE_STRING: {
        bool failed = false;
        return StringToBool(Text(v), true, &failed);
    }
    case VALUE_PTR:
    case VALUE_OBJECT:
        return v->ptr != nullptr;
    case VALUE_UNDEFINED:
        return false;
    case VALUE_INT32:
    case VALUE_REF:
        return v->v32 > 0;
    case VALUE_INT64:
        return v->v64 > 0;
    case VALUE_ARRAY:
        RaiseRuntimeError("bool argument is array");
        return false;
    case VALUE_UNSET:
        RaiseRuntimeError("bool argument is unset");
        return false;
    default:
        RaiseRuntimeError("bool argument incorrect type %d", static_cast<int>(KindOf(*v)));
        return false;
    }
}

// Different values can share a hash, so a match must still be confirmed by comparing the values:
// 1.2, 1.9 and undefined all give 1.
uint32_t RValueToHash(const RValue* v)
{
    switch (KindOf(*v)) {
    case VALUE_REAL:
        return static_cast<uint32_t>(DoubleToInt32Trunc(v->val));
    case VALUE_STRING:
        if (v->pRefString == nullptr) return 0;
        if (v->pRefString->text == nullptr) return 0xFFFFFFFFu;
        return CRC32_Text(v->pRefString->text);
    case VALUE_ARRAY:
        if (v->pRefArray == nullptr) return 0;
        // Hashes the address of the item block, not the contents: two arrays with equal items
        // normally differ, and an array's hash changes if its block moves.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->pRefArray->items));
    case VALUE_UNDEFINED:
        return 1;
    case VALUE_UNSET:
        RaiseRuntimeError("HASH argument is unset");
        return static_cast<uint32_t>(v->v64);
    default:
        // Takes the low 32 bits of the payload.
        return static_cast<uint32_t>(v->v64);
    }
}

// ---------------------------------------------------------------------------

const char* TextBuilder::AppendFormat(const char* format, ...)
{
    static char shared[16384];
    va_list args;
    va_start(args, format);
    // Formatting is finished before the block below can move, so arguments may point into this
    // builder's own text. The buffer is shared by all builders.
    int n = std::vsnprintf(shared, sizeof(shared), format, args);
    va_end(args);
    if (n < 0) n = 0;
    // A longer result is cut to 16383 characters.
    if (static_cast<size_t>(n) >= sizeof(shared)) n = static_cast<int>(sizeof(shared) - 1);
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // Grows by the new length plus 1024 so that short appends seldom reallocate: an empty builder
    // adding 5 characters gets 1029 bytes.
    if (length + static_cast<size_t>(n) + 2 >= capacity) {
        const size_t grown = capacity + static_cast<size_t>(n) + 1024;
        char* fresh = static_cast<char*>(MemoryManager::Realloc(text, grown));
        // The earlier text and its capacity are kept when growing fails.
        if (fresh == nullptr) return nullptr;
        text = fresh;
        capacity = grown;
    }
    std::memcpy(text + length, shared, static_cast<size_t>(n) + 1);
    // Points at the piece just added, not at the start of the text; a later append that moves the
    // block makes it invalid.
    return text + length;
}

void TextBuilder::Free()
{
    MemoryManager::Free(text);
    // Cleared so that the builder can be filled again or freed twice without harm.
    text = nullptr;
    capacity = 0;
}
