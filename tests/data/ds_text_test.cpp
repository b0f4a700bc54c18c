// Exact text forms, the read layouts, and refusal of texts whose counts do
// not fit their data.
#include <gtest/gtest.h>

#include "data/ds_text.h"
#include "ds_test_util.h"
#include "value/ref_array.h"

namespace {

// Writes the high half of a byte first, in upper case: 0x3F gives 3F. The exact comparisons below
// depend on both.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Puts the low byte first, so 103 becomes 67000000.
std::string U32(uint32_t v)
{
    return Hex({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24)});
}

}  // namespace

TEST(DsText, ExactWrittenForms)
{
    Val stack = Call("ds_stack_create");
    // Header 0x67, which is 103, and then a count of 0.
    EXPECT_EQ(Call("ds_stack_write", {stack}).str(), "6700000000000000");
    Call("ds_stack_push", {stack, 1.0});
    // After the header come the count 1, the kind word 0 for a real, and 1.0 as eight bytes with
    // the low byte first.
    EXPECT_EQ(Call("ds_stack_write", {stack}).str(), "67000000" "01000000" "00000000" "000000000000F03F");

    Val queue = Call("ds_queue_create");
    EXPECT_EQ(Call("ds_queue_write", {queue}).str(), "CB000000" + std::string(24, '0'));

    Val priority = Call("ds_priority_create");
    EXPECT_EQ(Call("ds_priority_write", {priority}).str(), "F7010000" + std::string(8, '0'));
    Call("ds_priority_add", {priority, 7.0, 1.0});
    // The pair was added as value 7.0 with priority 1.0, but the text holds the priority's record
    // before the value's.
    EXPECT_EQ(Call("ds_priority_write", {priority}).str(),
              "F7010000" "01000000" "00000000" "000000000000F03F" "00000000" "0000000000001C40");

    Val grid = Call("ds_grid_create", {1, 1});
    // Header 603, then the two dimensions, then the cell: a new grid cell is written as the real
    // 0.
    EXPECT_EQ(Call("ds_grid_write", {grid}).str(), "5B020000" "01000000" "01000000" "00000000" "0000000000000000");

    Val map = Call("ds_map_create");
    EXPECT_EQ(Call("ds_map_write", {map}).str(), "9301000000000000");
}

TEST(DsText, ValueRecordsRoundTrip)
{
    Val list = Call("ds_list_create");
    Val copy = Call("ds_list_create");
    // One entry for each of several kinds. The empty string tests a length of 0, and 1 << 40 would
    // lose its value if it passed through 32 bits.
    Call("ds_list_add", {list, 1.5, "text", "", Val(), Val::Int32(-7), Val::Int64(1LL << 40), Val::Bool(true), Val::Ref(9)});
    const Val text = Call("ds_list_write", {list});
    Call("ds_list_read", {copy, text});
    ASSERT_TRUE(Call("ds_list_size", {copy}).isNum(8));
    for (int i = 0; i < 8; ++i) {
        const Val a = Call("ds_list_find_value", {list, i});
        const Val b = Call("ds_list_find_value", {copy, i});
        // The kind is checked as well as the value, so an integer that came back as a real of
        // equal size would still fail.
        EXPECT_EQ(a.kind(), b.kind()) << i;
        // A precision of 0 asks for equality without any tolerance.
        EXPECT_EQ(CompareRValues(a.raw(), b.raw(), 0), 0) << i;
    }
    EXPECT_EQ(Call("ds_list_write", {copy}).str(), text.str());
}

