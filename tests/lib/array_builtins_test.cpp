/*
 * Calls the array built-ins directly through the shared library fixture and checks their results,
 * their exact error texts and their effect on the array passed in. Small native callbacks are
 * registered as built-in functions, so a test can hand over a function's index as a script would.
 * The callbacks report through globals: a log of arguments, a comparison counter and a pointer to
 * the array being walked. The log is cleared before each test, while the counter and the pointer
 * must be set by the test that uses them.
 */
#include "lib/array_builtins.h"
#include "lib_test_support.h"

#include "lib/math_builtins.h"
#include "lib/type_builtins.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace {

// Test callbacks, registered as built-ins so scripts (and the tests) can pass their index.
std::vector<std::vector<double>> g_calls;

// Logs the arguments of one call as a row, so a test can compare order and argument count
// together. Anything that is not a real becomes NAN, which never equals an expected number and so
// fails the comparison.
void RecordCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::vector<double> call;
    for (int i = 0; i < argc; ++i) call.push_back(KindOf(args[i]) == VALUE_REAL ? args[i].val : NAN);
    g_calls.push_back(call);
    InitUndefined(result);
}

// Reads the first argument as a real without checking its kind, so it suits number arrays; the
// index passed after the value is ignored.
void IsEven(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitBool(result, std::fmod(args[0].val, 2) == 0);
}

// Logs each pair before adding, which lets the reduce tests count how many times the callback ran.
void Add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_calls.push_back({args[0].val, args[1].val});
    InitReal(result, args[0].val + args[1].val);
}

void Square(RValue& result, CInstance*, CInstance*, int, RValue* args) { InitReal(result, args[0].val * args[0].val); }

// A positive result puts the second argument first: for 5 and 9 it returns 4, so 9 comes before 5.
void Descending(RValue& result, CInstance*, CInstance*, int, RValue* args) { InitReal(result, args[1].val - args[0].val); }

// Counts across calls and fails on exactly the fifth, so it must be set to 0 before each sort that
// uses the comparator.
int g_comparisons = 0;
void FailingComparator(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (++g_comparisons == 5) RaiseRuntimeError("comparator failed");
    InitReal(result, args[0].val - args[1].val);
}

// Shrinks the array it is walking (held in g_walked) on its first call.
Val* g_walked = nullptr;
// The length check makes later calls harmless once one element is left. Returning true keeps the
// visited element in a filter's result.
void ShrinkWhileWalking(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (g_walked && g_walked->Length() > 1) g_walked->v.pRefArray->Resize(1);
    InitBool(result, true);
}

class ArrayBuiltins : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        // The function table outlives a single test, while SetUp runs before each one; looking up
        // the first name avoids registering the set again.
        if (FunctionIndex("test_record") < 0) {
            AddBuiltinFunction("test_record", RecordCall, -1);
            AddBuiltinFunction("test_is_even", IsEven, 2);
            AddBuiltinFunction("test_add", Add, 3);
            AddBuiltinFunction("test_square", Square, 2);
            AddBuiltinFunction("test_descending", Descending, 2);
            AddBuiltinFunction("test_failing_comparator", FailingComparator, 2);
            AddBuiltinFunction("test_shrink", ShrinkWhileWalking, 2);
        }
        g_calls.clear();
    }
    // Scripts pass a function as its numeric index, so a plain number is enough here.
    Val Fn(const char* name) { return Num(FunctionIndex(name)); }
};

using D = std::vector<double>;

} // namespace

