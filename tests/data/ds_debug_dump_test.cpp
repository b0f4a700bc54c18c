// Data-structure dumps for the remote debugger, read back through a sink
// that records words and values.
#include <algorithm>
#include <string>
#include <vector>

#include "data/ds_debug_dump.h"
#include "ds_test_util.h"

namespace {

// Records the dump: words as numbers, values as their numbers or texts.
class RecordingSink : public DsDumpSink {
public:
    // The leading letter keeps a count apart from a value with the same digits: u3 is a word, v3 a
    // value.
    void U32(uint32_t value) override { items.push_back("u" + std::to_string(value)); }
    // The cast drops any fraction, so the tests here store whole numbers.
    void Value(const RValue& value) override
    {
        if (KindOf(value) == VALUE_STRING) items.push_back(std::string("s") + GetStringOrEmpty(&value));
        else items.push_back("v" + std::to_string(static_cast<int64_t>(value.val)));
    }
    // Writes the total and the number of elements that follow, and returns the latter. A start of
    // 0 or more sends at most 50 from there: total 3 and start 2 send 1. A negative start asks for
    // the whole and is moved to 0, but more than 50 elements then send none.
    int32_t ClampedCount(int32_t total, int32_t* start) override
    {
        int32_t sent;
        if (*start >= 0) {
            // The inner max covers a start past the end: 51 - 60 is -9, which becomes 0.
            sent = std::min(std::max(total - *start, 0), 50);
        } else {
            *start = 0;
            sent = total <= 50 ? total : 0;
        }
        U32(static_cast<uint32_t>(total));
        U32(static_cast<uint32_t>(sent));
        return sent;
    }
    std::vector<std::string> items;
};

std::vector<std::string> Dump(DsKind kind, const Val& index, int32_t start)
{
    RecordingSink sink;
    DsDebug_Dump(sink, kind, static_cast<int32_t>(index.num()), start);
    return sink.items;
}

using Items = std::vector<std::string>;

TEST(DsDebugDump, SequencesInTheirReadingOrder)
{
    const Val list = Call("ds_list_create");
    const Val stack = Call("ds_stack_create");
    const Val queue = Call("ds_queue_create");
    const Val priority = Call("ds_priority_create");
    for (int i = 1; i <= 3; ++i) {
        Call("ds_list_add", {list, Val(i)});
        Call("ds_stack_push", {stack, Val(i)});
        Call("ds_queue_enqueue", {queue, Val(i)});
    }
    // Removes the 1, so the queue dump must begin at the current head, 2.
    Call("ds_queue_dequeue", {queue});
    // The dump shows the value "a" alone; its priority 5 is not sent.
    Call("ds_priority_add", {priority, Val("a"), Val(5)});

    EXPECT_EQ(Dump(DS_KIND_LIST, list, 0), (Items{"u3", "u3", "v1", "v2", "v3"}));
    EXPECT_EQ(Dump(DS_KIND_LIST, list, 2), (Items{"u3", "u1", "v3"}));
    // A stack is dumped from the top, so the last value pushed comes first.
    EXPECT_EQ(Dump(DS_KIND_STACK, stack, 0), (Items{"u3", "u3", "v3", "v2", "v1"}));
    EXPECT_EQ(Dump(DS_KIND_QUEUE, queue, -1), (Items{"u2", "u2", "v2", "v3"}));
    EXPECT_EQ(Dump(DS_KIND_PRIORITY, priority, 0), (Items{"u1", "u1", "sa"}));
    // A handle that names nothing, or a kind of none, gives the single word 4294967295, which is
    // -1 as unsigned, and no counts after it.
    EXPECT_EQ(Dump(DS_KIND_LIST, Val(999), 0), (Items{"u4294967295"}));
    EXPECT_EQ(Dump(DS_KIND_NONE, list, 0), (Items{"u4294967295"}));

    // Fifty-one elements from start -1: the count only.
    const Val big = Call("ds_list_create");
    for (int i = 0; i < 51; ++i) Call("ds_list_add", {big, Val(i)});
    EXPECT_EQ(Dump(DS_KIND_LIST, big, -1), (Items{"u51", "u0"}));
    EXPECT_EQ(Dump(DS_KIND_LIST, big, 60), (Items{"u51", "u0"}));
    for (const Val& v : {list, big}) Call("ds_list_destroy", {v});
    Call("ds_stack_destroy", {stack});
    Call("ds_queue_destroy", {queue});
    Call("ds_priority_destroy", {priority});
}

TEST(DsDebugDump, MapEntriesAndGridColumns)
{
    const Val map = Call("ds_map_create");
    Call("ds_map_add", {map, Val("k"), Val(4)});
    const Items m = Dump(DS_KIND_MAP, map, 0);
    // One entry counts as 1 but yields two items, the key and then its value.
    EXPECT_EQ(m, (Items{"u1", "u1", "sk", "v4"}));
    Call("ds_map_destroy", {map});

    const Val grid = Call("ds_grid_create", {Val(3), Val(2)});
    Call("ds_grid_set", {grid, Val(1), Val(0), Val(7)});
    Call("ds_grid_set", {grid, Val(1), Val(1), Val(8)});
    // For a grid the start picks a column. The words are width, height and number of columns sent,
    // followed by the cells of column 1 from y = 0 down.
    EXPECT_EQ(Dump(DS_KIND_GRID, grid, 1), (Items{"u3", "u2", "u1", "v7", "v8"}));
    EXPECT_EQ(Dump(DS_KIND_GRID, grid, 3), (Items{"u3", "u2", "u0"}));
    // A start of -1 sends the three columns one after another, so 7 and 8 sit between the zeros of
    // columns 0 and 2.
    EXPECT_EQ(Dump(DS_KIND_GRID, grid, -1), (Items{"u3", "u2", "u3", "v0", "v0", "v7", "v8", "v0", "v0"}));
    Call("ds_grid_destroy", {grid});
    // 21 x 20 cells are more than a whole-grid dump sends.
    const Val wide = Call("ds_grid_create", {Val(21), Val(20)});
    // The width and height are still sent, with 0 columns after them.
    EXPECT_EQ(Dump(DS_KIND_GRID, wide, -1), (Items{"u21", "u20", "u0"}));
    Call("ds_grid_destroy", {wide});
}

TEST(DsDebugDump, ElementWritesReplaceOnlyWhatExists)
{
    const Val list = Call("ds_list_create");
    Call("ds_list_add", {list, Val(1)});
    const Val map = Call("ds_map_create");
    Call("ds_map_add", {map, Val("k"), Val(4)});
    const Val grid = Call("ds_grid_create", {Val(2), Val(2)});
    const Val text("new");

    EXPECT_TRUE(DsDebug_SetListElement(static_cast<int32_t>(list.num()), 0, text.raw()));
    // Index 1 equals the size of the list: a write there is refused and does not append.
    EXPECT_FALSE(DsDebug_SetListElement(static_cast<int32_t>(list.num()), 1, text.raw()));
    EXPECT_FALSE(DsDebug_SetListElement(static_cast<int32_t>(list.num()), -1, text.raw()));
    EXPECT_FALSE(DsDebug_SetListElement(999, 0, text.raw()));
    EXPECT_TRUE(Call("ds_list_find_value", {list, Val(0)}).isStr("new"));

    const Val key("k"), missing("other");
    EXPECT_TRUE(DsDebug_SetMapEntry(static_cast<int32_t>(map.num()), key.raw(), text.raw()));
    // An unknown key is refused and not added, which the size of 1 below confirms.
    EXPECT_FALSE(DsDebug_SetMapEntry(static_cast<int32_t>(map.num()), missing.raw(), text.raw()));
    EXPECT_TRUE(Call("ds_map_find_value", {map, Val("k")}).isStr("new"));
    EXPECT_TRUE(Call("ds_map_size", {map}).isNum(1));

    EXPECT_TRUE(DsDebug_SetGridCell(static_cast<int32_t>(grid.num()), 1, 1, text.raw()));
    // Valid coordinates are 0 and 1, so x = 2 is just past the edge.
    EXPECT_FALSE(DsDebug_SetGridCell(static_cast<int32_t>(grid.num()), 2, 0, text.raw()));
    EXPECT_FALSE(DsDebug_SetGridCell(static_cast<int32_t>(grid.num()), 0, -1, text.raw()));
    EXPECT_TRUE(Call("ds_grid_get", {grid, Val(1), Val(1)}).isStr("new"));

    Call("ds_list_destroy", {list});
    Call("ds_map_destroy", {map});
    Call("ds_grid_destroy", {grid});
}

} // namespace
