// Grid built-ins over many cells: rectangles and disks combined with a value,
// rectangles of one grid combined into another, reductions and searches.
#include <algorithm>
#include <cmath>

#include "data/ds_builtin_util.h"
#include "data/ds_grid.h"
#include "data/ds_grid_builtins.h"
#include "data/ds_tables.h"

namespace {

// Bounds are inclusive so an empty range falls out of the loops by itself: with x0 = 0 and x1 =
// -1, Walk runs no iteration and its callers need no separate test.
struct CellRange {
    int32_t x0, x1, y0, y1;  // inclusive; empty when x0 > x1 or y0 > y1
};

// Reads two corners from args[first] to args[first + 3], in either order, and clips the rectangle
// to the grid. On a grid 6 wide and 10 high, corners (7, 2) and (3, 12) give x 3 to 5 and y 2 to
// 9. A rectangle wholly outside comes out empty: columns 8 to 9 give x0 = 8 and x1 = 5.
CellRange RegionOf(const DsGrid& grid, RValue* args, int first)
{
    // All four arguments are converted before the grid is looked at, so the handling of a bad
    // argument does not depend on whether the grid has cells.
    const int32_t x1 = HVGetInt32(args, first);
    const int32_t y1 = HVGetInt32(args, first + 1);
    const int32_t x2 = HVGetInt32(args, first + 2);
    const int32_t y2 = HVGetInt32(args, first + 3);
    if (!grid.HasCells()) return CellRange{0, -1, 0, -1};
    return CellRange{std::max(0, std::min(x1, x2)), std::min(grid.Width() - 1, std::max(x1, x2)),
                     std::max(0, std::min(y1, y2)), std::min(grid.Height() - 1, std::max(y1, y2))};
}

// A centre and radius in cell coordinates, plus the clamped bounding box. The box only limits
// which cells are tried; Contains decides, so both are needed for a correct walk.
struct Disk {
    double xm, ym, r;
    CellRange range;
    // The edge counts as inside. With centre (2, 2) and radius 1, cell (3, 2) has d2 = 1 and is
    // taken, while (3, 3) has d2 = 2 and is not.
    bool Contains(int32_t x, int32_t y) const
    {
        const double dx = x - xm;
        const double dy = y - ym;
        const double d2 = dx * dx + dy * dy;
        const double r2 = r * r;
        // Squares of huge centres or radii overflow; compare lengths then.
        if (std::isfinite(d2) && std::isfinite(r2)) return d2 <= r2;
        return std::hypot(dx, dy) <= r;
    }
};

// Candidate bounds are clamped to the grid in double precision before they
// become integers.
Disk DiskOf(const DsGrid& grid, RValue* args, int first)
{
    Disk disk{HVGetReal(args, first), HVGetReal(args, first + 1), HVGetReal(args, first + 2), CellRange{0, -1, 0, -1}};
    // Written as a negated comparison so that a NaN radius is turned away together with negative
    // ones. Radius 0 passes and matches a cell only when the centre lies exactly on it.
    if (!grid.HasCells() || !(disk.r >= 0)) return disk;
    // Rounding outwards keeps every possible cell: centre 2.5 with radius 1.2 gives columns 1 to
    // 4, and Contains then drops 1 and 4. The limit stands first in each std::max and std::min
    // because these return their first argument when the other is NaN, so a NaN centre leaves the
    // full axis instead of NaN bounds.
    const double x0 = std::max(0.0, std::floor(disk.xm - disk.r));
    const double x1 = std::min(grid.Width() - 1.0, std::ceil(disk.xm + disk.r));
    const double y0 = std::max(0.0, std::floor(disk.ym - disk.r));
    const double y1 = std::min(grid.Height() - 1.0, std::ceil(disk.ym + disk.r));
    // Centre -5 with radius 2 gives x0 = 0 and x1 = -3, which ends here with the empty range. Past
    // this test both bounds of each axis lie between 0 and the last index, so the casts below
    // cannot overflow.
    if (!(x0 <= x1) || !(y0 <= y1)) return disk;
    disk.range = CellRange{static_cast<int32_t>(x0), static_cast<int32_t>(x1), static_cast<int32_t>(y0),
                           static_cast<int32_t>(y1)};
    return disk;
}

// Visits the cells column by column; f returns false to stop.
template <typename F>
void Walk(DsGrid& grid, const CellRange& range, F f)
{
    // The order, lowest x first and then lowest y, is part of the result: Search reports the first
    // match and Extreme keeps the first of equal cells. The return leaves both loops at once.
    for (int32_t x = range.x0; x <= range.x1; ++x)
        for (int32_t y = range.y0; y <= range.y1; ++y)
            if (!f(x, y, grid.Cell(x, y))) return;
}

// Cells of the box outside the disk answer true without reaching f, so they never end the walk;
// only f itself can.
template <typename F>
void WalkDisk(DsGrid& grid, const Disk& disk, F f)
{
    Walk(grid, disk.range, [&](int32_t x, int32_t y, RValue* cell) { return !disk.Contains(x, y) || f(x, y, cell); });
}

// Shared by rectangles and disks: walk is a function that takes a cell callback and applies it to
// the chosen cells, so the owner handling is written once.
template <typename Walker>
void CombineCells(DsGrid& grid, const RValue* value, int operation, Walker walk)
{
    // Need runs before the scope is built because the scope takes the proxy pointer as it stands
    // at that moment. One call is enough, since the same value goes into every cell.
    grid.Owner().Need(value);
    DsOwnerScope scope(grid.Owner().proxy);
    walk([&](int32_t, int32_t, RValue* cell) {
        CombineRValues(operation, cell, value);
        return true;
    });
}

// Expects the grid in args[0], the corners in args[1] to args[4] and the value in args[5].
void CombineRegion(RValue* args, int operation)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const CellRange range = RegionOf(*grid, args, 1);
    CombineCells(*grid, &args[5], operation, [&](auto f) { Walk(*grid, range, f); });
}

