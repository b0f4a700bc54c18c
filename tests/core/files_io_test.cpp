/*
 * Exercises the file layer on real folders: whole-file reads and writes, name lookup, deletion,
 * files held in memory until they are closed, and a read job run by worker threads. The fixture
 * points the layer at a game folder and a save folder. Relative names given to the writing calls
 * land in `save`, while LoadSave_ReadPath resolves them into `game`, so fixtures go into one with
 * WriteText and results are looked up in the other with ReadText. Checks on ReadText or on a
 * folder listing bypass the layer, so a write and a read that were wrong in the same way would
 * still be noticed.
 */
#include "core/debug_console.h"
#include "core/job_manager.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "files_test_env.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using FileIoTest = FileAreaTest;

// Gives "<null>" for a failed read, so that it can be told apart from an empty file, which gives
// "". The size starts at -1, so a read that left it unset would show up in `sizeOut`.
std::string ReadWhole(const std::string& path, int32_t* sizeOut = nullptr)
{
    int32_t size = -1;
    uint8_t* block = LoadSave_ReadFile(path.c_str(), &size);
    if (sizeOut) *sizeOut = size;
    if (block == nullptr) return "<null>";
    // The block is one byte longer than the file and ends in a zero, which also means that an
    // empty file still has a block to return.
    EXPECT_EQ(block[size], 0);
    std::string text(reinterpret_cast<char*>(block), size_t(size));
    MemoryManager::Free(block);
    return text;
}

// The order of a directory iterator is unspecified, so the names are sorted before they are
// compared with a fixed list.
std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileIoTest, WholeFileWriteAndReadBack)
{
    // The length is passed to the constructor because the second byte is zero; a plain C string
    // would end after "a".
    const std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(LoadSave_WriteFile("saves/deep/one.bin", bytes.data(), int32_t(bytes.size())));
    int32_t size = 0;
    EXPECT_EQ(ReadWhole(save + "saves/deep/one.bin", &size), bytes);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(ReadWhole(LoadSave_SavePath("saves/deep/one.bin")), bytes);

    // Two bytes replace four. A write that did not cut the old file would leave "xy" followed by
    // the old third and fourth bytes.
    ASSERT_TRUE(LoadSave_WriteFile("saves/deep/one.bin", "xy", 2));
    EXPECT_EQ(ReadText(save + "saves/deep/one.bin"), "xy");
    ASSERT_TRUE(LoadSave_WriteFile("empty.txt", nullptr, 0));
    EXPECT_EQ(ReadWhole(save + "empty.txt", &size), "");
    EXPECT_EQ(size, 0);
    // The listing proves that neither write left a helper file beside the target.
    EXPECT_EQ(FolderEntries(save + "saves/deep"), std::vector<std::string>{"one.bin"});

    // A failed read must set the size to 0; here it would otherwise keep an older value.
    EXPECT_EQ(ReadWhole(save + "missing.txt", &size), "<null>");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ReadWhole(""), "<null>");
}

TEST_F(FileIoTest, RefusedOrImpossibleWritesReportFailure)
{
    DebugConsole_SetMemoryLog(true);
    // Taking the log empties it, so the search below sees just what the refused write adds.
    DebugConsole_TakeMemoryLog();
    EXPECT_FALSE(LoadSave_WriteFile("/etc/zk_should_not_exist", "x", 1));
    EXPECT_NE(DebugConsole_TakeMemoryLog().find("Error! not allowing file operation with filename '/etc/zk_should_not_exist'."),
              std::string::npos);
    DebugConsole_SetMemoryLog(false);
    EXPECT_FALSE(fs::exists("/etc/zk_should_not_exist"));

    // A folder already holds the target name. The write must fail without replacing the folder or
    // leaving anything inside it.
    fs::create_directories(save + "adir");
    EXPECT_FALSE(LoadSave_WriteFile("adir", "x", 1));
    EXPECT_TRUE(fs::is_directory(save + "adir"));
    EXPECT_TRUE(fs::is_empty(save + "adir"));
    EXPECT_FALSE(LoadSave_WriteFile("neg.txt", "x", -1));
}

