/*
 * Pins down how two values compare and how one is combined into another, mostly through tables of
 * cases. Cmp passes the raw values and the current DsEpsilon to CompareRValues, so a result
 * depends on that global as well as on the operands. Tests that change it through ds_set_precision
 * hold an EpsilonScope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/ds_common.h"
#include "ds_test_util.h"

namespace {

// Saves DsEpsilon when created and puts it back on leaving the test, so a changed precision does
// not reach later tests.
struct EpsilonScope {
    double saved = DsEpsilon;
    ~EpsilonScope() { DsEpsilon = saved; }
};

int Cmp(const Val& a, const Val& b) { return CompareRValues(a.raw(), b.raw(), DsEpsilon); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(DsCompare, TableOfPairs)
{
    EpsilonScope scope;
    int dummy;
    // In single precision 16777217, which is 2^24 + 1, rounds to 16777216, hence the expected 0. A
    // result of -2 marks undefined against a number, while 1 also serves pairs with no real order.
    struct Case {
        Val a, b;
        int expected;
        const char* what;
    } cases[] = {
        {0.1 + 0.2, 0.3, 0, "within the default epsilon"},
        {Val::Int32(16777217), 16777216.0, 0, "int32 against number in single precision"},
        {5.0, "5", 0, "number against a numeric text"},
        {5.0, "5.000000001", -1, "number against text compares exactly"},
        {5.0, "abc", 1, "number against a non-numeric text"},
        {"abc", 5.0, 1, "non-numeric text against number"},
        {kNaN, 1.0, 1, "NaN against a number"},
        {1.0, kNaN, 1, "number against NaN"},
        {kInf, kInf, 0, "infinity against infinity"},
        {Val(), 0.0, -2, "undefined against a number"},
        {0.0, Val(), -2, "number against undefined"},
        {Val(), Val(), 0, "undefined against undefined"},
        {"ab", "abc", -1, "strings by bytes"},
        {"b", "a", 1, "strings by bytes"},
        {Val::Int64(5), 5.0, 0, "int64 against number"},
        {Val::Int32(3), Val::Int64(4), -1, "int32 against int64"},
        {Val::Int32(1), Val::Ref(1), 1, "int32 against ref falls to the default"},
        {"7", Val::Int32(7), 0, "text against int32"},
        {"true", Val::Bool(true), 0, "text against bool"},
        {1.0, Val::Ptr(&dummy), -1, "number against pointer"},
        {Val::Ptr(&dummy), 1.0, 1, "pointer against number"},
        {Val::Bool(true), 1.0, 0, "bool against number"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cmp(c.a, c.b), c.expected) << c.what;
}

TEST(DsCompare, EpsilonAndPrecision)
{
    EpsilonScope scope;
    EXPECT_EQ(Cmp(0.1 + 0.2, 0.3), 0);
    Call("ds_set_precision", {0.0});
    EXPECT_NE(Cmp(0.1 + 0.2, 0.3), 0);
    EXPECT_EQ(Cmp(kNaN, 1.0), 0) << "with epsilon 0 a NaN difference counts as equal";
    // The sign of a precision is dropped: -0.5 is stored as 0.5.
    Call("ds_set_precision", {-0.5});
    EXPECT_EQ(DsEpsilon, 0.5);
    // A NaN precision leaves every difference to its sign.
    Call("ds_set_precision", {kNaN});
    EXPECT_EQ(Cmp(2.0, 2.0), 0);
    EXPECT_EQ(Cmp(kInf, kInf), 0);
    EXPECT_EQ(Cmp(Val::Int32(3), 3.0), 0);
    // The difference is about -5.6e-17, far inside the default epsilon, but with a NaN epsilon its
    // sign alone gives -1.
    EXPECT_EQ(Cmp(0.3, 0.1 + 0.2), -1);
    EXPECT_EQ(Cmp(kNaN, 1.0), 1);
}

TEST(DsCompare, UnsetRaisesOnlyAgainstComparableKinds)
{
    EXPECT_EQ(ErrorOf([] { Cmp(Val::Unset(), 1.0); }), "Cannot compare unset variables");
    // ErrorOf gives an empty text when nothing is raised, and the inner check still tests the
    // result.
    EXPECT_EQ(ErrorOf([] { EXPECT_EQ(Cmp(Val::Unset(), "a"), 1); }), "");
    EXPECT_EQ(ErrorOf([] { EXPECT_EQ(Cmp(Val::Unset(), Val()), 1); }), "");
}

TEST(DsCombine, AddMultiplySet)
{
    // Operation 1 sets, 2 adds and 3 multiplies. Adding a number to a text replaces the text,
    // while multiplying leaves it alone.
    struct Case {
        int op;
        Val target, operand;
        Val expected;
    } cases[] = {
        {2, "ab", "cd", "abcd"},
        {2, 3.0, 2.0, 5.0},
        {2, "ab", 3.0, 3.0},
        {3, "ab", 3.0, "ab"},
        {3, 4.0, 2.5, 10.0},
        {1, 4.0, "x", "x"},
        {2, Val::Int32(2), 0.5, 2.5},
    };
    for (Case& c : cases) {
        CombineRValues(c.op, c.target.raw(), c.operand.raw());
        // The kind is checked too: int32 2 plus 0.5 must turn into a real.
        EXPECT_EQ(c.target.kind(), c.expected.kind());
        if (c.expected.kind() == VALUE_STRING) EXPECT_EQ(c.target.str(), c.expected.str());
        else EXPECT_EQ(c.target.num(), c.expected.num());
    }
}

TEST(DsCombine, LongStringsJoinWhole)
{
    Val a(std::string(900, 'a'));
    Val b(std::string(900, 'b'));
    CombineRValues(2, a.raw(), b.raw());
    EXPECT_EQ(a.str().size(), 1800u);
}
