// Start-up of a trivial game: the wall-clock time from starting the runner to
// its exit, for a game whose only instance ends the game in its create event.
// Offscreen always; in a window when DISPLAY names an X server (for example
// one started with Xvfb). Each benchmark reports the median of its runs as
// its iteration time and the counter `ratio`: that time over the goal
// (0.15 s offscreen, 0.3 s in a window).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Seconds from fork to the runner's exit; negative when it failed.
double RunOnce(const char* videoDriver)
{
    const std::string game = TrivialGame();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("SDL_VIDEODRIVER", videoDriver, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
        execl(ZK_RUNNER_PATH, ZK_RUNNER_PATH, "-game", game.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

void Measure(benchmark::State& state, const char* videoDriver, double goalSeconds)
{
    std::vector<double> times;
    for (auto _ : state) {
        const double t = RunOnce(videoDriver);
        if (t < 0) {
            state.SkipWithError("the runner failed");
            return;
        }
        times.push_back(t);
        state.SetIterationTime(t);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    state.counters["median_s"] = median;
    state.counters["ratio"] = median / goalSeconds;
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
