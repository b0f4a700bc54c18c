// Start-up as a game sees it: a game built with debugging on tries to start
// the remote debugger's server before the main loop and, finding no socket
// layer, carries on without it; a game built with debugging off never tries.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string Game(int debugOff)
{
    return GameHeader("Startup", "debugoff " + std::to_string(debugOff)) + R"(
code ender
)" + GameEnd(0) + R"(    exit.i
end

object ending
    event 0 0 ender
end

room first
    instance ending 0 0
end
)";
}

std::string DebuggerLines(const std::string& output)
{
    return LinesStartingWith(output, "Start debug") + LinesStartingWith(output, "m_Debugger") +
           LinesStartingWith(output, "[DbgServer]") + LinesStartingWith(output, "...Waiting");
}

// Games built without debugging start no debugger server (the server of a
// debugging build, which waits for a tool, has its own end-to-end test).
TEST(StartupEndToEnd, GamesBuiltWithoutDebuggingStartNoDebuggerServer)
{
    GameBuilder b;
    GameDescription_Parse(Game(1), b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(DebuggerLines(r.output), "") << r.output;
}

} // namespace

namespace {

// A game started with "-exit" naming a game file runs that game in a second
// pass of the restart loop, which starts from a clean slate: its instances
// are created again, whether or not the first pass ran any frame.
TEST(StartupEndToEnd, RestartPassStartsTheNamedGameAfresh)
{
    const std::string game = GameHeader("Restart", "speed 60") + R"(
code on_create
)" + Say("created") + GameEnd(0) + R"(    exit.i
end

object object_first
    event 0 0 on_create
end

room first
    instance object_first 0 0
end
)";
    for (const char* arguments : {"-exit game.win", "-headless -exit game.win"}) {
        GameBuilder b;
        GameDescription_Parse(game, b);
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(LinesAmong(r.output, {"created"}), "created\ncreated\n") << arguments << "\n" << r.output;
        EXPECT_EQ(LinesStartingWith(r.output, "Entering main loop."), "Entering main loop.\nEntering main loop.\n")
            << arguments;
    }
}

} // namespace

namespace {

// A game with a chunk of nearly every kind: paths, timelines, sounds,
// languages and the global-initialiser and game-end lists are read while the
// window opens, the others in their place, and the game plays as if all had
// been read in file order.
std::string ManyChunksGame(const std::string& more)
{
    return GameHeader("ManyChunks", "debugoff 1") + R"(
entries "greeting"
language "English" "en" "hello"
texturepage 8 8 fill 0xFFFFFFFF
sprite sprite_a size 8 8
    frame 0 0 0 8 8
end
sound sound_a
end
path path_a
    point 0 0
    point 30 40
end
code moment_code
    exit.i
end
timeline timeline_a
    moment 7 moment_code
end
curve curve_a
end
code global_code
)" + Say("global init") + R"(    exit.i
end
global global_code
code end_code
)" + Say("game end code") + R"(    exit.i
end
gameend end_code
code main_create
)" + Say("<<") + Print(Value("path_get_length", {Int(0)})) + Print(Value("timeline_max_moment", {Int(0)})) +
           Print(Value("asset_get_index", {Text("sound_a")})) + Print(Value("sprite_get_width", {Int(0)})) +
           Print(Value("asset_get_index", {Text("curve_a")})) + Say(">>") + GameEnd(0) + R"(    exit.i
end
object main
    event 0 0 main_create
end
room first
    instance main 0 0
end
)" + more;
}

// Index of the first line that starts with `prefix`, npos when none does.
size_t LineAt(const std::string& output, const std::string& prefix)
{
    if (output.compare(0, prefix.size(), prefix) == 0) return 0;
    const size_t at = output.find("\n" + prefix);
    return at == std::string::npos ? at : at + 1;
}

TEST(StartupEndToEnd, AGameWithManyKindsOfChunksLoadsAndPlaysAsIfReadInFileOrder)
{
    GameBuilder b;
    GameDescription_Parse(ManyChunksGame(""), b);
    const std::string log = testing::TempDir() + "many_chunks_verbose.txt";
    const RunnerResult r = RunGame(b, "-debugoutput " + log);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "100\n7\n0\n8\n0\n") << r.output;
    EXPECT_LT(LineAt(r.output, "global init"), LineAt(r.output, "<<")) << r.output;
    EXPECT_NE(LineAt(r.output, "game end code"), std::string::npos) << r.output;
    // The sound reader's line stays between its chunk's line and the next chunk's.
    const size_t sounds = LineAt(r.output, "Process Chunk: SOND");
    const size_t soundLine = LineAt(r.output, "Audio_Load()");
    const size_t next = LineAt(r.output, "Process Chunk: AUDO");
    ASSERT_NE(sounds, std::string::npos) << r.output;
    EXPECT_LT(sounds, soundLine) << r.output;
    EXPECT_LT(soundLine, next) << r.output;
    EXPECT_LT(LineAt(r.output, "LoadGameData()"), LineAt(r.output, "Process Chunk: GEN8")) << r.output;
    EXPECT_LT(LineAt(r.output, "GR_D3D_Init()"), LineAt(r.output, "LoadGameData()")) << r.output;
}

