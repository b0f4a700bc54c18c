// The debugger loop's instruction counter and the service tick it drives.
#include <gtest/gtest.h>

#include "core/timing.h"
#include "value/rvalue.h"
#include "vm/debugger_hooks.h"
#include "vm/vm_exec.h"
#include "vm_program.h"

namespace {

// Runs one long script loop with a debugger attached and counts how often the installed service
// callback fires. Each row chooses whether the game has started and how long ago the last service
// was, clears both counters, runs the loop and compares the count. The hooks are globals, so the
// test puts them back at its end.
int g_Ticks = 0;

// A loop of 10000 rounds, 6 instructions each (60000 instructions).
constexpr const char* kLoop = R"(
    push.i 10000
top:
    push.i 1
    sub.i.i
    dup.i 0
    push.i 0
    set.i.i gt
    bt top
    popz.i
    push.d 0
    conv.d.v
    ret.v
)";

struct TickRun {
  bool started;
  int64_t sinceService;
  int expectedTicks;
  const char* label;
};

TEST(DebuggerTick, RunsEvery20001InstructionsOnceHalfASecondHasPassed) {
  const TickRun runs[] = {
      {true, 10 * kDebuggerTickInterval, 1, "the first count past 20000 services; later ones come too soon"},
      {true, 0, 0, "serviced just now"},
      {false, 10 * kDebuggerTickInterval, 0, "the game has not started: nothing is counted"},
  };
  TestProgram p;
  p.Add("main", kLoop);
  p.Link();
  g_DebuggerTick = [] { ++g_Ticks; };
  g_DebuggerAttached = true;
  for (const TickRun& run : runs) {
    g_Ticks = 0;
    g_DebugInstructionCount = 0;
    g_VMGameStarted = run.started;
    // Set anew for each row, since a service in the row before may have moved it; backdating saves
    // waiting for real time to pass.
    g_DebuggerLastServiceTime = Timing_Time() - run.sinceService;
    RValue r;
    InitUnset(r);
    EXPECT_EQ(p.Run("main", &r), "") << run.label;
    EXPECT_EQ(g_Ticks, run.expectedTicks) << run.label;
    if (!run.started) {
      EXPECT_EQ(g_DebugInstructionCount, 0u) << run.label;
    }
  }
  g_DebuggerAttached = false;
  g_VMGameStarted = false;
  g_DebuggerTick = nullptr;
}

}  // namespace
