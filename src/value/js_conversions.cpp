/*
 * Converts script values between kinds and compares them in the manner of JavaScript's coercions.
 * Objects are reduced first: F_JS_ToPrimitive hands them to JS_DefaultValue, which runs the
 * script's own valueOf or toString, and the number, string and comparison functions go on with the
 * primitive that comes back. Failure travels as a JS_FAILED or JS_EXCEPTION code beside the
 * result, except in JS_ToInteger, which then gives 0. The number conversions overwrite their
 * target without releasing it, so it must own nothing when passed in.
 */
#include "value/js_conversions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <utf8proc.h>

#include "value/number_format.h"
#include "value/property_model.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"

// While this hook is null, JS_ToNumber treats an instance like other objects and goes through its
// valueOf and toString.
int32_t (*InstanceIdOf)(ScriptObject* instance) = nullptr;

namespace {

// Booleans are left out although NumberOf can read them, because JS_ToString and JS_LooseEquals
// give them rules of their own.
bool IsNumberKind(uint32_t k)
{
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_REF;
}

bool IsPrimitiveKind(uint32_t k)
{
    switch (k) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_REF:
        return true;
    default:
        return false;
    }
}

// The default branch reads the double, which is right for reals and booleans. An int64 beyond 2^53
// may be rounded here, which is why NumbersEqual compares that kind on its own.
double NumberOf(const RValue* v)
{
    switch (KindOf(*v)) {
    case VALUE_INT32:
    case VALUE_REF:
        return static_cast<double>(v->v32);
    case VALUE_INT64:
        return static_cast<double>(v->v64);
    default:
        return v->val;
    }
}

// A missing string reads as empty text, so callers can index or scan the result without a null
// test.
const char* TextOf(const RValue* v)
{
    if (v->pRefString == nullptr || v->pRefString->text == nullptr) return "";
    return v->pRefString->text;
}

// Hexadecimal digit value, or -1.
int HexValue(char c)
{
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    // The loop stops before the arrays' terminating zero, so '\0' gives -1 and a run of digits
    // ends at the end of the text.
    for (int i = 0; i < 16; ++i)
        if (c == lower[i] || c == upper[i]) return i;
    return -1;
}

// Skips white space; returns the position of the first other code point.
const char* SkipWhiteSpace(const char* p)
{
    for (;;) {
        // Decoding moves p past the code point, so the position before it is kept to be returned
        // when it is not white space.
        const char* here = p;
        if (*p == '\0') return p;
        const uint32_t c = Utf8NextCodePoint(p);
        if (!JS_IsWhiteSpace(c)) return here;
    }
}

void SetNumber(RValue* out, double d)
{
    out->val = d;
    out->flags = 0;
    out->kind = VALUE_REAL;
}

// Blank text gives 0, and white space around a number is ignored. Otherwise the whole text must be
// one number: " 12 " gives 12 and "12px" gives NaN.
void StringToNumber(RValue* out, const char* text, bool wantInt64)
{
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') {
        SetNumber(out, 0.0);
        return;
    }
    const char* end = p;
    bool done = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (!IsHexDigit(*p)) {
            SetNumber(out, NAN);
            return;
        }
        uint64_t value = 0;
        while (IsHexDigit(*p)) value = value * 16 + static_cast<uint64_t>(HexValue(*p++));
        end = p;
        // Hexadecimal values below 2^31 become reals unless wantInt64 is set: "0x7FFFFFFF" gives
        // the real 2147483647, "0x80000000" the int64 2147483648. Callers must therefore read the
        // result through NumberOf or by its kind, not straight from val.
        if (wantInt64 || value >= 0x80000000ull) {
            out->v64 = static_cast<int64_t>(value);
            out->flags = 0;
            out->kind = VALUE_INT64;
        } else {
            SetNumber(out, static_cast<double>(value));
        }
        done = true;
    } else if (std::strncmp(p, "Infinity", 8) == 0) {
        SetNumber(out, INFINITY);
        end = p + 8;
        done = true;
    } else if (std::strncmp(p, "-Infinity", 9) == 0) {
        SetNumber(out, -INFINITY);
        end = p + 9;
        done = true;
    } else if (std::strncmp(p, "+Infinity", 9) == 0) {
        SetNumber(out, INFINITY);
        end = p + 9;
        done = true;
    } else if ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+') {
        char* stop = nullptr;
        const double d = std::strtod(p, &stop);
        // When strtod takes nothing, as for a lone "-" or ".", done stays false and the result
        // becomes NaN below.
        if (stop != p) {
            SetNumber(out, d);
            end = stop;
            done = true;
        }
    }
    // Replaces a number already written to out when other text follows it.
    if (!done || *SkipWhiteSpace(end) != '\0') SetNumber(out, NAN);
}