// A disk takes three arguments where a rectangle takes four, so the value sits in args[4] here.
void CombineDisk(RValue* args, int operation)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const Disk disk = DiskOf(*grid, args, 1);
    CombineCells(*grid, &args[4], operation, [&](auto f) { WalkDisk(*grid, disk, f); });
}

// The operation codes handed to CombineRValues are 1 for set, 2 for add and 3 for multiply, here
// and in the grid-to-grid built-ins below.
void ds_grid_set_region(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineRegion(args, 1); }
void ds_grid_add_region(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineRegion(args, 2); }
void ds_grid_multiply_region(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineRegion(args, 3); }
void ds_grid_set_disk(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineDisk(args, 1); }
void ds_grid_add_disk(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineDisk(args, 2); }
void ds_grid_multiply_disk(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineDisk(args, 3); }

// Combines a rectangle of the source (args[1], corners in args[2] to args[5]) into the destination
// (args[0]) at the position in args[6] and args[7]. Both handles may name the same grid, so the
// visiting order is chosen to read each source cell before it is overwritten.
void CombineGridRegion(RValue* args, int operation)
{
    DsGrid* destination = DsFetch(DsGridTable, args, 0);
    if (destination == nullptr) return;
    DsGrid* source = DsFetch(DsGridTable, args, 1);
    if (source == nullptr) return;
    // Clipped against the source, and the position then applies to the clipped corner: a rectangle
    // starting at column -2 is clipped to column 0, and column 0 lands on xpos.
    const CellRange range = RegionOf(*source, args, 2);
    // Held in 64 bits so that adding a column or row offset to a position near the int32_t limit
    // cannot overflow before the bounds checks.
    const int64_t xpos = HVGetInt32(args, 6);
    const int64_t ypos = HVGetInt32(args, 7);
    if (range.x0 > range.x1 || range.y0 > range.y1) return;
    // Ensure has to come before the scope, which is given the proxy pointer by value of the
    // moment; source cells may need an owner that the destination does not have yet.
    if (destination->Owner().proxy == nullptr && (source->Owner().proxy != nullptr)) destination->Owner().Ensure();
    DsOwnerScope scope(destination->Owner().proxy);
    // Moving columns 0 to 2 one to the right within one grid visits 2, 1, 0, so column 1 is copied
    // to 2 before column 0 replaces it. Going forward would spread column 0 over all of them. The
    // y direction matters when xpos equals range.x0 and cells move within their own column.
    const bool backwardX = xpos > range.x0;
    const bool backwardY = ypos > range.y0;
    const int32_t columns = range.x1 - range.x0 + 1;
    const int32_t rows = range.y1 - range.y0 + 1;
    for (int32_t i = 0; i < columns; ++i) {
        const int32_t sx = backwardX ? range.x1 - i : range.x0 + i;
        const int64_t dx = xpos + (sx - range.x0);
        // Columns and rows that land outside the destination are skipped one by one; the rest of
        // the rectangle is still combined.
        if (dx < 0 || dx >= destination->Width()) continue;
        for (int32_t j = 0; j < rows; ++j) {
            const int32_t sy = backwardY ? range.y1 - j : range.y0 + j;
            const int64_t dy = ypos + (sy - range.y0);
            if (dy < 0 || dy >= destination->Height()) continue;
            CombineRValues(operation, destination->Cell(static_cast<int32_t>(dx), static_cast<int32_t>(dy)),
                           source->Cell(sx, sy));
        }
    }
}

void ds_grid_set_grid_region(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineGridRegion(args, 1); }
void ds_grid_add_grid_region(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineGridRegion(args, 2); }
void ds_grid_multiply_grid_region(RValue&, CInstance*, CInstance*, int, RValue* args) { CombineGridRegion(args, 3); }

