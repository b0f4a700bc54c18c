// Debugger commands against a running interpreter and the data tables:
// breakpoints only at loaded instructions and the stop they cause, memory
// references only for live objects, data-structure dumps and element writes,
// buffer pages, the restart and the replies that need no game.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../vm/vm_program.h"
#include "gamebuild/assembler.h"
#include "value/object_free.h"
#include "value/runtime_error.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_list.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"
#include "debugger_test_support.h"
#include "game/game_header.h"
#include "game/variable_registrar.h"
#include "net/debug_commands.h"
#include "net/debug_messages.h"
#include "room/run_commands.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "object/instance.h"
#include "vm/builtin_variables.h"
#include "vm/debugger_hooks.h"

namespace {

// Structure kinds as the tool numbers them.
constexpr uint32_t kList = 0;
constexpr uint32_t kStack = 2;
constexpr uint32_t kQueue = 3;
constexpr uint32_t kPriority = 4;
constexpr uint32_t kGrid = 5;

// The code returns 1 + 2 = 3. A push.d takes an instruction word and a two-word double, and the
// conv takes one word, so the second push starts at word 4, which is byte 16. The breakpoint tests
// rely on that offset, so a change to this source moves their target.
const char* kAdd = "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\nadd.v.v\nret.v\n";

// A list holding the numbers 0 to 119.
int32_t CallListCreate()
{
    // The lock covers building the list and putting it in the table. The caller gets the table
    // index and must destroy the list itself.
    DsLockGuard hold;
    auto* list = new DsList();
    // Each value equals its position, so the first value in a dump shows where the dump began.
    for (int i = 0; i < 120; ++i) {
        RValue v;
        InitReal(v, i);
        list->Add(&v);
    }
    return DsListTable.Insert(list);
}

// One breakpoint record is 16 bytes: eight for the address, four for set (1) or clear (0), and a
// closing zero word. Records follow each other directly behind the packet's count.
std::string Breakpoint(uint64_t address, bool set)
{
    return Le64(address) + Le32(set ? 1 : 0) + Le32(0);
}

// Adds to the link fixture the global state these command tests depend on: a header with major
// version 2 and event posting switched on. Both are process-wide, so SetUp and TearDown have to
// stay paired.
class DebuggerCommandsTest : public DebuggerLinkTest {
protected:
    void SetUp() override
    {
        DebuggerLinkTest::SetUp();
        savedMajor = g_GameHeader.majorVersion;
        g_GameHeader.majorVersion = 2;
        Debug_SetEventsPosted(true);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, with the base class last. Breakpoints are global
        // too, and one left behind would carry over into the next test.
        Debug_SetEventsPosted(false);
        Debug_ClearBreakpoints();
        g_GameHeader.majorVersion = savedMajor;
        DebuggerLinkTest::TearDown();
    }
    uint32_t savedMajor = 0;
};

// Sends four addresses in one packet, of which just the first is the start of a loaded
// instruction, and checks that one bad entry does not stop the good one from being armed.
TEST_F(DebuggerCommandsTest, BreakpointsOnlyAtLoadedInstructionsArmedByTheServiceStep)
{
    TestProgram p;
    p.Add("main", kAdd);
    p.Link();
    // The bytecode is viewed as 32-bit words because a breakpoint replaces one whole instruction
    // word. Pointer steps here therefore count four bytes each.
    auto* words = reinterpret_cast<uint32_t*>(p.Code("main")->m_pVM->m_pBuffer);
    uint32_t* second = words + 4;  // pc 16: "push.d 2"
    // Read before anything is armed: once the breakpoint word is in place, the instruction can no
    // longer be read from the code itself.
    const uint32_t original = *second;
    uint32_t elsewhere[4] = {};

    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Besides the good address, the packet names the first half of the double in the first push,
    // an array on the test's own stack, and a point two bytes into the first instruction.
    tool.Send(DebugPacket(kDebugCmdBreakpoints, Le32(4) + Breakpoint(uintptr_t(second), true) +
                                                    Breakpoint(uintptr_t(words + 1), true) +
                                                    Breakpoint(uintptr_t(elsewhere), true) +
                                                    Breakpoint(uintptr_t(words) + 2, true)));
    // The flag tells that the list has arrived. The Debug_Tick after it is the step by which the
    // breakpoint word must stand in the code.
    ASSERT_TRUE(ServiceUntil([] { return g_DebugLink.breakpointsReceived; }));
    Debug_Tick();
    EXPECT_EQ(*second, kBreakpointWord);
    EXPECT_NE(Breakpoints_Find(second), nullptr);
    EXPECT_EQ(Breakpoints_Find(words + 1), nullptr) << "an operand word is no instruction";
    EXPECT_EQ(Breakpoints_Find(elsewhere), nullptr) << "outside loaded code";
    EXPECT_EQ(elsewhere[0], 0u);

    // Cleared: the word is back at the next service step.
    tool.Send(DebugPacket(kDebugCmdBreakpoints, Le32(1) + Breakpoint(uintptr_t(second), false)));
    // Waits for the record to disappear, then gives one more service step before comparing the
    // code word with the saved one.
    ASSERT_TRUE(ServiceUntil([&] { return Breakpoints_Find(second) == nullptr; }));
    Debug_Tick();
    EXPECT_EQ(*second, original);
}

// Setting the same address twice succeeds both times, but the second call's {9} does not replace
// {1, 2, 3}. Clearing the breakpoints drops the condition as well, so the lookup then gives null.
TEST_F(DebuggerCommandsTest, FirstConditionOfABreakpointIsKept)
{
    TestProgram p;
    p.Add("main", kAdd);
    p.Link();
    auto* words = reinterpret_cast<uint32_t*>(p.Code("main")->m_pVM->m_pBuffer);
    ASSERT_TRUE(Debug_SetBreakpoint(uintptr_t(words + 4), true, {1, 2, 3}));
    ASSERT_TRUE(Debug_SetBreakpoint(uintptr_t(words + 4), true, {9}));
    const std::vector<uint8_t>* condition = Debug_BreakpointCondition(words + 4);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(*condition, (std::vector<uint8_t>{1, 2, 3}));
    Debug_ClearBreakpoints();
    EXPECT_EQ(Debug_BreakpointCondition(words + 4), nullptr);
}

// Run does not return while the script is held at the breakpoint, so the tool's side has to be
// played by a second thread. The main thread is the one that stops inside the interpreter.
TEST_F(DebuggerCommandsTest, BreakpointStopsTheScriptUntilTheToolResumes)
{
    TestProgram p;
    p.Add("main", kAdd);
    p.Link();
    const uint8_t* code = p.Code("main")->m_pVM->m_pBuffer;
    auto* second = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(code)) + 4;

    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    tool.Send(DebugPacket(kDebugCmdBreakpoints, Le32(1) + Breakpoint(uintptr_t(second), true)));
    ASSERT_TRUE(ServiceUntil([] { return g_DebugLink.breakpointsReceived; }));
    Debug_Tick();

