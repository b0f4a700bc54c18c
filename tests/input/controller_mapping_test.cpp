// The controller mapping text: line parsing, blocks with comments and bad
// lines, the text form written back, lookups by GUID and reading raw state
// through a mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../core/capture_console.h"
#include "input/controller_mapping.h"

namespace {

// Swaps the global console for a capturing one, so logged parse errors can be compared word for
// word. The mapping database is global too and is emptied on both sides of a test, because lookups
// would otherwise find rows a previous test added.
class ControllerMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControllerMappingDb_Clear();
        previous = MainConsole;
        MainConsole = &console;
    }
    void TearDown() override
    {
        // The captured console is a member of the fixture, so the global pointer must be put back
        // before the fixture is destroyed.
        MainConsole = previous;
        ControllerMappingDb_Clear();
    }

    CaptureConsole console;
    IDebugConsole* previous = nullptr;
};

// The fields a value should parse into. For an unbound result both index and hatMask are -1, and
// hatMask is also -1 for buttons and axes.
struct BindingCase {
    const char* value;
    int32_t type, index, hatMask, flags;
};

TEST_F(ControllerMappingTest, ValuesBecomeBindings)
{
    // A sign before an axis picks one half of it and a tilde after it inverts it. The tilde counts
    // after a one-digit axis number (a3~) but is ignored after two digits (a12~), and a hat number
    // has one digit, so h12.1 stays unbound. A button number too large for 32 bits is held at
    // INT32_MAX.
    const BindingCase cases[] = {
        {"b3", MAPPING_BUTTON, 3, -1, 0},
        {"b12", MAPPING_BUTTON, 12, -1, 0},
        {"a0", MAPPING_AXIS, 0, -1, 0},
        {"+a2", MAPPING_AXIS, 2, -1, kMappingPositiveHalf},
        {"-a2", MAPPING_AXIS, 2, -1, kMappingNegativeHalf},
        {"a3~", MAPPING_AXIS, 3, -1, kMappingInverted},
        {"a12~", MAPPING_AXIS, 12, -1, 0},
        {"-a1~", MAPPING_AXIS, 1, -1, kMappingNegativeHalf | kMappingInverted},
        {"h0.4", MAPPING_HAT, 0, 4, 0},
        {"h1.8", MAPPING_HAT, 1, 8, 0},
        {"q1", MAPPING_UNBOUND, -1, -1, 0},
        {"h12.1", MAPPING_UNBOUND, -1, -1, 0},
        {"b", MAPPING_UNBOUND, -1, -1, 0},
        {"b99999999999", MAPPING_BUTTON, INT32_MAX, -1, 0},
    };
    for (const BindingCase& c : cases) {
        // The value is the last thing on the line, with no comma after it, so this also covers a
        // value ended by the end of the string.
        const std::string line = std::string("0300,Pad,a:") + c.value;
        ControllerMapping* m = ControllerMapping_Parse(line.c_str());
        ASSERT_NE(m, nullptr) << c.value;
        const MappingBinding& b = m->bindings[0];
        EXPECT_EQ(b.type, c.type) << c.value;
        EXPECT_EQ(b.index, c.index) << c.value;
        EXPECT_EQ(b.hatMask, c.hatMask) << c.value;
        EXPECT_EQ(b.flags, c.flags) << c.value;
        // A mapping that came straight from ControllerMapping_Parse belongs to the caller.
        delete m;
    }
}

