/*
 * Feeds short texts to the CSV parser and compares the resulting rows and column count. The helper
 * hands over a pointer and a length, so texts with embedded NULs reach the parser whole. The cases
 * cover line splitting, the column limit set by the first line, quotes, and input that yields no
 * table.
 */
#include "core/csv_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

CsvTable Parse(const std::string& text)
{
    CsvTable table;
    Csv_Parse(text.data(), text.size(), table);
    return table;
}

TEST(CsvParse, LineEndingsAndBlankLines)
{
    const Rows expected = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
    // The same three rows must come out of CR LF, LF and CR endings, with or without a final line
    // end. The last text adds runs of mixed line ends, which must not produce empty rows.
    for (const char* text : {"a,b\r\nc,d\r\ne,f\r\n", "a,b\nc,d\ne,f", "a,b\rc,d\re,f\r", "a,b\n\n\r\nc,d\r\r\n\ne,f\n\n"}) {
        const CsvTable t = Parse(text);
        EXPECT_EQ(t.columns, 2) << text;
        EXPECT_EQ(t.rows, expected) << text;
    }
}

TEST(CsvParse, WidthComesFromTheFirstLine)
{
    const CsvTable t = Parse("a,b,c\n1,2,3,4,5\nx,y\n,,\n");
    EXPECT_EQ(t.columns, 3);
    // With a width of 3, the five-cell row loses its last two cells, the two-cell row stays short
    // instead of being padded, and two bare commas give three empty cells.
    EXPECT_EQ(t.rows, (Rows{{"a", "b", "c"}, {"1", "2", "3"}, {"x", "y"}, {"", "", ""}}));
    // Commas inside quotes on the first line do not add columns.
    EXPECT_EQ(Parse("\"a,b\",c\n").columns, 2);
    EXPECT_EQ(Parse("\"a,b,c\"\n").columns, 1);
}

TEST(CsvParse, QuotingRules)
{
    struct Case {
        const char* line;
        std::vector<std::string> cells;
    };
    // In a cell that does not begin with a quote, the first quote is dropped and a later one is
    // kept. An unclosed quote takes in the comma, so that line has one cell.
    const Case cases[] = {
        {"\"x,y\",z", {"x,y", "z"}},
        {"\"say \"\"hi\"\"\",z", {"say \"hi\"", "z"}},
        {"ab\"c,z", {"abc", "z"}},
        {"a\"b\"c,z", {"ab\"c", "z"}},
        {"\"\",z", {"", "z"}},
        {"\"open,z", {"open,z"}},
        {" \"sp\",z", {" sp\"", "z"}},
        {"q,\"last\"", {"q", "last"}},
        {"\xC3\xA9t\xC3\xA9,\xE2\x82\xAC", {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}},
    };
    for (const Case& c : cases) {
        const CsvTable t = Parse(std::string("h1,h2\n") + c.line + "\n");
        ASSERT_EQ(t.rows.size(), 2u) << c.line;
        EXPECT_EQ(t.rows[1], c.cells) << c.line;
    }
}

TEST(CsvParse, TextEndsAtItsFirstNulAndEmptyTextsHaveNoTable)
{
    // The length is given explicitly because construction from a plain C string would stop at the
    // NUL.
    const std::string withNul("a,b\n\0c,d\n", 9);
    const CsvTable t = Parse(withNul);
    EXPECT_EQ(t.rows, (Rows{{"a", "b"}}));

    CsvTable table;
    for (const std::string& text : {std::string(), std::string("\r\n\n\r"), std::string("\0a,b", 4)}) {
        EXPECT_FALSE(Csv_Parse(text.data(), text.size(), table));
        EXPECT_EQ(table.columns, 0);
        EXPECT_TRUE(table.rows.empty());
    }
}

} // namespace