    // The tool asks for the state until it sees the game paused, then resumes it.
    std::atomic<bool> sawPause{false};
    // Plain variables are enough here, because the main thread reads them after the join, when the
    // tool thread has finished writing.
    uint64_t reportedCode = 0;
    uint32_t reportedPc = 0;
    std::thread toolThread([&] {
        // A state request may be answered before the breakpoint is reached, hence the repeated
        // asking. The attempts are limited so that a breakpoint that is missed ends in a failed
        // check and not in an endless loop.
        for (int attempt = 0; attempt < 200 && !sawPause; ++attempt) {
            tool.Send(DebugPacket(kDebugCmdState, Le32(0)));
            ReplyReader r(tool.ReadBlocking(2000));
            // Passes the reply header of three words: magic, total size and command. The word
            // after it is 1 while the game is paused.
            r.Skip(12);
            if (r.U32() != 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            r.Skip(4 + 8);  // memory figures
            reportedCode = r.U64();
            reportedPc = r.U32();
            sawPause = true;
        }
        // Sent even if no pause was seen, so that a script which stops late is still released and
        // Run can return.
        tool.Send(DebugPacket(kDebugCmdResume));
    });
    RValue result;
    InitUndefined(result);
    const std::string error = p.Run("main", &result);
    toolThread.join();

    EXPECT_EQ(error, "");
    EXPECT_TRUE(sawPause);
    EXPECT_EQ(reportedCode, uint64_t(uintptr_t(code)));
    // Four words of four bytes: the pc is a byte offset from the start of the code, and it points
    // at the instruction that carries the breakpoint.
    EXPECT_EQ(reportedPc, 16u);
    // The sum is 3 only if the replaced "push.d 2" is carried out after the resume. Skipping it
    // would leave the addition without its second operand.
    EXPECT_EQ(result.val, 3.0) << "the broken instruction ran after the pause";
    EXPECT_FALSE(Debug_IsPaused());
    FreeRValue(&result);
}

// References are addresses chosen by the tool, so each must be checked against the live objects
// before it is read. The test covers a live struct, an address inside it, null, and a struct named
// where an array is expected.
TEST_F(DebuggerCommandsTest, StructAndArrayReferencesMustNameLiveObjects)
{
    // The name tables belong to the whole process, so they are set up here just when no earlier
    // test has done it.
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    ScriptObject* object = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    InitReal(*object->GetOrCreateProperty(Variable_FindGlobalOrAdd("speed")), 5);
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Eight bytes into a live object: the memory is readable, but no object starts there, so the
    // lookup has to go by identity and not by whether the address can be read.
    uint64_t bogus = uintptr_t(object) + 8;
    ReplyReader r(tool.Request(kDebugCmdStructs, Le32(3) + Le64(uintptr_t(object)) + Le64(bogus) + Le64(0)));
    r.Skip(12);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U64(), uint64_t(uintptr_t(object)));
    // A live struct's record continues with its variable's name, type and value. For the two other
    // references the record ends after a single zero word, which is why the next address follows
    // at once.
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.Text(), "speed");
    EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
    EXPECT_EQ(r.F64(), 5.0);
    EXPECT_EQ(r.U64(), bogus);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.AtEnd());

    // An array request naming a struct, or nothing, sends no elements.
    ReplyReader a(tool.Request(kDebugCmdArrays, Le32(1) + Le64(uintptr_t(object)) + Le32(0)));
    a.Skip(12);
    EXPECT_EQ(a.U32(), 1u);
    EXPECT_EQ(a.U64(), uint64_t(uintptr_t(object)));
    EXPECT_EQ(a.U32(), 0u);
    EXPECT_EQ(a.U32(), 0u);
    EXPECT_EQ(a.U32(), 0u);
    EXPECT_TRUE(a.AtEnd());

    // A live array sends all its elements.
    RefArray* array = CreateRefArray();
    RValue element;
    InitReal(element, 7);
    array->Push(&element);
    array->Push(&element);
    ReplyReader e(tool.Request(kDebugCmdArrays, Le32(1) + Le64(uintptr_t(array)) + Le32(0)));
    // Passes the header, the record count and the array's address. The next words are 2, 0, 2: two
    // elements, starting at 0, both sent.
    e.Skip(12 + 4 + 8);
    EXPECT_EQ(e.U32(), 2u);
    EXPECT_EQ(e.U32(), 0u);
    EXPECT_EQ(e.U32(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(e.U32(), uint32_t(VALUE_REAL));
        EXPECT_EQ(e.F64(), 7.0);
    }
    EXPECT_TRUE(e.AtEnd());
    // Both objects were made directly by the test and are freed by it, after the last request that
    // names them.
    FreeScriptObject(array, false);
    FreeScriptObject(object, false);
}

