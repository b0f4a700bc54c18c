/*
 * Turns comma-separated text in memory into rows of cell strings. Csv_Parse cuts the text into
 * line views, lets the first line fix the table's width, then splits each line against that width.
 * Counting and splitting apply the same two quote tests, so they agree on which commas separate
 * cells. The views point into the caller's buffer, while the finished cells are copies.
 */
#include "core/csv_parse.h"

#include <cstring>
#include <string_view>

namespace {

// The non-empty runs of bytes between CR and LF bytes.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Runs one step past the last byte so that a final line without a line ending is stored too.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i > start) lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

bool ClosesQuotes(std::string_view line, size_t i) { return i + 1 == line.size() || line[i + 1] == ','; }

bool OpensQuotes(std::string_view line, size_t i) { return i == 0 || line[i - 1] == ','; }

int32_t CountColumns(std::string_view line)
{
    int32_t columns = 1;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ',' && !quoted) {
            ++columns;
        } else if (c == '"') {
            if (quoted && ClosesQuotes(line, i)) quoted = false;
            else if (OpensQuotes(line, i)) quoted = true;
        }
    }
    return columns;
}

std::vector<std::string> SplitCells(std::string_view line, int32_t columns)
{
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    bool pairOpen = false;
    auto store = [&] {
        // Cells past the table's width are dropped: with two columns, "1,2,3" keeps "1" and "2".
        if (cells.size() < size_t(columns)) cells.push_back(cell);
        cell.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ',' && !quoted) {
            store();
        } else if (c == '"') {
            if (quoted && ClosesQuotes(line, i)) {
                quoted = false;
            } else if (OpensQuotes(line, i)) {
                quoted = true;
            } else {
                // For "a""b" in quotes, the first inner quote only sets pairOpen and the second
                // adds a quote mark, giving a"b. The flag is not reset between cells, so a pair
                // may span a comma.
                if (pairOpen) cell += '"';
                pairOpen = !pairOpen;
            }
        } else {
            cell += c;
        }
    }
    store();
    return cells;
}

} // namespace

bool Csv_Parse(const char* text, size_t size, CsvTable& table)
{
    table = CsvTable{};
    if (text == nullptr) return false;
    const void* nul = std::memchr(text, 0, size);
    if (nul != nullptr) size = size_t(static_cast<const char*>(nul) - text);
    const std::vector<std::string_view> lines = SplitLines(std::string_view(text, size));
    if (lines.empty()) return false;
    table.columns = CountColumns(lines[0]);
    table.rows.reserve(lines.size());
    for (std::string_view line : lines) table.rows.push_back(SplitCells(line, table.columns));
    return true;
}
