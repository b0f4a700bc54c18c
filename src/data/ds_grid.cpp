/*
 * Keeps a grid's cells in one flat vector, row after row, and does its sizing, filling, sorting
 * and text conversion. Values coming from outside are stored through DsStore or DsAdopt together
 * with owner_, which ties them to the grid's collector proxy; moves within the grid shift the
 * records themselves. SetSize releases the old cells, and Resize, CopyFrom and Read all build on
 * it. The text form runs column by column, unlike the storage, so Write and Read have to keep the
 * same loop order.
 */
#include "data/ds_grid.h"

#include <algorithm>

#include "core/sorted_order.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_tables.h"
#include "data/ds_text.h"
#include "value/runtime_error.h"

bool DsGrid_CheckSize(const char* builtin, int32_t width, int32_t height)
{
    // A size of 0 or below passes, as it needs no cells. The 64-bit product matters: 65536 x 65536
    // would wrap to 0 in 32 bits and slip under the limit.
    if (width > 0 && height > 0 && static_cast<int64_t>(width) * height > DS_GRID_MAX_CELLS) {
        RaiseRuntimeError("%s :: invalid grid size %d x %d (a grid holds at most %lld cells)", builtin, width,
                          height, static_cast<long long>(DS_GRID_MAX_CELLS));
        return false;
    }
    return true;
}

DsGrid::DsGrid() : owner_(DS_KIND_GRID, this) {}

DsGrid::~DsGrid()
{
    for (RValue& v : cells_) FreeRValue(&v);
    owner_.Release();
}

void DsGrid::SetSize(int32_t width, int32_t height)
{
    for (RValue& v : cells_) FreeRValue(&v);
    cells_.clear();
    width_ = width;
    height_ = height;
    if (width > 0 && height > 0) cells_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // clear() keeps the vector's capacity, so a grid left without cells asks for that memory to be
    // given back.
    if (cells_.empty()) cells_.shrink_to_fit();
}

void DsGrid::Resize(int32_t width, int32_t height)
{
    std::vector<RValue> old;
    // Takes the cells out first, so that SetSize() finds an empty vector and does not release the
    // values about to be moved.
    old.swap(cells_);
    const int32_t oldWidth = width_;
    const int32_t oldHeight = height_;
    SetSize(width, height);
    const bool hadCells = !old.empty();
    for (int32_t y = 0; hadCells && y < std::min(oldHeight, height_); ++y)
        for (int32_t x = 0; x < std::min(oldWidth, width_); ++x) {
            // Indexed with the old width, because the row length may have changed: cell (1, 2) is
            // element 7 at width 3 but element 11 at width 5.
            RValue* from = &old[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(oldWidth)];
            *Cell(x, y) = *from;
            // The value now belongs to the new cell. Blanking the old record leaves the last loop
            // to release just the cells that fell outside the new size.
            InitUndefined(*from);
        }
    for (RValue& v : old) FreeRValue(&v);
}

void DsGrid::CopyFrom(const DsGrid& source)
{
    // Without this, SetSize() would wipe the source before it is copied.
    if (&source == this) return;
    SetSize(source.width_, source.height_);
    if (owner_.proxy == nullptr && source.owner_.proxy != nullptr) owner_.Ensure();
    for (size_t i = 0; i < cells_.size(); ++i) DsStore(owner_, &cells_[i], &source.cells_[i]);
}

void DsGrid::SetCell(int32_t x, int32_t y, const RValue* value) { DsStore(owner_, Cell(x, y), value); }

void DsGrid::Fill(const RValue* value)
{
    for (RValue& cell : cells_) DsStore(owner_, &cell, value);
}

