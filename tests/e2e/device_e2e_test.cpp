// A game reaches the hash, encoding and device built-ins by name through the
// runner's start-up registration.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The create event prints one line per built-in between the markers and then ends the game, so no
// step event is needed. The base64 line is a round trip: it shows decoding undoes encoding, not
// what the encoded text is.
const std::string kGame = GameHeader("DeviceGame", "debugoff 1") + R"(
code device_create
)" + Say("<<") + Print(Value("md5_string_utf8", {Text("abc")})) +
                          Print(Value("sha1_string_unicode", {Text("")})) +
                          Print(Value("base64_decode", {Value("base64_encode", {Text("hi there")})})) +
                          Print(Value("Halvenor_GetDevice")) + Print(Value("os_get_config")) +
                          Print(Value("code_is_compiled")) + Say(">>") + GameEnd(0) + R"(    exit.i
end

object device
    event 0 0 device_create
end

room first
    instance device 0 0
end
)";

TEST(DeviceEndToEnd, AGameCallsTheHashAndDeviceBuiltins)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    // A wrong exit code does not stop the test, so the printed lines are still compared.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The lines follow the order of the prints in kGame, so a print added or moved there must
    // change here too.
    EXPECT_EQ(Between(r.output),
              "900150983cd24fb0d6963f7d28e17f72\nda39a3ee5e6b4b0d3255bfef95601890afd80709\nhi there\n-1\nDefault\n0\n")
        << r.output;
}

} // namespace