// Numeric equality of two number kinds, exact across int32, int64 and double.
bool NumbersEqual(const RValue* x, const RValue* y)
{
    const uint32_t kx = KindOf(*x);
    const uint32_t ky = KindOf(*y);
    // Compared as integers, since as doubles 9007199254740993 and 9007199254740992 would come out
    // equal.
    if (kx == VALUE_INT64 && ky == VALUE_INT64) return x->v64 == y->v64;
    if (kx == VALUE_INT64 || ky == VALUE_INT64) {
        const RValue* i = kx == VALUE_INT64 ? x : y;
        const RValue* o = kx == VALUE_INT64 ? y : x;
        if (KindOf(*o) == VALUE_INT32) return i->v64 == o->v32;
        // JS_LooseEquals passes only real, int32 and int64 kinds, so what is left here is a real.
        const double d = o->val;
        // Keeps the cast below within int64. The upper bound is excluded because 2^63 is one more
        // than the largest int64, while -2^63 itself fits.
        if (std::isnan(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
        // A real with a fraction can't equal an integer; without this test the cast would make 2.5
        // match 2.
        if (std::trunc(d) != d) return false;
        return static_cast<int64_t>(d) == i->v64;
    }
    // Only int32 and real remain, and a double holds every int32 exactly.
    const double a = NumberOf(x);
    const double b = NumberOf(y);
    return a == b;
}

} // namespace

// Returns 0 at the end of the text without moving the cursor; otherwise the cursor moves past the
// bytes used. The bytes E2 82 AC start with c = 2, which grows to 0x82 and then 0x20AC, and the
// cursor moves by 3.
uint32_t Utf8NextCodePoint(const char*& cursor)
{
    const auto* p = reinterpret_cast<const unsigned char*>(cursor);
    const unsigned char b = p[0];
    if (b == 0) return 0;
    uint32_t c = 0;
    int extra = 0;
    if (b < 0x80) {
        c = b;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        extra = 3;
    } else if ((b & 0x20) != 0) {
        c = b & 0x0F;
        extra = 2;
    } else {
        c = b & 0x1F;
        extra = 1;
    }
    int used = 1;
    // Stopping at a zero byte keeps the cursor from passing the terminator when a sequence is cut
    // short.
    for (int i = 0; i < extra && p[used] != 0; ++i, ++used) c = (c << 6) | (p[used] & 0x3F);
    cursor += used;
    return c;
}

// Returns the number of units written, so units needs room for two. For 0x1F600, v is 0xF600: its
// upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
int Utf16Encode(uint32_t c, uint16_t* units)
{
    if (c < 0x10000) {
        units[0] = static_cast<uint16_t>(c);
        return 1;
    }
    const uint32_t v = c - 0x10000;
    units[0] = static_cast<uint16_t>(0xD800 + ((v >> 10) & 0x3FF));
    units[1] = static_cast<uint16_t>(0xDC00 + (v & 0x3FF));
    return 2;
}

bool JS_IsWhiteSpace(uint32_t c)
{
    if (c == 32 || (c >= 9 && c <= 13) || c == 160 || c == 8232) return true;
    // Settles the rest of the low range before the category lookup, which would count control
    // characters such as 0x1F as white space.
    if (c <= 160) return false;
    // Four-byte sequences can decode to values up to 0x1FFFFF, beyond the last Unicode code point.
    if (c > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    // Format characters include U+FEFF, so a byte order mark before a number is skipped like a
    // space.
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
        return true;
    default:
        return false;
    }
}

bool IsHexDigit(char c)
{
    return HexValue(c) >= 0;
}

// Runs no script: an object is true without its valueOf being asked. Only empty text is false
// among strings, so "0" and "false" are true.
bool JS_ToBoolean(const RValue* v)
{
    const uint32_t k = KindOf(*v);
    if (IsNumberKind(k)) {
        const double d = NumberOf(v);
        return !(d == 0.0 || std::isnan(d));
    }
    switch (k) {
    case VALUE_BOOL:
        return v->val != 0.0;
    case VALUE_STRING:
        return TextOf(v)[0] != '\0';
    case VALUE_OBJECT:
        return true;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return false;
    default:
        RaiseRuntimeError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(k));
        return false;
    }
}

