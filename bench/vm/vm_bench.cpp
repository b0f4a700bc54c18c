// Interpreter benchmarks on the runner: each program is a game file whose
// code has the shapes a compiled game contains (integer constants through
// push.i / push.i.e with set.i.v, add.i.v and sub.i.v, arguments read as
// argument0 of the argument array, locals through push.l and pop.v.v
// local, array accesses with the instance type pushed, struct members
// through a stack-top target, method calls through call.v, with-blocks over
// an object's instances). The game prints "zkbench", the time its work took
// on get_timer and its result, and ends.
//
// In the same run the equivalent Lua program runs on lua5.4. Both sides are
// measured as child processes (see child_measure.h): the processor time of
// the whole process, start-up included, and its peak anonymous memory; both
// must print the expected result. With ZK_BENCH_GAMES set to a folder, each
// benchmark also leaves its game file there (<name>.win) for profiling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_measure.h"
#include "gamebuild/game_builder.h"
#include "whole_programs.h"

namespace {

// fib(n): if (n < 2) return n; return fib(n - 1) + fib(n - 2)
const char* kFib = R"(
    push.v -15.argument0
    push.i.e 2
    set.i.v lt
    bf recurse
    push.v -15.argument0
    ret.v
recurse:
    push.v -15.argument0
    push.i.e 1
    sub.i.v
    call.i fib 1
    push.v -15.argument0
    push.i.e 2
    sub.i.v
    call.i fib 1
    add.v.v
    ret.v
)";

// add(k), a method of a struct: n += k; return n
const char* kAdd = R"(
    push.v self.n
    push.v -15.argument0
    add.v.v
    pop.v.v self.n
    push.v self.n
    ret.v
)";

// one(x), a script with one local: var a = x; return a
const char* kOne = R"(
    push.v -15.argument0
    pop.v.v local.a
    push.l.v a
    ret.v
)";

// A thing's create event: v = 0
const char* kThingCreate = R"(
    push.i.e 0
    pop.v.i self.v
    exit.i
)";

// The counted loop every benchmark but fib uses: `for (var i = 0; i < count;
// i++) body`.
std::string Loop(const std::string& label, const std::string& count, const std::string& body)
{
    return "    push.i.e 0\n    pop.v.i local.i\n" + label + ":\n    push.l.v i\n    push.i " + count +
           "\n    set.i.v lt\n    bf " + label + "_end\n" + body +
           "    push.l.v i\n    push.i.e 1\n    add.i.v\n    pop.v.v local.i\n   "
           " b " +
           label + "\n" + label + "_end:\n";
}

// Prints "zkbench", the elapsed microseconds in t and the result in r, and
// ends the game.
std::string Report()
{
    return "    push.s \"zkbench\"\n    conv.s.v\n    call.i show_debug_message 1\n    popz.v\n"
           "    push.l.v t\n    call.i show_debug_message 1\n    popz.v\n"
           "    push.l.v r\n    call.i show_debug_message 1\n    popz.v\n"
           "    push.i.e 0\n    conv.i.v\n    call.i game_end 1\n    popz.v\n";
}

// A create event that times `work`, which leaves its result in r.
std::string Timed(const std::string& work)
{
    return "    call.i get_timer 0\n    pop.v.v local.t0\n" + work +
           "    call.i get_timer 0\n    push.l.v t0\n    sub.v.v\n    pop.v.v local.t\n" + Report() + "    exit.i\n";
}

// r = fib(32)
const std::string kFibWork = "    push.i.e 32\n    conv.i.v\n    call.i fib 1\n    pop.v.v local.r\n";

// var s = 0; for (var i = 0; i < 10000000; i++) s += i; r = s
const std::string kLoopWork =
    "    push.i.e 0\n    pop.v.i local.s\n" +
    Loop("loop", "10000000", "    push.l.v s\n    push.l.v i\n    add.v.v\n    pop.v.v local.s\n") +
    "    push.l.v s\n    pop.v.v local.r\n";

