// A game writes a text file and a binary file through the file built-ins,
// reads them back (the real number is written with a trailing space, so the
// file has not ended after it), and deletes the text file.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kHandle = "push.v global.h\n";

const std::string kGame = GameHeader("FilesGame", "debugoff 1") + R"(
code files_create
)" + Value("file_text_open_write", {Text("notes/a.txt")}) + "pop.v.v global.h\n" +
                          Call("file_text_write_string", {kHandle, Text("hello")}) +
                          Call("file_text_writeln", {kHandle}) +
                          Call("file_text_write_real", {kHandle, Real("2.5")}) + Call("file_text_close", {kHandle}) +
                          Value("file_text_open_read", {Text("notes/a.txt")}) + "pop.v.v global.h\n" + Say("<<") +
                          Print(Value("file_text_read_string", {kHandle})) + Call("file_text_readln", {kHandle}) +
                          Print(Value("file_text_read_real", {kHandle})) + Print(Value("file_text_eof", {kHandle})) +
                          Call("file_text_close", {kHandle}) +
                          Value("file_bin_open", {Text("b.bin"), Int(1)}) + "pop.v.v global.h\n" +
                          Call("file_bin_write_byte", {kHandle, Int(200)}) + Call("file_bin_close", {kHandle}) +
                          Value("file_bin_open", {Text("b.bin"), Int(0)}) + "pop.v.v global.h\n" +
                          Print(Value("file_bin_read_byte", {kHandle})) + Print(Value("file_bin_size", {kHandle})) +
                          Call("file_bin_close", {kHandle}) + Print(Value("file_exists", {Text("notes/a.txt")})) +
                          Print(Value("file_delete", {Text("notes/a.txt")})) +
                          Print(Value("file_exists", {Text("notes/a.txt")})) + Say(">>") + GameEnd(0) + R"(    exit.i
end

object files
    event 0 0 files_create
end

room first
    instance files 0 0
end
)";

TEST(FilesEndToEnd, AGameWritesReadsAndDeletesFiles)
{
    GameBuilder b;
    GameDescription_Parse(kGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "hello\n2.50\n0\n200\n1\n1\n1\n0\n") << r.output;
}

} // namespace
