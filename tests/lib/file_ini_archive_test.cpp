// The ini built-ins (one current document, written back only when changed and
// named), zip_unzip into the save area and load_csv into a grid.
#include "file_test_support.h"

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../files/grid_text.h"

namespace {

using IniBuiltinsTest = FileBuiltinsTest;
using ArchiveBuiltinsTest = FileBuiltinsTest;
namespace fs = std::filesystem;

// The fallback may be a number as well as text. It comes back as text, so Num(5) reads as "5".
std::string ReadIni(const char* section, const char* key, const Val& fallback)
{
    return Call(F_ini_read_string, {Str(section), Str(key), fallback}).Text();
}

TEST_F(IniBuiltinsTest, WritesReadsAndSavesOnClose)
{
    // Mixes quoted and bare values, since both forms must be read. The close writes them back
    // quoted.
    WriteText(game + "cfg.ini", "[video]\r\nwidth=\"640\"\r\nscale=12abc\r\nname=abc\r\n");
    Call(F_ini_open, {Str("cfg.ini")});
    EXPECT_EQ(ReadIni("video", "width", Str("?")), "640");
    EXPECT_EQ(ReadIni("video", "missing", Num(5)), "5");
    EXPECT_EQ(ReadIni("Video", "width", Str("case")), "case") << "names keep their case";
    // The number at the start of the value counts, so 12abc is 12. A value without one is 0, and
    // the fallback is kept for a key that is missing.
    EXPECT_EQ(Call(F_ini_read_real, {Str("video"), Str("scale"), Num(1)}).Real(), 12);
    EXPECT_EQ(Call(F_ini_read_real, {Str("video"), Str("name"), Num(1)}).Real(), 0);
    EXPECT_EQ(Call(F_ini_read_real, {Str("video"), Str("none"), Num(2.5)}).Real(), 2.5);
    EXPECT_EQ(Call(F_ini_key_exists, {Str("video"), Str("width")}).Real(), 1);
    EXPECT_EQ(Call(F_ini_key_exists, {Str("video"), Str("WIDTH")}).Real(), 0);
    EXPECT_EQ(Call(F_ini_section_exists, {Str("video")}).Real(), 1);
    EXPECT_EQ(Call(F_ini_section_exists, {Str("audio")}).Real(), 0);

    Call(F_ini_write_real, {Str("audio"), Str("volume"), Num(1)});
    // Numbers are stored with six decimals and no exponent: 1e300 takes 301 digits, a point and
    // six decimals, 308 characters in all.
    Call(F_ini_write_real, {Str("audio"), Str("huge"), Num(1e300)});
    Call(F_ini_write_string, {Str("audio"), Str("device"), Num(3)});
    Call(F_ini_key_delete, {Str("video"), Str("name")});
    Call(F_ini_section_delete, {Str("nothing")});
    EXPECT_EQ(ReadIni("audio", "volume", Str("")), "1.000000");
    const std::string huge = ReadIni("audio", "huge", Str(""));
    EXPECT_EQ(huge.size(), 308u) << "a long number is stored whole";
    EXPECT_EQ(std::strtod(huge.c_str(), nullptr), 1e300);

    // Opening another document with an empty name keeps this one.
    Call(F_ini_open, {Str("")});
    EXPECT_EQ(ReadIni("audio", "device", Str("")), "3");

    // Closing returns the document as text, and the same text goes into the save area while the
    // shipped file stays as it was.
    const std::string text = Call(F_ini_close, {}).Text();
    EXPECT_EQ(ReadText(save + "cfg.ini"), text);
    EXPECT_NE(text.find("[audio]\r\n"), std::string::npos);
    EXPECT_NE(text.find("volume=\"1.000000\"\r\n"), std::string::npos);
    EXPECT_EQ(text.find("name="), std::string::npos);
    EXPECT_EQ(ReadText(game + "cfg.ini"), "[video]\r\nwidth=\"640\"\r\nscale=12abc\r\nname=abc\r\n");

    // The save-area copy is read next time; unchanged, it is not written again.
    fs::last_write_time(save + "cfg.ini", fs::file_time_type{});
    Call(F_ini_open, {Str("cfg.ini")});
    EXPECT_EQ(ReadIni("audio", "device", Str("")), "3");
    EXPECT_NE(Call(F_ini_close, {}).Text(), "");
    EXPECT_EQ(fs::last_write_time(save + "cfg.ini"), fs::file_time_type{});
    EXPECT_EQ(Call(F_ini_close, {}).Text(), "") << "nothing open";
}

TEST_F(IniBuiltinsTest, UnchangedAndStringDocumentsAreNeverWritten)
{
    Call(F_ini_open, {Str("fresh.ini")});
    // Deleting a key that does not exist is no change, so the close has nothing to write and
    // creates no file.
    Call(F_ini_key_delete, {Str("s"), Str("k")});
    EXPECT_EQ(Call(F_ini_close, {}).Text(), "");
    EXPECT_FALSE(fs::exists(save + "fresh.ini"));

    Call(F_ini_open_from_string, {Str("[s]\nk=v\n")});
    Call(F_ini_write_string, {Str("s"), Str("n"), Str("w")});
    const std::string text = Call(F_ini_close, {}).Text();
    EXPECT_NE(text.find("k=\"v\""), std::string::npos);
    EXPECT_NE(text.find("n=\"w\""), std::string::npos);
    // The save folder itself is still missing, so neither close above wrote anything there.
    EXPECT_FALSE(fs::exists(save)) << "a document from a string has no file";

    // Opening a refused path raises no error and still gives a document that can be changed. The
    // refusal shows at the close, which logs that the file could not be written.
    Call(F_ini_open, {Str("/etc/zk_refused.ini")});
    Call(F_ini_write_string, {Str("s"), Str("k"), Str("v")});
    Call(F_ini_close, {});
    EXPECT_FALSE(fs::exists("/etc/zk_refused.ini"));
    EXPECT_NE(Console().find("Error writing file /etc/zk_refused.ini\n"), std::string::npos);
}

TEST_F(IniBuiltinsTest, NoOpenDocumentRaisesEachFamilysError)
{
    struct Case {
        TRoutine f;
        std::vector<Val> args;
        const char* error;
    };
    // The message depends on the kind of access: reading and the exists checks share one, writing
    // has its own, and the two deletes have a third.
    const Case cases[] = {
        {F_ini_read_string, {Str("s"), Str("k"), Str("d")}, "Trying to read from undefined INI file"},
        {F_ini_read_real, {Str("s"), Str("k"), Num(1)}, "Trying to read from undefined INI file"},
        {F_ini_key_exists, {Str("s"), Str("k")}, "Trying to read from undefined INI file"},
        {F_ini_section_exists, {Str("s")}, "Trying to read from undefined INI file"},
        {F_ini_write_string, {Str("s"), Str("k"), Str("v")}, "Trying to write to undefined INI file"},
        {F_ini_write_real, {Str("s"), Str("k"), Num(1)}, "Trying to write to undefined INI file"},
        {F_ini_key_delete, {Str("s"), Str("k")}, "Trying to change undefined INI file"},
        {F_ini_section_delete, {Str("s")}, "Trying to change undefined INI file"},
    };
    for (const Case& c : cases) {
        // The arguments sit in a vector here, so the routine is called directly with a count and a
        // contiguous RValue array.
        std::vector<RValue> raw;
        for (const Val& v : c.args) raw.push_back(v.v);
        Val result;
        EXPECT_EQ(ErrorOf([&] { c.f(result.v, nullptr, nullptr, int(raw.size()), raw.data()); }), c.error);
    }
    RuntimeErrorsSuppressed = true;
    EXPECT_EQ(Call(F_ini_read_real, {Str("s"), Str("k"), Num(4)}).Real(), 4)
        << "the default when errors are suppressed";
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
}

// Returns void because the ASSERT macros leave the function with a plain return.
void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << error;
    for (const auto& [name, contents] : entries) {
        // A name ending in a slash stands for a folder. libzip adds the slash itself, so it is
        // taken off first.
        if (name.back() == '/') {
            ASSERT_GE(zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        // libzip does not copy the buffer and reads it when the archive is closed, so entries has
        // to stay alive until zip_close returns. The final 0 tells it not to free the memory.
        zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

TEST_F(ArchiveBuiltinsTest, UnzipExtractsAShippedArchiveIntoTheSaveArea)
{
    MakeArchive(game + "pack.zip", {{"docs/", ""}, {"docs/a.txt", "alpha"}, {"b.bin", "beta"}});
    // The count includes the folder entry: docs/, docs/a.txt and b.bin make three.
    EXPECT_EQ(Call(F_zip_unzip, {Str("pack.zip"), Str("out")}).Real(), 3);
    EXPECT_EQ(ReadText(save + "out/docs/a.txt"), "alpha");
    EXPECT_EQ(ReadText(save + "out/b.bin"), "beta");
    EXPECT_FALSE(fs::exists(game + "out"));

    EXPECT_EQ(Call(F_zip_unzip, {Str("missing.zip"), Str("out")}).Real(), 0);
    // For an archive found in neither folder, the message names the save-area path.
    EXPECT_NE(Console().find("Unable to open " + save + "missing.zip for decompression\n"), std::string::npos);
    // A destination outside the save area extracts nothing and gives 0, the same result as a
    // missing archive.
    EXPECT_EQ(Call(F_zip_unzip, {Str("pack.zip"), Str("/etc/zk_unzip")}).Real(), 0);
    EXPECT_FALSE(fs::exists("/etc/zk_unzip"));
}

TEST_F(ArchiveBuiltinsTest, LoadCsvFillsAGridOrReportsWhyNot)
{
    WriteText(game + "t.csv", "a,b,c\n\n1,\"2,5\"\r\nx,\"y \"\"q\"\"\",z,dropped\n");
    // The first row sets three columns and the blank line is skipped. The short second row gets #0
    // in its empty cell and the fourth field of the last row is dropped. Quotes protect the comma
    // in 2,5, and a doubled quote stands for one.
    EXPECT_EQ(GridText(int32_t(Call(F_load_csv, {Str("t.csv")}).Real())), "a|b|c/1|2,5|#0/x|y \"q\"|z");
    EXPECT_EQ(Call(F_load_csv, {Str("missing.csv")}).Real(), -1);
    // A missing file just gives -1, while an argument that is not text raises a script error and
    // gives -1 when errors are suppressed.
    EXPECT_EQ(CallError(F_load_csv, {Num(3)}), "load_csv - parameter should be a filename");
    RuntimeErrorsSuppressed = true;
    EXPECT_EQ(Call(F_load_csv, {Num(3)}).Real(), -1);
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
}

} // namespace