// wantInt64 matters only for hexadecimal text. When conversion of an object fails, out is left as
// it was, which lets callers preset a fallback.
int32_t JS_ToNumber(RValue* out, const RValue* v, bool wantInt64)
{
    switch (KindOf(*v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        SetNumber(out, v->val);
        return JS_DONE;
    case VALUE_INT32:
    case VALUE_REF:
        SetNumber(out, static_cast<double>(v->v32));
        return JS_DONE;
    case VALUE_INT64:
        SetNumber(out, static_cast<double>(v->v64));
        return JS_DONE;
    case VALUE_NULL:
    case VALUE_UNDEFINED:
        SetNumber(out, 0.0);
        return JS_DONE;
    case VALUE_STRING:
        StringToNumber(out, TextOf(v), wantInt64);
        return JS_DONE;
    case VALUE_OBJECT: {
        ScriptObject* o = v->pObj;
        if (o != nullptr && o->objectKind == OBJECT_KIND_INSTANCE && InstanceIdOf != nullptr) {
            SetNumber(out, static_cast<double>(InstanceIdOf(o)));
            return JS_DONE;
        }
        RValue primitive;
        InitUndefined(primitive);
        const int32_t code = F_JS_ToPrimitive(&primitive, v, VALUE_REAL);
        if (code != JS_DONE) return code;
        // Goes one level deep at most, since a successful F_JS_ToPrimitive never yields an object.
        const int32_t result = JS_ToNumber(out, &primitive, wantInt64);
        FreeRValue(&primitive);
        return result;
    }
    // out is not written here although the code is JS_DONE, so the caller's preset value stands.
    default:
        return JS_DONE;
    }
}

// The status is not looked at: n starts at 0 and stays so when the conversion fails, so the result
// is then 0. Infinities pass through unchanged.
double JS_ToInteger(const RValue* v)
{
    RValue n;
    InitReal(n, 0.0);
    JS_ToNumber(&n, v, false);
    const double d = NumberOf(&n);
    if (std::isnan(d)) return 0.0;
    if (std::isinf(d) || d == 0.0) return d;
    // Rounds towards zero on both sides: -2.7 becomes -floor(2.7), that is -2, where floor alone
    // would give -3.
    return d < 0 ? -std::floor(-d) : std::floor(d);
}

// Low 32 bits of the integer part of d as an unsigned value; 0 for NaN,
// infinities, zeros and magnitudes of 2^63 or more.
static uint32_t ModuloTwo32(double d)
{
    if (std::isnan(d) || std::isinf(d) || d == 0.0) return 0;
    const double t = std::trunc(d);
    if (t >= 9223372036854775808.0 || t <= -9223372036854775808.0) return 0;
    // Going through int64 first makes negative numbers wrap: -1 becomes 4294967295. A direct cast
    // of a negative double to an unsigned type is undefined.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
}

// Wraps modulo 2^32, so 4294967297 gives 1. On failure out is untouched.
int32_t JS_ToUint32(RValue* out, const RValue* v)
{
    RValue n;
    InitReal(n, 0.0);
    const int32_t code = JS_ToNumber(&n, v, false);
    if (code != JS_DONE) return code;
    SetNumber(out, static_cast<double>(ModuloTwo32(NumberOf(&n))));
    return JS_DONE;
}

int32_t JS_ToInt32(RValue* out, const RValue* v)
{
    RValue n;
    InitReal(n, 0.0);
    const int32_t code = JS_ToNumber(&n, v, false);
    if (code != JS_DONE) return code;
    // Reads the same 32 bits as signed: 4294967295 gives -1 and 2147483648 gives -2147483648.
    SetNumber(out, static_cast<double>(static_cast<int32_t>(ModuloTwo32(NumberOf(&n)))));
    return JS_DONE;
}

// preferredKind matters only for objects. out must be initialised beforehand, because
// JS_DefaultValue releases what it holds.
int32_t F_JS_ToPrimitive(RValue* out, const RValue* v, int32_t preferredKind)
{
    const uint32_t k = KindOf(*v);
    if (IsPrimitiveKind(k)) {
        AssignRValue(out, v);
        return JS_DONE;
    }
    if (k == VALUE_OBJECT) return JS_DefaultValue(v->pObj, out, preferredKind);
    RaiseRuntimeError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(k));
    return JS_FAILED;
}