TEST_F(ControllerMappingTest, LineFieldsKeysAndPlatform)
{
    // Keys and the platform name match without regard to case (A, LeftX, LINUX). The unknown key
    // foo and the empty y are passed over silently, whereas q1 is logged; the exact comparison of
    // the console text below relies on that. A platform field in the middle does not stop the keys
    // behind it.
    ControllerMapping* m = ControllerMapping_Parse("ABCD,My Pad,A:b0,foo:b3,b:q1,LeftX:a1,y:,platform:LINUX,x:b2");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->guid, "ABCD");
    EXPECT_EQ(m->name, "My Pad");
    EXPECT_FALSE(m->ownedByDatabase);
    EXPECT_EQ(m->platform, MAPPING_PLATFORM_LINUX);
    EXPECT_EQ(m->bindings[0].type, MAPPING_BUTTON);
    EXPECT_EQ(m->bindings[1].type, MAPPING_UNBOUND);   // q1 does not parse
    EXPECT_EQ(m->bindings[3].type, MAPPING_UNBOUND);   // y: empty value
    EXPECT_EQ(m->bindings[MAPPING_INPUT_LEFTX].index, 1);
    EXPECT_EQ(m->bindings[2].index, 2);
    EXPECT_EQ(console.text, "Unable to parse gamepad mapping value - q1");
    delete m;

    // Parsing stops at the first field without a colon.
    m = ControllerMapping_Parse("g,n,a:b0,oops,b:b1");
    ASSERT_NE(m, nullptr);
    // The mapping read so far is still returned, but b:b1 lies behind the bad field and is not
    // reached.
    EXPECT_EQ(m->bindings[1].type, MAPPING_UNBOUND);
    delete m;

    // A platform name that is not recognised, such as ios, falls back to Windows.
    const struct {
        const char* text;
        int32_t platform;
    } platforms[] = {{"Mac OS X", MAPPING_PLATFORM_MACOS}, {"android", MAPPING_PLATFORM_ANDROID},
                     {"windows", MAPPING_PLATFORM_WINDOWS}, {"ios", MAPPING_PLATFORM_WINDOWS}};
    for (const auto& p : platforms) {
        m = ControllerMapping_Parse((std::string("g,n,platform:") + p.text + ",").c_str());
        EXPECT_EQ(m->platform, p.platform) << p.text;
        delete m;
    }

    // Both the GUID and the name must be closed by a comma, otherwise there is no mapping at all.
    EXPECT_EQ(ControllerMapping_Parse("0300 only a name"), nullptr);
    EXPECT_EQ(ControllerMapping_Parse("0300,name without second comma"), nullptr);
    EXPECT_EQ(ControllerMapping_Parse(nullptr), nullptr);
}

TEST_F(ControllerMappingTest, BlocksSkipCommentsAndLogBadLines)
{
    // Mixes the line endings \r\n, \n and a lone \r, with blank lines between. The result 2 counts
    // the two good 0001 lines; 0002 has no second comma and is logged without stopping the block.
    const char block[] = "# comment\r\n\r\n0001,One,a:b0,\n0002,Two\r0001,One again,a:b5,\n\n";
    EXPECT_EQ(ControllerMapping_ParseBlock(block, std::strlen(block)), 2);
    EXPECT_EQ(console.text, "Unable to parse mapping string - 0002,Two\n");
    // The later line for a GUID is found first; lookups ignore case.
    ControllerMapping* head = ControllerMappingDb_Head();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->name, "One again");
    EXPECT_TRUE(head->ownedByDatabase);
    EXPECT_EQ(ControllerMapping_FindByGUIDText("0001"), head);

    const char others[] = "ABCDEF,Upper,a:b0\nabcdee,Linux pad,platform:Linux\nabcded,Mac pad,platform:Mac OS X";
    ControllerMapping_ParseBlock(others, std::strlen(others));
    EXPECT_EQ(ControllerMapping_FindByGUIDText("abcdef")->name, "Upper");
    EXPECT_EQ(ControllerMapping_FindByGUIDText("abcdee")->name, "Linux pad");
    EXPECT_EQ(ControllerMapping_FindByGUIDText("abcded"), nullptr);   // neither a Windows nor a Linux entry
}

TEST_F(ControllerMappingTest, BuiltinDatabaseRowsAndTextForm)
{
    ControllerMapping_ParseBlock(kBuiltinControllerMappings, std::strlen(kBuiltinControllerMappings));
    // The text form is two lowercase hex digits per byte in memory order, so 0x30, 0x0f at offset
    // 4 becomes 300f.
    const uint8_t guid[16] = {0x03, 0, 0, 0, 0x30, 0x0f, 0, 0, 0x0a, 0x01, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ControllerMapping_GuidText(guid), "03000000300f00000a01000000000000");
    const ControllerMapping* box = ControllerMapping_FindByGUID(guid);
    ASSERT_NE(box, nullptr);
    // Bindings are written in a set order with unbound inputs left out, whatever the order of the
    // source line was; that is why back comes last here.
    EXPECT_EQ(ControllerMapping_ToString(*box),
              "03000000300f00000a01000000000000,3 In 1 Conversion Box,platform:Windows,a:b2,b:b1,x:b3,y:b0,"
              "leftshoulder:b6,rightshoulder:b7,lefttrigger:b4,righttrigger:b5,start:b8,leftstick:b10,"
              "rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,"
              "righty:a2,back:b9,");
    // Half-axis and inverted marks survive the round trip through text.
    const ControllerMapping* m30 = ControllerMapping_FindByGUIDText("03000000c82d00005106000000000000");
    ASSERT_NE(m30, nullptr);
    const std::string text = ControllerMapping_ToString(*m30);
    EXPECT_NE(text.find("dpup:-a2,dpdown:+a2,dpleft:-a0,dpright:+a0,"), std::string::npos) << text;
    ControllerMapping* again = ControllerMapping_Parse(text.c_str());
    // Comparing text with text works because the written form is stable: parsing it and writing it
    // again must change nothing.
    EXPECT_EQ(ControllerMapping_ToString(*again), text);
    delete again;
    ControllerMapping* inverted = ControllerMapping_Parse("g,n,lefty:a1~,platform:Mac OS X");
    EXPECT_EQ(ControllerMapping_ToString(*inverted), "g,n,platform:Mac OS X,lefty:a1~,");
    delete inverted;
}