TEST_F(ArrayBuiltins, AccessorsReadWriteAndReportIndices)
{
    Val a = NumArr({1, 2, 3});
    EXPECT_EQ(Call(F_array_length, {a}).Real(), 3);
    EXPECT_EQ(KindOf(Call(F_array_length, {Num(4)}).v), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Call(F_array_length_2d, {a, Num(5)}).Real(), 0);
    EXPECT_EQ(Call(F_array_get, {a, Num(1)}).Real(), 2);
    EXPECT_EQ(CallError(F_array_get, {a, Num(3)}), "array_get :: Index [3] out of range [3]");
    EXPECT_EQ(CallError(F_array_get, {Num(1), Num(0)}), "array_get :: argument 0 is not an array 0(00000000)");
    // Writing past the end grows the array: index 5 on length 3 gives length 6, with zeros at 3
    // and 4.
    Call(F_array_set, {a, Num(5), Num(9)});
    EXPECT_EQ(Numbers(a), (D{1, 2, 3, 0, 0, 9}));
    EXPECT_EQ(CallError(F_array_set, {a, Num(-1), Num(9)}), "array_set :: variable Index [-1] out of range [6]");
    EXPECT_EQ(CallError(F_array_set, {Num(1), Num(0), Num(9)}), "array_set :: argument 0 is not an array");
    EXPECT_EQ(Call(F_array_set_pre, {a, Num(0), Num(7)}).Real(), 7);
    // The post form returns the value held before the write, here the 7 stored by the pre form,
    // which returns the new value.
    EXPECT_EQ(Call(F_array_set_post, {a, Num(0), Num(8)}).Real(), 7);
    EXPECT_EQ(a.At(0).val, 8);

    Val grid = Arr({NumArr({1, 2}), NumArr({3})});
    EXPECT_EQ(Call(F_array_get_2D, {grid, Num(1), Num(0)}).Real(), 3);
    EXPECT_EQ(CallError(F_array_get_2D, {grid, Num(1), Num(4)}), "array_get_2d :: variable Index [4] out of range [1]");
    // Row 7 lies outside the two rows, yet the message is about a missing array, not about an
    // index out of range.
    EXPECT_EQ(CallError(F_array_get_2D, {grid, Num(7), Num(0)}), "array_get_2D :: first referenced entry is not an array");
    // With errors suppressed the call comes back and sets a flag instead. Both flags are global
    // and must be put back, or the later error checks would be affected.
    RuntimeErrorsSuppressed = true;
    RuntimeErrorRaised = false;
    Call(F_array_get_2D, {grid, Num(7), Num(0)});
    EXPECT_TRUE(RuntimeErrorRaised);
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    Val post = Call(F_array_set_2D_post, {grid, Num(0), Num(1), Num(6)});
    EXPECT_EQ(post.Real(), 2);
    EXPECT_EQ(grid.At(0).pRefArray->items[1].val, 6);
    // Both dimensions grow on demand: row 3 extends the grid from 2 to 4 rows, and column 1 gives
    // the new row a length of 2.
    Call(F_array_set_2D, {grid, Num(3), Num(1), Num(5)});
    EXPECT_EQ(grid.Length(), 4);
    EXPECT_EQ(grid.At(3).pRefArray->length, 2);
    EXPECT_EQ(grid.At(3).pRefArray->items[1].val, 5);
    EXPECT_EQ(CallError(F_array_set_2D, {grid, Num(0), Num(0)}), "array_set_2d :: takes 4 arguments");
}

TEST_F(ArrayBuiltins, CreationCopyResizeAndEquality)
{
    EXPECT_EQ(Numbers(Call(F_array_create, {Num(3)})), (D{0, 0, 0}));
    EXPECT_EQ(Call(F_array_create, {Num(-2)}).Length(), 0);
    EXPECT_EQ(Numbers(Call(F_array_create, {Num(2), Num(7)})), (D{7, 7}));
    Val made = Call(F_array_create_ext, {Num(3), Fn("test_square")});
    EXPECT_EQ(Numbers(made), (D{0, 1, 4}));
    Call(F_array_create_ext, {Num(3), Fn("test_record")});
    // The callback receives just the index, and indices run from the last down to 0.
    EXPECT_EQ(g_calls, (std::vector<D>{{2}, {1}, {0}}));
    EXPECT_EQ(CallError(F_array_create_ext, {Num(3), Str("f")}),
              "array_create_ext :: argument 1 is neither a method or a function");

    // Copies run from the last element down, which decides overlapping copies.
    Val a = NumArr({0, 1, 2, 3, 4});
    // Shifting up works in place: a[4] takes 3, a[3] takes 2, a[2] takes 1 and a[1] takes 0, each
    // read before it is overwritten.
    Call(F_array_copy, {a, Num(1), a, Num(0), Num(4)});
    EXPECT_EQ(Numbers(a), (D{0, 0, 1, 2, 3}));
    Val b = NumArr({0, 1, 2, 3, 4});
    // Shifting down smears the last value: b[3] takes 4 from b[4], then b[2] takes that 4 from
    // b[3], and so on to b[0].
    Call(F_array_copy, {b, Num(0), b, Num(1), Num(4)});
    EXPECT_EQ(Numbers(b), (D{4, 4, 4, 4, 4}));
    Val dest = NumArr({});
    // The huge count is cut to what the source holds after index 1, a single element, so the
    // destination does not grow beyond that.
    Call(F_array_copy, {dest, Num(0), NumArr({5, 6}), Num(1), Num(2147483647)});
    EXPECT_EQ(Numbers(dest), (D{6}));
    EXPECT_EQ(CallError(F_array_copy, {dest, Num(0), Num(1), Num(0), Num(1)}), "array_copy :: argument 2 is not an array");

    Val r = NumArr({1, 2, 3});
    Call(F_array_resize, {r, Num(-4)});
    EXPECT_EQ(r.Length(), 0);
    Call(F_array_resize, {r, Num(2)});
    EXPECT_EQ(Numbers(r), (D{0, 0}));

    // Reals compare with a small tolerance, so a difference of a millionth still counts as equal.
    EXPECT_TRUE(Call(F_array_equals, {NumArr({1, 2}), NumArr({1, 2.000001})}).Real());
    EXPECT_FALSE(Call(F_array_equals, {NumArr({1, 2}), NumArr({1})}).Real());
    // A pair of arrays that contain themselves compares without endless recursion.
    Val self1 = NumArr({1}), self2 = NumArr({1});
    Call(F_array_push, {self1, self1});
    Call(F_array_push, {self2, self2});
    EXPECT_TRUE(Call(F_array_equals, {self1, self2}).Real());
    // Emptying both arrays removes their references to themselves, so no cycle outlives the test.
    Call(F_array_resize, {self1, Num(0)});
    Call(F_array_resize, {self2, Num(0)});
    EXPECT_EQ(CallError(F_array_equals, {NumArr({}), Num(2)}), "array_equals :: argument 1 is not an array");
}

