// Asynchronous buffer saves and loads: single calls and groups, the files
// they write and read, the Save-Load event that reports them, and the
// misuse the built-ins refuse.
#include <filesystem>
#include <string>
#include <vector>

#include "../core/files_test_env.h"
#include "buffer_test_util.h"
#include "data/async_request.h"
#include "data/buffer_async_group.h"

namespace {

// One delivered event: the subtype given to the callback and the values copied from the event's
// map.
struct SaveLoadEvent {
    int32_t subtype;
    double id, status, error;
};
std::vector<SaveLoadEvent> g_Events;

// Goes through the script built-in, so the tests see the map as a game's event code would.
double MapValue(const char* key)
{
    return CallArgs("ds_map_find_value", {Val(g_AsyncLoadMapIndex), Val(key)}).num();
}

// Copies the values during the event because the tests look at them only after the dispatch has
// returned.
void Perform(int32_t subtype)
{
    g_Events.push_back({subtype, MapValue("id"), MapValue("status"), MapValue("error")});
}

class BufferAsyncGroup : public FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        EnsureBuffersRegistered();
        // Delivers what earlier tests may have left pending. The list is cleared afterwards, so
        // each test counts only its own events.
        AsyncRequests_Dispatch(Perform);
        g_Events.clear();
    }
    void TearDown() override
    {
        // The group is reset before the buffers that its calls may refer to are freed.
        BufferGroup_Reset();
        FreeAllBuffers();
        FileAreaTest::TearDown();
    }
    static int32_t TextBuffer(const std::string& text, int32_t kind = buffer_grow)
    {
        const int32_t index = CreateBuffer(static_cast<int32_t>(text.size()), kind, 1);
        IBuffer* b = GetBuffer(index);
        std::memcpy(b->data, text.data(), text.size());
        // The copy above bypasses the write built-ins, so the used size has to be set by hand.
        b->usedSize = static_cast<int32_t>(text.size());
        return index;
    }
    static void Poll()
    {
        AsyncRequests_Dispatch(Perform);
    }
};

TEST_F(BufferAsyncGroup, ASingleSaveGoesToTheDefaultFolderWithTheBytesOfTheCall)
{
    const int32_t b = TextBuffer("hello world");
    // Offset 6 with size -1 saves from there to the end: "world" out of "hello world".
    const double id = BufCall("buffer_save_async", {Val(b), Val("out.txt"), Val(6), Val(-1)}).num();
    EXPECT_GE(id, 0);
    std::memcpy(GetBuffer(b)->data + 6, "WORLD", 5);  // too late to change the file
    Poll();
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].subtype, 72);
    EXPECT_EQ(g_Events[0].id, id);
    EXPECT_EQ(g_Events[0].status, 1);
    EXPECT_EQ(g_Events[0].error, 0);
    EXPECT_EQ(ReadText(save + "default/out.txt"), "world");
}

TEST_F(BufferAsyncGroup, GroupsCollectCallsAndTheEarlierCallWinsAName)
{
    const int32_t first = TextBuffer("first");
    const int32_t second = TextBuffer("second");
    BufCall("buffer_async_group_begin", {Val("slot1")});
    // Inside a group a call returns -1. The id comes from ending the group, and one event reports
    // all its calls.
    EXPECT_EQ(BufCall("buffer_save_async", {Val(first), Val("a.bin"), Val(0), Val(-1)}).num(), -1);
    EXPECT_EQ(BufCall("buffer_save_async", {Val(second), Val("a.bin"), Val(0), Val(-1)}).num(), -1);
    const double id = BufCall("buffer_async_group_end").num();
    EXPECT_GE(id, 0);
    Poll();
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0].id, id);
    // The group's name is the folder, where a call outside a group uses "default".
    EXPECT_EQ(ReadText(save + "slot1/a.bin"), "first");
}

