// DsGrid: a two-dimensional table of script values behind an integer handle.
// Cell (x, y) is element x + y * width; a grid has cells only when width and
// height are both above 0. Sizes whose cell count exceeds DS_GRID_MAX_CELLS,
// and negative sizes, are refused with a script error.
#pragma once

#include <string>
#include <vector>

#include "data/ds_common.h"

constexpr int64_t DS_GRID_MAX_CELLS = int64_t{1} << 28;

// Whether a grid of w x h can be made (a size of 0 or below makes a grid
// without cells that keeps the size); raises a script error naming builtin
// when the cells would be too many.
bool DsGrid_CheckSize(const char* builtin, int32_t width, int32_t height);

class DsGrid {
public:
    DsGrid();
    ~DsGrid();
    DsGrid(const DsGrid&) = delete;
    DsGrid& operator=(const DsGrid&) = delete;

    // Every cell released; the grid takes the size with every cell the number 0.
    void SetSize(int32_t width, int32_t height);
    // New size, keeping the cells where both sizes overlap.
    void Resize(int32_t width, int32_t height);
    void CopyFrom(const DsGrid& source);
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    RValue* Cell(int32_t x, int32_t y) { return &cells_[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width_)]; }
    const RValue* Cell(int32_t x, int32_t y) const { return &cells_[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width_)]; }
    // Stores a value in a cell inside the grid by the store protocol.
    void SetCell(int32_t x, int32_t y, const RValue* value);
    void Fill(const RValue* value);
    void Shuffle();
    void Sort(int32_t column, bool ascending);
    std::string Write() const;
    bool Read(const char* text, bool legacy, const char* builtin);
    void Mark() const;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool HasCells() const { return !cells_.empty(); }
    DsProxyRef& Owner() { return owner_; }

private:
    std::vector<RValue> cells_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    DsProxyRef owner_;
};

// Creates a grid in the lowest free slot of the grid table; -1 (after a
// script error) for a size that cannot be made.
int32_t DsGrid_Create(int32_t width, int32_t height);
