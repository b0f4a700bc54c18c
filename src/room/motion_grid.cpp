/*
 * Keeps motion-planning grids in a slot table and searches them for routes. Cells lie column by
 * column in one vector; between calls each holds 0 or -1, and during a search positive values
 * count the steps from the start. FindPath turns both points into cells, floods outward through
 * the shared Queue, has WriteRoute follow the marks back into the path, and then erases them. The
 * free functions that take an index resolve it with MotionGrid_Get and forward to the grid;
 * without one they do nothing or return a fallback, except the ds_grid copy, which raises an
 * error.
 */
#include "room/motion_grid.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "asset/collision_options.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "data/ds_grid.h"
#include "data/ds_tables.h"
#include "object/instance.h"
#include "object/instance_bbox.h"
#include "object/path.h"
#include "render/primitive_draw.h"
#include "value/runtime_error.h"

namespace {

// Grids with more cells than this are treated as having none.
constexpr int64_t kMaxCells = int64_t{1} << 28;

// Owns the grids. A destroyed grid leaves a null slot, so the indices of the others never shift.
std::vector<std::unique_ptr<MotionGrid>> Grids;

// The search queue shared by every search: a ring of cell indices whose
// capacity is a power of two; one slot always stays empty. It only grows.
struct SearchQueue {
    std::vector<int32_t> buffer;
    // head is the next slot to pop and tail the next to fill; count is the number of entries
    // between them, needed when the ring is copied.
    size_t head = 0, tail = 0, count = 0;

    // Also drops entries left by the previous search, which stops as soon as it pops the goal.
    void Reset()
    {
        if (buffer.empty()) buffer.resize(4096);
        head = tail = count = 0;
    }
    void Push(int32_t value)
    {
        // The ring is full when tail would land on head, since equal positions have to mean empty.
        // A buffer of 4096 thus holds 4095 entries, and the next push doubles it to 8192.
        if ((tail + 1) % buffer.size() == head) {
            std::vector<int32_t> grown(buffer.size() * 2);
            // Copies in queue order from head, which unwraps the ring so that it can start again
            // at slot 0.
            for (size_t k = 0; k < count; ++k) grown[k] = buffer[(head + k) % buffer.size()];
            buffer.swap(grown);
            head = 0;
            tail = count;
        }
        buffer[tail] = value;
        tail = (tail + 1) % buffer.size();
        ++count;
    }
    int32_t Pop()
    {
        // -1 can mark an empty queue because cell indices are never negative; the search loop ends
        // on it.
        if (count == 0) return -1;
        const int32_t value = buffer[head];
        head = (head + 1) % buffer.size();
        --count;
        return value;
    }
};

SearchQueue Queue;

// f32 truncated toward zero; outside the i32 range the lowest i32.
int32_t TruncCell(float value)
{
    // Written as a negated range test so that NaN is caught too; casting such a value would be
    // undefined. As a lower bound the result is clamped to 0, and as an upper bound it leaves an
    // empty loop.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

MotionGrid::MotionGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                       int32_t cellHeight)
    : left_(left), top_(top), cellWidth_(cellWidth), cellHeight_(cellHeight), columns_(columns), rows_(rows)
{
    // A grid that fails these tests keeps cells_ empty, which is what Usable tests, while Columns
    // and Rows still report the requested sizes. The product is taken in 64 bits so that it can't
    // overflow before the comparison.
    if (columns > 0 && rows > 0 && cellWidth > 0 && cellHeight > 0 &&
        static_cast<int64_t>(columns) * rows <= kMaxCells)
        cells_.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
}

void MotionGrid::Clear()
{
    std::fill(cells_.begin(), cells_.end(), 0);
}

void MotionGrid::ClearCell(int32_t column, int32_t row)
{
    // Inside alone is not enough: with a cell width of 0 the column and row counts can be positive
    // while there are no cells to index.
    if (Usable() && Inside(column, row)) At(column, row) = 0;
}

void MotionGrid::AddCell(int32_t column, int32_t row)
{
    if (Usable() && Inside(column, row)) At(column, row) = -1;
}

int32_t MotionGrid::GetCell(int32_t column, int32_t row) const
{
    // -1 covers a blocked cell, a position outside the grid and a grid without cells, so callers
    // can't tell these apart.
    return Usable() ? ValueAt(column, row) : -1;
}

// Both corner cells are included. With left 0, cells 32 wide and 10 columns, x from 40 to 100
// covers columns 1 to 3.
void MotionGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    if (!Usable()) return;
    // Subtracts in 64 bits, so extreme coordinates can't overflow. The clamps keep At within the
    // grid, and a rectangle past the right or bottom edge gives a first cell above the last, so
    // the loops do nothing.
    const int64_t c1 = std::max<int64_t>((int64_t{std::min(x1, x2)} - left_) / cellWidth_, 0);
    const int64_t c2 = std::min<int64_t>((int64_t{std::max(x1, x2)} - left_) / cellWidth_, columns_ - 1);
    const int64_t r1 = std::max<int64_t>((int64_t{std::min(y1, y2)} - top_) / cellHeight_, 0);
    const int64_t r2 = std::min<int64_t>((int64_t{std::max(y1, y2)} - top_) / cellHeight_, rows_ - 1);
    for (int64_t c = c1; c <= c2; ++c)
        for (int64_t r = r1; r <= r2; ++r) At(static_cast<int32_t>(c), static_cast<int32_t>(r)) = value;
}

