// Interpreter benchmarks: each program runs as assembled bytecode on the
// interpreter and, in the same run, as the equivalent Lua program on
// lua5.4 (timed inside Lua with os.clock around the work, so process start
// is not counted). Compare BM_VM_<name> with BM_Lua_<name>.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "value/script_object.h"
#include "vm_program.h"
#include "vm_sample_programs.h"

namespace {

const char* kFibMain = R"(
    push.d 27
    conv.d.v
    call.i fib 1
    ret.v
)";

const char* kLoop = R"(
    push.d 0
    conv.d.v
    pop.v.v local.i
    push.d 0
    conv.d.v
    pop.v.v local.s
loop:
    push.l.v s
    push.l.v i
    add.v.v
    pop.v.v local.s
    push.l.v i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.l.v i
    push.d 10000000
    set.d.v lt
    bt loop
    push.l.v s
    ret.v
)";

const char* kStrings = R"(
    push.s ""
    conv.s.v
    pop.v.v local.s
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    push.l.v s
    push.s "ab"
    add.s.v
    pop.v.v local.s
    push.l.v i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.l.v i
    push.d 20000
    set.d.v lt
    bt loop
    push.l.v s
    ret.v
)";

const char* kStruct = R"(
    push.d 0
    conv.d.v
    pop.v.v self.x
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    push.v self.x
    push.d 1
    add.d.v
    pop.v.v self.x
    push.l.v i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.l.v i
    push.d 1000000
    set.d.v lt
    bt loop
    push.v self.x
    ret.v
)";

const char* kLuaPrograms[] = {
    R"(local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end
       local t=os.clock() local r=fib(27) print(os.clock()-t, r))",
    R"(local t=os.clock() local i,s=0,0 while i < 10000000 do s=s+i i=i+1 end print(os.clock()-t, s))",
    R"(local t=os.clock() local s,i="",0 while i < 20000 do s=s.."ab" i=i+1 end print(os.clock()-t, #s))",
    R"(local t=os.clock() local a={} local i=0 while i < 1000000 do a[i+1]=i i=i+1 end
       local s=0 i=0 while i < 1000000 do s=s+a[i+1] i=i+1 end print(os.clock()-t, s))",
    R"(local t=os.clock() local self={x=0} local i=0 while i < 1000000 do self.x=self.x+1 i=i+1 end
       print(os.clock()-t, self.x))",
};

struct Fixture {
  TestProgram program;
  ScriptObject* self = nullptr;

  Fixture() {
    program.Add("fib", kFibProgram, 1, 4);
    program.Add("fibMain", kFibMain);
    program.Add("loop", kLoop);
    program.Add("strings", kStrings);
    program.Add("array", ArrayFillSumProgram(1000000));
    program.Add("struct", kStruct);
    program.Link();
    self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  }
};

Fixture& Programs() {
  static Fixture fixture;
  return fixture;
}

void RunVM(benchmark::State& state, const char* name, double expected) {
  Fixture& f = Programs();
  for (auto _ : state) {
    RValue result;
    InitUndefined(result);
    std::string err = f.program.Run(name, &result, f.self);
    if (!err.empty()) {
      state.SkipWithError(err.c_str());
      return;
    }
    if (expected >= 0 && result.val != expected) {
      state.SkipWithError("wrong result");
      return;
    }
    FreeRValue(&result);
  }
}

void RunLua(benchmark::State& state, int program) {
  std::string cmd = std::string("lua5.4 -e '") + kLuaPrograms[program] + "'";
  for (auto _ : state) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    double seconds = -1;
    if (!pipe || std::fscanf(pipe.get(), "%lf", &seconds) != 1 || seconds < 0) {
      state.SkipWithError("lua5.4 did not run");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_VM_Fib27(benchmark::State& s) { RunVM(s, "fibMain", 196418); }
void BM_Lua_Fib27(benchmark::State& s) { RunLua(s, 0); }
void BM_VM_Loop10M(benchmark::State& s) { RunVM(s, "loop", 49999995000000.0); }
void BM_Lua_Loop10M(benchmark::State& s) { RunLua(s, 1); }
void BM_VM_StringBuild(benchmark::State& s) { RunVM(s, "strings", -1); }
void BM_Lua_StringBuild(benchmark::State& s) { RunLua(s, 2); }
void BM_VM_ArrayFillSum(benchmark::State& s) { RunVM(s, "array", 499999500000.0); }
void BM_Lua_ArrayFillSum(benchmark::State& s) { RunLua(s, 3); }
void BM_VM_StructField(benchmark::State& s) { RunVM(s, "struct", 1000000); }
void BM_Lua_StructField(benchmark::State& s) { RunLua(s, 4); }

}  // namespace

BENCHMARK(BM_VM_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Fib27)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_Loop10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Loop10M)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_StringBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_StringBuild)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_ArrayFillSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_ArrayFillSum)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VM_StructField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_StructField)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