TEST_F(ArrayBuiltins, PushPopInsertDelete)
{
    Val a = NumArr({1});
    Call(F_array_push, {a, Num(2), Num(3)});
    EXPECT_EQ(Numbers(a), (D{1, 2, 3}));
    EXPECT_EQ(Call(F_array_pop, {a}).Real(), 3);
    EXPECT_EQ(KindOf(Call(F_array_pop, {NumArr({})}).v), static_cast<uint32_t>(VALUE_UNDEFINED));

    Val b = NumArr({1, 2});
    // Inserting past the end pads first: indices 2 to 4 become 0 and the value lands at 5.
    Call(F_array_insert, {b, Num(5), Num(9)});
    EXPECT_EQ(Numbers(b), (D{1, 2, 0, 0, 0, 9}));
    Call(F_array_insert, {b, Num(1), Num(7), Num(8)});
    EXPECT_EQ(Numbers(b), (D{1, 7, 8, 2, 0, 0, 0, 9}));
    EXPECT_EQ(CallError(F_array_insert, {b, Num(-1), Num(1)}), "array_insert :: base index cannot be negative");

    Val c = Arr({Num(1), Str("two"), Num(3)});
    // A count beyond the end is cut to the elements that remain, here two.
    Call(F_array_delete, {c, Num(1), Num(100)});
    EXPECT_EQ(Numbers(c), (D{1}));
    Val d = NumArr({1, 2, 3});
    // An index equal to the length is accepted and deletes nothing; the error further down needs
    // an index beyond it.
    Call(F_array_delete, {d, Num(3), Num(1)});
    EXPECT_EQ(d.Length(), 3);
    Call(F_array_delete, {d, Num(0), Num(1)});
    EXPECT_EQ(Numbers(d), (D{2, 3}));
    EXPECT_EQ(CallError(F_array_delete, {d, Num(4), Num(1)}), "array_delete :: index is not within the array bounds");
    EXPECT_EQ(CallError(F_array_delete, {d, Num(0), Num(-1)}), "array_delete :: count delete cannot be negative");

    Val frozen = NumArr({1});
    frozen.v.pRefArray->arrayFlags |= ARRAY_IMMUTABLE;
    EXPECT_EQ(CallError(F_array_push, {frozen, Num(1)}), "array_push :: argument 0 cannot be an immutable array");
    EXPECT_EQ(CallError(F_array_pop, {Num(1)}), "array_pop :: argument 0 is not an array");
}

