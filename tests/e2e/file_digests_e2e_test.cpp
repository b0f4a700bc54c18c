// Digests of files as the game finds them: one that ships beside the game,
// one the game wrote into its save area, one present in both places (the
// save area's wins) and one nowhere; and the two text forms of the digests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

TEST(FileDigestsEndToEnd, FilesAreDigestedWhereTheGameWouldReadThem)
{
    std::string code = SaveFile("made.txt", {'a', 'b', 'c'}) + Say("<<");
    for (const char* name : {"shipped.txt", "made.txt", "both.txt", "nowhere.txt"})
        code += Print(Value("md5_file", {Text(name)})) + Print(Value("sha1_file", {Text(name)}));
    code += Print(Value("md5_string_unicode", {Text("ab")})) + Print(Value("sha1_string_utf8", {Text("abc")})) +
            Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("Hashes", "debugoff 1") + "code digests_create\n" + code +
                              "    exit.i\nend\n\nobject digests\n    event 0 0 digests_create\nend\n\n"
                              "room first\n    instance digests 0 0\nend\n",
                          b);
    const RunnerResult r = RunGameWithFiles(
        b, "", {{"shipped.txt", "bundled"}, {"both.txt", "bundled"}, {"Hashes/both.txt", "saved"}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "4f1c8ae8f4f6c8a36b306d6dbae01fb8\n4dc857c67cde542fc527885bb4cbcd1507ac95ba\n"
                                 "900150983cd24fb0d6963f7d28e17f72\na9993e364706816aba3e25717850c26c9cd0d89d\n"
                                 "536a056b710e94b16169efd17a4a657b\nc75c31dffb082ca7bb0e1f2fc12f0461cbd1fc9c\n"
                                 "\n\n"
                                 "aa3a791e273bce9cf4a2a7caa9028b36\na9993e364706816aba3e25717850c26c9cd0d89d\n")
        << r.output;
}

} // namespace