void MotionGrid::ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    SetRectangle(x1, y1, x2, y2, 0);
}

void MotionGrid::AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    SetRectangle(x1, y1, x2, y2, -1);
}

void MotionGrid::AddInstances(CInstance* instance, bool precise)
{
    if (!Usable() || !instance) return;
    // Pulls float boxes in slightly so that an edge lying on a cell border doesn't claim the next
    // cell: with 32-wide cells from 0, a right edge of 64 ends in column 1. Integer boxes are used
    // as they are.
    const float e = UseIntegerBBox ? 0.0f : 0.0001f;
    const float* box = instance->GetBoundingBox();
    const float left = static_cast<float>(left_), top = static_cast<float>(top_);
    const float cw = static_cast<float>(cellWidth_), ch = static_cast<float>(cellHeight_);
    const int32_t c1 = std::max(0, TruncCell((box[0] + e - left) / cw));
    const int32_t c2 = std::min(columns_ - 1, TruncCell((box[2] - e - left) / cw));
    const int32_t r1 = std::max(0, TruncCell((box[1] + e - top) / ch));
    const int32_t r2 = std::min(rows_ - 1, TruncCell((box[3] - e - top) / ch));
    bool exact = precise;
    // The sprite's own setting counts only when no separate mask is set; a sprite that isn't found
    // leaves the plain box test.
    if (!exact && instance->i_maskindex < 0) {
        const CSprite* sprite = Sprite_Get(instance->i_spriteindex);
        exact = sprite && sprite->use_mask;
    }
    for (int32_t c = c1; c <= c2; ++c)
        for (int32_t r = r1; r <= r2; ++r) {
            int32_t& cell = At(c, r);
            if (!exact) {
                cell = -1;
                continue;
            }
            // Nothing here unblocks a cell, so one that is already blocked needs no collision
            // test.
            if (cell < 0) continue;
            const float x1 = left + cw * static_cast<float>(c), y1 = top + ch * static_cast<float>(r);
            // The far corner is one less than the cell size, so a 32-wide cell at 0 tests 0 to 31
            // and stays off its neighbour's first pixel.
            if (instance->CollisionRectangle(x1, y1, x1 + cw - 1.0f, y1 + ch - 1.0f, true)) cell = -1;
        }
}

// The left and top edges belong to the grid, the right and bottom ones do not: with left 0 and 10
// columns of 32, x 319 is in column 9 and 320 fails. The outputs are written only on success.
bool MotionGrid::CellOf(int32_t x, int32_t y, int32_t* column, int32_t* row) const
{
    const int64_t dx = int64_t{x} - left_, dy = int64_t{y} - top_;
    // Negative offsets must be refused before the division, which truncates toward zero and would
    // put -5 in cell 0.
    if (dx < 0 || dy < 0 || dx >= int64_t{cellWidth_} * columns_ || dy >= int64_t{cellHeight_} * rows_) return false;
    *column = static_cast<int32_t>(dx / cellWidth_);
    *row = static_cast<int32_t>(dy / cellHeight_);
    return true;
}