TEST_F(FileIoTest, ShortWriteKeepsThePreviousFile)
{
    ASSERT_TRUE(LoadSave_WriteFile("game.sav", "old save", 8));
    const std::string big(256 * 1024, 'n');

    // A file size limit makes the write stop part way, as a full disk would.
    struct rlimit old;
    // The limit belongs to the whole process, so the old one is kept to be put back after the
    // single write under test.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write call fails instead
    // and LoadSave_WriteFile gets to report it.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 64 KiB is allowed and 256 KiB is asked for, so the data runs out of room part way. Just the
    // soft limit is lowered, because a process without privileges could not raise the hard one
    // again.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = LoadSave_WriteFile("game.sav", big.data(), int32_t(big.size()));
    // Limit and handler are restored before the checks, so a failed assertion cannot leave them in
    // force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadText(save + "game.sav"), "old save");
    EXPECT_EQ(FolderEntries(save), std::vector<std::string>{"game.sav"});
}

TEST_F(FileIoTest, ReadsAcceptAnotherCaseOfTheFileName)
{
    WriteText(game + "Levels/Level1.TXT", "L1");
    const std::string asked = LoadSave_ReadPath("Levels/level1.txt");
    // The resolved path keeps the spelling that was asked for. The search for another case happens
    // later, when the path is opened or tested, which is why ReadWhole, LoadSave_Exists and
    // fopen_utf8 are each tried on it.
    EXPECT_EQ(asked, game + "Levels/level1.txt");
    EXPECT_EQ(ReadWhole(asked), "L1");
    EXPECT_TRUE(LoadSave_Exists(asked.c_str()));
    FILE* f = fopen_utf8(asked.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Only the file name is matched loosely, not its folders, and not writes.
    EXPECT_FALSE(LoadSave_ExistsForRead("levels/level1.txt"));
    EXPECT_EQ(fopen_utf8((game + "Levels/nothing.txt").c_str(), "rb"), nullptr);
    // Of several names that match, the smallest is read.
    WriteText(game + "Levels/level2.TXT", "lower");
    // Capitals sort before small letters in byte order: "LEVEL2.txt" beats "Level2.txt" at the
    // second letter and "level2.TXT" at the first. The asked name matches none of the three
    // exactly, so that order decides.
    WriteText(game + "Levels/LEVEL2.txt", "upper");
    WriteText(game + "Levels/Level2.txt", "mixed");
    EXPECT_EQ(ReadWhole(LoadSave_ReadPath("Levels/level2.txt")), "upper");
}

TEST_F(FileIoTest, ExistenceAndDeletion)
{
    WriteText(game + "in_game.txt", "g");
    // The two existence checks look in different areas: a file in the game folder is invisible to
    // the save check, and a saved file is invisible to the read check.
    EXPECT_TRUE(LoadSave_ExistsForRead("in_game.txt"));
    EXPECT_FALSE(LoadSave_ExistsInSaveArea("in_game.txt"));
    ASSERT_TRUE(LoadSave_WriteFile("in_save.txt", "s", 1));
    EXPECT_TRUE(LoadSave_ExistsInSaveArea("in_save.txt"));
    EXPECT_FALSE(LoadSave_ExistsForRead("in_save.txt"));
    EXPECT_FALSE(LoadSave_Exists(nullptr));
    // A folder does not count as a file, neither for the existence check nor for reading.
    std::filesystem::create_directories(game + "folder");
    EXPECT_FALSE(LoadSave_ExistsForRead("folder"));
    EXPECT_EQ(ReadWhole(game + "folder"), "<null>");

    EXPECT_TRUE(LoadSave_Delete("in_save.txt"));
    EXPECT_FALSE(LoadSave_ExistsInSaveArea("in_save.txt"));
    // The second deletion finds nothing and reports false. The next one names a file that exists
    // just in the game folder, which deletion must leave alone.
    EXPECT_FALSE(LoadSave_Delete("in_save.txt"));
    EXPECT_FALSE(LoadSave_Delete("in_game.txt"));
    EXPECT_TRUE(fs::exists(game + "in_game.txt"));
}

// Takes `used` as the length, so it shows the whole content whatever the current position is.
std::string Contents(const LoadSaveFile* f)
{
    return std::string(reinterpret_cast<const char*>(f->bytes.data()), f->used);
}

TEST_F(FileIoTest, InMemoryFileModes)
{
    WriteText(game + "bom.txt", "\xEF\xBB\xBFhello");
    WriteText(game + "markonly.txt", "\xEF\xBB\xBF");
    WriteText(game + "near.txt", "\xEF\xBBX");

    // `position` is where the file stands right after opening, and `writeBack` tells whether
    // closing will store it.
    struct Case {
        const char* name;
        const char* mode;
        bool opens;
        size_t position;
        bool writeBack;
    };
    // "bom.txt" is 3 mark bytes and 5 letters. Mode "rt" skips the mark and starts at 3, "rb" and
    // "r" start at 0, and "a+" starts at the end, 3 + 5 = 8. "near.txt" has two of the three mark
    // bytes, so nothing is skipped. A missing file opens for "a+" and "wb" but not for "rb" or
    // "r".
    const Case cases[] = {
        {"bom.txt", "rt", true, 3, false},      {"bom.txt", "rb", true, 0, false},
        {"bom.txt", "r", true, 0, false},       {"markonly.txt", "rt", true, 3, false},
        {"near.txt", "rt", true, 0, false},     {"missing.txt", "rb", false, 0, false},
        {"missing.txt", "r", false, 0, false},  {"bom.txt", "r+", true, 0, true},
        {"bom.txt", "a+", true, 8, true},       {"missing.txt", "a+", true, 0, true},
        {"bom.txt", "w", true, 0, true},        {"missing.txt", "wb", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        LoadSaveFile* f = LoadSave_fopen(c.name, c.mode);
        ASSERT_EQ(f != nullptr, c.opens);
        if (f == nullptr) continue;
        EXPECT_EQ(f->position, c.position);
        EXPECT_EQ(f->writeBack, c.writeBack);
        EXPECT_EQ(f->textMode, std::strchr(c.mode, 't') != nullptr);
        f->writeBack = false; // keep the fixtures unchanged
        EXPECT_TRUE(LoadSave_fclose(f));
    }
}

TEST_F(FileIoTest, InMemoryFileWritesBackOnClose)
{
    WriteText(game + "log.txt", "first\r\n");

    LoadSaveFile* f = LoadSave_fopen("log.txt", "a+");
    ASSERT_NE(f, nullptr);
    // Seven characters go in and eight are counted, because the line feed gains a carriage return.
    EXPECT_EQ(LoadSave_fputs(f, "second\n"), 8u);
    EXPECT_EQ(Contents(f), "first\r\nsecond\r\n");
    EXPECT_TRUE(LoadSave_fclose(f));
    // Appending starts from the game folder's copy, but the result is stored in the save folder
    // and the original stays as it was.
    EXPECT_EQ(ReadText(save + "log.txt"), "first\r\nsecond\r\n");
    EXPECT_EQ(ReadText(game + "log.txt"), "first\r\n");

    // The save-area copy is found when the game folder has none.
    f = LoadSave_fopen("fresh.txt", "a+");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->used, 0u);
    LoadSave_fputs(f, "x");
    EXPECT_TRUE(LoadSave_fclose(f));
    f = LoadSave_fopen("fresh.txt", "a");
    ASSERT_NE(f, nullptr);
    LoadSave_fputs(f, "y");
    EXPECT_TRUE(LoadSave_fclose(f));
    EXPECT_EQ(ReadText(save + "fresh.txt"), "xy");

    f = LoadSave_fopen("fresh.txt", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->used, 0u);
    // Nothing was put into the file, yet closing it still stores the empty content over "xy".
    EXPECT_TRUE(LoadSave_fclose(f));
    EXPECT_EQ(ReadText(save + "fresh.txt"), "");

    // A read-only file is never written.
    f = LoadSave_fopen("log.txt", "rb");
    ASSERT_NE(f, nullptr);
    // The text may change the copy in memory, but closing a file opened for reading succeeds
    // without storing it.
    LoadSave_fputs(f, "zzz");
    EXPECT_TRUE(LoadSave_fclose(f));
    EXPECT_EQ(ReadText(game + "log.txt"), "first\r\n");

    // A write-back that the sandbox refuses is reported.
    f = LoadSave_fopen("/etc/zk_nope.txt", "w");
    // Opening succeeds even for a path that may not be written, since the path is refused when the
    // content is stored; the caller learns of it from LoadSave_fclose.
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(LoadSave_fclose(f));
}

TEST_F(FileIoTest, PutsTurnsBareLineFeedsIntoCrLf)
{
    LoadSaveFile* f = LoadSave_fopen("t.txt", "w");
    ASSERT_NE(f, nullptr);
    struct Case {
        const char* text;
        size_t written;
        const char* total;
    };
    // The cases share one file, so `total` grows from row to row. In the first, 7 characters hold
    // two bare line feeds and become 9. In the last, the line feed already follows a carriage
    // return, so its 3 characters stay 3.
    const Case cases[] = {
        {"a\nb\r\nc\n", 9, "a\r\nb\r\nc\r\n"},
        {"", 0, "a\r\nb\r\nc\r\n"},
        {"\n", 2, "a\r\nb\r\nc\r\n\r\n"},
        {"plain", 5, "a\r\nb\r\nc\r\n\r\nplain"},
        {"\r\r\n", 3, "a\r\nb\r\nc\r\n\r\nplain\r\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadSave_fputs(f, c.text), c.written) << c.text;
        EXPECT_EQ(Contents(f), c.total);
    }
    EXPECT_TRUE(LoadSave_fclose(f));
}

TEST_F(FileIoTest, ReadFileJobRunsOnTheWorkerPool)
{
    WriteText(game + "job.bin", "payload");
    // `called` is atomic and is set last by the callback, so once the waiting thread sees it true,
    // `text` and `size` are complete.
    struct Result {
        std::string text;
        int32_t size = -1;
        std::atomic<bool> called{false};
    } result, missing;
    // The lambda captures nothing, so it can become a plain function pointer; the result it fills
    // arrives through `user`.
    auto callback = [](uint8_t* data, int32_t size, void* user) {
        auto* r = static_cast<Result*>(user);
        r->size = size;
        if (data) {
            r->text.assign(reinterpret_cast<char*>(data), size_t(size));
            // The callback owns the block it receives and has to free it. For a missing file the
            // pointer is null and the size is 0.
            MemoryManager::Free(data);
        }
        r->called = true;
    };
    JobManager pool(2);
    pool.StartWorkers();
    EXPECT_GE(pool.Submit(ReadFileJob::Run, new ReadFileJob{LoadSave_ReadPath("job.bin"), callback, &result}), 0);
    EXPECT_GE(pool.Submit(ReadFileJob::Run, new ReadFileJob{LoadSave_ReadPath("nothing.bin"), callback, &missing}), 0);
    // The deadline turns a job that never calls back into a failed assertion instead of a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(result.called && missing.called) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(result.called);
    EXPECT_EQ(result.text, "payload");
    EXPECT_EQ(result.size, 7);
    ASSERT_TRUE(missing.called);
    EXPECT_EQ(missing.size, 0);
}

} // namespace
