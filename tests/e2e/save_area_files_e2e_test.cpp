// The save area as a game sees it through the file built-ins: directories
// made, tested, listed and removed; text files appended to (also one that
// ships with the game, which continues in the save area), renamed and
// copied; text read from a string; a binary file sought in and rewritten;
// ini text edited in memory; file names taken apart; and the environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Runs one game whose create event works through the file built-ins in sequence and prints their
// results as rows, then compares those rows with a fixed text. The steps depend on each other: the
// file written early is appended to, renamed, listed and finally removed together with its
// directory, so moving a step changes later rows. The current file is always held in global.h,
// which this string pushes as an argument, so a file must be closed before the next is opened.
const std::string kH = "push.v global.h\n";

// Opens a file and keeps its handle: the call leaves its result on the stack and the pop stores it
// in global.h, replacing the handle kept there before.
std::string Open(const std::string& function, const std::vector<std::string>& args)
{
    return Value(function, args) + "pop.v.v global.h\n";
}

// Reads the handle's lines: for each, the string, eoln, and then readln.
std::string ReadLines(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        // eoln is asked after the string is read and before readln moves on, so it gives 1 on
        // every line, the last one included. Asked after readln, it would describe the start of
        // the next line instead.
        out += Line({Value("file_text_read_string", {kH}), Value("file_text_eoln", {kH})});
        out += Call("file_text_readln", {kH});
    }
    // The count must match the lines in the file, since eof is printed once after them and is
    // expected to be 1. The handle is closed here, so callers must not close it again.
    return out + Line({Value("file_text_eof", {kH})}) + Call("file_text_close", {kH});
}