// Tries two methods by name and takes the first primitive result. valueOf goes first unless a
// string is preferred, or the object is a "Date" and no numeric kind was asked for. JS_FAILED
// means that neither method gave a primitive.
int32_t JS_DefaultValue(ScriptObject* o, RValue* out, int32_t preferredKind)
{
    if (o == nullptr) return JS_FAILED;
    const bool stringFirst = preferredKind == VALUE_STRING ||
                             (preferredKind != VALUE_REAL && preferredKind != VALUE_INT32 &&
                              preferredKind != VALUE_INT64 && o->className != nullptr &&
                              std::strcmp(o->className, "Date") == 0);
    const char* names[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    for (const char* name : names) {
        RValue member;
        InitUnset(member);
        JS_Get(o, &member, name);
        const uint32_t k = KindOf(member);
        if (k == VALUE_OBJECT) {
            if (member.pObj != nullptr && member.pObj->objectKind == OBJECT_KIND_METHOD) {
                RValue result;
                InitUndefined(result);
                const int32_t code = CallMethod(AsInstance(o), AsInstance(o), &result, member.pObj, 0, nullptr);
                FreeRValue(&member);
                // Only an exception ends the search at once. With other codes the result decides,
                // and undefined counts as a primitive, so a method that returns nothing ends the
                // search with undefined.
                if (code == JS_EXCEPTION) {
                    FreeRValue(&result);
                    return JS_EXCEPTION;
                }
                if (IsPrimitiveKind(KindOf(result))) {
                    // out takes over what result holds, so result is not released afterwards.
                    FreeRValue(out);
                    *out = result;
                    return JS_DONE;
                }
                FreeRValue(&result);
                // member was already released after the call; going on to the release at the
                // loop's end would do it twice.
                continue;
            }
        } else if (k > VALUE_REF && k != VALUE_UNSET) {
            RaiseRuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(k));
        }
        FreeRValue(&member);
    }
    return JS_FAILED;
}