TEST_F(ArrayBuiltins, SortingWithOrdersAndComparators)
{
    Val a = NumArr({3, 1, 2});
    // The kind of the second argument selects the mode: a bool gives the direction, a number names
    // a comparator function.
    Call(F_array_sort, {a, Bool(true)});
    EXPECT_EQ(Numbers(a), (D{1, 2, 3}));
    Call(F_array_sort, {a, Bool(false)});
    EXPECT_EQ(Numbers(a), (D{3, 2, 1}));
    Val withNan = NumArr({3, NAN, 1});
    Call(F_array_sort, {withNan, Bool(true)});
    EXPECT_EQ(withNan.At(0).val, 1);
    EXPECT_EQ(withNan.At(1).val, 3);
    // NAN compares false with everything, so its place has to be fixed by the sort: after the
    // numbers when ascending.
    EXPECT_TRUE(std::isnan(withNan.At(2).val));
    Val b = NumArr({5, 9, 1, 7});
    Call(F_array_sort, {b, Fn("test_descending")});
    EXPECT_EQ(Numbers(b), (D{9, 7, 5, 1}));

    // Numbers and numeric strings order by value; a mix with no consistent
    // order (undefined, letters) keeps every element once.
    Val numeric = Arr({Num(3), Str("2"), Num(1), Num(5.5), Str("4")});
    // Expected order is 1, "2", 3, "4", 5.5. The strings are checked by kind, since sorting must
    // not turn them into numbers.
    Call(F_array_sort, {numeric, Bool(true)});
    EXPECT_EQ(numeric.At(0).val, 1);
    EXPECT_EQ(numeric.At(1).kind, VALUE_STRING);
    EXPECT_EQ(numeric.At(2).val, 3);
    EXPECT_EQ(numeric.At(3).kind, VALUE_STRING);
    EXPECT_EQ(numeric.At(4).val, 5.5);
    Val mixed = Arr({Str("b"), Num(2), Undef(), Str("a"), Num(1)});
    Call(F_array_sort, {mixed, Bool(true)});
    ASSERT_EQ(mixed.Length(), 5);
    int numbers = 0, strings = 0, undefined = 0;
    for (int i = 0; i < 5; ++i) {
        numbers += mixed.At(i).kind == VALUE_REAL;
        strings += mixed.At(i).kind == VALUE_STRING;
        undefined += mixed.At(i).kind == VALUE_UNDEFINED;
    }
    EXPECT_EQ(std::tie(numbers, strings, undefined), std::make_tuple(2, 2, 1));

    // A comparator that fails part-way leaves every element in the array exactly once.
    Val c = NumArr({4, 5, 3, 2, 1, 0});
    g_comparisons = 0;
    // Ordering six elements takes at least five comparisons, so the failing fifth one is reached
    // whatever the algorithm.
    EXPECT_EQ(CallError(F_array_sort, {c, Fn("test_failing_comparator")}), "comparator failed");
    // The order left behind by a failed sort is not fixed, so a sorted copy is compared to find
    // lost or doubled elements.
    std::vector<double> after = Numbers(c);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (D{0, 1, 2, 3, 4, 5}));
}

TEST_F(ArrayBuiltins, ConcatUnionIntersection)
{
    EXPECT_EQ(Numbers(Call(F_array_concat, {NumArr({1}), NumArr({2, 3})})), (D{1, 2, 3}));
    EXPECT_EQ(CallError(F_array_concat, {NumArr({1}), Num(2)}), "array_concat :: argument 1 is not an array");
    EXPECT_EQ(CallError(F_array_concat, {NumArr({1})}), "array_concat :: needs at least 2 arguments to operate on");
    // Duplicates are dropped within one array as well as between them, and values keep the order
    // of their first appearance.
    EXPECT_EQ(Numbers(Call(F_array_union, {NumArr({1, 2, 2}), NumArr({3, 1})})), (D{1, 2, 3}));
    // A value must occur in all three arrays; it is returned once, in the order of the first
    // array, however often it is repeated.
    EXPECT_EQ(Numbers(Call(F_array_intersection, {NumArr({1, 2, 2, 3}), NumArr({2, 3}), NumArr({3, 2, 2})})), (D{2, 3}));
    EXPECT_EQ(Call(F_array_first, {NumArr({4, 5})}).Real(), 4);
    EXPECT_EQ(Call(F_array_last, {NumArr({4, 5})}).Real(), 5);
}

