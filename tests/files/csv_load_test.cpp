#include "../core/files_test_env.h"
#include "core/csv_load.h"
#include "data/ds_grid.h"
#include "data/ds_tables.h"

#include <string>

namespace {

using CsvLoadTest = FileAreaTest;

// The grid as text (cells joined by '|', rows by '/'; numbers as "#n"); the
// grid is destroyed afterwards.
std::string GridText(int32_t index)
{
    DsGrid* grid = DsGridTable.Get(index);
    if (grid == nullptr) return "<none>";
    std::string out;
    for (int32_t y = 0; y < grid->Height(); ++y) {
        if (y) out += "/";
        for (int32_t x = 0; x < grid->Width(); ++x) {
            if (x) out += "|";
            const RValue* cell = grid->Cell(x, y);
            if (KindOf(*cell) == VALUE_STRING) out += GetStringOrEmpty(cell);
            else out += "#" + std::to_string(int64_t(cell->val));
        }
    }
    delete DsGridTable.Take(index);
    return out;
}

TEST_F(CsvLoadTest, FillsAGridOfStrings)
{
    WriteText(game + "table.csv", "a,b,c\r\n1,2,3,4,5\r\n\r\nx,\"y,z\"\r\n\"q \"\"w\"\"\",e,0042\r\n");
    const int32_t index = LoadCSV("table.csv");
    ASSERT_GE(index, 0);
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