// var s = ""; for (var i = 0; i < 20000; i++) s += "ab"; r = string_length(s)
const std::string kStringWork = "    push.s \"\"\n    pop.v.s local.s\n" +
                                Loop("loop", "20000",
                                     "    push.l.v s\n    push.s \"ab\"\n    add.s.v\n    pop.v.v "
                                     "local.s\n") +
                                "    push.l.v s\n    call.i string_length 1\n    pop.v.v local.r\n";

// for (i < 1000000) a[i] = i; var s = 0; for (i < 1000000) s += a[i]; r = s
const std::string kArrayWork = Loop("fill", "1000000",
                                    "    push.l.v i\n    push.i.e -7\n    push.l.v i\n    conv.v.i\n"
                                    "    pop.v.v stack.a[]\n") +
                               "    push.i.e 0\n    pop.v.i local.s\n" +
                               Loop("sum", "1000000",
                                    "    push.l.v s\n    push.i.e -7\n    push.l.v i\n    conv.v.i\n"
                                    "    push.v stack.a[]\n    add.v.v\n    pop.v.v local.s\n") +
                               "    push.l.v s\n    pop.v.v local.r\n";

// var p = { x : 0 }; for (i < 3000000) p.x = p.x + 1; r = p.x
const std::string kStructWork = "    push.i.e 0\n    conv.i.v\n    push.s \"x\"\n    conv.s.v\n"
                                "    call.i @@NewObject@@ 2\n    pop.v.v local.p\n" +
                                Loop("loop", "3000000",
                                     "    push.l.v p\n    push.v stacktop.x\n    push.i.e 1\n    add.i.v\n"
                                     "    push.l.v p\n    pop.v.v stacktop.x\n") +
                                "    push.l.v p\n    push.v stacktop.x\n    pop.v.v local.r\n";

// var c = { n : 0, add : method(undefined, add) }; for (i < 1000000) c.add(1);
// r = c.n
const std::string kMethodWork = "    push.i 100001\n    conv.i.v\n    push.i -16\n    conv.i.v\n    call.i "
                                "method 2\n"
                                "    push.s \"add\"\n    conv.s.v\n    push.i.e 0\n    conv.i.v\n    "
                                "push.s \"n\"\n"
                                "    conv.s.v\n    call.i @@NewObject@@ 4\n    pop.v.v local.c\n" +
                                Loop("loop", "1000000",
                                     "    push.i.e 1\n    conv.i.v\n    push.l.v c\n    dup.v 0\n"
                                     "    push.v stacktop.add\n    call.v 1\n    popz.v\n") +
                                "    push.l.v c\n    push.v stacktop.n\n    pop.v.v local.r\n";

// for (i < 3000) with (thing) v = v + 1; r = 0 (the things' sum is checked
// apart)
constexpr int kThings = 1000;
const std::string kWithWork = Loop("loop", "3000",
                                   "    push.i.e 1\n    pushenv with_end\nwith_body:\n    push.v self.v\n"
                                   "    push.i.e 1\n    add.i.v\n    pop.v.v self.v\nwith_end:\n    "
                                   "popenv with_body\n") +
                              "    push.i.e 0\n    pop.v.i local.r\n";

// The struct game, over 60 frames: the bench's create event starts the clock
// (t0 = get_timer(); f = 0) and lifts the frame pacing; each step makes
// 100,000 small structs and drops them (for (i < 100000) s = { x : i, y : i }),
// and the 60th step reports the time and the last struct's x + y.
constexpr int kStructGameFrames = 60;
const std::string kStructGameCreate = "    push.i.e 0\n    conv.i.v\n    push.i 1000\n    conv.i.v\n"
                                      "    call.i game_set_speed 2\n    popz.v\n"
                                      "    push.i.e 0\n    pop.v.i self.f\n"
                                      "    call.i get_timer 0\n    pop.v.v self.t0\n    exit.i\n";