TEST_F(DebuggerCommandsTest, ListDumpsAreClampedAndElementsCanBeSet)
{
    const int32_t list = CallListCreate();
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // The list has 120 elements. From 100 there are 120 - 100 = 20 left to send, from 0 the dump
    // stops at 50, and a start of -1 yields the size with no elements, its start reported as 0.
    const struct {
        int32_t start;
        uint32_t sentStart;
        uint32_t sent;
    } cases[] = {{100, 100, 20}, {-1, 0, 0}, {0, 0, 50}};
    for (const auto& c : cases) {
        ReplyReader r(tool.Request(kDebugCmdStructures, Le32(1) + Le32(kList) + Le32(uint32_t(list)) +
                                                            Le32(uint32_t(c.start))));
        r.Skip(12);
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), kList);
        EXPECT_EQ(r.U32(), uint32_t(list));
        EXPECT_EQ(r.U32(), c.sentStart) << c.start;
        EXPECT_EQ(r.U32(), 120u);
        EXPECT_EQ(r.U32(), c.sent) << c.start;
        // Checks the first element alone. Its value equals its position, so a dump from 100 must
        // open with 100.0.
        if (c.sent > 0) {
            EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
            EXPECT_EQ(r.F64(), double(c.sentStart));
        }
    }
    // A structure that does not exist.
    ReplyReader missing(tool.Request(kDebugCmdStructures, Le32(1) + Le32(kGrid) + Le32(4000) + Le32(0)));
    // Passes the header, the count and the three words that repeat the request. All ones then
    // stand where the size would be, and nothing follows them.
    missing.Skip(12 + 4 + 12);
    EXPECT_EQ(missing.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(missing.AtEnd());

    // Set element 3 to 2.5, element 4 to "abc"; element 120 is past the end.
    const std::string head = Le32(kList) + Le32(uint32_t(list));
    ReplyReader n(tool.Request(kDebugCmdSetElement, head + Le32(3) + Le32(0) + Le32(0) + LeF64(2.5)));
    n.Skip(12);
    EXPECT_EQ(n.U32(), 1u);
    // The length 4 counts the terminating zero of "abc", and the explicit size given to
    // std::string keeps that zero in the payload.
    ReplyReader t(tool.Request(kDebugCmdSetElement, head + Le32(4) + Le32(0) + Le32(1) + Le32(4) +
                                                        std::string("abc", 4)));
    t.Skip(12);
    EXPECT_EQ(t.U32(), 1u);
    // The last of 120 elements has position 119, so 120 is one too far. It must be refused with 0
    // and must not make the list longer.
    ReplyReader past(tool.Request(kDebugCmdSetElement, head + Le32(120) + Le32(0) + Le32(0) + LeF64(1)));
    past.Skip(12);
    EXPECT_EQ(past.U32(), 0u);
    {
        // The list is read directly here and not through the link, so the test takes the lock
        // itself. The block ends before DsList_Destroy, which gives the lock back first.
        DsLockGuard hold;
        DsList* l = DsListTable.Get(list);
        EXPECT_EQ(l->Get(3)->val, 2.5);
        EXPECT_EQ(std::string(GetStringOrEmpty(l->Get(4))), "abc");
    }
    DsList_Destroy(list);
}

