// Texture and surface built-ins handed numbers, strings and freed handles:
// each gives its default result or a script error, and the runner never
// crashes.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

struct HandleCase {
    const char* call;
    std::vector<std::string> args;
};

// Creates a surface, frees it and keeps its id in global.freed.
const std::string kFreedSurface = Value("surface_create", {Int(8), Int(8)}) + "pop.v.v global.freed\n" +
                                  Call("surface_free", {"push.v global.freed\n"});
const std::string kFreed = "push.v global.freed\n";

RunnerResult RunCase(const HandleCase& c)
{
    const std::string game = GameHeader("Handles", "speed 60") + R"(
code probe_draw
)" + kFreedSurface + Say("<<") +
                             Print(Value(c.call, c.args)) + Say(">>") + GameEnd(0) + R"(    exit.i
end

object probe
    event 8 0 probe_draw
end

room room_only width 64 height 64
    instance probe 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    return RunGame(b);
}

TEST(TextureHandlesEndToEnd, BadTexturesAndSurfacesNeverCrashTheRunner)
{
    const std::vector<HandleCase> cases = {
        {"texture_get_uvs", {Int(123456789)}},
        {"texture_get_uvs", {Text("page")}},
        {"texture_get_uvs", {kFreed}},
        {"texture_get_width", {Int(123456789)}},
        {"texture_get_height", {Text("page")}},
        {"texture_preload", {Int(123456789)}},
        {"texture_set_priority", {Int(123456789), Int(1)}},
        {"texture_set_stage", {Int(0), Int(123456789)}},
        {"draw_primitive_begin_texture", {Int(4), Int(123456789)}},
        {"vertex_submit", {Int(0), Int(4), Int(123456789)}},
        {"surface_get_texture", {kFreed}},
        {"surface_get_width", {kFreed}},
        {"surface_getpixel", {kFreed, Int(0), Int(0)}},
        {"surface_getpixel", {Text("surface"), Int(0), Int(0)}},
        {"surface_set_target", {kFreed}},
        {"surface_save", {kFreed, Text("x.png")}},
        {"surface_copy", {kFreed, Int(0), Int(0), Int(123456789)}},
        {"draw_surface", {kFreed, Int(0), Int(0)}},
        {"draw_surface_stretched", {Int(123456789), Int(0), Int(0), Int(4), Int(4)}},
        {"surface_resize", {kFreed, Int(4), Int(4)}},
        {"surface_free", {kFreed}},
    };
    // A few runs at a time: each draws with its own software renderer.
    constexpr size_t kAtOnce = 4;
    std::vector<std::future<RunnerResult>> runs;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (i >= kAtOnce) runs[i - kAtOnce].wait();
        runs.push_back(std::async(std::launch::async, RunCase, cases[i]));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const RunnerResult r = runs[i].get();
        SCOPED_TRACE(std::string(cases[i].call) + " case " + std::to_string(i));
        // Exit 0 after the result, or a script error that ends the game;
        // a crash has no exit code of its own (-1) or is a signal's (above 128).
        EXPECT_GE(r.exitCode, 0) << r.output;
        EXPECT_LT(r.exitCode, 128) << r.output;
        const bool finished = r.output.find(">>\n") != std::string::npos;
        const bool scriptError = r.output.find("ERROR") != std::string::npos;
        EXPECT_TRUE(finished || scriptError) << r.output;
    }
}

} // namespace
