// How the runner ends once the game has drawn with the built-in font and
// played a sound: a fatal error, an exception nothing catches, the game's
// unhandled-exception handler, malformed bytecode and game_end each leave
// with their own exit code and text, never with a signal.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// A game whose draw event writes a text with the built-in font and whose
// step of frame 3 runs `ending`; its create event runs `create`. Script 0
// ("on_error", id 100000) returns 7.
GameBuilder EndingGame(const std::string& create, const std::string& ending)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("Ending", "speed 60") +
                              PainterGame(create, Call("draw_text", {Int(4), Int(4), Text("Hello")}), 3,
                                          Say("ending") + ending + Say("after"), "width 64 height 32"),
                          b);
    b.AddCode("qes_Script_on_error", "push.i 7\nconv.i.v\nret.v\n");
    b.AddScript("on_error", "qes_Script_on_error");
    SoundDesc music;
    music.name = "sound_music";
    music.kind = 102;
    const std::string ogg = FileBytes(ZK_SOURCE_DIR "/tests/audio/data/sine_stereo.ogg");
    music.data.assign(ogg.begin(), ogg.end());
    b.sounds = {music};
    return b;
}

TEST(ProcessExitEndToEnd, EachEndingLeavesWithItsExitCodeAndText)
{
    const std::string play = Call("audio_play_sound", {Int(0), Int(0), Int(1)});
    const std::string handler =
        Call("exception_unhandled_handler", {Value("method", {Int(-1), "push.i 100000\nconv.i.v\n"})});
    const struct {
        const char* name;
        std::string create;
        std::string ending;
        int exitCode;
        const char* text;   // a text the run prints
        bool goesOn;        // the step's code runs on after its ending
    } cases[] = {
        {"fatal error", "", "push.v self.missing\npopz.v\n", 1, "ERROR!!! :: ", false},
        {"fatal error while a sound plays", play, "push.v self.missing\npopz.v\n", 1,
         "Variable painter.missing(100001, -2147483648) not set before reading it.", false},
        {"uncaught exception", play, Text("boom") + "call.i @@throw@@ 1\npopz.v\n", 1,
         "Unable to find a handler for exception boom", false},
        {"unhandled-exception handler", play + handler, Text("boom") + "call.i @@throw@@ 1\npopz.v\n", 7, "ending\n",
         false},
        // Refused before the step runs.
        {"malformed bytecode", play, "popz.v\npopz.v\npopz.v\n", 1, "Malformed bytecode in painter_step", false},
        {"game_end", play, GameEnd(5), 5, "###game_end###5\n", true},
    };
    for (const auto& c : cases) {
        GameBuilder b = EndingGame(c.create, c.ending);
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_EQ(r.output.find("after\n") != std::string::npos, c.goesOn) << c.name << "\n" << r.output;
    }
}

// Whatever the game hands over just before game_end reaches its place in
// full once the runner has ended: a long line of output, a text file it
// closed, a binary file it left open (written as the runner shuts down) and
// its exit code.
TEST(ProcessExitEndToEnd, OutputAndFilesWrittenJustBeforeTheEndAreComplete)
{
    const std::string kHandle = "push.v global.h\n";
    const std::string create =
        Value("file_text_open_write", {Text("log.txt")}) + "pop.v.v global.h\n" +
        Call("file_text_write_string", {kHandle, Value("string_repeat", {Text("0123456789"), Int(50000)})}) +
        Call("file_text_close", {kHandle}) +
        Value("file_bin_open", {Text("data.bin"), Int(1)}) + "pop.v.v global.h\n" +
        Call("file_bin_write_byte", {kHandle, Int(7)}) + Call("file_bin_write_byte", {kHandle, Int(200)}) +
        Say("<<") + Print(Value("string_repeat", {Text("y"), Int(300000)})) + Say(">>") + GameEnd(9);
    GameBuilder b;
    GameDescription_Parse(GameHeader("EndsWriting", "debugoff 1") + "code writer_create\n" + create +
                              "    exit.i\nend\n\nobject writer\n    event 0 0 writer_create\nend\n\n"
                              "room first\n    instance writer 0 0\nend\n",
                          b);
    RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(Between(r.output), std::string(300000, 'y') + "\n");
    std::string digits;
    for (int i = 0; i < 50000; ++i) digits += "0123456789";
    EXPECT_EQ(r.files["EndsWriting/log.txt"], digits);
    EXPECT_EQ(r.files["EndsWriting/data.bin"], std::string("\x07\xC8"));
}

} // namespace