TEST_F(DebuggerCommandsTest, BufferPagesStopAtTheLastPage)
{
    const int32_t buffer = CreateBuffer(2500, buffer_fixed, 1);
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Two page requests: page 7 of a buffer that has no such page, and page 0 of an index with no
    // buffer behind it.
    ReplyReader r(tool.Request(kDebugCmdBufferPages, Le32(2) + Le32(uint32_t(buffer)) + Le32(7) + Le32(9999) + Le32(0)));
    r.Skip(12);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), uint32_t(buffer));
    EXPECT_EQ(r.U32(), 2500u);
    r.Skip(12);
    // Pages are 1024 bytes, so 2500 bytes end in page 2. The request for page 7 is answered with
    // that page: offset 2 * 1024 = 2048 and 2500 - 2048 = 452 bytes.
    EXPECT_EQ(r.U32(), 2048u);
    EXPECT_EQ(r.U32(), 452u);
    r.Skip(452);
    EXPECT_EQ(r.U32(), 9999u);
    // All ones in place of the size mark the missing buffer, and the record stops there without
    // any page data.
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.AtEnd());
    DeleteBuffer(buffer);
}

TEST_F(DebuggerCommandsTest, RestartSuspendsBreakpointsResumesAndQueuesTheEvent)
{
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Both packets go out in one send, so the restart is handled with the game paused. It has to
    // lift the pause itself, or the restart could not go ahead.
    tool.Send(DebugPacket(kDebugCmdPause) + DebugPacket(kDebugCmdRestart));
    ASSERT_TRUE(ServiceUntil([] { return RoomSwitchCode == -200; }));
    EXPECT_TRUE(g_BreakpointsSuspended);
    EXPECT_FALSE(Debug_IsPaused());
    // The test has no main loop to carry out the restart. It therefore lifts the suspension itself
    // and then sets the room switch code back to -1, so that later tests do not find a restart
    // pending.
    Debug_ResumeBreakpoints();
    EXPECT_FALSE(g_BreakpointsSuspended);
    RoomSwitchCode = -1;

    ReplyReader status(tool.Request(kDebugCmdStatus, Le32(0) + Le32(0)));
    // Passes the header, the pause word and the echo. The number of samples varies, so it must be
    // read to find what follows: with 10 samples, 4 * 10 + 4 = 44 bytes are skipped.
    status.Skip(12 + 8);
    const uint32_t samples = status.U32();
    status.Skip(4 * samples + 4);           // frame rates
    status.Skip(4 + 8);                     // memory
    // The queued events come after the memory figures as a 16-bit count, then a 16-bit kind and a
    // text for each event.
    ASSERT_EQ(status.U16(), 1u);
    EXPECT_EQ(status.U16(), uint16_t(kDebugEventGameFlow));
    EXPECT_EQ(status.Text(), "Game restarted");
}

TEST_F(DebuggerCommandsTest, SideFileReplyWithoutASideFileIsTwelveBytes)
{
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Compares the whole reply byte for byte: the magic, the total size of 12, which counts these
    // three words themselves, and a zero word.
    EXPECT_EQ(tool.Request(kDebugCmdSideFile), Le32(kDebugMagic) + Le32(12) + Le32(0));
}

