// Motion-planning grids: a rectangle of the room cut into equal cells, each
// free (0) or blocked (negative), and a breadth-first search for the
// shortest route of cells between two points, written into a path. Grids
// live in a table addressed by index (the lowest empty slot is reused);
// every table operation ignores an index that names no grid. A grid whose
// sizes are not all above 0 has no cells: it blocks nothing and finds no
// route. Main thread only; searches share one queue and are not reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CPath;

class MotionGrid {
public:
    MotionGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);

    void Clear();
    // Cells outside the grid are ignored (reads give -1).
    void ClearCell(int32_t column, int32_t row);
    void AddCell(int32_t column, int32_t row);
    int32_t GetCell(int32_t column, int32_t row) const;
    // The cells a room rectangle touches (corners in any order).
    void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Blocks the cells under the instance's bounding box; precise (or a
    // precise sprite without a separate mask) blocks only cells its mask
    // touches.
    void AddInstances(CInstance* instance, bool precise);
    // True with the route (exact start, centres of the cells between, exact
    // goal) written into the path; false with the path untouched.
    bool FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal);
    // Fills every cell with the draw alpha: red when blocked, green when free.
    void Draw() const;

    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }

private:
    bool Usable() const { return !cells_.empty(); }
    bool Inside(int32_t column, int32_t row) const
    {
        return column >= 0 && row >= 0 && column < columns_ && row < rows_;
    }
    int32_t& At(int32_t column, int32_t row) { return cells_[static_cast<size_t>(column) * rows_ + row]; }
    int32_t ValueAt(int32_t column, int32_t row) const
    {
        return Inside(column, row) ? cells_[static_cast<size_t>(column) * rows_ + row] : -1;
    }
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    bool CellOf(int32_t x, int32_t y, int32_t* column, int32_t* row) const;
    void WriteRoute(CPath* path, int32_t startColumn, int32_t startRow, int32_t goalColumn, int32_t goalRow,
                    int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal) const;

    int32_t left_, top_, cellWidth_, cellHeight_, columns_, rows_;
    std::vector<int32_t> cells_;
};

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                          int32_t cellHeight);
// The grid of an index; null for a negative index, one past the table or
// an empty slot.
MotionGrid* MotionGrid_Get(int32_t index);
void MotionGrid_Destroy(int32_t index);
void MotionGrid_ClearAll(int32_t index);
void MotionGrid_ClearCell(int32_t index, int32_t column, int32_t row);
void MotionGrid_AddCell(int32_t index, int32_t column, int32_t row);
int32_t MotionGrid_GetCell(int32_t index, int32_t column, int32_t row);
void MotionGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddInstance(int32_t index, CInstance* instance, bool precise);
bool MotionGrid_FindPath(int32_t index, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                         bool diagonal);
// Copies the cells (0 or -1) into a ds_grid of the same size; raises a
// script error for a bad index or a size mismatch.
void MotionGrid_ToDsGrid(int32_t index, int32_t dsGrid);
void MotionGrid_Draw(int32_t index);
// The number of grids; last = highest occupied index (-1 when none),
// count = slot count.
int32_t MotionGrid_CountLive(int32_t* last, int32_t* count);
void MotionGrid_DestroyAll();