void DsGrid::Shuffle()
{
    if (cells_.empty()) return;
    const uint32_t w = static_cast<uint32_t>(width_);
    const uint32_t h = static_cast<uint32_t>(height_);
    // Eight random swaps per cell, so a 10 x 10 grid takes 800 steps.
    const uint64_t steps = 8ull * cells_.size();
    for (uint64_t i = 0; i < steps; ++i) {
        const uint32_t x1 = DsRandomNext() % w;
        const uint32_t x2 = DsRandomNext() % w;
        const uint32_t y1 = DsRandomNext() % h;
        const uint32_t y2 = DsRandomNext() % h;
        // Skipped after all four draws, so each step uses the same amount of the random sequence.
        if (x1 == x2 && y1 == y2) continue;
        std::swap(*Cell(static_cast<int32_t>(x1), static_cast<int32_t>(y1)),
                  *Cell(static_cast<int32_t>(x2), static_cast<int32_t>(y2)));
    }
}

void DsGrid::Sort(int32_t column, bool ascending)
{
    if (column < 0 || column >= width_ || cells_.empty()) return;
    const int direction = ascending ? 1 : -1;
    // Orders row numbers, not rows: rows[j] is the old row that belongs at position j.
    const std::vector<size_t> rows = SortedOrder(static_cast<size_t>(height_), [&](size_t a, size_t b) {
        return CompareRValues(Cell(column, static_cast<int32_t>(a)), Cell(column, static_cast<int32_t>(b)), DsEpsilon) *
               direction;
    });
    // Rows are overwritten in place, so they are read from a snapshot. With width 3 and rows[0] =
    // 2, elements 6 to 8 of the copy go to 0 to 2. Every row is placed once, so ownership of the
    // values does not change.
    const std::vector<RValue> copy = cells_;
    const size_t w = static_cast<size_t>(width_);
    for (size_t j = 0; j < rows.size(); ++j) {
        const size_t r = rows[j];
        if (r != j) std::copy(copy.begin() + static_cast<ptrdiff_t>(r * w), copy.begin() + static_cast<ptrdiff_t>((r + 1) * w),
                              cells_.begin() + static_cast<ptrdiff_t>(j * w));
    }
}

std::string DsGrid::Write() const
{
    DsWriter writer(DS_BASE_GRID);
    writer.WriteI32(width_);
    writer.WriteI32(height_);
    if (!cells_.empty())
        for (int32_t x = 0; x < width_; ++x)
            for (int32_t y = 0; y < height_; ++y) writer.WriteValue(Cell(x, y));
    return writer.ToHex();
}

bool DsGrid::Read(const char* text, bool legacy, const char* builtin)
{
    DsReader reader(text);
    DsReadVersion version;
    if (!reader.ReadHeader(DS_BASE_GRID, legacy, &version)) return false;
    int32_t width = 0, height = 0;
    bool ok = reader.ReadI32(&width) && reader.ReadI32(&height);
    // A size of 0 or below counts as no cells. The count is checked against the input left before
    // memory is reserved, so a 1000 x 1000 header needs at least 4,000,000 more bytes.
    const int64_t cells = (ok && width > 0 && height > 0) ? static_cast<int64_t>(width) * height : 0;
    // Every value record is at least 4 bytes.
    ok = ok && cells <= DS_GRID_MAX_CELLS && static_cast<uint64_t>(cells) * 4 <= reader.Remaining();
    // Values are collected here first, so text that fails halfway leaves the grid's size and cells
    // as they were.
    DsValueBatch read;
    if (ok) read.Reserve(static_cast<size_t>(cells));
    for (int64_t i = 0; ok && i < cells; ++i) ok = reader.ReadValue(read.Add(), version);
    if (!ok) {
        DsRaiseBadText(builtin);
        return false;
    }
    SetSize(width, height);
    size_t i = 0;
    // Takes the batch in the order Write() produced it: in a 2 x 3 grid, item 3 goes to cell (1,
    // 0).
    if (cells > 0)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y) DsAdopt(owner_, Cell(x, y), read.At(i++));
    return true;
}

void DsGrid::Mark() const
{
    for (const RValue& cell : cells_) DsMarkValue(&cell);
}

int32_t DsGrid_Create(int32_t width, int32_t height)
{
    if (!DsGrid_CheckSize("ds_grid_create", width, height)) return -1;
    DsGrid* grid = new DsGrid();
    grid->SetSize(width, height);
    return DsGridTable.Insert(grid);
}