TEST_F(DebuggerCommandsTest, GameDescriptionSendsEverySectionInOrder)
{
    TestProgram p;
    p.Add("script_add", kAdd);
    p.Link();
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    const std::string reply = tool.Request(kDebugCmdGameDescription);
    ReplyReader r(reply);
    r.Skip(4);
    EXPECT_EQ(r.U32(), uint32_t(reply.size()));
    EXPECT_EQ(r.U32(), uint32_t(kDebugCmdGameDescription));
    EXPECT_EQ(r.U32(), 0x5645525Fu);
    EXPECT_EQ(r.U32(), 17u);
    EXPECT_EQ(r.U32(), 0u);
    const uint32_t tags[] = {0x434F4445, 0x4F424A5F, 0x53435254, 0x46554E43, 0x43434F44, 0x544D4C4E};
    size_t from = 0;
    // Each search starts behind the tag found before it, so a section that is present but out of
    // order fails in the same way as a missing one.
    for (uint32_t tag : tags) {
        const size_t at = reply.find(Le32(tag), from);
        ASSERT_NE(at, std::string::npos) << std::hex << tag;
        from = at + 4;
    }
    // The script section: the one script with its code range.
    const size_t scripts = reply.find(Le32(0x53435254)) + 4;
    // The record holds a count, the script's index, the start and end addresses of its code, and
    // its name. The end is the start plus the code size, so it lies one past the last byte.
    ReplyReader s(reply.substr(scripts));
    EXPECT_EQ(s.U32(), 1u);
    EXPECT_EQ(s.U32(), 0u);
    const uint64_t start = s.U64();
    EXPECT_EQ(start, uint64_t(uintptr_t(p.Code("script_add")->m_pVM->m_pBuffer)));
    EXPECT_EQ(s.U64(), start + uint64_t(p.Code("script_add")->m_pVM->m_size));
    EXPECT_EQ(s.Text(), "script_add");
}

} // namespace

namespace {

// A request string: u32 byte count with the zero byte, then the bytes.
std::string ReqString(const std::string& text)
{
    // For "x" this gives a count of 2, then the letter and a zero byte.
    return Le32(uint32_t(text.size() + 1)) + text + std::string(1, '\0');
}

// A code block from assembly: its function calls become fix-ups; `extra`
// fix-ups and patches can be appended to show how bad offsets are handled.
std::string CodeBlock(const std::string& source, uint32_t badFunctionOffset = 0)
{
    AssemblerOptions options;
    const AssembledCode code = Assemble(source, options);
    std::string block = ReqString("watch") + Le32(uint32_t(code.bytes.size())) +
                        std::string(code.bytes.begin(), code.bytes.end()) + Le32(uint32_t(code.variables.size()));
    for (const AssembledCode::Use& use : code.variables) {
        // Drops the scope in front of a variable's name: "self.x" has its dot at 4, so the name
        // starts at 5 and is "x". Without a dot, find returns npos, and adding 1 wraps to 0, which
        // keeps the whole name.
        const std::string name = use.name.substr(use.name.find('.') + 1);
        block += ReqString(name) + Le32(1) + Le32(0) + Le32(use.offset);
    }
    // A badFunctionOffset of 0 means no extra group, so offset 0 itself cannot be tried this way.
    // The count has to include the extra group, or the reader would lose its place in the rest of
    // the block.
    const uint32_t groups = uint32_t(code.functions.size()) + (badFunctionOffset != 0 ? 1 : 0);
    block += Le32(groups);
    // Every use becomes a group of its own with a count of 1, so a function called twice appears
    // as two groups with the same name.
    for (const AssembledCode::Use& use : code.functions) block += ReqString(use.name) + Le32(1) + Le32(use.offset);
    if (badFunctionOffset != 0) block += ReqString("test_watch_answer") + Le32(1) + Le32(badFunctionOffset);
    return block + Le32(0) + Le32(0);
}

void WatchAnswer(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, 42);
}

// Gives the result a value before raising the error, so the result is initialised even though the
// call does not end normally.
void WatchFails(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, 0);
    RaiseRuntimeError("watch failed on purpose");
}

