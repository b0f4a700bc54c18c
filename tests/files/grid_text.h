// A ds_grid as text for the tests that load one from a file.
#pragma once

#include <cstdint>
#include <string>

#include "data/ds_grid.h"
#include "data/ds_tables.h"
#include "value/rvalue.h"

// The grid as text (cells joined by '|', rows by '/'; numbers as "#n");
// the grid is destroyed afterwards. "<none>" when the index names no grid.
inline std::string GridText(int32_t index)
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
