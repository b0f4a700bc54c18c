// Interpreter benchmarks on the runner: each program is a game file whose
// code has the shapes a compiled game contains (integer constants through
// push.i / push.i.e with set.i.v, add.i.v and sub.i.v, arguments read as
// argument0 of the argument array, locals through push.l and pop.v.v
// local, array accesses with the instance type pushed, struct members
// through a stack-top target, method calls through call.v, with-blocks over
// an object's instances). The game times its work with get_timer, so start-up
// is not counted, and prints the time and its result.
//
// In the same run the equivalent Lua program runs on lua5.4. Both sides are
// timed on the wall clock, so time spent waiting for a core counts against
// both alike: Lua's time is its process's, less the time lua5.4 takes to
// start and stop on an empty program. Each benchmark reports the runner's
// time as its iteration time and the counters vm_ms, lua_ms and ratio
// (runner time over Lua time). With ZK_BENCH_GAMES set to a folder, each
// benchmark also leaves its game file there (<name>.win) for profiling.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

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

// The game: script 0 fib, script 1 add, object 0 the bench (its create event
// runs `create`, its step event `step` when given), object 1 the thing, a room
// with the things and the bench last.
std::vector<uint8_t> BuildGame(const std::string& create, const std::string& step = "")
{
    GameBuilder b;
    b.AddCode("gml_Script_fib", kFib, 0, 1);
    b.AddCode("gml_Script_add", kAdd, 0, 1);
    b.AddScript("fib", "gml_Script_fib");
    b.AddScript("add", "gml_Script_add");
    b.AddCode("gml_Object_thing_Create_0", kThingCreate);
    b.AddCode("gml_Object_bench_Create_0", create, 8);
    ObjectDesc bench;
    bench.name = "bench";
    bench.events = {{0, 0, "gml_Object_bench_Create_0"}};
    if (!step.empty()) {
        b.AddCode("gml_Object_bench_Step_0", step, 8);
        bench.events.push_back({3, 0, "gml_Object_bench_Step_0"});
    }
    ObjectDesc thing;
    thing.name = "thing";
    thing.events = {{0, 0, "gml_Object_thing_Create_0"}};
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

struct Measure {
    double seconds = -1;
    std::string result;
};

// Runs the runner on a game file; the game prints "zkbench", the elapsed
// microseconds and its result.
Measure RunRunner(const std::string& gameFile)
{
    const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + std::string(ZK_RUNNER_PATH) +
                            " -game '" + gameFile + "' 2>&1";
    std::string output;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0)
            output.append(buffer.data(), n);
        pclose(p);
    }
    Measure m;
    const size_t at = output.find("zkbench\n");
    if (at == std::string::npos)
        return m;
    const char* rest = output.c_str() + at + 8;
    char* end = nullptr;
    const double micros = std::strtod(rest, &end);
    if (end == rest)
        return m;
    m.seconds = micros / 1e6;
    const char* line = end + (*end == '\n' ? 1 : 0);
    m.result = std::string(line, std::strcspn(line, "\n"));
    return m;
}

// Runs a Lua program; seconds is the wall time from start to exit, and the
// result is what the program printed after its own processor time.
Measure RunLuaProcess(const std::string& program)
{
    const std::string cmd = "lua5.4 -e '" + program + "'";
    Measure m;
    const auto start = std::chrono::steady_clock::now();
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buffer[256] = {};
        if (std::fgets(buffer, sizeof buffer, p)) {
            char* end = nullptr;
            std::strtod(buffer, &end);
            if (end != buffer)
                m.result =
                    std::string(end + std::strspn(end, " \t"), std::strcspn(end + std::strspn(end, " \t"), "\n"));
        }
        if (pclose(p) == 0)
            m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return m;
}

// The quickest of a few runs of an empty program: lua5.4's own start and exit.
double LuaStartSeconds()
{
    static const double seconds = [] {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const Measure m = RunLuaProcess("print(0, 0)");
            if (m.seconds >= 0 && m.seconds < best)
                best = m.seconds;
        }
        return best < 1e9 ? best : 0.0;
    }();
    return seconds;
}

Measure RunLua(int program)
{
    Measure m = RunLuaProcess(kLuaPrograms[program]);
    if (m.seconds >= 0)
        m.seconds -= LuaStartSeconds();
    return m;
}

void RunPair(benchmark::State& state, const char* name, const std::vector<uint8_t>& bytes, int luaProgram,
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
    int runs = 0;
    for (auto _ : state) {
        const Measure vm = RunRunner(game);
        const Measure lua = RunLua(luaProgram);
        if (vm.seconds < 0 || lua.seconds <= 0) {
            state.SkipWithError(vm.seconds < 0 ? "the runner did not report" : "lua5.4 did not run");
            break;
        }
        if (vm.result != expected) {
            state.SkipWithError(("wrong result " + vm.result).c_str());
            break;
        }
        state.SetIterationTime(vm.seconds);
        vmTotal += vm.seconds;
        luaTotal += lua.seconds;
        ++runs;
    }
    if (runs > 0) {
        state.counters["vm_ms"] = vmTotal * 1e3 / runs;
        state.counters["lua_ms"] = luaTotal * 1e3 / runs;
        state.counters["ratio"] = vmTotal / luaTotal;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void BM_Fib32(benchmark::State& s)
{
    RunPair(s, "Fib32", BuildGame(Timed(kFibWork)), 0, "2178309");
}
void BM_Loop10M(benchmark::State& s)
{
    RunPair(s, "Loop10M", BuildGame(Timed(kLoopWork)), 1, "49999995000000");
}
void BM_StringBuild(benchmark::State& s)
{
    RunPair(s, "StringBuild", BuildGame(Timed(kStringWork)), 2, "40000");
}
void BM_ArrayFillSum(benchmark::State& s)
{
    RunPair(s, "ArrayFillSum", BuildGame(Timed(kArrayWork)), 3, "499999500000");
}
void BM_StructField(benchmark::State& s)
{
    RunPair(s, "StructField", BuildGame(Timed(kStructWork)), 4, "3000000");
}
void BM_MethodCall(benchmark::State& s)
{
    RunPair(s, "MethodCall", BuildGame(Timed(kMethodWork)), 5, "1000000");
}
void BM_WithInstances(benchmark::State& s)
{
    RunPair(s, "WithInstances", BuildGame(Timed(kWithWork)), 6, "0");
}
void BM_StructGarbageGame(benchmark::State& s)
{
    RunPair(s, "StructGarbageGame", BuildGame(kStructGameCreate, kStructGameStep), 7, "199998");
}

} // namespace

BENCHMARK(BM_Fib32)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop10M)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuild)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayFillSum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructField)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithInstances)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructGarbageGame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