// Adds two native functions for watch code to call. SetUp runs before each test while the function
// table outlives them, so the lookup keeps the functions from being added again.
class DebuggerWatchTest : public DebuggerCommandsTest {
protected:
    void SetUp() override
    {
        DebuggerCommandsTest::SetUp();
        int32_t id = -1;
        if (!FindFunctionIndex("test_watch_answer", &id)) AddBuiltinFunction("test_watch_answer", WatchAnswer, 0);
        if (!FindFunctionIndex("test_watch_fails", &id)) AddBuiltinFunction("test_watch_fails", WatchFails, 0);
    }
};

TEST_F(DebuggerWatchTest, WatchesAreLinkedRunAndReportErrorsAsText)
{
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Four watches in one request: 2 * 3 = 6, a call that gives 42, a call that raises an error,
    // and code whose function fix-up at offset 4000 lies far beyond its few instructions. The last
    // two must fail without costing the others their answers.
    const std::string watches =
        Le32(4) + Le32(11) + CodeBlock("push.d 2\nconv.d.v\npush.d 3\nconv.d.v\nmul.v.v\nret.v\n") + Le32(12) +
        CodeBlock("call.i test_watch_answer 0\nret.v\n") + Le32(13) + CodeBlock("call.i test_watch_fails 0\nret.v\n") +
        Le32(14) + CodeBlock("push.d 1\nconv.d.v\nret.v\n", 4000);
    ReplyReader r(tool.Request(kDebugCmdWatches, watches));
    r.Skip(12);
    EXPECT_EQ(r.U32(), 4u);
    const struct {
        uint32_t id;
        double number;  // 0: the text "Unable to evaluate"
    } expected[] = {{11, 6}, {12, 42}, {13, 0}, {14, 0}};
    for (const auto& e : expected) {
        EXPECT_EQ(r.U32(), e.id);
        if (e.number != 0) {
            EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL)) << e.id;
            EXPECT_EQ(r.F64(), e.number) << e.id;
        } else {
            EXPECT_EQ(r.U32(), uint32_t(VALUE_STRING)) << e.id;
            EXPECT_EQ(r.Text(), "Unable to evaluate") << e.id;
        }
    }
    EXPECT_TRUE(r.AtEnd());
    // A watch's error becomes reply text and is not raised as a script error. The suppression used
    // for that must be off again afterwards, even after a watch that failed.
    EXPECT_FALSE(RuntimeErrorsSuppressed);
}

TEST_F(DebuggerWatchTest, WithoutARunningScriptAStandInInstanceIsSelf)
{
    // The lookup of x needs the built-in variables. They are registered once for the process, so
    // this is skipped when an earlier test has done it.
    if (BuiltinVariableCount() == 0) RegisterAllVariables();
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    ReplyReader r(tool.Request(kDebugCmdWatches, Le32(1) + Le32(5) + CodeBlock("push.v self.x\nret.v\n")));
    r.Skip(12);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 5u);
    EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
    EXPECT_EQ(r.F64(), 0.0);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebuggerWatchTest, FalseConditionLetsTheScriptRunOn)
{
    TestProgram p;
    p.Add("main", kAdd);
    p.Link();
    auto* second = reinterpret_cast<uint32_t*>(p.Code("main")->m_pVM->m_pBuffer) + 4;
    const std::string condition = CodeBlock("push.d 0\nconv.d.v\nret.v\n");
    // The condition is a compiled code block, like a watch, and this one returns 0. The breakpoint
    // is armed all the same, as the check of the code word shows, and the condition is judged when
    // the script reaches it.
    ASSERT_TRUE(Debug_SetBreakpoint(uintptr_t(second), true, std::vector<uint8_t>(condition.begin(), condition.end())));
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    Debug_Tick();
    ASSERT_EQ(*second, kBreakpointWord);

    // Should the game stop after all, the tool resumes it after a while.
    std::atomic<bool> finished{false};
    std::thread rescue([&] {
        // 300 waits of 10 ms make about 3 seconds. That is longer than the 2 seconds allowed
        // below, so a script that wrongly stops is released and then fails the time check, where
        // otherwise the test would hang.
        for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) tool.Send(DebugPacket(kDebugCmdResume));
    });
    const auto start = std::chrono::steady_clock::now();
    RValue result;
    InitUndefined(result);
    EXPECT_EQ(p.Run("main", &result), "");
    // Set as soon as Run returns, so the rescue thread leaves at its next check and the join adds
    // little to the measured time.
    finished = true;
    rescue.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the game stopped";
    EXPECT_EQ(result.val, 3.0);
    FreeRValue(&result);
}

} // namespace