TEST(SaveAreaFilesEndToEnd, DirectoriesTextBinaryAndIniFilesInTheSaveArea)
{
    // The escapes pass through two parsers: "\\n" here is a backslash and an n in the description,
    // which becomes a line break only when the game text is parsed. The piece that adds "|" after
    // a result makes an empty string visible in its row, as for the search that finds nothing more
    // and the variable that is not set.
    const std::string code =
        Say("<<") +
        Line({Value("directory_exists", {Text("saves")}), Value("directory_create", {Text("saves/deep/er")}),
              Value("directory_exists", {Text("saves/deep")}), Value("directory_create", {Text("saves/deep")})}) +
        Open("file_text_open_write", {Text("saves/a.txt")}) + Call("file_text_write_string", {kH, Text("one")}) +
        Call("file_text_writeln", {kH}) + Call("file_text_close", {kH}) +
        Open("file_text_open_append", {Text("saves/a.txt")}) + Call("file_text_write_string", {kH, Text("two")}) +
        Call("file_text_close", {kH}) + Open("file_text_open_read", {Text("saves/a.txt")}) + ReadLines(2) +
        Open("file_text_open_append", {Text("shipped.txt")}) + Call("file_text_write_string", {kH, Text("more")}) +
        Call("file_text_close", {kH}) + Open("file_text_open_read", {Text("shipped.txt")}) + ReadLines(2) +
        Line({Value("file_rename", {Text("saves/a.txt"), Text("saves/b.txt")}),
              Value("file_exists", {Text("saves/a.txt")}), Value("file_exists", {Text("saves/b.txt")}),
              Value("file_rename", {Text("original.txt"), Text("renamed.txt")}),
              Value("file_copy", {Text("original.txt"), Text("copies/o.txt")}),
              Value("file_exists", {Text("copies/o.txt")})}) +
        Open("file_text_open_read", {Text("copies/o.txt")}) + ReadLines(1) +
        Line({Value("file_find_first", {Text("saves/*"), Int(0)}), Value("file_find_next") + "push.s \"|\"\nconv.s.v\nadd.v.v\n"}) +
        Call("file_find_close") +
        Line({Value("file_find_first", {Text("saves/*.none"), Int(0x10)}) + "push.s \"|\"\nconv.s.v\nadd.v.v\n",
              Value("file_find_first", {Text("saves/d*"), Int(0x10)})}) +
        Call("file_find_close") +
        Line({Value("file_attributes", {Text("saves/deep"), Int(0x10)}),
              Value("file_attributes", {Text("saves/b.txt"), Int(0x10)}),
              Value("file_attributes", {Text("saves/deep"), Int(0)})}) +
        Open("file_text_open_from_string", {Text("a\\nb")}) + ReadLines(2) +
        Open("file_bin_open", {Text("bin.dat"), Int(2)}) + Call("file_bin_write_byte", {kH, Int(7)}) +
        Call("file_bin_write_byte", {kH, Int(8)}) + Call("file_bin_write_byte", {kH, Int(9)}) +
        Line({Value("file_bin_position", {kH}), Value("file_bin_size", {kH})}) +
        Call("file_bin_seek", {kH, Int(1)}) +
        Line({Value("file_bin_read_byte", {kH}), Value("file_bin_position", {kH})}) +
        Call("file_bin_rewrite", {kH}) + Call("file_bin_write_byte", {kH, Int(5)}) + Call("file_bin_close", {kH}) +
        Open("file_bin_open", {Text("bin.dat"), Int(0)}) +
        Line({Value("file_bin_size", {kH}), Value("file_bin_read_byte", {kH})}) + Call("file_bin_close", {kH}) +
        Call("ini_open_from_string", {Text("[s]\\na=1\\nb=2\\n[t]\\nc=3\\n")}) +
        Line({Value("ini_key_exists", {Text("s"), Text("a")}), Value("ini_section_exists", {Text("t")})}) +
        Call("ini_key_delete", {Text("s"), Text("a")}) + Call("ini_section_delete", {Text("t")}) +
        Line({Value("ini_key_exists", {Text("s"), Text("a")}), Value("ini_section_exists", {Text("t")}),
              Value("ini_read_real", {Text("s"), Text("b"), Int(0)})}) +
        Call("ini_close") + Call("directory_destroy", {Text("saves")}) +
        Line({Value("directory_exists", {Text("saves")}), Value("file_exists", {Text("saves/b.txt")})}) +
        Line({Value("filename_ext", {Text("a/b.c.txt")}), Value("filename_change_ext", {Text("a/b.txt"), Text(".png")}),
              Value("filename_drive", {Text("C:\\\\x\\\\y.txt")}), Value("filename_dir", {Text("a/b/c.txt")}),
              Value("filename_path", {Text("a/b/c.txt")})}) +
        Line({Value("environment_get_variable", {Text("ZK_E2E_VALUE")}),
              Value("environment_get_variable", {Text("ZK_E2E_MISSING")}) + "push.s \"|\"\nconv.s.v\nadd.v.v\n"}) +
        Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("SaveArea", "debugoff 1") + "code files_create\n" + code +
                              "    exit.i\nend\n\nobject files\n    event 0 0 files_create\nend\n\n"
                              "room first\n    instance files 0 0\nend\n",
                          b);
    // Both files lie beside the game at the start, not in the save area, and end in \r\n, which
    // must not show up in the strings read. Only ZK_E2E_VALUE is set, so the other variable reads
    // as empty.
    const RunnerResult r = RunGameWithFiles(b, "", {{"shipped.txt", "ship\r\n"}, {"original.txt", "orig\r\n"}},
                                            "ZK_E2E_VALUE=seen");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Row "1 0 1 0 0 1": a.txt is renamed to b.txt, but renaming the shipped original.txt gives 0;
    // file_copy also gives 0 although the copy then exists. With mask 0 the search skips the
    // directory deep and finds just b.txt; with 0x10 it finds deep. In the binary file, bytes 7,
    // 8, 9 give "3 3", seeking to 1 reads 8 and leaves position 2, and the rewrite drops all
    // three, so one byte, 5, remains.
    EXPECT_EQ(Between(r.output), "0 1 1 1\n"
                                 "one 1\ntwo 1\n1\n"
                                 "ship 1\nmore 1\n1\n"
                                 "1 0 1 0 0 1\n"
                                 "orig 1\n1\n"
                                 "b.txt |\n"
                                 "| deep\n"
                                 "16 0 0\n"
                                 "a 1\nb 1\n1\n"
                                 "3 3\n"
                                 "8 2\n"
                                 "1 5\n"
                                 "1 1\n"
                                 "0 0 2\n"
                                 "0 0\n"
                                 ".txt a/b.png C: a/b a/b/\n"
                                 "seen |\n")
        << r.output;
}

} // namespace