// A damaged chunk ends the load with its own message where the chunk lies in
// the file, whichever thread read it: what comes before it is reported first,
// a damaged chunk after it is never reported, and no chunk after it is processed.
TEST(StartupEndToEnd, DamagedChunksAreReportedInFileOrder)
{
    struct Case {
        const char* what;
        std::string more;
        std::vector<std::string> inOrder;  // line beginnings expected in this order
        std::vector<std::string> absent;
    };
    const std::string order = "order GEN8 OPTN LANG FEAT TGIN TPAG TXTR SPRT OBJT ZZZZ TAGS PATH TMLN ACRV SOND AUDO "
                              "ROOM SCPT GLOB ZKEN CODE VARI FUNC STRG\n";
    const std::string badPath = "chunk PATH FFFFFF0F\n";
    const std::string badTags = "chunk TAGS 01000000FFFFFF0F\n";
    const Case cases[] = {
        {"a damaged path chunk", badPath + order,
         {"Process Chunk: PATH", "Error in the game data, chunk PATH", "Failed to load the game"},
         {"Process Chunk: TMLN", "global init"}},
        {"an unknown chunk before it", badPath + "chunk ZZZZ 00000000\n" + order,
         {"unknown Chunk ZZZZ", "Error in the game data, chunk PATH", "Failed to load the game"},
         {"Process Chunk: SOND"}},
        {"a damaged chunk read in its place before it", badPath + badTags + order,
         {"Process Chunk: TAGS", "Error in the game data, chunk TAGS", "Failed to load the game"},
         {"Error in the game data, chunk PATH", "Process Chunk: PATH"}},
    };
    for (const Case& c : cases) {
        GameBuilder b;
        GameDescription_Parse(ManyChunksGame(c.more), b);
        // The path chunk of the description gives way to the damaged one.
        b.paths.clear();
        const std::string log = testing::TempDir() + "damaged_chunks_verbose.txt";
        const RunnerResult r = RunGame(b, "-debugoutput " + log);
        EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.output;
        size_t previous = 0;
        for (const std::string& line : c.inOrder) {
            const size_t at = LineAt(r.output, line);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << r.output;
            if (at == std::string::npos) continue;
            EXPECT_GE(at, previous) << c.what << ": " << line << "\n" << r.output;
            previous = at;
        }
        for (const std::string& line : c.absent)
            EXPECT_EQ(LineAt(r.output, line), std::string::npos) << c.what << ": " << line << "\n" << r.output;
    }
}

// Console lines: a game of the layer model (major version 2) writes them
// with every CR LF and LF CR pair reduced to one LF, and whole however long;
// an older game (major version 1) writes them as they are.
TEST(StartupEndToEnd, LayerModelGamesWriteConsoleLinesWithLineFeeds)
{
    const std::string longLine(5000, 'x');
    for (const int major : {1, 2}) {
        GameBuilder b;
        GameDescription_Parse(GameHeader("Talker", "major " + std::to_string(major)) + R"(
code talker
)" + Call("show_debug_message", {Text("one\\r\\ntwo\\n\\rthree")}) +
                                  Call("show_debug_message", {Value("string_repeat", {Text("x"), Int(5000)})}) +
                                  GameEnd(0) + R"(    exit.i
end

object talking
    event 0 0 talker
end

room first
    instance talking 0 0
end
)",
                              b);
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::string lines = major >= 2 ? "one\ntwo\nthree\n" : "one\r\ntwo\n\rthree\n";
        EXPECT_NE(r.output.find(lines + longLine + "\n"), std::string::npos) << major << r.output.substr(0, 2000);
    }
}

// "-noerrors" keeps the error dialog away for the whole run, though the
// game data loads after the command line is read: a game whose create event
// raises an error gets the dialog's text (here written to the error stream,
// as no desktop can show it) only without the switch; both runs print the
// error and end the game.
TEST(StartupEndToEnd, NoErrorsKeepsTheErrorDialogAwayAfterTheGameLoads)
{
    const std::string rule(43, '_');
    for (const bool noErrors : {false, true}) {
        GameBuilder b;
        GameDescription_Parse(GameHeader("Quiet", "debugoff 1") + R"(
code erring
)" + Call("show_error", {Text("the bridge is out"), Int(0)}) +
                                  R"(    exit.i
end

object erring
    event 0 0 erring
end

room first
    instance erring 0 0
end
)",
                              b);
        const RunnerResult r = RunGame(b, noErrors ? "-noerrors" : "");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("ERROR!!! :: "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(rule) != std::string::npos, !noErrors) << noErrors << "\n" << r.output;
    }
}

} // namespace