TEST_F(BufferAsyncGroup, LoadsFillBuffersAndHoldThemUntilTheEvent)
{
    WriteText(save + "default/ten.bin", "0123456789");
    const int32_t fixed = CreateBuffer(4, buffer_fixed, 1);
    const int32_t grow = CreateBuffer(0, buffer_grow, 1);
    const double first = BufCall("buffer_load_async", {Val(fixed), Val("ten.bin"), Val(2), Val(-1)}).num();
    // A pending load counts as a use of its buffer, so the buffer cannot be deleted before the
    // event is delivered.
    EXPECT_EQ(BufCallError("buffer_delete", {Val(fixed)}), "Cannot delete buffer, it's in use by 1 others");
    BufCall("buffer_load_async", {Val(grow), Val("ten.bin"), Val(3), Val(-1)});
    // A file that does not exist is no error at the call: the request still gets an id, and its
    // event reports status 0.
    const double missing = BufCall("buffer_load_async", {Val(grow), Val("missing.bin"), Val(0), Val(-1)}).num();
    Poll();
    ASSERT_EQ(g_Events.size(), 3u);
    // Requests go to the front of the request list: the latest comes first.
    EXPECT_EQ(g_Events[0].id, missing);
    EXPECT_EQ(g_Events[0].status, 0);
    EXPECT_EQ(g_Events[2].id, first);
    EXPECT_EQ(g_Events[2].status, 1);
    // Loading starts at offset 2 of a four-byte fixed buffer, so only two of the ten bytes fit and
    // the first two stay zero.
    EXPECT_EQ(Bytes(*GetBuffer(fixed), 4), (std::vector<uint8_t>{0, 0, '0', '1'}));
    // The growing buffer takes the whole file: offset 3 plus 10 bytes gives 13.
    EXPECT_EQ(GetBuffer(grow)->size, 13);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(GetBuffer(grow)->data + 3), 10), "0123456789");
    EXPECT_EQ(GetBuffer(fixed)->asyncUseCount, 0);
    EXPECT_EQ(BufCallError("buffer_delete", {Val(fixed)}), "");
}

TEST_F(BufferAsyncGroup, MisuseIsRefused)
{
    const int32_t b = TextBuffer("x");
    EXPECT_EQ(BufCallError("buffer_async_group_end"), "no matching buffer_group_begin");
    EXPECT_EQ(BufCallError("buffer_async_group_begin", {Val("has space")}),
              "Group name should not contain whitespace or slash characters.");
    EXPECT_EQ(BufCallError("buffer_async_group_begin", {Val("a/b")}),
              "Group name should not contain whitespace or slash characters.");
    BufCall("buffer_async_group_begin", {Val("g")});
    // The refused end leaves the group open, which is why the next begin fails as well.
    EXPECT_EQ(BufCallError("buffer_async_group_end"), "no content in group to save");
    EXPECT_EQ(BufCallError("buffer_async_group_begin", {Val("h")}), "only one buffer group at a time");
    BufCall("buffer_load_async", {Val(b), Val("f.bin"), Val(0), Val(-1)});
    // The first call decides whether a group saves or loads. Here it was a load, so a save is
    // refused.
    EXPECT_EQ(BufCallError("buffer_save_async", {Val(b), Val("f.bin"), Val(0), Val(-1)}),
              "mixing async save and loads in the same group");
    // The mix is checked before the index: 99 is no buffer, yet the error is about mixing.
    EXPECT_EQ(BufCallError("buffer_save_async", {Val(99), Val("f.bin"), Val(0), Val(-1)}),
              "mixing async save and loads in the same group");
    // With the group closed, the next call stands alone and gets as far as the index check.
    BufCall("buffer_async_group_end");
    EXPECT_EQ(BufCallError("buffer_load_async", {Val(99), Val("f.bin"), Val(0), Val(-1)}), "Illegal Buffer Index 99");

    // A load group mixing the game's own files with saved ones is refused
    // and lets go of its buffers.
    WriteText(game + "bundled.bin", "b");
    // Only bundled.bin exists, in the game's folder. The other name is not found there and counts
    // as saved data, and the mix is noticed only when the group ends.
    BufCall("buffer_async_group_begin", {Val("mixed")});
    BufCall("buffer_load_async", {Val(b), Val("bundled.bin"), Val(0), Val(-1)});
    BufCall("buffer_load_async", {Val(b), Val("saved.bin"), Val(0), Val(-1)});
    EXPECT_EQ(BufCallError("buffer_async_group_end"), "Do not mix buffer loads from bundle and savedata in one group.");
    // The load from group "g" is also still pending on this buffer, so its event must be delivered
    // before the use count can be 0.
    Poll();
    EXPECT_EQ(GetBuffer(b)->asyncUseCount, 0);
}

TEST_F(BufferAsyncGroup, OptionsAnswerWhetherTheyAreKept)
{
    // Here 1 means the option is kept. Two of the options answer 0, just as an unknown name does.
    // No group is open during these calls.
    const struct {
        const char* option;
        Val value;
        double result;
    } cases[] = {
        {"subtitle", Val("Slot"), 1}, {"ps4_titleid", Val(""), 1}, {"showdialog", Val(1), 1},
        {"savepadindex", Val(2), 0},  {"saveslotsize", Val(10), 0}, {"no_such_option", Val(1), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BufCall("buffer_async_group_option", {Val(c.option), c.value}).num(), c.result) << c.option;
}

} // namespace
