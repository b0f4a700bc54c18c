// A game writes a text file and a binary file through the file built-ins,
// reads them back (the real number is written with a trailing space, so the
// file has not ended after it), and deletes the text file. A game unpacks an
// archive it ships with (the archive library loads on that first use), and
// one whose entry states more bytes than it holds.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

constexpr uint64_t kUnzipStatedBytes = 256ull * 1024 * 1024;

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

// An archive with one folder entry and two files, as the bytes of a .zip file.
std::string Archive()
{
    const std::string path = (std::filesystem::temp_directory_path() / "zk_e2e_pack.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return {};
    static const char kAlpha[] = "alpha", kBeta[] = "beta";
    zip_dir_add(archive, "docs", ZIP_FL_ENC_UTF_8);
    zip_file_add(archive, "docs/a.txt", zip_source_buffer(archive, kAlpha, 5, 0), ZIP_FL_ENC_UTF_8);
    zip_file_add(archive, "b.txt", zip_source_buffer(archive, kBeta, 4, 0), ZIP_FL_ENC_UTF_8);
    if (zip_close(archive) != 0) return {};
    const std::string bytes = FileBytes(path);
    std::remove(path.c_str());
    return bytes;
}

const std::string kUnzipGame = GameHeader("UnzipGame", "debugoff 1") + R"(
code unzip_create
)" + Say("<<") + Print(Value("zip_unzip", {Text("pack.zip"), Text("out")})) +
                               Value("file_text_open_read", {Text("out/docs/a.txt")}) + "pop.v.v global.h\n" +
                               Print(Value("file_text_read_string", {kHandle})) + Call("file_text_close", {kHandle}) +
                               Print(Value("zip_unzip", {Text("missing.zip"), Text("out")})) + Say(">>") +
                               GameEnd(0) + R"(    exit.i
end

object unzipper
    event 0 0 unzip_create
end

room first
    instance unzipper 0 0
end
)";

TEST(FilesEndToEnd, AGameUnpacksAnArchiveItShipsWith)
{
    const std::string archive = Archive();
    ASSERT_FALSE(archive.empty());
    GameBuilder b;
    GameDescription_Parse(kUnzipGame, b);
    const RunnerResult r = RunGameWithFiles(b, "", {{"pack.zip", archive}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A missing archive is said on the console, looked for in the save area.
    const std::string missing = LinesStartingWith(r.output, "Unable to open ");
    EXPECT_NE(missing.find("/UnzipGame/missing.zip for decompression\n"), std::string::npos) << r.output;
    EXPECT_EQ(Between(r.output), "3\nalpha\n" + missing + "0\n") << r.output;
}

// An archive holding "alpha" as docs/a.txt and 64 compressed bytes as
// liar.bin whose headers state 256 MiB unpacked: the most an entry may have.
std::string LyingArchive()
{
    const std::string path = (std::filesystem::temp_directory_path() / "zk_e2e_liar.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return {};
    static const char kAlpha[] = "alpha";
    static const std::string kLiar(64, 'q');
    zip_file_add(archive, "docs/a.txt", zip_source_buffer(archive, kAlpha, 5, 0), ZIP_FL_ENC_UTF_8);
    const zip_int64_t liar =
        zip_file_add(archive, "liar.bin", zip_source_buffer(archive, kLiar.data(), kLiar.size(), 0), ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, zip_uint64_t(liar), ZIP_CM_STORE, 0);
    if (zip_close(archive) != 0) return {};
    std::string bytes = FileBytes(path);
    std::remove(path.c_str());
    // The uncompressed size of liar.bin in its local header (offset 22) and
    // its central directory record (offset 24).
    const auto state = [&bytes](size_t at) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(uint32_t(kUnzipStatedBytes) >> (8 * i));
    };
    const std::string local = std::string("PK\3\4", 4), central = std::string("PK\1\2", 4);
    for (size_t at = bytes.find(local); at != std::string::npos; at = bytes.find(local, at + 4))
        if (bytes.compare(at + 30, 8, "liar.bin") == 0) state(at + 22);
    for (size_t at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4))
        if (bytes.compare(at + 46, 8, "liar.bin") == 0) state(at + 24);
    return bytes;
}

// The entry that states more than it holds is refused once its bytes run
// out, the rest of the archive is extracted, and the extraction never
// reserves the stated size: the runner keeps to a limited address space.
TEST(FilesEndToEnd, AnEntryStatingMoreBytesThanItHoldsIsRefusedWithoutReservingThem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs a limited address space";
#endif
    const std::string archive = LyingArchive();
    ASSERT_FALSE(archive.empty());
    GameBuilder b;
    GameDescription_Parse(kUnzipGame, b);
    const RunnerResult r = RunGameWithFiles(b, "", {{"pack.zip", archive}}, kLimitedMemory);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string missing = LinesStartingWith(r.output, "Unable to open ");
    EXPECT_EQ(Between(r.output),
              "read underflow detected\nUNZIP: Failed to write compressed file entry :o\n2\nalpha\n" + missing + "0\n")
        << r.output;
    EXPECT_EQ(r.files.count("UnzipGame/out/liar.bin"), 0u);
}


} // namespace