// Breadth-first search, so cells are reached in order of step count, a diagonal step counting as
// one. A blocked or outside start or goal fails before any cell is marked.
bool MotionGrid::FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal)
{
    if (!path || !Usable()) return false;
    Queue.Reset();
    int32_t sc = 0, sr = 0, gc = 0, gr = 0;
    if (!CellOf(xstart, ystart, &sc, &sr) || At(sc, sr) < 0) return false;
    if (!CellOf(xgoal, ygoal, &gc, &gr) || At(gc, gr) < 0) return false;

    // Starts at 1 because 0 means a free cell not yet visited.
    At(sc, sr) = 1;
    // Same layout as cells_: with 5 rows, column 2 and row 3 give 13, and 13 / 5 and 13 % 5 give
    // them back.
    Queue.Push(sc * rows_ + sr);
    bool found = false;
    for (int32_t index = Queue.Pop(); index >= 0; index = Queue.Pop()) {
        const int32_t x = index / rows_, y = index % rows_;
        if (x == gc && y == gr) {
            found = true;
            break;
        }
        const int32_t n = At(x, y) + 1;
        // ValueAt gives -1 outside the grid, so the border acts as a wall and the neighbours need
        // no range checks.
        auto free = [&](int32_t c, int32_t r) { return ValueAt(c, r) == 0; };
        // All eight neighbours are read before any is marked. Once reach has marked the straight
        // ones they no longer count as free, and the diagonal tests below would fail.
        const bool l = free(x - 1, y), rt = free(x + 1, y), u = free(x, y - 1), d = free(x, y + 1);
        const bool dl = free(x - 1, y + 1), ul = free(x - 1, y - 1), dr = free(x + 1, y + 1), ur = free(x + 1, y - 1);
        auto reach = [&](bool ok, int32_t c, int32_t r) {
            if (!ok) return;
            // Marking when queued, not when popped, lets each cell enter the queue only once.
            At(c, r) = n;
            Queue.Push(c * rows_ + r);
        };
        reach(l, x - 1, y);
        reach(rt, x + 1, y);
        reach(u, x, y - 1);
        reach(d, x, y + 1);
        if (diagonal) {
            reach(dl && d && l, x - 1, y + 1);
            reach(ul && u && l, x - 1, y - 1);
            reach(dr && d && rt, x + 1, y + 1);
            reach(ur && u && rt, x + 1, y - 1);
        }
    }
    // Has to run before the cleanup, because the route is read from the marks.
    if (found) WriteRoute(path, sc, sr, gc, gr, xstart, ystart, xgoal, ygoal, diagonal);
    // Leftover marks would look like visited cells to the next search and show up in GetCell;
    // blocked cells are negative and stay.
    for (int32_t& cell : cells_)
        if (cell > 0) cell = 0;
    return found;
}

// Needs the marks of a search that reached the goal. Points are added from goal to start and
// reversed at the end.
void MotionGrid::WriteRoute(CPath* path, int32_t startColumn, int32_t startRow, int32_t goalColumn, int32_t goalRow,
                            int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal) const
{
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(static_cast<float>(xgoal), static_cast<float>(ygoal), 100.0f);
    // Steps back along decreasing marks. A diagonal step is taken only past
    // two unblocked side cells, so the route never cuts a blocked corner.
    static const int32_t kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    int32_t x = goalColumn, y = goalRow;
    while (x != startColumn || y != startRow) {
        // The neighbour that first reached this cell holds a mark one lower, so a step is found
        // each time: 4, 3, 2, then 1 at the start.
        const int32_t want = ValueAt(x, y) - 1;
        // Without diagonals only the first four entries of kSteps are tried, so the straight steps
        // must stay in front.
        const int32_t steps = diagonal ? 8 : 4;
        int32_t k = 0;
        for (; k < steps; ++k) {
            const int32_t dx = kSteps[k][0], dy = kSteps[k][1];
            if (ValueAt(x + dx, y + dy) != want) continue;
            if (dx != 0 && dy != 0 && (ValueAt(x + dx, y) < 0 || ValueAt(x, y + dy) < 0)) continue;
            break;
        }
        x += kSteps[k][0];
        y += kSteps[k][1];
        // Leaves before the start cell's centre is added, since the exact start point follows.
        // When start and goal share a cell the loop never runs and the path gets just two points.
        if (x == startColumn && y == startRow) break;
        // Adds the cell's centre: with left 0 and width 32, column 2 gives 64 + 16 = 80. The half
        // size is an integer division, so a width of 5 adds 2.
        path->AddPoint(static_cast<float>(left_) + static_cast<float>(cellWidth_) * static_cast<float>(x) +
                           static_cast<float>(cellWidth_ / 2),
                       static_cast<float>(top_) + static_cast<float>(cellHeight_) * static_cast<float>(y) +
                           static_cast<float>(cellHeight_ / 2),
                       100.0f);
    }
    path->AddPoint(static_cast<float>(xstart), static_cast<float>(ystart), 100.0f);
    path->Reverse();
}