TEST_F(ArrayBuiltins, RangeWalksWithCallbacks)
{
    Val a = NumArr({1, 2, 3, 4});
    // A negative offset counts from the end and a negative length walks backwards: -1 starts at
    // index 3, and -2 visits indices 3 and 2. Each logged row is the value followed by its index.
    Call(F_array_foreach, {a, Fn("test_record"), Num(-1), Num(-2)});
    EXPECT_EQ(g_calls, (std::vector<D>{{4, 3}, {3, 2}}));
    EXPECT_EQ(Call(F_array_find_index, {a, Fn("test_is_even")}).Real(), 1);
    EXPECT_EQ(Call(F_array_find_index, {NumArr({}), Fn("test_is_even"), Num(0), Num(5)}).Real(), -1);
    EXPECT_TRUE(Call(F_array_any, {a, Fn("test_is_even")}).Real());
    EXPECT_FALSE(Call(F_array_all, {a, Fn("test_is_even")}).Real());
    EXPECT_EQ(Numbers(Call(F_array_filter, {a, Fn("test_is_even")})), (D{2, 4}));
    EXPECT_EQ(Numbers(Call(F_array_map, {a, Fn("test_square"), Num(1), Num(2)})), (D{4, 9}));
    EXPECT_EQ(Call(F_array_map, {NumArr({}), Fn("test_square")}).Length(), 0);
    // Copying stops at the first rejected value, so the 6 after the 5 is left out although it is
    // even.
    EXPECT_EQ(Numbers(Call(F_array_copy_while, {NumArr({2, 4, 5, 6}), Fn("test_is_even")})), (D{2, 4}));

    Val f = NumArr({1, 2, 3, 4});
    // The in-place form writes the kept values to the front and returns their count without
    // shortening the array: 2 and 4 replace the first two, and the old 3 and 4 remain behind them.
    EXPECT_EQ(Call(F_array_filter_ext, {f, Fn("test_is_even")}).Real(), 2);
    EXPECT_EQ(Numbers(f), (D{2, 4, 3, 4}));
    Val m = NumArr({1, 2, 3});
    EXPECT_EQ(Call(F_array_map_ext, {m, Fn("test_square")}).Real(), 3);
    EXPECT_EQ(Numbers(m), (D{1, 4, 9}));

    g_calls.clear();
    // Without a starting value the first element takes that role, so three elements need two
    // calls: 1 + 2, then 3 + 3.
    EXPECT_EQ(Call(F_array_reduce, {NumArr({1, 2, 3}), Fn("test_add")}).Real(), 6);
    EXPECT_EQ(g_calls.size(), 2u);
    g_calls.clear();
    // A starting value adds one call: 10 + 1, 11 + 2, then 13 + 3 gives 16.
    EXPECT_EQ(Call(F_array_reduce, {NumArr({1, 2, 3}), Fn("test_add"), Num(10)}).Real(), 16);
    EXPECT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(Call(F_array_reduce, {NumArr({7}), Fn("test_add")}).Real(), 7);

    // Method values work as callbacks too, bound or not.
    Val method = Call(F_method, {Undef(), Fn("test_is_even")});
    EXPECT_EQ(Numbers(Call(F_array_filter, {NumArr({1, 2, 3, 4}), method})), (D{2, 4}));
    Val reducer = Call(F_method, {Undef(), Fn("test_add")});
    EXPECT_EQ(Call(F_array_reduce, {NumArr({1, 2, 3}), reducer}).Real(), 6);

    EXPECT_EQ(CallError(F_array_foreach, {Num(1), Str("f")}), "array_foreach :: argument 0 is not an array");
    EXPECT_EQ(CallError(F_array_map, {a, Str("f")}), "array_map :: argument 1 is neither a method or a function");
    // NAN is accepted as a number but resolves to index -1, so the failure arises at the call, not
    // in the argument check.
    EXPECT_EQ(CallError(F_array_foreach, {a, Num(NAN)}), "attempting to call invalid function with script index -1");

    // A callback that shrinks the array being walked stops the walk instead of reading past it.
    Val walked = NumArr({1, 2, 3, 4});
    // The global points at a local variable, so it must be cleared again before this test ends.
    g_walked = &walked;
    EXPECT_EQ(Call(F_array_filter, {walked, Fn("test_shrink")}).Length(), 1);
    g_walked = nullptr;
}