const std::string kStructGameStep =
    Loop("loop", "100000",
         "    push.l.v i\n    push.s \"y\"\n    conv.s.v\n    push.l.v i\n    push.s \"x\"\n    conv.s.v\n"
         "    call.i @@NewObject@@ 4\n    pop.v.v local.s\n") +
    "    push.v self.f\n    push.i.e 1\n    add.i.v\n    pop.v.v self.f\n"
    "    push.v self.f\n    push.i " + std::to_string(kStructGameFrames) + "\n    set.i.v lt\n    bt step_end\n"
    "    call.i get_timer 0\n    push.v self.t0\n    sub.v.v\n    pop.v.v local.t\n"
    "    push.l.v s\n    push.v stacktop.x\n    push.l.v s\n    push.v stacktop.y\n    add.v.v\n"
    "    pop.v.v local.r\n" + Report() + "step_end:\n    exit.i\n";

const char* const kLuaPrograms[] = {
    R"(local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end
       local t=os.clock() local r=fib(32) print(os.clock()-t, r))",
    R"(local t=os.clock() local s=0 local i=0 while i < 10000000 do s=s+i i=i+1 end print(os.clock()-t, s))",
    R"(local t=os.clock() local s="" local i=0 while i < 20000 do s=s.."ab" i=i+1 end print(os.clock()-t, #s))",
    R"(local t=os.clock() local a={} local i=0 while i < 1000000 do a[i+1]=i i=i+1 end
       local s=0 i=0 while i < 1000000 do s=s+a[i+1] i=i+1 end print(os.clock()-t, s))",
    R"(local t=os.clock() local p={x=0} local i=0 while i < 3000000 do p.x=p.x+1 i=i+1 end print(os.clock()-t, p.x))",
    R"(local c={n=0} function c.add(self,k) self.n=self.n+k return self.n end
       local t=os.clock() local i=0 while i < 1000000 do c:add(1) i=i+1 end print(os.clock()-t, c.n))",
    R"(local things={} for k=1,1000 do things[k]={v=0} end
       local t=os.clock() local i=0 while i < 3000 do for k=#things,1,-1 do local s=things[k] s.v=s.v+1 end i=i+1 end
       print(os.clock()-t, 0))",
    R"(local t=os.clock() local s for f=1,60 do local i=0 while i < 100000 do s={x=i,y=i} i=i+1 end end
       print(os.clock()-t, s.x+s.y))",
};

// The game: script 0 fib, script 1 add, then the given scripts; object 0 the
// bench (its create event runs `create` with `createLocals` locals, its step
// event `step` when given), object 1 the thing, a room with the things and
// the bench last.
std::vector<uint8_t> BuildGame(const std::string& create, const std::string& step = "",
                               const std::vector<ProgramScript>& scripts = {}, uint16_t createLocals = 8)
{
    GameBuilder b;
    b.AddCode("qes_Script_fib", kFib, 0, 1);
    b.AddCode("qes_Script_add", kAdd, 0, 1);
    b.AddScript("fib", "qes_Script_fib");
    b.AddScript("add", "qes_Script_add");
    b.AddCode("qes_Script_one", kOne, 1, 1);
    b.AddScript("one", "qes_Script_one");
    for (const ProgramScript& s : scripts) {
        b.AddCode("qes_Script_" + s.name, s.code, s.locals, s.arguments);
        b.AddScript(s.name, "qes_Script_" + s.name);
    }
    b.AddCode("qes_Object_thing_Create_0", kThingCreate);
    b.AddCode("qes_Object_bench_Create_0", create, createLocals);
    ObjectDesc bench;
    bench.name = "bench";
    bench.events = {{0, 0, "qes_Object_bench_Create_0"}};
    if (!step.empty()) {
        b.AddCode("qes_Object_bench_Step_0", step, 8);
        bench.events.push_back({3, 0, "qes_Object_bench_Step_0"});
    }
    ObjectDesc thing;
    thing.name = "thing";
    thing.events = {{0, 0, "qes_Object_thing_Create_0"}};
    b.objects = {bench, thing};
    RoomDesc room;
    room.name = "room0";
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    for (int k = 0; k <= kThings; ++k) {
        RoomInstanceDesc d;
        d.object = k < kThings ? 1 : 0;
        layer.instances.push_back(room.instances.size());
        room.instances.push_back(d);
    }
    room.layers.push_back(layer);
    b.rooms.push_back(room);
    return b.Build();
}

