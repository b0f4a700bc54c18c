// Linked programs kept in the user's cache folder between runs: a first run
// keeps the programs it links, a later run links them from the kept binaries
// without writing them again, and an entry the driver refuses, or one kept
// under another key, is linked from its sources and kept anew. Every run
// draws the same pixels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

namespace fs = std::filesystem;

// A red rectangle on a green room; frame 3 prints a pixel inside it and one
// outside it and ends the game.
RunnerResult RunPainter(const std::string& cacheFolder)
{
    const std::string surface = "push.v builtin.application_surface\n";
    const std::string draw =
        Call("draw_set_colour", {Int(0x0000FF)}) + Call("draw_rectangle", {Int(10), Int(10), Int(50), Int(50), Int(0)});
    const std::string probe = Say("<<") + Print(Value("surface_getpixel", {surface, Int(30), Int(30)})) +
                              Print(Value("surface_getpixel", {surface, Int(100), Int(100)})) + Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("KeptPrograms", "speed 60") + PainterGame("", draw, 3, probe, "colour 0x00FF00"),
                          b);
    return RunGame(b, "", "XDG_CACHE_HOME='" + cacheFolder + "'");
}

struct Entry {
    std::string bytes;
    ino_t inode;
};

std::map<std::string, Entry> Entries(const fs::path& folder)
{
    std::map<std::string, Entry> entries;
    std::error_code ignored;
    for (const auto& file : fs::directory_iterator(folder / "zandrik" / "programs", ignored)) {
        struct stat info {};
        stat(file.path().c_str(), &info);
        entries[file.path().filename().string()] = {FileBytes(file.path().string()), info.st_ino};
    }
    return entries;
}

void Overwrite(const fs::path& folder, const std::string& name, const std::string& bytes)
{
    std::ofstream(folder / "zandrik" / "programs" / name, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(KeptProgramsEndToEnd, ProgramsAreKeptReusedAndReplacedWhenUnusable)
{
    char pattern[] = "/tmp/zk_kept_programs_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const fs::path folder = made;
    const std::string pixels = "255\n65280\n";

    RunnerResult r = RunPainter(folder.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), pixels);
    const std::map<std::string, Entry> kept = Entries(folder);
    ASSERT_FALSE(kept.empty()) << "the first run keeps the programs it links";

    r = RunPainter(folder.string());
    EXPECT_EQ(Between(r.output), pixels) << r.output;
    for (const auto& [name, entry] : Entries(folder)) {
        ASSERT_TRUE(kept.count(name)) << name;
        EXPECT_EQ(entry.inode, kept.at(name).inode) << "a kept program is not written again: " << name;
    }

    // The entry is the key's length (4 bytes), the key, the format (4 bytes)
    // and the binary.
    const auto damaged = [](const std::string& bytes) -> std::string {
        uint32_t keyLength = 0;
        std::memcpy(&keyLength, bytes.data(), 4);
        std::string out = bytes.substr(0, 8 + keyLength);
        return out + std::string(bytes.size() - out.size(), '\x5A');
    };
    const auto otherKey = [](const std::string& bytes) -> std::string {
        std::string out = bytes;
        out[4] ^= 1;
        return out;
    };
    // The key and format of an entry, without the driver's binary: a binary
    // linked again need not be the same bytes.
    const auto head = [](const std::string& bytes) -> std::string {
        uint32_t keyLength = 0;
        std::memcpy(&keyLength, bytes.data(), 4);
        return bytes.substr(0, 8 + keyLength);
    };
    using Change = std::string (*)(const std::string&);
    for (const Change change : {Change(damaged), Change(otherKey)}) {
        for (const auto& [name, entry] : kept) Overwrite(folder, name, change(entry.bytes));
        r = RunPainter(folder.string());
        EXPECT_EQ(Between(r.output), pixels) << r.output;
        const std::map<std::string, Entry> anew = Entries(folder);
        for (const auto& [name, entry] : anew) {
            ASSERT_TRUE(kept.count(name)) << name;
            EXPECT_NE(entry.bytes, change(kept.at(name).bytes)) << "an unusable entry is kept anew: " << name;
            EXPECT_EQ(head(entry.bytes), head(kept.at(name).bytes)) << name;
        }
        // What was kept anew is used as it is by the next run.
        r = RunPainter(folder.string());
        EXPECT_EQ(Between(r.output), pixels) << r.output;
        for (const auto& [name, entry] : Entries(folder))
            EXPECT_EQ(entry.inode, anew.at(name).inode) << "a program kept anew is not written again: " << name;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
