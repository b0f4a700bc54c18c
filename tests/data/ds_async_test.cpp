/*
 * Builds maps and lists through the C++ helpers that native code calls, then reads them back
 * through the script built-ins, so both sides must agree on handles and value kinds. The helpers
 * report a bad handle as console text, which the tests search. The second test follows handle
 * slots through creation, reuse and the freeing of everything.
 */
#include <gtest/gtest.h>

#include "data/async_request.h"
#include "data/ds_async_maps.h"
#include "data/ds_tables.h"
#include "ds_test_util.h"

TEST(DsAsyncMaps, TriplesAndAdders)
{
    EnsureDsRegistered();
    // The triples are key, number and text: a null text stores the number, otherwise the text
    // wins, so "url" holds "x" and not 0.
    const int32_t map = DsMap_CreateFromTriples(3, "status", 200.0, static_cast<const char*>(nullptr), "url", 0.0, "x",
                                                "status", 5.0, static_cast<const char*>(nullptr));
    EXPECT_TRUE(Call("ds_map_find_value", {map, "status"}).isNum(200)) << "a repeated key keeps its first value";
    EXPECT_TRUE(Call("ds_map_find_value", {map, "url"}).isStr("x"));
    EXPECT_TRUE(DsMap_AddString(map, "text", "v"));
    EXPECT_FALSE(DsMap_AddString(map, "text", "w"));
    EXPECT_TRUE(Ext_DsMapAddReal(map, "n", 2.5));
    EXPECT_TRUE(Call("ds_map_find_value", {map, "n"}).isNum(2.5));

    // Reading the console text also empties it, so the search below sees just the two failed adds.
    ConsoleText();
    EXPECT_FALSE(DsMap_AddString(9999, "k", "v"));
    EXPECT_FALSE(Ext_DsMapAddReal(-1, "k", 1));
    EXPECT_NE(ConsoleText().find(kNoDs), std::string::npos) << "reported on the console, not thrown";

    const int32_t list = Ext_DsListCreate();
    const int32_t inner = DsMap_CreateFromTriples(0);
    Ext_DsListAddMap(list, inner);
    EXPECT_EQ(Call("ds_list_is_map", {list, 0}).num(), 1.0);
    Ext_DsListAddInt64(list, 1LL << 40);
    EXPECT_EQ(Call("ds_list_find_value", {list, 1}).kind(), VALUE_INT64);
    Ext_DsMapAddList(map, "list", list);
    EXPECT_EQ(Call("ds_map_is_list", {map, "list"}).num(), 1.0);
    Ext_DsMapAddList(map, "bad", 9999);
    EXPECT_NE(ConsoleText().find("Invalid list index for value"), std::string::npos);

    // The map owns the list and the list owns the inner map, so one clear destroys both; the outer
    // map itself lives until DsMap_Destroy.
    Ext_DsMapClear(map);
    EXPECT_TRUE(Call("ds_exists", {list, 2}).isNum(0));
    EXPECT_TRUE(Call("ds_exists", {inner, 1}).isNum(0));
    Ext_DsListClear(-5);
    EXPECT_NE(ConsoleText().find(kNoDs), std::string::npos);
    DsMap_Destroy(map);
    EXPECT_TRUE(Call("ds_exists", {map, 1}).isNum(0));
}

TEST(DsTables, ExistsHandlesAndTeardown)
{
    Val first = Call("ds_map_create");
    Val second = Call("ds_map_create");
    Call("ds_map_destroy", {first});
    EXPECT_TRUE(Call("ds_map_create").isNum(first.num())) << "the lowest free slot is reused";
    EXPECT_TRUE(Call("ds_exists", {second, 1}).isNum(1));
    // Kinds run from 1 to 6 here, so 7 answers 0 even for a live handle.
    EXPECT_TRUE(Call("ds_exists", {second, 7}).isNum(0));
    EXPECT_TRUE(Call("ds_exists", {-1, 1}).isNum(0));
    EXPECT_TRUE(Call("ds_exists", {100000, 1}).isNum(0));

    Val list = Call("ds_list_create");
    Val stack = Call("ds_stack_create");
    Val queue = Call("ds_queue_create");
    Val grid = Call("ds_grid_create", {2, 2});
    Val priority = Call("ds_priority_create");
    Call("ds_map_add_list", {second, "l", list});
    // Any value other than -1 will do, to show that freeing resets the index.
    g_AsyncLoadMapIndex = 5;
    DataStructures_FreeAll();
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);
    struct Handle {
        Val index;
        int kind;
    } handles[] = {{second, 1}, {list, 2}, {stack, 3}, {queue, 4}, {grid, 5}, {priority, 6}};
    for (const Handle& h : handles) EXPECT_TRUE(Call("ds_exists", {h.index, h.kind}).isNum(0)) << h.kind;
    EXPECT_TRUE(Call("ds_map_create").isNum(0));
}

namespace {

// Destroys what the tests left in the handle tables, so leak checkers see
// only real leaks.
class DsTeardown : public ::testing::Environment {
public:
    void TearDown() override { DataStructures_FreeAll(); }
};

// GoogleTest takes ownership of the environment and deletes it; this initializer registers it
// before the tests run.
const auto* const kTeardown = ::testing::AddGlobalTestEnvironment(new DsTeardown);

}  // namespace