int32_t JS_ToString(RValue* out, const RValue* v)
{
    const uint32_t k = KindOf(*v);
    if (IsNumberKind(k)) {
        const double d = NumberOf(v);
        char text[NUMBER_TEXT_SIZE];
        if (std::isnan(d)) SetStringRValue(out, "NaN");
        else if (std::isinf(d)) SetStringRValue(out, d > 0 ? "Infinity" : "-Infinity");
        else if (d == 0.0) SetStringRValue(out, "0");
        else {
            NumberToShortestText(d, text);
            SetStringRValue(out, text);
        }
        return JS_DONE;
    }
    switch (k) {
    case VALUE_STRING:
        AssignRValue(out, v);
        return JS_DONE;
    case VALUE_UNDEFINED:
        SetStringRValue(out, "undefined");
        return JS_DONE;
    case VALUE_NULL:
        SetStringRValue(out, "null");
        return JS_DONE;
    case VALUE_BOOL:
        SetStringRValue(out, v->val == 0.0 ? "false" : "true");
        return JS_DONE;
    case VALUE_OBJECT: {
        RValue primitive;
        InitUndefined(primitive);
        const int32_t code = F_JS_ToPrimitive(&primitive, v, VALUE_STRING);
        // An exception keeps its own code, so a caller can tell it from an object that has no
        // primitive form.
        if (code == JS_EXCEPTION) return code;
        if (code != JS_DONE) return JS_FAILED;
        const int32_t result = JS_ToString(out, &primitive);
        FreeRValue(&primitive);
        return result == JS_EXCEPTION ? JS_EXCEPTION : (result == JS_DONE ? JS_DONE : JS_FAILED);
    }
    default:
        SetStringRValue(out, "[[unknown]]");
        return JS_DONE;
    }
}

bool JS_IsCallable(const RValue* v)
{
    const uint32_t k = KindOf(*v);
    if (k == VALUE_UNSET || IsPrimitiveKind(k)) return false;
    if (k == VALUE_OBJECT) return v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_METHOD;
    RaiseRuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(k));
    return false;
}

// Answers x < y with 1.0 or 0.0, or with undefined when either side is NaN as a number. leftFirst
// sets only which side is converted first; that order can be seen by scripts, as conversion may
// call their methods.
int32_t JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst)
{
    FreeRValue(out);
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_REAL;
    RValue px;
    RValue py;
    InitUndefined(px);
    InitUndefined(py);
    auto convert = [](RValue* dst, const RValue* src) {
        const int32_t code = F_JS_ToPrimitive(dst, src, VALUE_REAL);
        if (code == JS_FAILED) RaiseRuntimeError("Comparison failed to convert left argument to primitive value.");
        return code;
    };
    int32_t code = leftFirst ? convert(&px, x) : convert(&py, y);
    // The second side is converted only if the first succeeded. Both start as undefined, so
    // releasing the two on failure is right whichever one stopped.
    if (code == JS_DONE) code = leftFirst ? convert(&py, y) : convert(&px, x);
    if (code != JS_DONE) {
        FreeRValue(&px);
        FreeRValue(&py);
        return code;
    }
    bool result = false;
    // Two strings are compared as text even when they look like numbers: "10" is less than "9"
    // because '1' comes before '9'.
    if (KindOf(px) == VALUE_STRING && KindOf(py) == VALUE_STRING) {
        const char* p = TextOf(&px);
        const char* q = TextOf(&py);
        const size_t lp = std::strlen(p);
        const size_t lq = std::strlen(q);
        // When y is a prefix of x, or equal to it, x is not less; when x is the shorter prefix, it
        // is. After these two tests the texts must differ before either ends, which the loop below
        // relies on.
        if (lq <= lp && std::memcmp(p, q, lq) == 0) result = false;
        else if (lp <= lq && std::memcmp(p, q, lp) == 0) result = true;
        else {
            result = true;
            for (;;) {
                if (*p == '\0' || *q == '\0') {
                    RaiseRuntimeError("I don't think we should get here...");
                    break;
                }
                const uint32_t a = Utf8NextCodePoint(p);
                const uint32_t b = Utf8NextCodePoint(q);
                if (a != b) {
                    result = a < b;
                    break;
                }
            }
        }
    } else {
        RValue nx;
        RValue ny;
        InitReal(nx, 0.0);
        InitReal(ny, 0.0);
        // px and py are primitives, for which JS_ToNumber returns JS_DONE, so the codes need no
        // check.
        JS_ToNumber(&nx, &px, false);
        JS_ToNumber(&ny, &py, false);
        const double a = NumberOf(&nx);
        const double b = NumberOf(&ny);
        if (std::isnan(a) || std::isnan(b)) {
            // Undefined lets the caller tell an unordered pair, such as "abc" and 1, from a plain
            // false.
            out->kind = VALUE_UNDEFINED;
            FreeRValue(&px);
            FreeRValue(&py);
            return JS_DONE;
        }
        if (a == b) result = false;
        else if (a == INFINITY) result = false;
        else if (b == INFINITY) result = true;
        else if (b == -INFINITY) result = false;
        else if (a == -INFINITY) result = true;
        else result = a < b;
    }
    out->val = result ? 1.0 : 0.0;
    FreeRValue(&px);
    FreeRValue(&py);
    return JS_DONE;
}

