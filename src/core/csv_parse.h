// The comma-separated text reader behind load_csv.
//
// The text ends at its size or its first NUL. Lines end at CR, LF or CR LF;
// empty lines are skipped. The table is as wide as the first line has cells.
// Cells are split at commas outside quotes; a '"' at the start of a line or
// right after a comma opens quotes, and inside quotes a '"' followed by a
// comma or the end of the line closes them. Any other '"' is paired with the
// next one on its line: the first of a pair is dropped and the second adds one
// '"' (so "" inside a quoted cell gives one quote, and a lone quote in an
// unquoted cell vanishes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CsvTable {
    int32_t columns = 0;
    // One entry per line; a line keeps at most `columns` cells, and a short
    // line keeps only the cells it has.
    std::vector<std::vector<std::string>> rows;
};

// Splits a text into its table; false (and an empty table) when it holds no line.
bool Csv_Parse(const char* text, size_t size, CsvTable& table);
