// Breakpoints written into bytecode and hit by the debugger run loop, the
// address checks, suspension, and the step modes across a script call.
#include <string>
#include <vector>

#include "debug_test_util.h"
#include "exception_program.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/debug_lines.h"
#include "vm/debugger_hooks.h"
#include "vm/vm_branch.h"

namespace {

// Copies the four bytes instead of reading through the pointer, since the words lie in a buffer
// declared as bytes.
uint32_t ReadWord(const uint32_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

class DebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureExceptionEnvironment();
    Breakpoints_Clear();
    g_StepState = StepState{};
  }
  // The hooks and flags are globals read by the run loop, so a hook left in place would also be
  // called in later tests.
  void TearDown() override {
    Breakpoints_Clear();
    g_StepState = StepState{};
    g_DebuggerAttached = false;
    g_DebuggerStepCheck = nullptr;
    g_VMBreakpointHit = nullptr;
    g_BreakpointsSuspended = false;
  }
};

// "push.d" is 12 bytes (word and 8-byte operand), "conv", "add" and "ret" 4.
const char* kAdd = "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\nadd.v.v\nret.v\n";

// Kept outside the test because the hook is a lambda without captures.
std::vector<int32_t> g_Hits;

TEST_F(DebuggerTest, BreakpointIsHitAndTheInstructionStillRuns) {
  TestProgram p;
  p.Add("main", kAdd);
  p.Link();
  auto* words = reinterpret_cast<uint32_t*>(p.Code("main")->m_pVM->m_pBuffer);
  // Four words are 16 bytes: 12 for the first "push.d" and 4 for the "conv" after it.
  uint32_t* second = words + 4;  // pc 16: "push.d 2"
  const uint32_t original = ReadWord(second);

  EXPECT_FALSE(Breakpoints_Add(words + 1, 0, nullptr)) << "an operand word is no instruction start";
  uint32_t elsewhere[4] = {};
  EXPECT_FALSE(Breakpoints_Add(elsewhere, 0, nullptr)) << "outside loaded code";
  ASSERT_TRUE(Breakpoints_Add(second, 0, nullptr));
  ASSERT_TRUE(Breakpoints_Add(second, 0, nullptr)) << "an address already present stays unchanged";
  EXPECT_EQ(Breakpoints_Find(second)->savedWord, original);

  g_BreakpointsSuspended = true;
  // Rearming is what writes the breakpoint word into the code. While breakpoints are suspended it
  // leaves the original word there.
  RearmBreakpoints();
  EXPECT_EQ(ReadWord(second), original) << "suspended breakpoints are not armed";
  g_BreakpointsSuspended = false;
  RearmBreakpoints();
  EXPECT_EQ(ReadWord(second), kBreakpointWord);

  g_Hits.clear();
  g_DebuggerAttached = true;
  g_VMBreakpointHit = [](VMExecContext* ctx) {
    g_Hits.push_back(ctx->pc);
    // The hook has to put the original words back, or the instruction at this pc could not run.
    // The run loop arms the breakpoint again afterwards.
    Breakpoints_Restore();
  };
  RValue r = RunScript(p, "main");
  // 1 + 2 = 3 shows that the replaced "push.d 2" did run, and the single hit at pc 16 that it did
  // not stop twice.
  EXPECT_EQ(r.val, 3.0);
  EXPECT_EQ(g_Hits, std::vector<int32_t>{16});
  EXPECT_EQ(ReadWord(second), kBreakpointWord) << "armed again once the restored instruction ran";
  Breakpoints_Restore();
  EXPECT_EQ(ReadWord(second), original);

  Breakpoints_Remove(second);
  EXPECT_EQ(Breakpoints_Find(second), nullptr);
}

TEST_F(DebuggerTest, AtMost256Breakpoints) {
  std::string source;
  // Each "conv.d.v" fills exactly one word, so all 300 addresses are valid instruction starts and
  // only the limit can refuse one. The first 256, words 0 to 255, are kept.
  for (int i = 0; i < 300; ++i) source += "conv.d.v\n";
  TestProgram p;
  p.Add("many", source);
  p.Link();
  auto* words = reinterpret_cast<uint32_t*>(p.Code("many")->m_pVM->m_pBuffer);
  int added = 0;
  for (int i = 0; i < 300; ++i) added += Breakpoints_Add(words + i, 0, nullptr) ? 1 : 0;
  EXPECT_EQ(added, 256);
  EXPECT_NE(Breakpoints_Find(words + 255), nullptr);
  EXPECT_EQ(Breakpoints_Find(words + 256), nullptr);
}

std::vector<std::string> g_Stops;

// Notes the script and line of each stop, then begins the next step in the same mode, as if the
// user kept pressing the same key. Returning false lets the run continue.
bool RecordingStepCheck(VMExecContext* ctx) {
  if (Debug_StepCheck(ctx)) {
    g_Stops.push_back(std::string(ctx->name) + ":" + std::to_string(LineOfPc(ctx->lineTable, ctx->sourceText, ctx->pc)));
    Debug_BeginStep(ctx, g_StepState.mode);
  }
  return false;
}

// Resets the step state and runs "main" from depth 1, returning the stops in order. The hook is
// removed after the run, but the debugger stays attached until TearDown.
std::vector<std::string> StepThrough(TestProgram& p, int32_t mode) {
  g_Stops.clear();
  g_StepState = StepState{};
  g_StepState.mode = mode;
  g_StepState.depth = 1;
  g_DebuggerAttached = true;
  g_DebuggerStepCheck = RecordingStepCheck;
  RunScript(p, "main");
  g_DebuggerStepCheck = nullptr;
  return g_Stops;
}

TEST_F(DebuggerTest, StepModesAcrossACall) {
  TestProgram p;
  p.Add("callee", "push.d 5\nconv.d.v\nret.v\n");
  p.Add("main", "call.i callee 0\npopz.v\npush.d 1\nconv.d.v\nret.v\n");
  p.Link();
  // callee: pc 0-12 line 1, "ret" (pc 16) line 2; main: call and popz line 1, push/conv line 2, ret line 3.
  std::vector<uint32_t> calleeLines = {0, 0, 16, 3};
  std::vector<uint32_t> mainLines = {0, 0, 12, 3, 28, 6};
  AttachLines(p.Code("callee"), "c1\nc2", calleeLines);
  AttachLines(p.Code("main"), "m1\nm2\nm3", mainLines);

  EXPECT_EQ(StepThrough(p, 0),
            (std::vector<std::string>{"main:1", "callee:1", "callee:2", "main:1", "main:2", "main:3"}));
  EXPECT_EQ(StepThrough(p, 1), (std::vector<std::string>{"main:1", "main:2", "main:3"}))
      << "stepping over never stops deeper than where the step began";
}

TEST_F(DebuggerTest, BreakRequestStopsEverywhere) {
  g_StepState.breakRequested = true;
  g_StepState.breakRequested = true;
  TestProgram q;
  q.Add("main", kAdd);
  q.Link();
  int32_t stops = 0;
  static int32_t* counter = nullptr;
  // The lambda cannot capture the local counter, so it reaches it through this static pointer, set
  // anew on each run.
  counter = &stops;
  g_DebuggerAttached = true;
  g_DebuggerStepCheck = [](VMExecContext* ctx) {
    // No new step is begun here, so the request stays in force for all six instructions of kAdd,
    // which has no line table attached.
    if (Debug_StepCheck(ctx)) ++*counter;
    return false;
  };
  RunScript(q, "main");
  EXPECT_EQ(stops, 6) << "a break request stops before every instruction, with or without lines";
}

}  // namespace
