// Memory after a burst of garbage: a game that fills an array with 300,000
// structs in its create event and drops it gives most of that memory back
// to the system over the 300 idle frames that follow. The runner's anonymous
// memory (RssAnon of its /proc status) is read as it prints each phase's
// line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game_snippets.h"

extern char** environ;

namespace {

// `for (var i = 0; i < count; i++) a[i] = { x : i }`.
std::string FillWithStructs(int count)
{
    return "push.i.e 0\npop.v.i local.i\nfill:\npush.l.v i\npush.i " + std::to_string(count) +
           "\nset.i.v lt\nbf fill_end\npush.l.v i\npush.s \"x\"\nconv.s.v\ncall.i @@NewObject@@ 2\n"
           "push.i.e -7\npush.l.v i\nconv.v.i\npop.v.v stack.a[]\n"
           "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb fill\nfill_end:\n";
}

// `for (var i = 0; i < count; i++) a[i] = <push>`.
std::string FillWith(int count, const std::string& push)
{
    return "push.i.e 0\npop.v.i local.i\nfill:\npush.l.v i\npush.i " + std::to_string(count) +
           "\nset.i.v lt\nbf fill_end\n" + push + "push.i.e -7\npush.l.v i\nconv.v.i\npop.v.v stack.a[]\n"
           "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb fill\nfill_end:\n";
}

// `for (var i = 0; i < count; i++) junk = <push>`, dropping each value.
std::string DropEach(int count, const std::string& push)
{
    return "push.i.e 0\npop.v.i local.i\ndrop:\npush.l.v i\npush.i " + std::to_string(count) +
           "\nset.i.v lt\nbf drop_end\n" + push + "pop.v.v local.junk\n"
           "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb drop\ndrop_end:\n";
}

// Prints `text`, then a constant line longer than the runner's output pipe
// (one page) and the test's read buffer hold: the runner waits on that line
// until the test has read the mark, so the memory read for the mark is the
// runner's at that point, not after it went on or ended.
std::string Mark(const std::string& text)
{
    return Say(text) + Say(std::string(32768, '.'));
}

// The anonymous memory of process `pid` in kilobytes (-1 when unreadable).
long AnonKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
    return -1;
}