TEST(DsText, ReadLayoutsAndLegacyFlag)
{
    // An array record whose row count is 1: header 102 gives a plain array,
    // header 101 an array holding one row array.
    const std::string record = U32(2) + U32(1) + U32(2) + U32(0) + "000000000000F03F" + U32(0) + "0000000000000040";
    Val stack = Call("ds_stack_create");
    // The record reads as kind 2 for an array, 1 row, 2 items, and then the reals 1.0 and 2.0.
    // Under header 102 the single row becomes the array itself, so its length is 2.
    Call("ds_stack_read", {stack, U32(102) + U32(1) + record});
    Val top = Call("ds_stack_top", {stack});
    ASSERT_EQ(top.kind(), VALUE_ARRAY);
    EXPECT_EQ(top.raw()->pRefArray->length, 2);
    EXPECT_EQ(top.raw()->pRefArray->items[1].val, 2.0);

    // The same bytes under header 101 keep the row level: the outer array has length 1 and its
    // item is the row.
    Call("ds_stack_read", {stack, U32(101) + U32(1) + record});
    top = Call("ds_stack_top", {stack});
    ASSERT_EQ(top.kind(), VALUE_ARRAY);
    ASSERT_EQ(top.raw()->pRefArray->length, 1);
    EXPECT_EQ(top.raw()->pRefArray->items[0].kind, VALUE_ARRAY);

    // Legacy records: a real and a text; every value reads as a string.
    const std::string legacy = U32(103) + U32(1) + U32(0) + "000000000000F03F" + U32(2) + "6869";
    // The last argument, 1, selects the legacy layout. The count is 1, so the word 0, the real
    // 1.0, the length 2 and the bytes 68 69 form a single entry, and its result is the text and
    // not the number.
    Call("ds_stack_read", {stack, legacy, 1});
    EXPECT_TRUE(Call("ds_stack_top", {stack}).isStr("hi"));
}

TEST(DsText, HexDecoding)
{
    Val stack = Call("ds_stack_create");
    Call("ds_stack_push", {stack, 1.0});
    const std::string text = Call("ds_stack_write", {stack}).str();
    // The writer uses upper case, so F03F in the text becomes f03f here and the reader has to
    // accept both.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    Val other = Call("ds_stack_create");
    Call("ds_stack_read", {other, lower});
    EXPECT_TRUE(Call("ds_stack_top", {other}).isNum(1.0));

    // The first eight digits give four bytes; the next pair, X1, ends the decoding although later
    // pairs would be valid.
    DsReader reader("67000000X1000000");
    EXPECT_EQ(reader.Bytes().size(), 4u) << "decoding stops at the first pair that is not hex";
}

TEST(DsText, UnsupportedKindsReadBackUndefined)
{
    // Drops earlier console text, so the searches below see only messages from this test.
    ConsoleText();
    Val list = Call("ds_list_create");
    // Set up by hand because Val offers no constructor for this kind.
    RValue object;
    object.pObj = nullptr;
    object.flags = 0;
    object.kind = VALUE_NULL;
    Call("ds_list_add", {list, Val(object)});
    // The write reports the kind and still produces a record, so the entry keeps its place and
    // reads back as undefined at index 0.
    const Val text = Call("ds_list_write", {list});
    EXPECT_NE(ConsoleText().find("Attempting to WriteValue for unsupported type 12"), std::string::npos);
    Val copy = Call("ds_list_create");
    Call("ds_list_read", {copy, text});
    EXPECT_TRUE(Call("ds_list_find_value", {copy, 0}).isUndefined());
    EXPECT_NE(ConsoleText().find("Attempting to ReadValue for unsupported type 12"), std::string::npos);
}

