// Input definitions and records: the bit layout of the fields, the values
// they carry and read back, the pressed and released edges, and the
// definitions that are refused.
#include <gtest/gtest.h>

#include "input/input_state.h"
#include "input/input_update.h"
#include "rollback/rollback_input.h"
#include "rollback_game_fixture.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"

namespace {

// The game is started but no session is created, so the tests set definitions, size the buffers
// and write record bytes directly.
class RollbackInputTest : public RollbackGameTest {
protected:
    void SetUp() override
    {
        RollbackGameTest::SetUp();
        StartGame();
    }
    // A one-player record layout and the struct read back for player 0.
    double Read(const char* label)
    {
        RValue s;
        BuildInputStruct(&s, 0, false);
        const RValue* v = s.pObj->GetPropertyByName(label);
        // A missing label gives -999, a value no test here expects, so an absent field fails the
        // comparison instead of passing for a released key.
        return v ? v->val : -999;
    }
};

TEST_F(RollbackInputTest, DefaultDefinitionLaysOutItsKeysByCode)
{
    EnsureDefaultInputs();
    // Twelve one-bit keys need 12 bits, which round up to 2 bytes.
    EXPECT_EQ(g_RollbackInputs.inputBytes, 2);
    std::vector<std::string> labels;
    // Fields are ordered by key code, not by label: space is 32, left 37, a 65 and z 90. The order
    // has to be fixed because a field's index decides its bit.
    for (const InputEntry& e : g_RollbackInputs.definition) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"space", "left", "up", "right", "down", "a", "c", "d", "s", "w", "x",
                                                "z"}));
    // "a" is field 5: bit 5 of byte 0; "z" is field 11: bit 3 of byte 1.
    IO_Update();   // the first latch after start-up drops what came before it
    IO_KeyDown(65, false);
    IO_KeyDown(90, false);
    IO_Update();
    // Gathering reads the latched state, so the keys pressed above count only after the second
    // IO_Update.
    const std::vector<uint8_t>& record = GatherLocalInput();
    EXPECT_EQ(record, (std::vector<uint8_t>{0x20, 0x08}));
}

// The two codes in the array become separate fields that share the label b, and they follow the
// field for a.
TEST_F(RollbackInputTest, ArraysShareALabelAndWidthsAddUp)
{
    RValue definition = Struct({{"a", 65}});
    RValue list;
    CreateArrayRValue(&list, CreateRefArray());
    for (double code : {66.0, 32775.0}) {
        RValue c = Real(code);
        list.pRefArray->Push(&c);
    }
    definition.pObj->AddRValue("b", &list, 0);
    DefineInputs(definition.pObj);
    ASSERT_EQ(g_RollbackInputs.definition.size(), 3u);
    EXPECT_EQ(g_RollbackInputs.definition[0].keycode, 65);
    EXPECT_EQ(g_RollbackInputs.definition[1].keycode, 66);
    EXPECT_EQ(g_RollbackInputs.definition[2].keycode, 32775);
    EXPECT_EQ(g_RollbackInputs.definition[2].label, "b");
    // The two keys take one bit each. A trigger field of 7 to 14 bits brings the total to between
    // 9 and 16 bits, hence 2 bytes.
    EXPECT_EQ(g_RollbackInputs.inputBytes, 2);
}

