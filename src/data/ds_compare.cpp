// The data-structure value comparison, the sort built on it, and the grid
// cell combination.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/sorted_order.h"
#include "data/ds_common.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

// With this default, 0.1 + 0.2 equals 0.3, as they differ by about 5.6e-17. Comparisons take the
// tolerance as an argument, so changing this affects just the callers that pass it on.
double DsEpsilon = 1e-8;

namespace {

bool IsNumberOrBool(uint32_t k) { return k == VALUE_REAL || k == VALUE_BOOL; }
bool IsInt32OrRef(uint32_t k) { return k == VALUE_INT32 || k == VALUE_REF; }

// 0 within the epsilon, else the sign of d (0 for d = 0, which a NaN epsilon
// leaves to the sign); a NaN difference gives 1.
int SignWithEpsilon(double d, double epsilon)
{
    if (std::isnan(d)) return 1;
    // The bound is inclusive: a difference of exactly epsilon still counts as equal.
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int SignWithEpsilonF(float d, double epsilon)
{
    if (std::isnan(d)) return 1;
    if (std::fabs(static_cast<double>(d)) <= epsilon) return 0;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

template <typename T>
int Order(T x, T y)
{
    return x < y ? -1 : (x > y ? 1 : 0);
}

const char* TextOf(const RValue* v)
{
    const RefString* holder = v->pRefString;
    return (holder != nullptr && holder->text != nullptr) ? holder->text : "";
}

bool HasNoText(const RValue* v)
{
    return v->pRefString == nullptr || v->pRefString->text == nullptr;
}

// number against string: parse the text, compare exactly.
int CompareNumberText(double number, const char* text, bool numberFirst)
{
    bool failed = false;
    const double parsed = StringToReal(text, false, &failed);
    // Unparsable text gives 1 whichever side it is on, so swapping the operands does not flip the
    // sign.
    if (failed) return 1;
    double d = numberFirst ? number - parsed : parsed - number;
    // Infinities of the same sign subtract to NaN but are equal; those of opposite sign keep an
    // infinite difference and order normally.
    if (std::isnan(d) && std::isinf(number) && std::isinf(parsed)) d = 0;
    if (std::isnan(d)) return 1;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

bool ParseInt64(const char* text, int64_t* out)
{
    bool failed = false;
    *out = StringToInt64(text, false, &failed);
    return !failed;
}

// A string without text equals an empty one and gives 1 against anything longer, in either order.
// Two real texts are compared byte by byte, so "10" orders before "9".
int CompareStrings(const RValue* a, const RValue* b)
{
    const bool aNone = HasNoText(a);
    const bool bNone = HasNoText(b);
    if (aNone || bNone) {
        const char* other = aNone ? TextOf(b) : TextOf(a);
        if (aNone && bNone) return 0;
        return other[0] == '\0' ? 0 : 1;
    }
    const int c = std::strcmp(TextOf(a), TextOf(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int64_t DsTruncToInt64(double d)
{
    if (std::isnan(d)) return 0;
    // The constant rounds to 2 to the power 63 as a double, the first value that does not fit. The
    // range tests must come before the cast, which is undefined for NaN and for values out of
    // range.
    if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

int32_t DsTruncToInt32(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    // The cast drops the fraction toward zero: -3.7 gives -3.
    return static_cast<int32_t>(d);
}

// Picks a rule from the two kinds, with the marks stripped so that a nested map or list index
// compares as its plain value. The tests run from top to bottom and the first match decides, so a
// new rule must stand above the broader ones near the end. The epsilon matters just for pairs of
// real or bool values and for a real against an integer or reference; text and integer pairs
// compare exactly.
int CompareRValues(const RValue* a, const RValue* b, double epsilon)
{
    const uint32_t ka = a->kind & KIND_MASK;
    const uint32_t kb = b->kind & KIND_MASK;

    // Unset against any kind that has a rule of its own is an error.
    auto unsetComparable = [](uint32_t k) {
        return k == VALUE_REAL || k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_INT32 ||
               k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_REF || k == VALUE_UNSET;
    };
    if ((ka == VALUE_UNSET && unsetComparable(kb)) || (kb == VALUE_UNSET && unsetComparable(ka))) {
        RaiseRuntimeError("Cannot compare unset variables");
        return 0;
    }

    if (IsNumberOrBool(ka) && IsNumberOrBool(kb)) {
        double d = a->val - b->val;
        // Two like infinities count as equal. For a positive epsilon, a NaN operand becomes a
        // difference of twice that size, which gives 1.
        if (std::isnan(d)) d = (std::isinf(a->val) && std::isinf(b->val)) ? 0.0 : 2.0 * epsilon;
        return SignWithEpsilon(d, epsilon);
    }
    if (ka == VALUE_REAL && IsInt32OrRef(kb)) {
        // Both sides are narrowed to float before subtracting, so the integer 16777217 equals the
        // real 16777216.
        const float d = static_cast<float>(a->val) - static_cast<float>(b->v32);
        return SignWithEpsilonF(d, epsilon);
    }
    if (IsInt32OrRef(ka) && kb == VALUE_REAL) {
        const float d = static_cast<float>(a->v32) - static_cast<float>(b->val);
        return SignWithEpsilonF(d, epsilon);
    }
    // The 64-bit integer is rounded to a double, so above 2 to the power 53 neighbours can merge:
    // 9007199254740993 is compared as 9007199254740992.
    if (ka == VALUE_REAL && kb == VALUE_INT64) return SignWithEpsilon(a->val - static_cast<double>(b->v64), epsilon);
    if (ka == VALUE_INT64 && kb == VALUE_REAL) return SignWithEpsilon(static_cast<double>(a->v64) - b->val, epsilon);

    if (ka == VALUE_REAL && kb == VALUE_STRING) return CompareNumberText(a->val, TextOf(b), true);
    if (ka == VALUE_STRING && kb == VALUE_REAL) return CompareNumberText(b->val, TextOf(a), false);
    if (ka == VALUE_STRING && kb == VALUE_STRING) return CompareStrings(a, b);

    if (ka == VALUE_STRING && IsInt32OrRef(kb)) {
        int64_t parsed;
        if (!ParseInt64(TextOf(a), &parsed)) return 1;
        // Just the low 32 bits of the parsed number count, so a parsed 4294967297 equals 1.
        return Order(static_cast<int32_t>(static_cast<uint32_t>(parsed)), b->v32);
    }
    if (IsInt32OrRef(ka) && kb == VALUE_STRING) {
        int64_t parsed;
        if (!ParseInt64(TextOf(b), &parsed)) return 1;
        return Order(a->v32, static_cast<int32_t>(static_cast<uint32_t>(parsed)));
    }
    if (ka == VALUE_STRING && kb == VALUE_INT64) {
        int64_t parsed;
        if (!ParseInt64(TextOf(a), &parsed)) return 1;
        return Order(parsed, b->v64);
    }
    if (ka == VALUE_INT64 && kb == VALUE_STRING) {
        int64_t parsed;
        if (!ParseInt64(TextOf(b), &parsed)) return 1;
        return Order(a->v64, parsed);
    }
    if (ka == VALUE_STRING && kb == VALUE_BOOL) {
        bool parsed;
        if (!StringToBool(TextOf(a), &parsed)) return 1;
        // A bool keeps its value as a double, which is truncated here: 0.9 counts as 0.
        return Order<int64_t>(parsed ? 1 : 0, DsTruncToInt64(b->val));
    }
    if (ka == VALUE_BOOL && kb == VALUE_STRING) {
        bool parsed;
        if (!StringToBool(TextOf(b), &parsed)) return 1;
        return Order<int64_t>(DsTruncToInt64(a->val), parsed ? 1 : 0);
    }

    if (ka == VALUE_INT32 && kb == VALUE_INT32) return Order(a->v32, b->v32);
    if (IsInt32OrRef(ka) && kb == VALUE_INT64) return Order<int64_t>(a->v32, b->v64);
    if (ka == VALUE_INT64 && IsInt32OrRef(kb)) return Order<int64_t>(a->v64, b->v32);
    if (ka == VALUE_INT64 && kb == VALUE_INT64) return Order(a->v64, b->v64);
    // Two references compare by all 64 bits, while a reference against a number uses its 32-bit
    // part.
    if (ka == VALUE_REF && kb == VALUE_REF) return Order(a->v64, b->v64);
    if (ka == VALUE_BOOL && IsInt32OrRef(kb)) return Order(DsTruncToInt32(a->val), b->v32);
    if (IsInt32OrRef(ka) && kb == VALUE_BOOL) return Order(a->v32, DsTruncToInt32(b->val));
    if (ka == VALUE_BOOL && kb == VALUE_INT64) return Order(DsTruncToInt64(a->val), b->v64);
    if (ka == VALUE_INT64 && kb == VALUE_BOOL) return Order(a->v64, DsTruncToInt64(b->val));

    // Arrays are equal by identity, not by content; two different arrays give 1 in both orders.
    if (ka == VALUE_ARRAY && kb == VALUE_ARRAY) return (a->ptr != nullptr && a->ptr == b->ptr) ? 0 : 1;
    if ((ka == VALUE_PTR && kb == VALUE_PTR) || (ka == VALUE_OBJECT && kb == VALUE_OBJECT)) {
        if (a->ptr == b->ptr) return 0;
        // The lower address orders after the higher one.
        return reinterpret_cast<uintptr_t>(a->ptr) < reinterpret_cast<uintptr_t>(b->ptr) ? 1 : -1;
    }
    // An array with no storage equals undefined.
    if (ka == VALUE_ARRAY && kb == VALUE_UNDEFINED) return a->ptr != nullptr ? 1 : 0;
    if (ka == VALUE_UNDEFINED && kb == VALUE_ARRAY) return b->ptr != nullptr ? 1 : 0;
    if (ka == VALUE_UNDEFINED && kb == VALUE_UNDEFINED) return 0;

    auto scalarOrObject = [](uint32_t k) {
        return k == VALUE_REAL || k == VALUE_OBJECT || k == VALUE_INT32 || k == VALUE_INT64 ||
               k == VALUE_BOOL || k == VALUE_REF;
    };
    if ((ka == VALUE_ARRAY && scalarOrObject(kb)) || (kb == VALUE_ARRAY && scalarOrObject(ka))) return 1;
    if ((ka == VALUE_UNDEFINED && scalarOrObject(kb)) || (kb == VALUE_UNDEFINED && scalarOrObject(ka))) return -2;

    // Reached by pairs with no rule above, such as a string against undefined, which gives 1.
    return ka == VALUE_REAL ? -1 : 1;
}

void DsSortValues(RValue* values, int32_t count, bool ascending, double epsilon)
{
    if (count < 2) return;
    RValue* last = values + count;
    // The whole kind word must match, so a single marked value sends the entire run to the general
    // sort below.
    if (std::all_of(values, last, [](const RValue& v) { return v.kind == VALUE_REAL; })) {
        // Plain numbers compared exactly (NaN after every number): an order in
        // which no later number compares below an earlier one with any epsilon.
        auto less = [](const RValue& x, const RValue& y) {
            // Every < with a NaN is false, which would make NaN equivalent to all numbers and
            // break the strict ordering std::sort requires.
            if (std::isnan(x.val) || std::isnan(y.val)) return !std::isnan(x.val) && std::isnan(y.val);
            return x.val < y.val;
        };
        if (ascending)
            std::sort(values, last, less);
        else
            std::sort(values, last, [&](const RValue& x, const RValue& y) { return less(y, x); });
        // Descending order swaps the operands of the same test, so there NaN comes first.
        return;
    }
    const int direction = ascending ? 1 : -1;
    // Positions are sorted, not values, so an error thrown by a comparison leaves the array
    // untouched. For the values 30, 10, 20 with mixed numeric kinds, the ascending order is 1, 2,
    // 0, and the loop below then gathers 10, 20, 30.
    const std::vector<size_t> order = SortedOrder(static_cast<size_t>(count), [&](size_t x, size_t y) {
        return CompareRValues(&values[x], &values[y], epsilon) * direction;
    });
    std::vector<RValue> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = values[order[i]];
    std::copy(sorted.begin(), sorted.end(), values);
}

// Works in place on target. Arithmetic results are stored as reals whatever the operand kinds
// were: the 32-bit integers 3 and 4 multiply to the real 12.
void CombineRValues(int operation, RValue* target, const RValue* operand)
{
    switch (operation) {
    case 1:
        AssignRValue(target, operand);
        return;
    case 2:
        if (target->kind == VALUE_STRING && operand->kind == VALUE_STRING) {
            // Joined in a separate buffer, since the target's own text is still being read while
            // the result is built.
            std::string joined = TextOf(target);
            joined += TextOf(operand);
            SetStringRValue(target, joined.c_str());
            return;
        }
        // Adding falls back to setting when either side is an object or just one is a string: 5
        // plus "a" leaves "a".
        if ((target->kind & KIND_MASK) == VALUE_OBJECT || (operand->kind & KIND_MASK) == VALUE_OBJECT ||
            target->kind == VALUE_STRING || operand->kind == VALUE_STRING) {
            AssignRValue(target, operand);
            return;
        }
        break;
    case 3:
        // Multiplying with a string on either side leaves the target as it was.
        if (target->kind == VALUE_STRING || operand->kind == VALUE_STRING) return;
        break;
    default:
        return;
    }
    // Both numbers are read before the target is freed, so target and operand may be the same
    // value: adding 3 to itself gives 6.
    const double x = (target->kind == VALUE_REAL) ? target->val : RValueToReal(target);
    const double y = (operand->kind == VALUE_REAL) ? operand->val : RValueToReal(operand);
    FreeRValue(target);
    InitReal(*target, operation == 2 ? x + y : x * y);
}