// The conversion ds_grid_get_sum applies to each cell: the argument
// fetcher's, whose error names the built-in and argument 1.
double CellAsReal(const RValue* cell)
{
    // The copy lets the mark bits be masked off for the conversion while the cell in the grid
    // keeps them. Its address then serves as an argument list of length one.
    RValue arg = *cell;
    arg.kind &= KIND_MASK;
    return HVGetReal(&arg, 0);
}

// Each cell goes through CellAsReal, whatever its kind. An empty range gives 0.
void ds_grid_get_sum(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const CellRange range = RegionOf(*grid, args, 1);
    double sum = 0;
    Walk(*grid, range, [&](int32_t, int32_t, RValue* cell) {
        sum += CellAsReal(cell);
        return true;
    });
    DsResultReal(result, sum);
}

// Only cells whose kind is exactly VALUE_REAL enter both the sum and the count, so others do not
// pull the mean down: cells 4, a string and 8 give 12 / 2 = 6. With no such cell the result is 0
// and no division takes place.
template <typename Walker>
void Mean(RValue& result, Walker walk)
{
    double sum = 0;
    int64_t count = 0;
    walk([&](int32_t, int32_t, RValue* cell) {
        if (cell->kind == VALUE_REAL) {
            sum += cell->val;
            ++count;
        }
        return true;
    });
    DsResultReal(result, count > 0 ? sum / static_cast<double>(count) : 0.0);
}

void ds_grid_get_mean(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const CellRange range = RegionOf(*grid, args, 1);
    Mean(result, [&](auto f) { Walk(*grid, range, f); });
}

void ds_grid_get_disk_mean(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const Disk disk = DiskOf(*grid, args, 1);
    Mean(result, [&](auto f) { WalkDisk(*grid, disk, f); });
}

// Adds only VALUE_REAL cells and passes over other kinds, where ds_grid_get_sum converts them.
void ds_grid_get_disk_sum(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const Disk disk = DiskOf(*grid, args, 1);
    double sum = 0;
    WalkDisk(*grid, disk, [&](int32_t, int32_t, RValue* cell) {
        if (cell->kind == VALUE_REAL) sum += cell->val;
        return true;
    });
    DsResultReal(result, sum);
}

// Largest (direction 1) or smallest (-1) cell; the earlier of equal cells wins.
template <typename Walker>
void Extreme(RValue& result, int direction, const char* warning, Walker walk)
{
    const RValue* best = nullptr;
    bool mixed = false;
    walk([&](int32_t, int32_t, RValue* cell) {
        // The first cell is taken without a comparison, so no starting value is needed that would
        // have to suit both numbers and strings.
        if (best == nullptr) {
            best = cell;
            return true;
        }
        // Marks are masked off before the kinds are compared. The test covers only whether exactly
        // one of the two is a string, and is skipped altogether when checks are off.
        if (DsChecksEnabled && ((best->kind & KIND_MASK) == VALUE_STRING) != ((cell->kind & KIND_MASK) == VALUE_STRING))
            mixed = true;
        const int c = CompareRValues(best, cell, DsEpsilon);
        // Strict comparisons leave best alone on a tie: for a maximum over 3, 7, 7, the first 7
        // replaces 3 and the second compares as 0.
        if (direction > 0 ? c < 0 : c > 0) best = cell;
        return true;
    });
    // An empty region leaves result as the caller passed it. The warning waits until the walk is
    // over so that it appears at most once per call.
    if (best == nullptr) return;
    if (mixed) DsConsole("%s", warning);
    DsResultCopy(result, best);
}

void RegionExtreme(RValue& result, RValue* args, int direction, const char* warning)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const CellRange range = RegionOf(*grid, args, 1);
    Extreme(result, direction, warning, [&](auto f) { Walk(*grid, range, f); });
}

void DiskExtreme(RValue& result, RValue* args, int direction, const char* warning)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const Disk disk = DiskOf(*grid, args, 1);
    Extreme(result, direction, warning, [&](auto f) { WalkDisk(*grid, disk, f); });
}

const char* const kMaxWarning = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";

void ds_grid_get_max(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RegionExtreme(result, args, 1, kMaxWarning);
}

void ds_grid_get_min(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RegionExtreme(result, args, -1, "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n");
}

void ds_grid_get_disk_max(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DiskExtreme(result, args, 1, kMaxWarning);
}