TEST_F(ControllerMappingTest, MappedValuesFromRawState)
{
    // Here leftx is bound in two halves, each fed by the matching half of axis 0, so a0 = -0.5 has
    // to come out as -0.5. The d-pad directions instead turn their half of axis 1 into a positive
    // amount: a1 = -0.75 gives dpup 0.75 and dpdown 0.
    ControllerMapping* halves = ControllerMapping_Parse("g,n,+leftx:+a0,-leftx:-a0,dpup:-a1,dpdown:+a1,"
                                                        "a:b1,dpleft:h0.8,righty:a2~,lefty:a3,");
    ControllerMapping* whole = ControllerMapping_Parse("g,n,leftx:a0,a:b9,dpleft:h3.8");
    // The input may be a plain number: 12, 13 and 14 are the bindings that dpup, dpdown and dpleft
    // fill.
    struct Case {
        const ControllerMapping* m;
        int32_t input;
        float axes[4];
        float expected;
    };
    const Case cases[] = {
        {halves, MAPPING_INPUT_LEFTX, {-0.5f, 0, 0, 0}, -0.5f},
        {halves, MAPPING_INPUT_LEFTX, {0.5f, 0, 0, 0}, 0.5f},
        {halves, MAPPING_INPUT_LEFTX, {0.0f, 0, 0, 0}, 0.0f},
        {whole, MAPPING_INPUT_LEFTX, {0.0f, 0, 0, 0}, 0.0f},
        {whole, MAPPING_INPUT_LEFTX, {-1.0f, 0, 0, 0}, -1.0f},
        {whole, MAPPING_INPUT_LEFTX, {0.25f, 0, 0, 0}, 0.25f},
        // A d-pad on the two halves of one axis: only the pushed side reads.
        {halves, 12, {0, 0.0f, 0, 0}, 0.0f},
        {halves, 12, {0, -0.75f, 0, 0}, 0.75f},
        {halves, 12, {0, 0.75f, 0, 0}, 0.0f},
        {halves, 13, {0, 0.75f, 0, 0}, 0.75f},
        // An inverted axis reads the other way round.
        {halves, MAPPING_INPUT_RIGHTY, {0, 0, 0.5f, 0}, -0.5f},
        {halves, MAPPING_INPUT_LEFTY, {0, 0, 0, 0.5f}, 0.5f},
        {halves, 0, {}, 1.0f},              // button 1 is down
        {whole, 0, {}, 0.0f},               // button 9 is outside the count
        {halves, 14, {}, 1.0f},             // hat 0 points left
        {whole, 14, {}, 0.0f},              // hat 3 is outside the count
        {halves, 9, {}, 0.0f},              // unbound
    };
    const float buttons[2] = {0.0f, 1.0f};
    // Up and left together, 9. A hat binding tests its own bit, 9 & 8, so left still reads as
    // pressed with a second direction held.
    const int32_t hats[1] = {8 | 1};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_FLOAT_EQ(getMappedPadValueForMappingInput(*c.m, c.input, c.axes, 4, buttons, 2, hats, 1), c.expected)
            << "case " << i;
    }
    // An axis outside the count applies with d = 0.
    EXPECT_FLOAT_EQ(getMappedPadValueForMappingInput(*whole, MAPPING_INPUT_LEFTX, nullptr, 0, buttons, 2, hats, 1),
                    -1.0f);

    uint8_t used[12];
    ControllerMapping_MarkUsedButtons(*halves, used, 12);
    // Button 1 is the single button that halves names. The entries summed on the next line were
    // never initialised by the test, so they are 0 only if the call clears the array itself.
    EXPECT_EQ(used[1], 1);
    EXPECT_EQ(used[0] + used[2] + used[11], 0);
    ControllerMapping_MarkUsedAxes(*halves, used, 3);
    // Axes 0 and 1 are named twice, yet each flag stays at 1. Axis 3, bound to lefty, is outside
    // the count of 3 and must not be marked.
    EXPECT_EQ(used[0] + used[1] + used[2], 3);
    delete halves;
    delete whole;
}

} // namespace