// Converts one side at a time and calls itself until the kinds can be compared directly. For true
// and "1", the boolean becomes 1, then the text becomes 1, and the two numbers are equal.
int32_t JS_LooseEquals(double* out, const RValue* x, const RValue* y)
{
    *out = 0.0;
    const uint32_t kx = KindOf(*x);
    const uint32_t ky = KindOf(*y);
    auto isPlainNumber = [](uint32_t k) { return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64; };
    // Two numbers are equal by value whatever their numeric kinds.
    if (isPlainNumber(kx) && isPlainNumber(ky)) {
        *out = NumbersEqual(x, y) ? 1.0 : 0.0;
        return JS_DONE;
    }
    if (kx == ky) {
        switch (kx) {
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            *out = 1.0;
            break;
        case VALUE_BOOL:
            *out = x->val == y->val ? 1.0 : 0.0;
            break;
        case VALUE_STRING:
            *out = std::strcmp(TextOf(x), TextOf(y)) == 0 ? 1.0 : 0.0;
            break;
        // Objects are equal only by identity; their valueOf is not called when both sides are
        // objects.
        case VALUE_OBJECT:
            *out = x->pObj == y->pObj ? 1.0 : 0.0;
            break;
        default:
            break;
        }
        return JS_DONE;
    }
    // Null and undefined equal each other but not 0: no conversion below applies to either of
    // them, so such a pair ends at the final return.
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) {
        *out = 1.0;
        return JS_DONE;
    }
    // Converts one side and compares again.
    auto compare = [&](bool left, bool toPrimitive) -> int32_t {
        RValue converted;
        InitUndefined(converted);
        const RValue* src = left ? x : y;
        const int32_t code = toPrimitive ? F_JS_ToPrimitive(&converted, src, VALUE_REAL)
                                         : JS_ToNumber(&converted, src, false);
        if (code == JS_EXCEPTION) return code;
        if (code == JS_FAILED) {
            if (toPrimitive)
                RaiseRuntimeError(left ? "Failed to convert left-hand-side of == to a primitive."
                                       : "Failed to convert right-hand-side of == to a primitive.");
            else
                RaiseRuntimeError(left ? "Failed to convert left-hand-side of == to a number."
                                       : "Failed to convert right-hand-side of == to a number.");
            return JS_FAILED;
        }
        // The converted value stays on its own side, so the recursion still names the correct
        // operand in its error messages.
        const int32_t result = left ? JS_LooseEquals(out, &converted, y) : JS_LooseEquals(out, x, &converted);
        FreeRValue(&converted);
        return result;
    };
    const bool xNum = IsNumberKind(kx);
    const bool yNum = IsNumberKind(ky);
    if (xNum && ky == VALUE_STRING) return compare(false, false);
    if (kx == VALUE_STRING && yNum) return compare(true, false);
    // A boolean is turned into a number before an object opposite it is reduced, so the object
    // then meets a number in the next round.
    if (kx == VALUE_BOOL) return compare(true, false);
    if (ky == VALUE_BOOL) return compare(false, false);
    if ((xNum || kx == VALUE_STRING) && ky == VALUE_OBJECT) return compare(false, true);
    if (kx == VALUE_OBJECT && (yNum || ky == VALUE_STRING)) return compare(true, true);
    // Pairs left over, such as null with a number, are unequal through the 0.0 stored at the
    // start.
    return JS_DONE;
}