void ds_grid_get_disk_min(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DiskExtreme(result, args, -1, "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
}

enum class Found { Exists, X, Y };

// Compares with the DsEpsilon tolerance and stops at the first match. Because x and y searches
// walk in the same order, they describe the same cell: with matches at (1, 4) and (2, 0), x gives
// 1 and y gives 4.
template <typename Walker>
void Search(RValue& result, const RValue* value, Found what, Walker walk)
{
    // The answer for a miss is stored first and overwritten on a match. Coordinates use -1, since
    // 0 is a valid column or row.
    DsResultReal(result, what == Found::Exists ? 0 : -1);
    walk([&](int32_t x, int32_t y, RValue* cell) {
        if (CompareRValues(cell, value, DsEpsilon) != 0) return true;
        DsResultReal(result, what == Found::Exists ? 1 : (what == Found::X ? x : y));
        return false;
    });
}

// The searched value follows the four corners, in args[5]; DiskSearch finds it in args[4]. With no
// grid for the handle, result is not written here.
void RegionSearch(RValue& result, RValue* args, Found what)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const CellRange range = RegionOf(*grid, args, 1);
    Search(result, &args[5], what, [&](auto f) { Walk(*grid, range, f); });
}

void DiskSearch(RValue& result, RValue* args, Found what)
{
    DsGrid* grid = DsFetch(DsGridTable, args, 0);
    if (grid == nullptr) return;
    const Disk disk = DiskOf(*grid, args, 1);
    Search(result, &args[4], what, [&](auto f) { WalkDisk(*grid, disk, f); });
}

void ds_grid_value_exists(RValue& result, CInstance*, CInstance*, int, RValue* args) { RegionSearch(result, args, Found::Exists); }
void ds_grid_value_x(RValue& result, CInstance*, CInstance*, int, RValue* args) { RegionSearch(result, args, Found::X); }
void ds_grid_value_y(RValue& result, CInstance*, CInstance*, int, RValue* args) { RegionSearch(result, args, Found::Y); }
void ds_grid_value_disk_exists(RValue& result, CInstance*, CInstance*, int, RValue* args) { DiskSearch(result, args, Found::Exists); }
void ds_grid_value_disk_x(RValue& result, CInstance*, CInstance*, int, RValue* args) { DiskSearch(result, args, Found::X); }
void ds_grid_value_disk_y(RValue& result, CInstance*, CInstance*, int, RValue* args) { DiskSearch(result, args, Found::Y); }

}  // namespace

// The last number is the argument count and must cover the highest args index the built-in reads:
// 6 for grid, four corners and value, 5 for grid, centre, radius and value, and one less for the
// reductions, which take no value.
void RegisterDsGridRegionFunctions()
{
    AddBuiltinFunction("ds_grid_set_region", ds_grid_set_region, 6);
    AddBuiltinFunction("ds_grid_add_region", ds_grid_add_region, 6);
    AddBuiltinFunction("ds_grid_multiply_region", ds_grid_multiply_region, 6);
    AddBuiltinFunction("ds_grid_set_disk", ds_grid_set_disk, 5);
    AddBuiltinFunction("ds_grid_add_disk", ds_grid_add_disk, 5);
    AddBuiltinFunction("ds_grid_multiply_disk", ds_grid_multiply_disk, 5);
    AddBuiltinFunction("ds_grid_set_grid_region", ds_grid_set_grid_region, 8);
    AddBuiltinFunction("ds_grid_add_grid_region", ds_grid_add_grid_region, 8);
    AddBuiltinFunction("ds_grid_multiply_grid_region", ds_grid_multiply_grid_region, 8);
    // Called at this point so that its registration falls between the combining and the reducing
    // built-ins; moving it changes the registration order.
    DsGrid_RegisterGet();
    AddBuiltinFunction("ds_grid_get_sum", ds_grid_get_sum, 5);
    AddBuiltinFunction("ds_grid_get_max", ds_grid_get_max, 5);
    AddBuiltinFunction("ds_grid_get_min", ds_grid_get_min, 5);
    AddBuiltinFunction("ds_grid_get_mean", ds_grid_get_mean, 5);
    AddBuiltinFunction("ds_grid_get_disk_sum", ds_grid_get_disk_sum, 4);
    AddBuiltinFunction("ds_grid_get_disk_max", ds_grid_get_disk_max, 4);
    AddBuiltinFunction("ds_grid_get_disk_min", ds_grid_get_disk_min, 4);
    AddBuiltinFunction("ds_grid_get_disk_mean", ds_grid_get_disk_mean, 4);
    AddBuiltinFunction("ds_grid_value_exists", ds_grid_value_exists, 6);
    AddBuiltinFunction("ds_grid_value_x", ds_grid_value_x, 6);
    AddBuiltinFunction("ds_grid_value_y", ds_grid_value_y, 6);
    AddBuiltinFunction("ds_grid_value_disk_exists", ds_grid_value_disk_exists, 5);
    AddBuiltinFunction("ds_grid_value_disk_x", ds_grid_value_disk_x, 5);
    AddBuiltinFunction("ds_grid_value_disk_y", ds_grid_value_disk_y, 5);
}