// The line after `marker` in a program's output, and the line after that.
bool ResultAfter(const std::string& output, const std::string& marker, std::string& result)
{
    const size_t at = output.find(marker);
    if (at == std::string::npos)
        return false;
    const size_t first = output.find('\n', at + marker.size());
    if (first == std::string::npos)
        return false;
    const size_t next = output.find('\n', first + 1);
    result = output.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
    return true;
}

// The result a Lua program printed after its own processor time.
bool LuaResult(const std::string& output, std::string& result)
{
    const size_t tab = output.find('\t');
    if (tab == std::string::npos)
        return false;
    result = output.substr(tab + 1, output.find('\n', tab) - tab - 1);
    return true;
}

// Runs the game and the Lua program in turn, each as a child process, and
// reports the runner's processor time as the iteration time, with the
// counters vm_cpu_ms and lua_cpu_ms (user plus system time of each whole
// process, start-up included, averaged over the iterations), ratio (runner
// over Lua), vm_anon_mb and lua_anon_mb (the largest peak anonymous
// memory of any iteration), vm_own_anon_mb and lua_own_anon_mb (each less
// the pages the loader wrote in its shared libraries).
void RunPair(benchmark::State& state, const char* name, const std::vector<uint8_t>& bytes, const std::string& luaProgram,
             const std::string& expected)
{
    if (const char* keep = std::getenv("ZK_BENCH_GAMES")) {
        std::ofstream out(std::filesystem::path(keep) / (std::string(name) + ".win"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zk_bench_vm_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string game = (fs::path(dir) / "game.win").string();
    {
        std::ofstream out(game, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    double vmTotal = 0, luaTotal = 0;
    long vmAnon = 0, luaAnon = 0, vmLibraryAnon = 0, luaLibraryAnon = 0;
    int runs = 0;
    for (auto _ : state) {
        const ChildMeasure vm = Child_RunGame(ZK_RUNNER_PATH, game);
        const ChildMeasure lua = Child_RunLua(luaProgram);
        std::string vmResult, luaResult;
        if (!vm.started || vm.exitCode != 0 || !ResultAfter(vm.output, "zkbench\n", vmResult)) {
            state.SkipWithError("the runner did not report");
            break;
        }
        if (!lua.started || lua.exitCode != 0 || !LuaResult(lua.output, luaResult)) {
            state.SkipWithError("lua5.4 did not run");
            break;
        }
        if (vmResult != expected || luaResult != expected) {
            state.SkipWithError(("wrong result: runner " + vmResult + ", Lua " + luaResult).c_str());
            break;
        }
        state.SetIterationTime(vm.cpuSeconds);
        vmTotal += vm.cpuSeconds;
        luaTotal += lua.cpuSeconds;
        vmAnon = std::max(vmAnon, vm.peakAnonKb);
        vmLibraryAnon = std::max(vmLibraryAnon, vm.libraryAnonKb);
        luaAnon = std::max(luaAnon, lua.peakAnonKb);
        luaLibraryAnon = std::max(luaLibraryAnon, lua.libraryAnonKb);
        ++runs;
    }
    if (runs > 0) {
        state.counters["vm_cpu_ms"] = vmTotal * 1e3 / runs;
        state.counters["lua_cpu_ms"] = luaTotal * 1e3 / runs;
        state.counters["ratio"] = luaTotal > 0 ? vmTotal / luaTotal : 0;
        state.counters["vm_anon_mb"] = Child_Megabytes(vmAnon);
        state.counters["lua_anon_mb"] = Child_Megabytes(luaAnon);
        // The runner's peak less the pages the loader wrote in shared
        // libraries (the GL driver's, most of all).
        state.counters["vm_own_anon_mb"] = Child_Megabytes(vmAnon - vmLibraryAnon);
        state.counters["lua_own_anon_mb"] = Child_Megabytes(luaAnon - luaLibraryAnon);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void BM_Fib32(benchmark::State& s)
{
    RunPair(s, "Fib32", BuildGame(Timed(kFibWork)), kLuaPrograms[0], "2178309");
}
void BM_Loop10M(benchmark::State& s)
{
    RunPair(s, "Loop10M", BuildGame(Timed(kLoopWork)), kLuaPrograms[1], "49999995000000");
}
void BM_StringBuild(benchmark::State& s)
{
    RunPair(s, "StringBuild", BuildGame(Timed(kStringWork)), kLuaPrograms[2], "40000");
}
void BM_ArrayFillSum(benchmark::State& s)
{
    RunPair(s, "ArrayFillSum", BuildGame(Timed(kArrayWork)), kLuaPrograms[3], "499999500000");
}
void BM_StructField(benchmark::State& s)
{
    RunPair(s, "StructField", BuildGame(Timed(kStructWork)), kLuaPrograms[4], "3000000");
}
void BM_MethodCall(benchmark::State& s)
{
    RunPair(s, "MethodCall", BuildGame(Timed(kMethodWork)), kLuaPrograms[5], "1000000");
}
void BM_WithInstances(benchmark::State& s)
{
    RunPair(s, "WithInstances", BuildGame(Timed(kWithWork)), kLuaPrograms[6], "0");
}
void BM_StructGarbageGame(benchmark::State& s)
{
    RunPair(s, "StructGarbageGame", BuildGame(kStructGameCreate, kStructGameStep), kLuaPrograms[7], "199998");
}

// The cost of a script call and return: for (i < n) r = one(i), or with
// state.range(1) clear the same loop without the call (r = i). The
// difference of the instruction counts of two call counts, less that of the
// bare loop, is what one call and return takes.
void BM_ScriptCall(benchmark::State& s)
{
    const bool call = s.range(1) != 0;
    const std::string n = std::to_string(s.range(0));
    const std::string body = call ? "    push.l.v i\n    call.i one 1\n    pop.v.v local.r\n"
                                  : "    push.l.v i\n    pop.v.v local.r\n";
    const std::string name = (call ? "ScriptCall" : "ScriptCallBare") + n;
    const std::string lua = std::string(call ? "local function one(x) local a = x return a end " : "") +
                            "local t=os.clock() local r local i=0 while i < " + n + " do r=" +
                            (call ? "one(i)" : "i") + " i=i+1 end print(os.clock()-t, r)";
    RunPair(s, name.c_str(), BuildGame(Timed(Loop("loop", n, body))), lua, std::to_string(s.range(0) - 1));
}

// The runner's and lua5.4's cost of starting and stopping on a program that
// does nothing: part of every figure above.
void BM_EmptyStart(benchmark::State& s)
{
    RunPair(s, "EmptyStart", BuildGame(Timed("push.i.e 0\npop.v.i local.r\n")),
            "local t=os.clock() print(os.clock()-t, 0)", "0");
}

void RunProgram(benchmark::State& s, const WholeProgram& p)
{
    RunPair(s, p.name.c_str(), BuildGame(Timed(p.work), "", p.scripts, static_cast<uint16_t>(p.workLocals + 3)), p.lua,
            p.expected);
}
void BM_BinaryTrees(benchmark::State& s)
{
    RunProgram(s, Program_BinaryTrees());
}
void BM_SpectralNorm(benchmark::State& s)
{
    RunProgram(s, Program_SpectralNorm());
}
void BM_NBody(benchmark::State& s)
{
    RunProgram(s, Program_NBody());
}
void BM_Fannkuch(benchmark::State& s)
{
    RunProgram(s, Program_Fannkuch());
}
void BM_MapKeys(benchmark::State& s)
{
    RunProgram(s, Program_MapKeys());
}
void BM_BuiltinLoops(benchmark::State& s)
{
    RunProgram(s, Program_BuiltinLoops());
}

} // namespace

BENCHMARK(BM_EmptyStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib32)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop10M)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayFillSum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructField)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCall)
    ->ArgsProduct({{1000000, 2000000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithInstances)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructGarbageGame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BinaryTrees)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectralNorm)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NBody)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fannkuch)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapKeys)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltinLoops)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
