/*
 * Writes CSV files into the game and save areas, loads them with LoadCSV and compares the grid as
 * text through GridText, which also destroys it.
 */
#include "../core/files_test_env.h"
#include "data/csv_load.h"
#include "grid_text.h"

#include <string>

namespace {

using CsvLoadTest = FileAreaTest;

TEST_F(CsvLoadTest, FillsAGridOfStrings)
{
    WriteText(game + "table.csv", "a,b,c\r\n1,2,3,4,5\r\n\r\nx,\"y,z\"\r\n\"q \"\"w\"\"\",e,0042\r\n");
    const int32_t index = LoadCSV("table.csv");
    ASSERT_GE(index, 0);
    // The first line sets the width to three, so 4 and 5 are dropped. The blank line is skipped,
    // the short row's last cell is the number 0, and 0042 stays a string.
    EXPECT_EQ(GridText(index), "a|b|c/1|2|3/x|y,z|#0/q \"w\"|e|0042");
}

TEST_F(CsvLoadTest, PrefersTheSaveAreaCopy)
{
    WriteText(game + "t.csv", "game\n");
    WriteText(save + "t.csv", "save\n");
    EXPECT_EQ(GridText(LoadCSV("t.csv")), "save");
    std::filesystem::remove(save + "t.csv");
    EXPECT_EQ(GridText(LoadCSV("t.csv")), "game");
}

TEST_F(CsvLoadTest, MissingEmptyAndOversizedFilesGiveNoGrid)
{
    EXPECT_EQ(LoadCSV("missing.csv"), -1);
    WriteText(game + "empty.csv", "");
    EXPECT_EQ(LoadCSV("empty.csv"), -1);
    WriteText(game + "blank.csv", "\r\n\n\r\n");
    EXPECT_EQ(LoadCSV("blank.csv"), -1);
    // The explicit length keeps the leading NUL, which would otherwise end the string at once.
    WriteText(game + "nul.csv", std::string("\0a,b\n", 5));
    EXPECT_EQ(LoadCSV("nul.csv"), -1);
    // 20,000 columns by 20,000 lines would need 400 million cells.
    std::string wide(19999, ',');
    wide += "\n";
    for (int i = 0; i < 19999; ++i) wide += "x\n";
    WriteText(game + "wide.csv", wide);
    EXPECT_EQ(LoadCSV("wide.csv"), -1);
}

} // namespace