// Runs the runner on the game headless and reads its anonymous memory each
// time it prints one of the lines in `marks`; returns the readings by line
// and leaves the exit code in `exitCode`.
std::map<std::string, long> AnonAtLines(GameBuilder& builder, const std::set<std::string>& marks, int& exitCode)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zk_memory_XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const std::string game = (dir / "game.win").string();
    {
        const std::vector<uint8_t> bytes = builder.Build();
        std::ofstream out(game, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    int pipeEnds[2];
    std::map<std::string, long> readings;
    exitCode = -1;
    if (pipe(pipeEnds) != 0) return readings;
    fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string runner = ZK_RUNNER_PATH;
    std::string flag = "-game";
    std::string path = game;
    char* argv[] = {runner.data(), flag.data(), path.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned == 0) {
        FILE* out = fdopen(pipeEnds[0], "r");
        char* line = nullptr;
        size_t capacity = 0;
        ssize_t length;
        while ((length = getline(&line, &capacity, out)) > 0) {
            std::string text(line, static_cast<size_t>(length));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (marks.count(text) != 0) readings[text] = AnonKb(pid);
        }
        std::free(line);
        std::fclose(out);
        int status = 0;
        waitpid(pid, &status, 0);
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        close(pipeEnds[0]);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return readings;
}

TEST(MemoryEndToEnd, MemoryFallsBackAfterABurstOfGarbage)
{
#if ZK_SYSTEM_ALLOCATOR
    GTEST_SKIP() << "every block is the system allocator's: the pools that give memory back are off";
#endif
    GameBuilder b;
    b.AddCode("tester_create", "push.i 0\npop.v.i global.frames\n" + Mark("start") + FillWithStructs(300000) +
                                   Mark("full") + "push.i.e 0\npop.v.i local.a\n", 4);
    b.AddCode("tester_step", CountFrame() + AtFrame(300, Mark("idle")) + AtFrame(301, GameEnd(0)));
    AddTesterRoom(b, "tester_create");
    b.objects[0].events.push_back({3, 0, "tester_step"});
    int exitCode = -1;
    const std::map<std::string, long> anon = AnonAtLines(b, {"start", "full", "idle"}, exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(anon.size(), 3u);
    const long start = anon.at("start");
    const long burst = anon.at("full") - start;
    const long idle = anon.at("idle") - start;
    // 300,000 structs take tens of megabytes; what stays after the idle
    // frames is the live data's few kilobytes and what drawing the frames
    // took (a software GL driver's buffers: about 16 MB), far below half the
    // burst.
    EXPECT_GT(burst, 20 * 1024) << "the burst took " << burst << " kB";
    EXPECT_LT(idle, burst / 2) << "burst " << burst << " kB, after the idle frames " << idle << " kB";
}

// A game that fills an array with 1,800 texts of 300 characters in one frame
// (900 KB of 512-byte blocks, less than the pools wait for before they look
// for empty pages while in use) and drops it, then makes no more such texts:
// the idle frames that follow give that memory back.
TEST(MemoryEndToEnd, MemoryOfAPoolTheGameStopsUsingGoesBackWhenIdle)
{
#if ZK_SYSTEM_ALLOCATOR
    GTEST_SKIP() << "every block is the system allocator's: the pools that give memory back are off";
#endif
    GameBuilder b;
    b.AddCode("tester_create", "push.i 0\npop.v.i global.frames\n", 4);
    b.AddCode("tester_step", CountFrame() + AtFrame(20, Mark("before")) +
                                 AtFrame(30, FillWith(1800, Value("string_repeat", {Text("x"), Int(300)})) +
                                                 Mark("made") + "push.i.e 0\npop.v.i local.a\n") +
                                 AtFrame(300, Mark("idle")) + AtFrame(301, GameEnd(0)),
              4);
    AddTesterRoom(b, "tester_create");
    b.objects[0].events.push_back({3, 0, "tester_step"});
    int exitCode = -1;
    const std::map<std::string, long> anon = AnonAtLines(b, {"before", "made", "idle"}, exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(anon.size(), 3u);
    const long made = anon.at("made") - anon.at("before");
    const long idle = anon.at("idle") - anon.at("before");
    EXPECT_GT(made, 700) << "the texts took " << made << " kB";
    EXPECT_LT(idle, made / 2) << "made " << made << " kB, after the idle frames " << idle << " kB";
}

// Values that are few but large, made and dropped one after another in one
// event: 300 arrays of 100,000 numbers (480 MB in all) and 300 structs that
// each hold a 1 MB text (300 MB). Far fewer objects than pace a collection by
// their count, yet the memory stays within a few times what is live. So too
// for 40,000 arrays of 1,024 numbers (640 MB), whose 16 KB of storage each
// comes from a pool: thousands of them, hundreds of megabytes, would be made
// between collections paced by their count.
TEST(MemoryEndToEnd, LargeValuesDroppedInsideOneEventAreCollectedByTheirSize)
{
#if ZK_SYSTEM_ALLOCATOR
    GTEST_SKIP() << "every block is the system allocator's, which keeps freed blocks for a while";
#endif
    const struct {
        const char* name;
        std::string push;
        int count = 300;
    } cases[] = {
        {"arrays", Value("array_create", {Int(100000), "push.l.v i\n"})},
        {"texts in structs",
         Value("string_repeat", {Text("x"), Int(1000000)}) + "push.s \"s\"\nconv.s.v\ncall.i @@NewObject@@ 2\n"},
        {"16 KB arrays", Value("array_create", {Int(1024), "push.l.v i\n"}), 40000},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        b.AddCode("tester_create", Mark("start") + DropEach(c.count, c.push) + Mark("made") + GameEnd(0), 4);
        AddTesterRoom(b, "tester_create");
        int exitCode = -1;
        const std::map<std::string, long> anon = AnonAtLines(b, {"start", "made"}, exitCode);
        EXPECT_EQ(exitCode, 0) << c.name;
        ASSERT_EQ(anon.size(), 2u) << c.name;
        const long grown = anon.at("made") - anon.at("start");
        EXPECT_LT(grown, 160 * 1024) << c.name << ": grew by " << grown << " kB";
    }
}

// A game that makes 100,000 structs of eight members in one frame and keeps
// one in fifty (held by an instance's array) gives back, over the idle
// frames that follow, the pages of the members' storage that only those
// survivors held, scattered among the garbage: what stays is far below the
// burst (the survivors' own records, one in fifty, still hold pages of
// their own). The members keep their values: the sum of every survivor's
// member `a`, and member `h` of the first, which the step event adds 1 to
// every frame through the same two instructions (a read and a write whose
// records keep the member's slot), read at the end by other instructions.
TEST(MemoryEndToEnd, MembersOfStructsThatOutliveABurstAreGatheredWhenIdle)
{
#if ZK_SYSTEM_ALLOCATOR
    GTEST_SKIP() << "every block is the system allocator's: the pools that give memory back are off";
#endif
    std::string eight;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"})
        eight += "push.l.v i\npush.s \"" + std::string(name) + "\"\nconv.s.v\n";
    eight += "call.i @@NewObject@@ 16\n";
    const std::string keep = "push.i.e 0\npop.v.i local.j\nkeep:\npush.l.v j\npush.i 2000\nset.i.v lt\nbf keep_end\n"
                             "push.i.e -7\npush.l.v j\npush.i 50\nmul.i.v\nconv.v.i\npush.v stack.a[]\n"
                             "push.i.e -1\npush.l.v j\nconv.v.i\npop.v.v stack.k[]\n"
                             "push.l.v j\npush.i.e 1\nadd.i.v\npop.v.v local.j\nb keep\nkeep_end:\n";
    const std::string sum = "push.i.e 0\npop.v.i local.sum\npush.i.e 0\npop.v.i local.j\nwalk:\npush.l.v j\n"
                            "push.i 2000\nset.i.v lt\nbf walk_end\npush.l.v sum\npush.i.e -1\npush.l.v j\nconv.v.i\n"
                            "push.v stack.k[]\npush.v stacktop.a\nadd.v.v\npop.v.v local.sum\n"
                            "push.l.v j\npush.i.e 1\nadd.i.v\npop.v.v local.j\nb walk\nwalk_end:\n";
    const std::string burst = FillWith(100000, eight) + keep + "push.i.e -7\npush.i.e 0\npush.v stack.a[]\n"
                              "pop.v.v global.first\npush.i.e 0\npop.v.i local.a\n" + Mark("made");
    // first.h += 1 and count += 1 every frame once the survivors are made.
    const std::string bump = "push.v global.count\npush.i 0\nset.i.v lt\nbt not_yet\n"
                             "push.v global.first\npush.v stacktop.h\npush.i 1\nadd.i.v\n"
                             "push.v global.first\npop.v.v stacktop.h\n"
                             "push.v global.count\npush.i 1\nadd.i.v\npop.v.v global.count\nnot_yet:\n";
    const std::string check = Mark("idle") + sum + Print("push.l.v sum\n") +
                              Print("push.v global.first\npush.v stacktop.h\npush.v global.count\nsub.v.v\n");
    GameBuilder b;
    b.AddCode("tester_create", "push.i 0\npop.v.i global.frames\npush.i -1\npop.v.i global.count\n", 4);
    b.AddCode("tester_step",
              CountFrame() + bump + AtFrame(20, Mark("before")) +
                  AtFrame(30, burst + "push.i 0\npop.v.i global.count\n") + AtFrame(300, check) +
                  AtFrame(301, GameEnd(0)),
              8);
    AddTesterRoom(b, "tester_create");
    b.objects[0].events.push_back({3, 0, "tester_step"});
    int exitCode = -1;
    // The sum of 50 * j for j below 2000, and first.h less the frames that added to it.
    const std::map<std::string, long> anon =
        AnonAtLines(b, {"before", "made", "idle", "99950000", "0"}, exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(anon.size(), 5u) << "a survivor's member lost its value";
    const long made = anon.at("made") - anon.at("before");
    const long idle = anon.at("idle") - anon.at("before");
    EXPECT_GT(made, 30 * 1024) << "the burst took " << made << " kB";
    EXPECT_LT(idle, made / 3) << "made " << made << " kB, after the idle frames " << idle << " kB";
}

// array_map over 100,000 numbers whose callback makes 20 structs and
// returns a new one: the 2.1 million structs are made inside the built-in,
// whose results are held by it alone until it returns. Collections run
// inside the callbacks, so the memory stays near the live results, and
// every result comes through (the game prints the sum of their members).
TEST(MemoryEndToEnd, ArrayMapCallbacksThatMakeGarbageAreCollectedAsTheyRun)
{
    GameBuilder b;
    const std::string pair = "push.l.v j\npush.s \"x\"\nconv.s.v\ncall.i @@NewObject@@ 2\npop.v.v local.junk\n";
    b.AddCode("qes_Script_boxed",
              "push.i.e 0\npop.v.i local.j\njunk:\npush.l.v j\npush.i 20\nset.i.v lt\nbf junk_end\n" + pair +
                  "push.l.v j\npush.i.e 1\nadd.i.v\npop.v.v local.j\nb junk\njunk_end:\n"
                  "push.v builtin.argument0\npush.s \"v\"\nconv.s.v\ncall.i @@NewObject@@ 2\nret.v\n",
              2, 2);
    b.AddScript("boxed", "qes_Script_boxed");
    const std::string fill = "push.i.e 0\npop.v.i local.i\nfill:\npush.l.v i\npush.i 100000\nset.i.v lt\nbf fill_end\n"
                             "push.l.v i\npush.i.e -7\npush.l.v i\nconv.v.i\npop.v.v stack.a[]\n"
                             "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb fill\nfill_end:\n";
    const std::string map = "push.i 100000\nconv.i.v\npush.i -16\nconv.i.v\ncall.i method 2\npush.l.v a\n"
                            "call.i array_map 2\npop.v.v local.m\n";
    const std::string sum = "push.i.e 0\npop.v.i local.sum\npush.i.e 0\npop.v.i local.i\nwalk:\npush.l.v i\n"
                            "push.i 100000\nset.i.v lt\nbf walk_end\npush.l.v sum\npush.i.e -7\npush.l.v i\nconv.v.i\n"
                            "push.v stack.m[]\npush.v stacktop.v\nadd.v.v\npop.v.v local.sum\n"
                            "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb walk\nwalk_end:\n";
    b.AddCode("tester_create", fill + Mark("start") + map + Mark("mapped") + sum + Print("push.l.v sum\n") + GameEnd(0),
              8);
    AddTesterRoom(b, "tester_create");
    int exitCode = -1;
    const std::map<std::string, long> anon = AnonAtLines(b, {"start", "mapped", "4999950000"}, exitCode);
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(anon.size(), 3u) << "the sum of the results is not 4999950000";
#if !ZK_SYSTEM_ALLOCATOR
    const long grown = anon.at("mapped") - anon.at("start");
    EXPECT_LT(grown, 100 * 1024) << "grew by " << grown << " kB";
#endif
}

} // namespace
