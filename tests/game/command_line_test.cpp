/*
 * Checks how a runner command line turns into g_RunnerOptions and the argument list. Each test
 * goes through Parse, which resets the options and then reads one line, so results never carry
 * over between cases. A table covers single options and the effect of their order; the other tests
 * cover the kept tokens, the round trip from argv, and the line built to restart into another
 * game.
 */
#include <gtest/gtest.h>

#include "core/command_line.h"

namespace {

struct ParseCase {
    const char* name;
    const char* presetGame; // game file set before the parse (default data.win)
    const char* line;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    void (*check)(const RunnerOptions&);
};

// The preset goes in after the reset and before the parse, since some options depend on whether a
// game file is already set.
void Parse(const char* preset, const char* line)
{
    g_RunnerOptions = RunnerOptions{};
    g_RunnerOptions.gameFile = preset;
    ParseCommandLine(line);
}

const ParseCase kCases[] = {
    {"quoted path keeps spaces", "", R"(runner -game "/tmp/my games/data.win")",
     [](const RunnerOptions& o) { EXPECT_EQ(o.gameFile, "/tmp/my games/data.win"); }},
    {"option given twice keeps the last value", "", "runner -game a.win -game b.win -output x -output y",
     [](const RunnerOptions& o) {
         EXPECT_EQ(o.gameFile, "b.win");
         EXPECT_EQ(o.outputFile, "y");
     }},
    {"-debug before -game turns debugging on", "", "runner -debug -game a.win",
     [](const RunnerOptions& o) {
         // gameFile is still empty when -debug is read, which is the condition for it to count.
         EXPECT_TRUE(o.debug);
         EXPECT_EQ(o.debugOutputMask, 2u);
     }},
    {"-debug after -game has no effect", "", "runner -game a.win -debug",
     [](const RunnerOptions& o) {
         // Here -game has already filled gameFile, so -debug is ignored; the preset in the next
         // case blocks it the same way.
         EXPECT_FALSE(o.debug);
         EXPECT_EQ(o.debugOutputMask, 0u);
     }},
    {"-debug with a default data.win has no effect", "/opt/game/data.win", "runner -debug",
     [](const RunnerOptions& o) { EXPECT_FALSE(o.debug); }},
    {"-profiledump reads a file and a frame count", "", "runner -profiledump prof.txt 120 -headless",
     [](const RunnerOptions& o) {
         // The option takes two values, and -headless after them must still be read as an option.
         EXPECT_EQ(o.profileDumpFile, "prof.txt");
         EXPECT_EQ(o.profileDumpFrames, 120);
         EXPECT_TRUE(o.headless);
     }},
    {"-fullminidump after -minidump asks for a full dump", "", "runner -minidump -fullminidump",
     [](const RunnerOptions& o) {
         EXPECT_TRUE(o.miniDump);
         EXPECT_TRUE(o.fullMiniDump);
     }},
    {"-minidump or -headless after -fullminidump asks for a small dump", "",
     "runner -fullminidump -minidump -fullminidump -headless",
     [](const RunnerOptions& o) {
         // The last of these options decides: the second -fullminidump asks for a full dump again,
         // then -headless turns it back to small.
         EXPECT_TRUE(o.headless);
         EXPECT_FALSE(o.fullMiniDump);
     }},
    {"missing value at the end is empty", "", "runner -exit",
     [](const RunnerOptions& o) { EXPECT_EQ(o.exitGame, ""); }},
    {"non-numeric sleep margin reads as 0", "", "runner -sleepmargin abc",
     [](const RunnerOptions& o) {
         // The option counts as given even though its text holds no number.
         EXPECT_TRUE(o.sleepMarginSet);
         EXPECT_EQ(o.sleepMargin, 0);
     }},
    {"flags and audio debug mask", "", "runner -oldexec -ext -noaudio -inawindow -audiodebug -noerrors -trace",
     [](const RunnerOptions& o) {
         EXPECT_FALSE(o.newExecutor);
         EXPECT_TRUE(o.extBypass);
         EXPECT_TRUE(o.noAudio);
         EXPECT_TRUE(o.inAWindow);
         EXPECT_EQ(o.debugOutputMask, 0x10u);
         EXPECT_FALSE(o.errorDialog);
         EXPECT_TRUE(o.trace);
     }},
    {"record and playback", "", "runner -record in.rec -playback out.rec",
     [](const RunnerOptions& o) {
         EXPECT_TRUE(o.recording);
         EXPECT_EQ(o.recordFile, "in.rec");
         EXPECT_TRUE(o.playback);
         EXPECT_EQ(o.playbackFile, "out.rec");
     }},
    {"options are case-sensitive whole tokens", "", "runner -Game a.win -gamex b.win",
     [](const RunnerOptions& o) { EXPECT_EQ(o.gameFile, ""); }},
};

TEST(CommandLine, OptionTable)
{
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Parse(c.presetGame, c.line);
        c.check(g_RunnerOptions);
    }
}

TEST(CommandLine, EveryTokenIsKeptForParameters)
{
    Parse("", R"(/usr/bin/runner -game "a b.win" extra "")");
    // Quotes are stripped but keep their token whole, and an empty pair still yields an argument.
    const std::vector<std::string> expected = {"/usr/bin/runner", "-game", "a b.win", "extra", ""};
    EXPECT_EQ(CommandLine_Arguments(), expected);
}

TEST(CommandLine, LongTokensAndManyArgumentsAreKept)
{
    std::string longPath(10000, 'x');
    std::string line = "runner -game " + longPath;
    for (int i = 0; i < 300; ++i) line += " a" + std::to_string(i);
    Parse("", line.c_str());
    EXPECT_EQ(g_RunnerOptions.gameFile, longPath);
    // The program name, -game and its path make 3, and a0 to a299 add 300.
    EXPECT_EQ(CommandLine_Arguments().size(), 303u);
}

TEST(CommandLine, ArgvRoundTripsThroughTheTokenizer)
{
    const char* argv[] = {"/bin/runner", "-game", "/tmp/with space/data.win", "", "plain"};
    // The path with a space and the empty argument come back intact only if the joined line quotes
    // them.
    std::string line = CommandLine_FromArgv(5, argv);
    Parse("", line.c_str());
    const std::vector<std::string> expected = {"/bin/runner", "-game", "/tmp/with space/data.win", "", "plain"};
    EXPECT_EQ(CommandLine_Arguments(), expected);
}

TEST(CommandLine, RestartLineNamesTheExitGameOnce)
{
    Parse("", R"(runner -game first.win -exit "/games/second game.win")");
    // The rest reads the rebuilt line, so a failure here ends the test.
    ASSERT_TRUE(BuildRestartCommandLine());
    EXPECT_EQ(g_CommandLine, R"(-game "/games/second game.win")");
    Parse("", g_CommandLine.c_str());
    EXPECT_EQ(g_RunnerOptions.gameFile, "/games/second game.win");
    // The restart line holds no program name, just -game and the path, which the quotes keep as
    // one token.
    EXPECT_EQ(CommandLine_Arguments().size(), 2u);
    // The second parse saw no -exit, so there is no further game to restart into.
    EXPECT_FALSE(BuildRestartCommandLine());
}

} // namespace
