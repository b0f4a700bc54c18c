// Run_Unzip on archives made here with libzip: files land in the destination
// inside the save area, empty files and folders are skipped, and entries
// whose names would leave the destination are refused.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files_test_env.h"
#include "core/run_unzip.h"

namespace {

// Writes an archive holding the given (name, contents) files and folders
// (names ending in '/').
void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE drops whatever an existing file of this name holds, so the archive has just the
    // given entries.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << error;
    for (const auto& [name, contents] : entries) {
        if (!name.empty() && name.back() == '/') {
            // The slash is cut off because libzip adds it to folder names itself.
            ASSERT_GE(zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
            continue;
        }
        // The last argument 0 leaves the bytes in the caller's hands. libzip reads them only in
        // zip_close, so entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // The archive file is written here, so errors in the contents may show up only now.
    ASSERT_EQ(zip_close(archive), 0);
}

class UnzipTest : public FileAreaTest {};

TEST_F(UnzipTest, ExtractsFilesIntoTheDestinationAndRefusesEntriesThatLeaveIt)
{
    const std::string archive = root + "/pack.zip";
    // The binary contents are given with their length because they hold a zero byte.
    // "sub/../../evil2.txt" goes down one folder and up two, so it ends up beside the destination
    // although it starts inside.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"a.txt", "alpha"},
        {"sub/deep/b.bin", std::string("\x01\x00\x02", 3)},
        {"empty.txt", ""},
        {"folder/", ""},
        {"../evil.txt", "escaped"},
        {"sub/../../evil2.txt", "escaped"},
        {"/abs.txt", "escaped"},
        {"C:/drive.txt", "escaped"},
        {"..\\evil3.txt", "escaped"},
        {"ok..name.txt", "dots inside a name are fine"},
    };
    MakeArchive(archive, entries);
    // The result counts the archive's entries, not the files written: ten here, although only
    // three files are extracted.
    EXPECT_EQ(Run_Unzip(archive.c_str(), "out"), static_cast<int32_t>(entries.size()));

    const std::string out = save + "out/";
    EXPECT_EQ(ReadText(out + "a.txt"), "alpha");
    EXPECT_EQ(ReadText(out + "sub/deep/b.bin"), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(ReadText(out + "ok..name.txt"), "dots inside a name are fine");
    EXPECT_FALSE(std::filesystem::exists(out + "empty.txt"));
    EXPECT_FALSE(std::filesystem::exists(out + "folder"));
    // The paths under "out/" show that an absolute name or one with a drive is not turned into a
    // file inside the destination either.
    for (const char* escaped : {"evil.txt", "evil2.txt", "evil3.txt", "out/abs.txt", "out/C:/drive.txt"})
        EXPECT_FALSE(std::filesystem::exists(save + escaped)) << escaped;
    EXPECT_FALSE(std::filesystem::exists(root + "/abs.txt"));
    EXPECT_FALSE(std::filesystem::exists(data + "/evil.txt"));
}

TEST_F(UnzipTest, ArchiveThatDoesNotOpenGivesZero)
{
    EXPECT_EQ(Run_Unzip((root + "/missing.zip").c_str(), "out"), 0);
    // This file exists but holds no archive, unlike the path above, which names no file.
    WriteText(root + "/garbage.zip", "not an archive");
    EXPECT_EQ(Run_Unzip((root + "/garbage.zip").c_str(), "out"), 0);
    EXPECT_EQ(Run_Unzip(nullptr, "out"), 0);
}

} // namespace