TEST_F(ArrayBuiltins, SearchesShufflesUniqueAndReverse)
{
    Val a = NumArr({1, 2, 3, 2});
    EXPECT_EQ(Call(F_array_get_index, {a, Num(2)}).Real(), 1);
    // Searching backwards from the last element over all four finds index 3, while the forward
    // search above stops at 1.
    EXPECT_EQ(Call(F_array_get_index, {a, Num(2), Num(-1), Num(-4)}).Real(), 3);
    EXPECT_TRUE(Call(F_array_contains, {a, Num(3.000001)}).Real());
    // Looking for no values succeeds, even in an empty array.
    EXPECT_TRUE(Call(F_array_contains_ext, {NumArr({}), NumArr({})}).Real());
    // With all set every value must be in the range, whatever the counts.
    EXPECT_FALSE(Call(F_array_contains_ext, {NumArr({1, 1}), NumArr({1, 2}), Bool(true)}).Real());
    EXPECT_TRUE(Call(F_array_contains_ext, {NumArr({1, 1, 1}), NumArr({1, 1}), Bool(true)}).Real());
    EXPECT_TRUE(Call(F_array_contains_ext, {NumArr({3, 2, 1}), NumArr({1, 3}), Bool(true)}).Real());
    EXPECT_FALSE(Call(F_array_contains_ext, {NumArr({}), NumArr({1}), Bool(true)}).Real());
    // Without the flag a single hit is enough: 9 is absent but 3 is found.
    EXPECT_TRUE(Call(F_array_contains_ext, {a, NumArr({9, 3})}).Real());

    EXPECT_EQ(Numbers(Call(F_array_unique, {NumArr({1, 1.000001, 2})})), (D{1, 2}));
    // Both near pairs differ by about a millionth, yet 1.000001 merges into 1 while 0.999999 and 1
    // stay apart. The values sit at the edge of the tolerance, so a change to the comparison shows
    // up here.
    EXPECT_EQ(Numbers(Call(F_array_unique, {NumArr({0.999999, 1})})), (D{0.999999, 1}));
    Val u = NumArr({3, 3, 1, 3});
    EXPECT_EQ(Call(F_array_unique_ext, {u}).Real(), 2);
    // The two distinct values move to the front and the count 2 is returned; the elements from
    // index 2 on keep their old contents.
    EXPECT_EQ(Numbers(u), (D{3, 1, 1, 3}));

    // The range is read backwards as 3, 2, 1 and then reversed, which restores the original order.
    EXPECT_EQ(Numbers(Call(F_array_reverse, {NumArr({1, 2, 3}), Num(-1), Num(-3)})), (D{1, 2, 3}));
    Val r = NumArr({0, 1, 2, 3});
    EXPECT_EQ(Call(F_array_reverse_ext, {r, Num(1), Num(2)}).Real(), 2);
    EXPECT_EQ(Numbers(r), (D{0, 2, 1, 3}));

    // Shuffles: 16 draws per element, reproducible from a seed, nothing drawn for no elements.
    Call(F_random_set_seed, {Num(42)});
    Val s1 = Call(F_array_shuffle, {NumArr({1, 2, 3, 4, 5})});
    // Five elements at 16 draws each use 80 numbers, so this is the 81st from the seed; the loop
    // below reaches the same one by drawing 80 by hand.
    const double after1 = Call(F_random, {Num(1)}).Real();
    Call(F_random_set_seed, {Num(42)});
    Val s2 = Call(F_array_shuffle, {NumArr({1, 2, 3, 4, 5})});
    EXPECT_EQ(Numbers(s1), Numbers(s2));
    EXPECT_EQ(Call(F_random, {Num(1)}).Real(), after1);
    Call(F_random_set_seed, {Num(42)});
    for (int k = 0; k < 80; ++k) Call(F_random, {Num(1)});
    EXPECT_EQ(Call(F_random, {Num(1)}).Real(), after1);
    Call(F_random_set_seed, {Num(42)});
    EXPECT_EQ(Call(F_array_shuffle, {NumArr({})}).Length(), 0);
    // If the empty shuffle had drawn anything, this would not match the first number after
    // reseeding.
    const double first = Call(F_random, {Num(1)}).Real();
    Call(F_random_set_seed, {Num(42)});
    EXPECT_EQ(Call(F_random, {Num(1)}).Real(), first);

    Val e = NumArr({1, 2, 3, 4, 5});
    // Offset 4 with length -2 covers indices 4 and 3, so the first three elements keep their sum
    // of 1 + 2 + 3 = 6.
    Call(F_array_shuffle_ext, {e, Num(4), Num(-2)});
    EXPECT_EQ(e.At(0).val + e.At(1).val + e.At(2).val, 6);
    std::vector<double> all = Numbers(e);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (D{1, 2, 3, 4, 5}));
}