// Texts whose counts or sizes do not fit their bytes are refused with an
// error and leave the structure as it was; a wrong header is refused silently.
TEST(DsText, BadTextsChangeNothing)
{
    struct Case {
        const char* create;
        const char* add;
        const char* read;
        const char* size;
        // The bad texts fail in different ways: a count of 5 followed by one word, a huge count,
        // -1 which wraps to 0xFFFFFFFF, a string length of 100 with one byte behind it, and a
        // header with no count at all. For the queue, the tail of 5 exceeds its single slot, or
        // the head of 1 lies past the tail of 0.
        std::string text;
        // Tells damaged data, which raises a script error, from a foreign header, which is ignored
        // quietly.
        bool error;
    } cases[] = {
        {"ds_list_create", "ds_list_add", "ds_list_read", "ds_list_size", U32(303) + U32(5) + U32(5), true},
        {"ds_list_create", "ds_list_add", "ds_list_read", "ds_list_size", U32(303) + U32(0x7FFFFFFF), true},
        {"ds_list_create", "ds_list_add", "ds_list_read", "ds_list_size", U32(303) + U32(-1), true},
        {"ds_list_create", "ds_list_add", "ds_list_read", "ds_list_size", U32(303) + U32(1) + U32(1) + U32(100) + "41", true},
        {"ds_list_create", "ds_list_add", "ds_list_read", "ds_list_size", U32(303), true},
        {"ds_list_create", "ds_list_add", "ds_list_read", "ds_list_size", U32(203) + U32(0), false},
        {"ds_stack_create", "ds_stack_push", "ds_stack_read", "ds_stack_size", U32(103) + U32(2) + U32(5), true},
        {"ds_stack_create", "ds_stack_push", "ds_stack_read", "ds_stack_size", U32(203) + U32(0), false},
        {"ds_queue_create", "ds_queue_enqueue", "ds_queue_read", "ds_queue_size", U32(203) + U32(5) + U32(0) + U32(1) + U32(5), true},
        {"ds_queue_create", "ds_queue_enqueue", "ds_queue_read", "ds_queue_size", U32(203) + U32(0) + U32(1) + U32(1) + U32(5), true},
        {"ds_priority_create", "", "ds_priority_read", "ds_priority_size", U32(503) + U32(1) + U32(5), true},
        {"ds_map_create", "", "ds_map_read", "ds_map_size", U32(403) + U32(3) + U32(5) + U32(5), true},
    };
    for (const Case& c : cases) {
        Val ds = Call(c.create);
        // An empty add name marks the structures whose add takes two arguments, which the shared
        // one-argument call at the end cannot serve.
        if (std::string(c.add).empty() && std::string(c.create) == "ds_priority_create") Call("ds_priority_add", {ds, 1.0, 2.0});
        else if (std::string(c.add).empty()) Call("ds_map_add", {ds, 1.0, 2.0});
        else Call(c.add, {ds, 42.0});
        const std::string error = CallError(c.read, {ds, c.text});
        if (c.error) EXPECT_NE(error.find("counts or sizes"), std::string::npos) << c.read << " " << c.text;
        else EXPECT_EQ(error, "") << c.read << " " << c.text;
        // Each structure was given one entry beforehand, so a size of 1 shows that the refused
        // read neither cleared nor extended it.
        EXPECT_TRUE(Call(c.size, {ds}).isNum(1)) << c.read << " " << c.text;
    }
}

TEST(DsText, DeepOrRecursiveArraysAreRefused)
{
    // A text nesting arrays deeper than any writer produces.
    std::string text = U32(103) + U32(1);
    // Each level is the array kind 2 and a length of 1; under header 103 an array record has no
    // row count, unlike the 101 and 102 records above.
    for (int i = 0; i < 200; ++i) text += U32(2) + U32(1);
    text += U32(5);
    Val stack = Call("ds_stack_create");
    Call("ds_stack_push", {stack, 1.0});
    EXPECT_NE(CallError("ds_stack_read", {stack, text}).find("counts or sizes"), std::string::npos);
    // The earlier entry is still on top, so the refusal came before the stack was changed.
    EXPECT_TRUE(Call("ds_stack_top", {stack}).isNum(1.0));

    // An array that holds itself.
    RefArray* array = CreateRefArray();
    RValue value;
    CreateArrayRValue(&value, array);
    array->Push(&value);
    // The stack gets its value through cyclic, so the local hold can be released before the push.
    Val cyclic(value);
    FreeRValue(&value);
    Call("ds_stack_push", {stack, cyclic});
    // Writing follows the array into itself without end, and the nesting limit is what turns that
    // into a script error.
    EXPECT_NE(CallError("ds_stack_write", {stack}).find("nested more than"), std::string::npos);
}