TEST_F(RollbackInputTest, FieldValuesReadBackAsTheirControls)
{
    struct Case {
        int32_t keycode;
        uint32_t stored;
        double read;
    };
    // Reading 125 as 0.5 puts a full press at 250. An axis is stored with 250 as its middle. Room
    // x is signed, so a field with its bits all set reads as -1, while window positions are
    // unsigned: 16384 + 5 keeps its low 14 bits and reads as 5.
    const Case cases[] = {
        {32775, 125, 0.5},              // trigger pressed half-way
        {32785, 250, 0.0},              // axis at rest
        {40960, 0xFFFFFFFFu, -1.0},     // room x left of the room
        {40962, 16383, 16383.0},        // window x -1, kept modulo 16384
        {40963, 16384 + 5, 5.0},        // window y beyond the field
    };
    for (const Case& c : cases) {
        DefineInputs(Struct({{"v", static_cast<double>(c.keycode)}}).pObj);
        // The record size follows from the definition, so the buffers are resized after each new
        // one and before bits are written.
        ResizeInputBuffers(1);
        const int32_t bits = InputFieldBits(c.keycode);
        // Shifting a 32-bit value by 32 is undefined in C++, so a full-width field gets its mask
        // spelled out.
        const uint32_t mask = bits < 32 ? (1u << bits) - 1u : 0xFFFFFFFFu;
        WriteInputBits(g_RollbackInputs.current[0].data(), 0, bits, c.stored & mask);
        EXPECT_DOUBLE_EQ(Read("v"), c.read) << c.keycode;
    }
}

TEST_F(RollbackInputTest, PressedAndReleasedFollowThePreviousFrame)
{
    RValue definition = Struct({{"jump", 32}});
    DefineInputs(definition.pObj);
    ResizeInputBuffers(1);
    struct Case {
        uint8_t before, now;
        double held, pressed, released;
    };
    // The four combinations of before and now: pressed is set only for 0 to 1, released only for 1
    // to 0, and a key held over both frames gives neither edge.
    const Case cases[] = {{0, 1, 1, 1, 0}, {1, 1, 1, 0, 0}, {1, 0, 0, 0, 1}, {0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        g_RollbackInputs.previous[0][0] = c.before;
        g_RollbackInputs.current[0][0] = c.now;
        EXPECT_EQ(Read("jump"), c.held);
        EXPECT_EQ(Read("jump_pressed"), c.pressed);
        EXPECT_EQ(Read("jump_released"), c.released);
    }
}

TEST_F(RollbackInputTest, ALabelOnTwoKeysIsHeldByEither)
{
    RValue definition;
    NewPlainStruct(&definition);
    RValue list;
    CreateArrayRValue(&list, CreateRefArray());
    for (double code : {37.0, 65.0}) {
        RValue c = Real(code);
        list.pRefArray->Push(&c);
    }
    definition.pObj->AddRValue("left", &list, 0);
    DefineInputs(definition.pObj);
    ResizeInputBuffers(1);
    for (int field : {0, 1}) {
        // The record is cleared first so that just one of the two fields is set. Otherwise field 0
        // would still be held when field 1 is tried.
        g_RollbackInputs.current[0].assign(1, 0);
        WriteInputBits(g_RollbackInputs.current[0].data(), field, 1, 1);
        EXPECT_EQ(Read("left"), 1) << field;
    }
}

TEST_F(RollbackInputTest, BadDefinitionsAreRefused)
{
    RValue twice = Struct({{"a", 65}, {"b", 65}});
    RValue text = Struct({});
    RValue word = Text("x");
    text.pObj->AddRValue("a", &word, 0);
    RValue wide = Struct({});
    // 241 one-bit fields: one more than a session input holds.
    for (int i = 0; i < 241; ++i) wide.pObj->AddReal(("x" + std::to_string(i)).c_str(), 1000 + i);
    RValue empty = Struct({});
    const std::pair<RValue*, const char*> cases[] = {
        {&twice, "Input definition contains constant 65 twice which is not allowed."},
        {&text, "Input definition with label a is not a real value or array of reals."},
        {&empty, "Empty input definition."},
    };
    for (const auto& [definition, message] : cases) {
        try {
            DefineInputs(definition->pObj);
            ADD_FAILURE() << message;
        } catch (const HVQESException& e) {
            // The expected text is searched for as a part, so the exception may carry more around
            // it.
            EXPECT_NE(std::string(e.message).find(message), std::string::npos) << e.message;
        }
    }
    EXPECT_THROW(DefineInputs(wide.pObj), HVQESException);
    FreeRValue(&word);
    RValue out;
    // A player number without a record raises instead of reading outside the buffers.
    EXPECT_THROW(BuildInputStruct(&out, 3, false), HVQESException);
}

} // namespace