namespace {

TEST_F(DebuggerCommandsTest, InstanceRecordHasItsFixedLayoutThenItsVariables)
{
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    CInstance* inst = CInstance::Create(4, 5, 100777, -1, false);
    // The request names the instance by its id, so it has to be in the id map to be found.
    inst->AddToIdMap();
    InitReal(*AsObject(inst)->GetOrCreateProperty(Variable_FindGlobalOrAdd("hp")), 10);
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    ReplyReader r(tool.Request(kDebugCmdInstances, Le32(1) + Le32(100777)));
    r.Skip(12);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 100777u);
    EXPECT_EQ(r.U32(), 1u);
    // Marks the start of the fixed part, so the skip below can be worked out from its full length.
    // Four items are read first, leaving 79 * 4 - 16 = 300 bytes.
    const size_t builtins = r.Position();
    EXPECT_EQ(r.U32(), 100777u);
    r.U32();
    EXPECT_EQ(r.F32(), 4.0f);
    EXPECT_EQ(r.F32(), 5.0f);
    // 79 four-byte items, then (not a layer-model room here) the record's
    // object as an unset value.
    r.Skip(79 * 4 - (r.Position() - builtins));
    EXPECT_EQ(r.U32(), uint32_t(VALUE_UNSET));
    EXPECT_EQ(r.U32(), 1u);
    // Before the tool has the names, a user variable is sent by name.
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.Text(), "hp");
    EXPECT_EQ(r.U32(), uint32_t(VALUE_REAL));
    EXPECT_EQ(r.F64(), 10.0);
    EXPECT_TRUE(r.AtEnd());
    // After the game description, by its id.
    tool.Request(kDebugCmdGameDescription);
    ReplyReader again(tool.Request(kDebugCmdInstances, Le32(1) + Le32(100777)));
    // Passes the header, then count, id and found flag (12 bytes), the 79 fixed items, the unset
    // object value and the variable count. The variable's id comes next, where -1 stood before.
    again.Skip(12 + 12 + 79 * 4 + 4 + 4);
    EXPECT_EQ(again.S32(), int32_t(Variable_FindGlobalOrAdd("hp")));
    // The game description raised the limit up to which variables are sent by id. It is put back
    // so that later tests get names again.
    Debug_SetVariableIdLimit(USER_VARIABLE_BASE);
    // Taken out of the map before it is freed, so that the map does not keep a pointer to a dead
    // instance.
    inst->RemoveFromIdMap();
    FreeScriptObject(AsObject(inst), false);
}

TEST_F(DebuggerCommandsTest, DialogThreadKeepsTheLinkServiced)
{
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    Debug_StartDialogThread();
    // The main thread is blocked in a dialog: no service step runs here.
    tool.Send(DebugPacket(kDebugCmdMouseInstance));
    const std::string reply = tool.ReadBlocking(2000);
    // The thread is stopped before the reply is examined, so the checks run with the link in one
    // thread's hands again.
    Debug_StopDialogThread();
    ReplyReader r(reply);
    r.Skip(8);
    EXPECT_EQ(r.U32(), uint32_t(kDebugCmdMouseInstance));
    EXPECT_EQ(r.S32(), -1);
}

} // namespace

