/*
 * Checks how ini options combine with the command line, and which library paths count as lying in
 * the game folder. For each table row the test resets the shared option globals, parses the
 * command line, reads the ini text after it and runs the row's check on the globals. The order
 * matters, since some ini keys overwrite what the command line set while others give way to it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/command_line.h"
#include "core/ini_file.h"
#include "core/load_save.h"
#include "core/timing.h"
#include "game/options_ini.h"

namespace {

struct PrecedenceCase {
    const char* name;
    const char* commandLine;
    const char* ini;
    // A plain function pointer takes only lambdas without captures, so a check can look at nothing
    // but global state.
    void (*check)();
};

const PrecedenceCase kCases[] = {
    {"ini Debug switches a command-line -debug off", "runner -debug", "[DEFAULT]\nDebug=0\n",
     [] { EXPECT_FALSE(g_RunnerOptions.debug); }},
    {"ini Debug turns debugging on", "runner", "[DEFAULT]\nDebug=1\n",
     [] {
         EXPECT_TRUE(g_RunnerOptions.debug);
         EXPECT_EQ(g_RunnerOptions.debugOutputMask, 2u);
     }},
    {"Debug=True is a number, so 0", "runner -debug", "[DEFAULT]\nDebug=True\n",
     [] { EXPECT_FALSE(g_RunnerOptions.debug); }},
    {"ini Trace overrides -trace", "runner -trace", "[DEFAULT]\nTrace=0\n",
     [] { EXPECT_FALSE(g_RunnerOptions.trace); }},
    {"-manualvsync wins over AlternateSyncMethod", "runner -manualvsync", "[Windows]\nAlternateSyncMethod=0\n",
     [] { EXPECT_TRUE(g_RunnerOptions.alternateSync); }},
    {"AlternateSyncMethod sets the flag", "runner", "[Windows]\nAlternateSyncMethod=1\n",
     [] { EXPECT_TRUE(g_RunnerOptions.alternateSync); }},
    {"-sleepmargin wins over SleepMargin", "runner -sleepmargin 7", "[Windows]\nSleepMargin=3\n",
     [] { EXPECT_EQ(Timing_SleepMargin(), 4u); }},
    {"negative SleepMargin gives 0", "runner", "[Windows]\nSleepMargin=-5\n",
     [] { EXPECT_EQ(Timing_SleepMargin(), 0u); }},
    {"orientation words and numbers", "runner",
     "[DEFAULT]\nOrientLandscape=True\nOrientPortrait=2\nOrientPortraitFlipped=False\n",
     [] {
         // Orientation keys accept words as well as numbers, and 2 counts as true, whereas
         // Debug=True above reads as 0.
         EXPECT_TRUE(g_IniOptions.orientLandscape);
         EXPECT_TRUE(g_IniOptions.orientPortrait);
         EXPECT_FALSE(g_IniOptions.orientPortraitFlipped);
     }},
    {"debugIP with a port", "runner", "[DEFAULT]\ndebugIP=127.0.0.1:6509\n",
     [] {
         EXPECT_EQ(g_IniOptions.debugIP, "127.0.0.1");
         // The text is split at the colon. A port after it also turns newDebugger on; the next
         // row, without a colon, leaves it off.
         EXPECT_EQ(g_IniOptions.debugPort, 6509);
         EXPECT_TRUE(g_IniOptions.newDebugger);
     }},
    {"debugIP without a colon sets no port", "runner", "[DEFAULT]\ndebugIP=localhost\n",
     [] {
         EXPECT_EQ(g_IniOptions.debugIP, "localhost");
         EXPECT_EQ(g_IniOptions.debugPort, 0);
         EXPECT_FALSE(g_IniOptions.newDebugger);
     }},
};

TEST(OptionsIni, PrecedenceTable)
{
    for (const PrecedenceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        g_RunnerOptions = RunnerOptions{};
        g_IniOptions = IniOptions{};
        // 4 differs from both the 7 and the 3 in the -sleepmargin row. That row expects 4, so
        // neither value reaches the timing code during these two steps.
        Timing_SetSleepMargin(4);
        ParseCommandLine(c.commandLine);
        std::unique_ptr<IniFile> ini(IniFile::FromText(c.ini));
        ASSERT_TRUE(ini);
        ReadOptionsIni(ini.get());
        c.check();
    }
}

TEST(OptionsIni, PreGraphicsLibraryOnlyFromTheGameFolder)
{
    const std::string dir = "/games/demo/";
    EXPECT_EQ(OptionsIni_LibraryInGameFolder(dir, "init.so"), "/games/demo/init.so");
    EXPECT_EQ(OptionsIni_LibraryInGameFolder(dir, "libs\\init.so"), "/games/demo/libs/init.so");
    EXPECT_EQ(OptionsIni_LibraryInGameFolder(dir, "/games/demo/init.so"), "/games/demo/init.so");
    EXPECT_EQ(OptionsIni_LibraryInGameFolder(dir, "../other/init.so"), "");
    EXPECT_EQ(OptionsIni_LibraryInGameFolder(dir, "/usr/lib/evil.so"), "");
    // This path starts with the same letters as the folder but lacks the slash after demo, so a
    // comparison that dropped the separator would wrongly accept a sibling folder.
    EXPECT_EQ(OptionsIni_LibraryInGameFolder(dir, "/games/demoX/init.so"), "");
    EXPECT_EQ(OptionsIni_LibraryInGameFolder(dir, ""), "");
    EXPECT_EQ(OptionsIni_LibraryInGameFolder("", "init.so"), "");
}

} // namespace