// A grid with unusable sizes still takes a slot and gets a valid index.
int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                          int32_t cellHeight)
{
    auto grid = std::make_unique<MotionGrid>(left, top, columns, rows, cellWidth, cellHeight);
    for (size_t k = 0; k < Grids.size(); ++k)
        if (!Grids[k]) {
            Grids[k] = std::move(grid);
            return static_cast<int32_t>(k);
        }
    Grids.push_back(std::move(grid));
    return static_cast<int32_t>(Grids.size() - 1);
}

void MotionGrid::Draw() const
{
    if (!Usable()) return;
    // Red is in the low byte, so 0x0000FF is red and 0x008000 green.
    constexpr uint32_t kBlocked = 0x0000FF, kFree = 0x008000;
    for (int32_t c = 0; c < columns_; ++c) {
        for (int32_t r = 0; r < rows_; ++r) {
            const float x1 = static_cast<float>(left_) + static_cast<float>(cellWidth_) * static_cast<float>(c);
            const float y1 = static_cast<float>(top_) + static_cast<float>(cellHeight_) * static_cast<float>(r);
            const uint32_t colour = ValueAt(c, r) < 0 ? kBlocked : kFree;
            GR_Draw_RectangleColour(x1, y1, x1 + static_cast<float>(cellWidth_), y1 + static_cast<float>(cellHeight_),
                                    colour, colour, colour, colour, false);
        }
    }
}

// The table keeps ownership. The pointer holds until that grid is destroyed; growth of the table
// moves only the owning pointers.
MotionGrid* MotionGrid_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= Grids.size()) return nullptr;
    return Grids[static_cast<size_t>(index)].get();
}

void MotionGrid_Destroy(int32_t index)
{
    if (MotionGrid_Get(index)) Grids[static_cast<size_t>(index)].reset();
}

void MotionGrid_ClearAll(int32_t index)
{
    if (MotionGrid* g = MotionGrid_Get(index)) g->Clear();
}

void MotionGrid_ClearCell(int32_t index, int32_t column, int32_t row)
{
    if (MotionGrid* g = MotionGrid_Get(index)) g->ClearCell(column, row);
}

void MotionGrid_AddCell(int32_t index, int32_t column, int32_t row)
{
    if (MotionGrid* g = MotionGrid_Get(index)) g->AddCell(column, row);
}

// A missing grid reads as -1, the same as a blocked cell.
int32_t MotionGrid_GetCell(int32_t index, int32_t column, int32_t row)
{
    const MotionGrid* g = MotionGrid_Get(index);
    return g ? g->GetCell(column, row) : -1;
}

void MotionGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (MotionGrid* g = MotionGrid_Get(index)) g->ClearRectangle(x1, y1, x2, y2);
}

void MotionGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (MotionGrid* g = MotionGrid_Get(index)) g->AddRectangle(x1, y1, x2, y2);
}

void MotionGrid_AddInstance(int32_t index, CInstance* instance, bool precise)
{
    if (MotionGrid* g = MotionGrid_Get(index)) g->AddInstances(instance, precise);
}

void MotionGrid_Draw(int32_t index)
{
    if (const MotionGrid* g = MotionGrid_Get(index)) g->Draw();
}

bool MotionGrid_FindPath(int32_t index, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                         bool diagonal)
{
    MotionGrid* g = MotionGrid_Get(index);
    return g && g->FindPath(path, xstart, ystart, xgoal, ygoal, diagonal);
}

void MotionGrid_ToDsGrid(int32_t index, int32_t dsGrid)
{
    const MotionGrid* g = MotionGrid_Get(index);
    DsGrid* target = DsGridTable.Get(dsGrid);
    if (!g || !target) {
        RaiseRuntimeError("Invalid source or destination grid");
        return;
    }
    // Equal sizes let the loops below use one pair of indices for both grids.
    if (g->Columns() != target->Width() || g->Rows() != target->Height()) {
        RaiseRuntimeError("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t r = 0; r < g->Rows(); ++r)
        for (int32_t c = 0; c < g->Columns(); ++c) {
            RValue value;
            InitReal(value, g->GetCell(c, r));
            target->SetCell(c, r, &value);
        }
}

// Slots holding a grid, nothing, a grid and nothing give 2 live, last 2 and count 4.
int32_t MotionGrid_CountLive(int32_t* last, int32_t* count)
{
    int32_t live = 0;
    *last = -1;
    for (size_t k = 0; k < Grids.size(); ++k)
        if (Grids[k]) {
            ++live;
            *last = static_cast<int32_t>(k);
        }
    *count = static_cast<int32_t>(Grids.size());
    return live;
}

// Drops the slots too, so the next grid created gets index 0 again. The search queue keeps its
// buffer.
void MotionGrid_DestroyAll()
{
    Grids.clear();
    Grids.shrink_to_fit();
}