namespace {

TEST_F(DebuggerCommandsTest, StackQueueAndPriorityElementsAreSetByPosition)
{
    RValue v;
    int32_t stack, queue, priority;
    {
        DsLockGuard hold;
        auto* s = new DsStack();
        auto* q = new DsQueue();
        auto* p = new DsPriority();
        for (int i = 0; i < 4; ++i) {
            InitReal(v, i);
            s->Push(&v);
            q->Enqueue(&v);
            p->Add(&v, &v);
        }
        q->Dequeue(&v);  // the queue holds 1, 2, 3 behind a moved head
        stack = DsStackTable.Insert(s);
        queue = DsQueueTable.Insert(q);
        priority = DsPriorityTable.Insert(p);
    }
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Each structure was given four values, and the queue then lost one. The last valid position
    // is therefore 3 for the stack and the priority queue but 2 for the queue. Index -1 names no
    // structure at all.
    const struct {
        uint32_t kind;
        int32_t index;
        uint32_t element;
        uint32_t accepted;
    } cases[] = {
        {kStack, stack, 0, 1}, {kStack, stack, 3, 1}, {kStack, stack, 4, 0},
        {kQueue, queue, 0, 1}, {kQueue, queue, 2, 1}, {kQueue, queue, 3, 0},
        {kPriority, priority, 1, 1}, {kPriority, priority, 4, 0}, {kQueue, -1, 0, 0},
    };
    for (const auto& c : cases) {
        // The new value is 100 plus the position, so the checks below can tell from a value which
        // request wrote it.
        ReplyReader r(tool.Request(kDebugCmdSetElement, Le32(c.kind) + Le32(uint32_t(c.index)) + Le32(c.element) +
                                                            Le32(0) + Le32(0) + LeF64(100 + c.element)));
        r.Skip(12);
        EXPECT_EQ(r.U32(), c.accepted) << c.kind << " " << c.element;
    }
    DsLockGuard hold;
    const DsStack* s = DsStackTable.Get(stack);
    // Stack positions count down from the top while Items() starts at the bottom: position 0
    // changed the top to 100, and position 3 changed Items()[0] to 103.
    EXPECT_EQ(s->Top()->val, 100.0);
    EXPECT_EQ(s->Items()[0].val, 103.0);
    const DsQueue* q = DsQueueTable.Get(queue);
    EXPECT_EQ(q->Head()->val, 100.0);
    EXPECT_EQ(q->Tail()->val, 102.0);
    EXPECT_EQ(DsPriorityTable.Get(priority)->Values()[1].val, 101.0);
    // Setting an element of a priority queue changes its value alone. The priority stays 1, so the
    // order of the entries is untouched.
    EXPECT_EQ(DsPriorityTable.Get(priority)->Priorities()[1].val, 1.0);
    // Take removes the entry from the table and hands the object over, so the test has to delete
    // it.
    delete DsStackTable.Take(stack);
    delete DsQueueTable.Take(queue);
    delete DsPriorityTable.Take(priority);
}

} // namespace

namespace {

// Both are atomic because the script uses them on the main thread while the tool thread reads the
// count and clears the flag.
std::atomic<bool> g_KeepSpinning{true};
std::atomic<int64_t> g_SpinCalls{0};

void KeepSpinning(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_SpinCalls;
    InitReal(result, g_KeepSpinning ? 1 : 0);
}

// Holds a script that contains no breakpoint. It loops for as long as the native function returns
// 1 and then returns 7, so the pause has to take effect between two ordinary instructions.
TEST_F(DebuggerCommandsTest, PauseStopsAScriptThatNeverEnds)
{
    int32_t id = -1;
    if (!FindFunctionIndex("test_keep_spinning", &id)) AddBuiltinFunction("test_keep_spinning", KeepSpinning, 0);
    TestProgram p;
    p.Add("spin", "loop:\ncall.i test_keep_spinning 0\npush.d 1\nset.d.v eq\nbt loop\npush.d 7\nconv.d.v\nret.v\n");
    p.Link();
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    const bool savedStarted = g_VMGameStarted;
    g_VMGameStarted = true;
    // Set again on each run because the tool thread clears it. A repeated run in the same process
    // would otherwise leave the loop at once.
    g_KeepSpinning = true;

    std::atomic<bool> sawPause{false};
    bool stalled = false;
    uint64_t reportedCode = 0;
    std::thread toolThread([&] {
        tool.Send(DebugPacket(kDebugCmdPause));
        for (int attempt = 0; attempt < 500 && !sawPause; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            tool.Send(DebugPacket(kDebugCmdState, Le32(0)));
            ReplyReader r(tool.ReadBlocking(2000));
            r.Skip(12);
            if (r.U32() != 1) continue;
            r.Skip(4 + 8);
            reportedCode = r.U64();
            // A paused reply can carry all ones in place of a code address. That does not yet show
            // the script itself being held, so the polling goes on until a real address arrives.
            sawPause = reportedCode != ~0ull;
        }
        // Held: the script makes no progress.
        const int64_t before = g_SpinCalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stalled = g_SpinCalls == before;
        // Cleared whether or not a pause was seen, so that the loop can end and Run returns even
        // when the checks are going to fail.
        g_KeepSpinning = false;
        tool.Send(DebugPacket(kDebugCmdResume));
    });
    RValue result;
    InitUndefined(result);
    EXPECT_EQ(p.Run("spin", &result), "");
    toolThread.join();
    g_VMGameStarted = savedStarted;

    EXPECT_TRUE(sawPause);
    EXPECT_TRUE(stalled) << "the script went on while paused";
    EXPECT_EQ(reportedCode, uint64_t(uintptr_t(p.Code("spin")->m_pVM->m_pBuffer)));
    EXPECT_EQ(result.val, 7.0);
    // The request to break must be used up by this pause. Left set, it would stop the next script
    // as well.
    EXPECT_FALSE(g_StepState.breakRequested);
    FreeRValue(&result);
}

} // namespace
