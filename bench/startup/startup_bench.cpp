// Start-up of a trivial game: the wall-clock time from starting the runner to
// its exit, for a game whose only instance ends the game in its create event.
// Offscreen always; in a window when DISPLAY names an X server (for example
// one started with Xvfb). Each benchmark reports the median of its runs as
// its iteration time and the counter `ratio`: that time over the goal
// (0.15 s offscreen, 0.3 s in a window); beside it the median processor time
// of the runner and its threads (user plus system) and `cpu_ratio` over the
// same goal, and the largest peak anonymous memory of the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_measure.h"
#include "gamebuild/game_builder.h"

namespace {

std::string TrivialGame()
{
    static const std::string path = [] {
        GameBuilder b;
        b.AddCode("qes_Object_ender_Create_0", "    push.i.e 0\n    conv.i.v\n    call.i game_end 1\n    popz.v\n    exit.i\n");
        ObjectDesc ender;
        ender.name = "ender";
        ender.events = {{0, 0, "qes_Object_ender_Create_0"}};
        b.objects = {ender};
        RoomDesc room;
        room.name = "room0";
        RoomLayerDesc layer;
        layer.name = "Instances";
        layer.id = 1;
        RoomInstanceDesc placed;
        placed.object = 0;
        layer.instances.push_back(0);
        room.instances.push_back(placed);
        room.layers.push_back(layer);
        b.rooms.push_back(room);
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "zk_startup_bench.win";
        const std::vector<uint8_t> bytes = b.Build();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file.string();
    }();
    return path;
}

// One run of the runner on the game; null measure when it failed.
ChildMeasure RunOnce(const char* videoDriver)
{
    return Child_Run({ZK_RUNNER_PATH, "-game", TrivialGame()},
                     {{"SDL_VIDEODRIVER", videoDriver}, {"SDL_AUDIODRIVER", "dummy"}});
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Measure(benchmark::State& state, const char* videoDriver, double goalSeconds)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    long peakKb = 0;
    long libraryKb = 0;
    for (auto _ : state) {
        const ChildMeasure m = RunOnce(videoDriver);
        if (!m.exited || m.exitCode != 0) {
            state.SkipWithError("the runner failed");
            return;
        }
        wall.push_back(m.wallSeconds);
        cpu.push_back(m.cpuSeconds);
        peakKb = std::max(peakKb, m.peakAnonKb);
        libraryKb = std::max(libraryKb, m.libraryAnonKb);
        state.SetIterationTime(m.wallSeconds);
    }
    state.counters["median_s"] = Median(wall);
    state.counters["ratio"] = Median(wall) / goalSeconds;
    state.counters["cpu_median_s"] = Median(cpu);
    state.counters["cpu_ratio"] = Median(cpu) / goalSeconds;
    state.counters["peak_anon_MB"] = Child_Megabytes(peakKb);
    // Of the peak, the pages the loader wrote in shared libraries.
    state.counters["library_anon_MB"] = Child_Megabytes(libraryKb);
}

void BM_StartupOffscreen(benchmark::State& s)
{
    Measure(s, "offscreen", 0.15);
}

void BM_StartupWindow(benchmark::State& s)
{
    if (std::getenv("DISPLAY") == nullptr) {
        s.SkipWithError("no X server: set DISPLAY (e.g. run under Xvfb)");
        return;
    }
    Measure(s, "x11", 0.3);
}

} // namespace

BENCHMARK(BM_StartupOffscreen)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupWindow)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
