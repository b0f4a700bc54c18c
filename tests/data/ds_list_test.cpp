/*
 * Exercises the list functions that scripts call by name, through Call and CallError, and the
 * DsList object beneath them. A test creates a list, passes the returned handle back in, and
 * judges the outcome by reading entries, by the expected error text or by asking whether a
 * structure still exists. Handles index the shared DsListTable, where destroying a list empties
 * its slot, so checks on old handles depend on the order of calls. Some tests fetch the DsList
 * from that table to see its capacity or to append raw values directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/random_well512.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "ds_test_util.h"

namespace {

// Reads the size once and then fetches entry by entry, so comparing the result with a vector
// covers both count and order. The kind is not looked at, so use it on lists of numbers.
std::vector<double> Numbers(const Val& list)
{
    std::vector<double> out;
    const int n = static_cast<int>(Call("ds_list_size", {list}).num());
    for (int i = 0; i < n; ++i) out.push_back(Call("ds_list_find_value", {list, i}).num());
    return out;
}

}  // namespace

TEST(DsList, Operations)
{
    Val list = Call("ds_list_create");
    EXPECT_TRUE(Call("ds_list_empty", {list}).isNum(1));
    Call("ds_list_add", {list, 1.0, 2.0, 3.0});
    Call("ds_list_insert", {list, 0, 0.0});
    Call("ds_list_insert", {list, 4, 4.0});          // at count: appends
    Call("ds_list_insert", {list, 6, 9.0});          // past count: ignored
    Call("ds_list_insert", {list, -1, 9.0});         // negative: ignored
    EXPECT_EQ(Numbers(list), (std::vector<double>{0, 1, 2, 3, 4}));
    Call("ds_list_replace", {list, 2, 20.0});
    Call("ds_list_replace", {list, 5, 9.0});
    Call("ds_list_delete", {list, 0});
    Call("ds_list_delete", {list, 10});
    EXPECT_EQ(Numbers(list), (std::vector<double>{1, 20, 3, 4}));
    EXPECT_TRUE(Call("ds_list_find_index", {list, 3.0}).isNum(2));
    EXPECT_TRUE(Call("ds_list_find_index", {list, 3.000000001}).isNum(2));
    EXPECT_TRUE(Call("ds_list_find_index", {list, 99.0}).isNum(-1));
    EXPECT_TRUE(Call("ds_list_find_value", {list, 9}).isUndefined());
    EXPECT_TRUE(Call("ds_list_empty", {list}).isNum(0));
}

TEST(DsList, SetForms)
{
    Val list = Call("ds_list_create");
    // Setting past the end makes the list longer: index 5 on an empty list gives six entries, the
    // skipped 0 to 4 reading as 0.
    Call("ds_list_set", {list, 5, 7.0});
    EXPECT_EQ(Numbers(list), (std::vector<double>{0, 0, 0, 0, 0, 7}));

    Val cleared = Call("ds_list_create");
    for (int i = 0; i < 10; ++i) Call("ds_list_add", {cleared, i});
    Call("ds_list_clear", {cleared});
    // Ten appends used slots 0 to 9 before the clear, so the slots skipped here held entries once,
    // unlike those of the list above, and read undefined instead of 0.
    Call("ds_list_set", {cleared, 5, 7.0});
    EXPECT_TRUE(Call("ds_list_find_value", {cleared, 0}).isUndefined()) << "slots emptied by a clear read undefined";

    Val fresh = Call("ds_list_create");
    // The post form returns what the slot held before, 0 for a slot never used and then 5; the pre
    // form returns the value just stored.
    EXPECT_TRUE(Call("ds_list_set_post", {fresh, 0, 5.0}).isNum(0));
    EXPECT_TRUE(Call("ds_list_set_post", {fresh, 0, 6.0}).isNum(5));
    EXPECT_TRUE(Call("ds_list_set_pre", {fresh, 0, 8.0}).isNum(8));

    ConsoleText();
    EXPECT_EQ(CallError("ds_list_set", {fresh, -2, 1.0}), "");
    EXPECT_NE(ConsoleText().find("LIST " + std::to_string(static_cast<int>(fresh.num())) + " index is negative (-2)"),
              std::string::npos);
    EXPECT_EQ(CallError("ds_list_set_pre", {fresh, -2, 1.0}), "DS_LIST index is negative (-2)\n");
    EXPECT_NE(CallError("ds_list_set", {fresh, 0x7FFFFFFF, 1.0}).find("too large"), std::string::npos);
}

TEST(DsList, Errors)
{
    struct Case {
        const char* name;
        std::initializer_list<Val> args;
    };
    Val list = Call("ds_list_create");
    // The rows cover handles out of range on both sides, an add with no value and a copy whose
    // source does not exist. The argument lists live as long as this array because Case is an
    // aggregate; a constructor taking the list would lose that.
    const Case cases[] = {
        {"ds_list_size", {-1}},   {"ds_list_size", {9999}}, {"ds_list_clear", {9999}},
        {"ds_list_destroy", {-1}}, {"ds_list_add", {list}},  {"ds_list_copy", {list, 9999}},
    };
    for (const Case& c : cases) EXPECT_EQ(CallError(c.name, c.args), kNoDs) << c.name;
    Call("ds_list_destroy", {list});
    EXPECT_EQ(CallError("ds_list_destroy", {list}), "") << "an emptied slot in range is ignored";
    EXPECT_EQ(CallError("ds_list_size", {list}), kNoDs);
}

TEST(DsList, SortComparesValuesAndStaysSafeForMixedKinds)
{
    Val list = Call("ds_list_create");
    Call("ds_list_add", {list, 3.0, 1.0, 2.0});
    Call("ds_list_sort", {list, 1});
    EXPECT_EQ(Numbers(list), (std::vector<double>{1, 2, 3}));
    Call("ds_list_sort", {list, 0});
    EXPECT_EQ(Numbers(list), (std::vector<double>{3, 2, 1}));

    // A numeric string sorts among the numbers by its value, and a string
    // within the epsilon of a number counts as equal to it (the sort keeps
    // equal entries in their order).
    Val numeric = Call("ds_list_create");
    Call("ds_list_add", {numeric, "4", 3.0, "2", 1.0, 5.5});
    Call("ds_list_sort", {numeric, 1});
    // Texts are quoted in the joined string so that '2' can be told from the number 2; numbers are
    // cut to whole ones, which is why 5.5 shows as 5.
    std::string order;
    for (int i = 0; i < 5; ++i) {
        const Val v = Call("ds_list_find_value", {numeric, i});
        order += v.kind() == VALUE_STRING ? "'" + v.str() + "' " : std::to_string(static_cast<int>(v.num())) + " ";
    }
    EXPECT_EQ(order, "1 '2' 3 '4' 5 ");

    // Undefined against numbers, and letters against numbers, are no order at
    // all; the sort still loses and repeats nothing.
    Val mixed = Call("ds_list_create");
    // Each round adds three entries, 600 in all. Since 37 and 101 share no factor, the numbers
    // repeat after 101 rounds, so 200 rounds also bring 99 duplicates.
    for (int i = 0; i < 200; ++i) Call("ds_list_add", {mixed, (i * 37) % 101, Val(), "s"});
    Call("ds_list_sort", {mixed, 1});
    EXPECT_TRUE(Call("ds_list_size", {mixed}).isNum(600));
    std::vector<double> numbers;
    int undefined = 0, strings = 0;
    for (int i = 0; i < 600; ++i) {
        const Val v = Call("ds_list_find_value", {mixed, i});
        if (v.kind() == VALUE_REAL) numbers.push_back(v.num());
        undefined += v.isUndefined();
        strings += v.isStr("s");
    }
    std::vector<double> expected;
    for (int i = 0; i < 200; ++i) expected.push_back((i * 37) % 101);
    std::sort(numbers.begin(), numbers.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(undefined, 200);
    EXPECT_EQ(strings, 200);

    // Comparing an unset value raises the error and leaves the list as it was.
    Val withUnset = Call("ds_list_create");
    Call("ds_list_add", {withUnset, 2.0, Val::Unset(), 1.0});
    EXPECT_EQ(CallError("ds_list_sort", {withUnset, 1}), "Cannot compare unset variables");
    EXPECT_TRUE(Call("ds_list_find_value", {withUnset, 0}).isNum(2));
}

TEST(DsList, ShuffleDrawsSixteenValuesPerEntry)
{
    Val list = Call("ds_list_create");
    Call("ds_list_add", {list, 1.0, 2.0, 3.0});
    RandomWell512::SetSeed(7);
    Call("ds_list_shuffle", {list});
    const uint32_t after = RandomWell512::Next();
    // Shuffling 3 entries takes 3 * 16 = 48 draws, so the draw taken after it is the 49th from
    // seed 7. Replaying 48 draws from the same seed must lead to the same value; a different
    // number of draws would shift the random values a script gets later.
    RandomWell512::SetSeed(7);
    for (int i = 0; i < 48; ++i) RandomWell512::Next();
    EXPECT_EQ(after, RandomWell512::Next());
    std::vector<double> values = Numbers(list);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
}

TEST(DsList, MarksAndNestedDestruction)
{
    Val list = Call("ds_list_create");
    Val map = Call("ds_map_create");
    // The same map handle goes in twice and both entries get marked below, so destroying what the
    // list owns meets the map two times.
    Call("ds_list_add", {list, map, map});
    EXPECT_TRUE(Call("ds_list_mark_as_list", {list, 7}).isNum(-1));
    EXPECT_TRUE(Call("ds_list_mark_as_map", {list, 0}).isNum(map.num()));
    Call("ds_list_mark_as_map", {list, 1});
    EXPECT_TRUE(Call("ds_list_find_value", {list, 0}).isNum(map.num()));
    const Val isMap = Call("ds_list_is_map", {list, 0});
    EXPECT_EQ(isMap.kind(), VALUE_BOOL);
    EXPECT_EQ(isMap.num(), 1.0);
    EXPECT_EQ(Call("ds_list_is_list", {list, 0}).num(), 0.0);
    EXPECT_TRUE(Call("ds_list_is_map", {list, 5}).isUndefined());

    // Written text carries no marks.
    Val copy = Call("ds_list_create");
    Call("ds_list_read", {copy, Call("ds_list_write", {list})});
    EXPECT_EQ(Call("ds_list_is_map", {copy, 0}).num(), 0.0);

    // Copies share the nested map; clearing the copy destroys it once.
    Val shared = Call("ds_list_create");
    Call("ds_list_copy", {shared, list});
    Call("ds_list_clear", {shared});
    EXPECT_TRUE(Call("ds_exists", {map, 1}).isNum(0));
    EXPECT_EQ(CallError("ds_list_clear", {list}), "") << "the source's marks now name an empty slot";
    // Both lists were cleared before this create, which matters because their marks held the
    // number the new map takes over.
    EXPECT_TRUE(Call("ds_map_create").isNum(map.num())) << "the freed handle is reused";
}

TEST(DsList, CyclesAreDestroyedOnce)
{
    // A list marked into itself, and a list and map that hold each other.
    Val self = Call("ds_list_create");
    Call("ds_list_add", {self, self});
    Call("ds_list_mark_as_list", {self, 0});
    EXPECT_EQ(CallError("ds_list_clear", {self}), "");
    EXPECT_TRUE(Call("ds_exists", {self, 2}).isNum(1)) << "a list being cleared is not destroyed from inside";
    Call("ds_list_add", {self, self});
    Call("ds_list_mark_as_list", {self, 0});
    EXPECT_EQ(CallError("ds_list_destroy", {self}), "");
    EXPECT_TRUE(Call("ds_exists", {self, 2}).isNum(0));

    Val list = Call("ds_list_create");
    Val map = Call("ds_map_create");
    Call("ds_list_add", {list, map});
    Call("ds_list_mark_as_map", {list, 0});
    Call("ds_map_add_list", {map, "back", list});
    EXPECT_EQ(CallError("ds_list_destroy", {list}), "");
    EXPECT_TRUE(Call("ds_exists", {list, 2}).isNum(0));
    EXPECT_TRUE(Call("ds_exists", {map, 1}).isNum(0));
}

TEST(DsList, NestedDestructionIsBoundedAndSafe)
{
    // A chain of lists, each marked into the one before: destroying the head
    // destroys them all without deep recursion.
    Val head = Call("ds_list_create");
    Val previous = head;
    std::vector<Val> chain;
    // Each list holds the next one as its entry 0. One nested call per level would need 100000
    // frames on the stack for the single destroy below.
    for (int i = 0; i < 100000; ++i) {
        Val next = Call("ds_list_create");
        Call("ds_list_add", {previous, next});
        Call("ds_list_mark_as_list", {previous, 0});
        chain.push_back(next);
        previous = next;
    }
    Call("ds_list_destroy", {head});
    EXPECT_TRUE(Call("ds_exists", {chain.back(), 2}).isNum(0));
    EXPECT_TRUE(Call("ds_exists", {chain.front(), 2}).isNum(0));

    // Marked entries that name nothing convertible are skipped.
    Val list = Call("ds_list_create");
    Call("ds_list_add", {list, "abc", Val(), 1e300});
    Call("ds_list_mark_as_map", {list, 0});
    Call("ds_list_mark_as_map", {list, 1});
    Call("ds_list_mark_as_list", {list, 2});
    EXPECT_EQ(CallError("ds_list_destroy", {list}), "");
    EXPECT_TRUE(Call("ds_exists", {list, 2}).isNum(0));
}

TEST(DsList, AppendGrowsByAnEighth)
{
    DsList list;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 200; ++i) {
        RValue v;
        InitReal(v, i);
        list.Add(&v);
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // Growth is the larger of 16 and an eighth of the capacity, rounded down: 128 + 16 = 144, 144
    // + 18 = 162, 162 + 20 = 182 and 182 + 22 = 204. Only changes are recorded, so 200 appends
    // give 12 values.
    EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
}

// Storage past the entries reads as the number 0 wherever it was never used,
// also in a copy, which takes the source's capacity.
TEST(DsList, UnusedStorageReadsAsZero)
{
    Val list = Call("ds_list_create");
    for (int i = 0; i < 20; ++i) Call("ds_list_add", {list, i + 100});
    // Twenty appends leave a capacity of 32, so index 30 fits without growth and entries 20 to 29
    // come from storage never written.
    Call("ds_list_set", {list, 30, 7.0});
    std::vector<double> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i + 100);
    expected.resize(30, 0.0);
    expected.push_back(7.0);
    EXPECT_EQ(Numbers(list), expected);

    Val source = Call("ds_list_create");
    for (int i = 0; i < 20; ++i) Call("ds_list_add", {source, i + 100});
    // Slot 19 was used in the source, yet the copy gets 19 entries and has never used that slot
    // itself, so it must read 0 there.
    Call("ds_list_delete", {source, 19});
    Val copy = Call("ds_list_create");
    Call("ds_list_copy", {copy, source});
    DsList* copied = DsListTable.Get(static_cast<int32_t>(copy.num()));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Capacity(), 32);
    // Index 31 is the last slot of the 32. Writing it also takes the capacity to 48, that is 32 +
    // 16, although 32 entries would still fit.
    Call("ds_list_set", {copy, 31, 7.0});
    expected.assign(19, 0.0);
    for (int i = 0; i < 19; ++i) expected[static_cast<size_t>(i)] = i + 100;
    expected.resize(31, 0.0);
    expected.push_back(7.0);
    EXPECT_EQ(Numbers(copy), expected);
    EXPECT_EQ(copied->Capacity(), 48);
}

// Values appended with a mark in their kind word (as the JSON reader and the
// extension services add nested structures) make the list own what they
// name; appended texts are released with the list.
TEST(DsList, AppendedMarksAndTextsAreReleasedWithTheList)
{
    Val inner = Call("ds_list_create");
    Val outer = Call("ds_list_create");
    DsList* list = DsListTable.Get(static_cast<int32_t>(outer.num()));
    ASSERT_NE(list, nullptr);
    // The 40 plain entries take the storage through 16 and 32 to 48, so the marked one lands at
    // index 40, in storage that has already grown.
    for (int i = 0; i < 40; ++i) list->Add(Val(i).raw());
    RValue marked = *inner.raw();
    marked.kind |= DS_MARK_LIST;
    list->Add(&marked);
    Call("ds_list_destroy", {outer});
    EXPECT_TRUE(Call("ds_exists", {inner, 2}).isNum(0)) << "the marked list went with its owner";

    Val texts = Call("ds_list_create");
    list = DsListTable.Get(static_cast<int32_t>(texts.num()));
    ASSERT_NE(list, nullptr);
    Val text("kept by the list");
    for (int i = 0; i < 40; ++i) list->Add(Val(i).raw());
    list->Add(text.raw());
    // The count is 2 because the list holds a reference of its own beside the one in text;
    // destroying the list has to give back exactly that one.
    EXPECT_EQ(text.raw()->pRefString->refCount.load(), 2);
    Call("ds_list_destroy", {texts});
    EXPECT_EQ(text.raw()->pRefString->refCount.load(), 1);
}
