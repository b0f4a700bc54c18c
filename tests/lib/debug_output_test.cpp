/*
 * Checks the text that debug messages send to a console and the flag behind the debug overlay.
 * RecordingConsole stands in for the real console and keeps each Output call as its own string, so
 * the tests see how a message is split as well as what it says. Script values go straight into
 * ShowDebugMessage, while the other built-ins are looked up by name in the function table, which
 * SetUp fills when needed.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/debug_console.h"
#include "lib/debug_output.h"
#include "lib_test_support.h"
#include "value/script_object.h"

namespace {

// Records every output call separately.
class RecordingConsole final : public IDebugConsole {
public:
    std::vector<std::string> writes;
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        va_list copy;
        va_copy(copy, args);
        // The first pass only measures. It uses up the list it is given, so it works on a copy and
        // leaves args for the second pass, which writes the text and its terminating zero.
        const int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string text(static_cast<size_t>(n), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, args);
        va_end(args);
        writes.push_back(text);
        return 0;
    }
};

class DebugOutputTest : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        // The function table can outlive one test, so registration is skipped when the name is
        // already there.
        if (FunctionIndex("show_debug_message") < 0)
            RegisterDebugOutputFunctions();
    }
    static TRoutine Fn(const char* name) { return BuiltinFunctions[FunctionIndex(name)].function; }
};

TEST_F(DebugOutputTest, LongMessagesAreWrittenInPiecesWithOneLineEnd)
{
    struct Case {
        size_t length;
        std::vector<size_t> pieces;   // bytes of text per write, the last one with the line end
    };
    // Up to 1024 bytes go out in one write. Anything longer is cut into pieces of 1023, so 1025
    // becomes 1023 + 2, and the line end travels with the last piece.
    const Case cases[] = {
        {0, {0}}, {5, {5}}, {1024, {1024}}, {1025, {1023, 2}}, {2046, {1023, 1023}}, {2047, {1023, 1023, 1}},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('a' + i % 26);
        Val v = Str(text.c_str());
        RecordingConsole console;
        ShowDebugMessage(&v.v, &console);
        ASSERT_EQ(console.writes.size(), c.pieces.size()) << c.length;
        std::string joined;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const bool last = i + 1 == c.pieces.size();
            EXPECT_EQ(console.writes[i].size(), c.pieces[i] + (last ? 1 : 0)) << c.length << " piece " << i;
            EXPECT_EQ(console.writes[i].back() == '\n', last || c.pieces[i] == 0) << c.length;
            joined += console.writes[i];
        }
        EXPECT_EQ(joined, text + "\n");
    }
}

TEST_F(DebugOutputTest, ValuesAreWrittenAsTheirText)
{
    RecordingConsole console;
    for (const Val& v : {Num(2.5), Num(3), Bool(true), NumArr({1, 2})}) {
        ShowDebugMessage(&v.v, &console);
    }
    EXPECT_EQ(console.writes, (std::vector<std::string>{"2.50\n", "3\n", "1\n", "[ 1,2 ]\n"}));
}

TEST_F(DebugOutputTest, OverlayBitAndExtErrors)
{
    // The overlay owns bit 0x2 alone: 0x5 becomes 0x7 and then 0x5 again, with the other bits
    // untouched.
    OverlayFlags = 0x5;
    Call(Fn("show_debug_overlay"), {Bool(true)});
    EXPECT_EQ(OverlayFlags, 0x7);
    Call(Fn("show_debug_overlay"), {Bool(false)});
    EXPECT_EQ(OverlayFlags, 0x5);

    // The errors carry the name string_build_ext, not that of the built-in called.
    EXPECT_EQ(CallError(Fn("show_debug_message_ext"), {Num(1), NumArr({1})}),
              "string_build_ext :: argument 0 is not a string");
    EXPECT_EQ(CallError(Fn("show_debug_message_ext"), {Str("{0}"), Num(1)}),
              "string_build_ext :: argument 1 is not an array");
}

} // namespace

namespace {

TEST_F(DebugOutputTest, StructsAreWrittenWithTheirMembers)
{
    Val s;
    s.v.kind = VALUE_OBJECT;
    s.v.flags = 0;
    s.v.pObj = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    // The value is set up as a plain object before members are added to it.
    InitPlainObject(&s.v);
    s.v.pObj->AddReal("alpha", 1.5);
    s.v.pObj->AddString("beta", "two");
    RecordingConsole console;
    ShowDebugMessage(&s.v, &console);
    ASSERT_EQ(console.writes.size(), 1u);
    EXPECT_EQ(console.writes[0], "{ alpha : 1.50, beta : \"two\" }\n");
}

} // namespace
