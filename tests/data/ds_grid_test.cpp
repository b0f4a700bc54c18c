/*
 * Drives the grid built-ins by name through Call, from single cells to regions, disks and
 * searches. Cells are addressed as x, y, and the helpers fill a grid, read one cell or list the
 * cells an operation touched. In the normal binding a cell outside the grid is reported on the
 * console and reads as undefined, while a missing grid or an impossible size raises an error. The
 * random seed, DsChecksEnabled and the choice of built-ins are shared by the tests, so the last
 * two are put back after a change.
 */
#include <gtest/gtest.h>

#include "core/random_well512.h"
#include "data/ds_grid_builtins.h"
#include "ds_test_util.h"

namespace {

Val Grid(int w, int h)
{
    Val g = Call("ds_grid_create", {w, h});
    return g;
}

// Each inner list is one row, so {{1, 2, 3}, {4, 5, 6}} puts 4 at x = 0, y = 1.
void SetNumbers(const Val& g, std::initializer_list<std::initializer_list<double>> rows)
{
    int y = 0;
    for (auto row : rows) {
        int x = 0;
        for (double v : row) Call("ds_grid_set", {g, x++, y, v});
        ++y;
    }
}

double At(const Val& g, int x, int y) { return Call("ds_grid_get", {g, x, y}).num(); }

// The cells set to 1 in a 6 x 6 grid after op, as "x,y" texts.
std::vector<std::string> Selected(const Val& g)
{
    // Scans x in the outer loop, so expected lists must be ordered by x and then y. The bounds are
    // fixed at 6, so a smaller grid would be read outside its cells.
    std::vector<std::string> out;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            if (At(g, x, y) == 1) out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
}

}  // namespace

TEST(DsGrid, SizesAndCells)
{
    Val g = Grid(3, 2);
    EXPECT_TRUE(Call("ds_grid_width", {g}).isNum(3));
    EXPECT_TRUE(Call("ds_grid_height", {g}).isNum(2));
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) EXPECT_TRUE(Call("ds_grid_get", {g, x, y}).isNum(0));
    SetNumbers(g, {{1, 2, 3}, {4, 5, 6}});
    // Going from 3 x 2 to 2 x 3 keeps each surviving cell at its coordinates, drops column 2 and
    // fills the new row with 0.
    Call("ds_grid_resize", {g, 2, 3});
    EXPECT_EQ(At(g, 0, 0), 1);
    EXPECT_EQ(At(g, 1, 0), 2);
    EXPECT_EQ(At(g, 0, 1), 4);
    EXPECT_EQ(At(g, 1, 1), 5);
    EXPECT_EQ(At(g, 0, 2), 0);

    // Empties the console text, so the messages searched for below come from this part of the
    // test.
    ConsoleText();
    Val empty = Grid(0, 5);
    EXPECT_TRUE(Call("ds_grid_height", {empty}).isNum(5));
    EXPECT_TRUE(Call("ds_grid_get", {empty, 0, 0}).isUndefined());
    EXPECT_NE(ConsoleText().find("index out of bounds reading [0,0] - size is [0,5]"), std::string::npos);
    // After the resize the width is 2, so x = 2 is the first column outside.
    Call("ds_grid_set", {g, 2, 0, 9.0});
    EXPECT_NE(ConsoleText().find("Grid " + std::to_string(static_cast<int>(g.num())) +
                                 ", index out of bounds writing [2,0] - size is [2,3]"),
              std::string::npos);

    // A negative size is kept and gives a grid without cells.
    Val negative = Grid(-2, 3);
    EXPECT_TRUE(Call("ds_grid_width", {negative}).isNum(-2));
    EXPECT_TRUE(Call("ds_grid_height", {negative}).isNum(3));
    EXPECT_TRUE(Call("ds_grid_get", {negative, 0, 0}).isUndefined());
    Call("ds_grid_set", {negative, 0, 0, 1.0});
    EXPECT_NE(ConsoleText().find("index out of bounds writing [0,0] - size is [-2,3]"), std::string::npos);
    Val copy = Grid(1, 1);
    Call("ds_grid_read", {copy, Call("ds_grid_write", {negative})});
    EXPECT_TRUE(Call("ds_grid_width", {copy}).isNum(-2)) << "the text form keeps the size";
    Call("ds_grid_resize", {negative, 4, -1});
    EXPECT_TRUE(Call("ds_grid_width", {negative}).isNum(4));
    EXPECT_TRUE(Call("ds_grid_height", {negative}).isNum(-1));

    // In 32 bits the first product would wrap to 1 and the second, 2^40, to 0, so both would look
    // small. Creating and resizing must refuse them.
    for (auto size : {std::pair{0x7FFFFFFF, 0x7FFFFFFF}, std::pair{1 << 20, 1 << 20}}) {
        EXPECT_NE(CallError("ds_grid_create", {size.first, size.second}).find("invalid grid size"), std::string::npos);
        EXPECT_NE(CallError("ds_grid_resize", {g, size.first, size.second}).find("invalid grid size"), std::string::npos);
    }
    EXPECT_TRUE(Call("ds_grid_width", {g}).isNum(2)) << "a refused resize changes nothing";
    EXPECT_EQ(CallError("ds_grid_width", {9999}), kNoDs);
}

TEST(DsGrid, SetFormsCombineAndCopy)
{
    Val g = Grid(2, 2);
    // The post form returns what the cell held before the write, 0 in a new grid.
    EXPECT_TRUE(Call("ds_grid_set_post", {g, 0, 0, 3.0}).isNum(0));
    EXPECT_TRUE(Call("ds_grid_set_pre", {g, 0, 0, 3.0}).isNum(3));
    Call("ds_grid_add", {g, 0, 0, 2.0});
    EXPECT_EQ(At(g, 0, 0), 5);
    Call("ds_grid_set", {g, 1, 0, "a"});
    Call("ds_grid_add", {g, 1, 0, "b"});
    EXPECT_TRUE(Call("ds_grid_get", {g, 1, 0}).isStr("ab"));
    Call("ds_grid_multiply", {g, 0, 0, 2.0});
    EXPECT_EQ(At(g, 0, 0), 10);
    // A copy that emptied its target first would lose the cells here, as source and target are the
    // same grid.
    Call("ds_grid_copy", {g, g});
    EXPECT_EQ(At(g, 0, 0), 10) << "copying a grid onto itself keeps its cells";
    Val other = Grid(5, 5);
    // The target takes the size of the source too: 5 x 5 becomes 2 x 2.
    Call("ds_grid_copy", {other, g});
    EXPECT_TRUE(Call("ds_grid_width", {other}).isNum(2));
    EXPECT_TRUE(Call("ds_grid_get", {other, 1, 0}).isStr("ab"));
    Call("ds_grid_clear", {other, 7.0});
    EXPECT_EQ(At(other, 1, 1), 7);
}

TEST(DsGrid, SortShuffleAndText)
{
    Val g = Grid(2, 3);
    SetNumbers(g, {{3, 30}, {1, 10}, {2, 20}});
    // Whole rows move, ordered by column 0 with the smallest first, so 10 stays beside 1 and 30
    // ends up at the bottom beside 3.
    Call("ds_grid_sort", {g, 0, 1});
    EXPECT_EQ(At(g, 0, 0), 1);
    EXPECT_EQ(At(g, 1, 0), 10);
    EXPECT_EQ(At(g, 1, 2), 30);
    Call("ds_grid_sort", {g, 2, 0});
    EXPECT_EQ(At(g, 0, 0), 1) << "a column outside the grid leaves it unchanged";

    Val one = Grid(1, 1);
    // Shuffling even a single cell must draw exactly 32 random numbers: the next one has to equal
    // the 33rd after the same seed. Another count would shift the random numbers a game sees after
    // a shuffle.
    RandomWell512::SetSeed(3);
    Call("ds_grid_shuffle", {one});
    const uint32_t next = RandomWell512::Next();
    RandomWell512::SetSeed(3);
    for (int i = 0; i < 32; ++i) RandomWell512::Next();
    EXPECT_EQ(next, RandomWell512::Next());

    Val a = Grid(4, 4);
    Val b = Grid(4, 4);
    for (int i = 0; i < 16; ++i) {
        Call("ds_grid_set", {a, i % 4, i / 4, i});
        Call("ds_grid_set", {b, i % 4, i / 4, i});
    }
    // With the same seed, equal grids must shuffle into the same order.
    RandomWell512::SetSeed(11);
    Call("ds_grid_shuffle", {a});
    RandomWell512::SetSeed(11);
    Call("ds_grid_shuffle", {b});
    EXPECT_EQ(Call("ds_grid_write", {a}).str(), Call("ds_grid_write", {b}).str());

    Val copy = Grid(1, 1);
    // Reading replaces the size as well, so the 1 x 1 grid becomes 4 x 4.
    Call("ds_grid_read", {copy, Call("ds_grid_write", {a})});
    EXPECT_EQ(Call("ds_grid_write", {copy}).str(), Call("ds_grid_write", {a}).str());
    // The grid must still match this after the three texts below, two of which raise an error
    // about counts or sizes.
    const std::string before = Call("ds_grid_write", {copy}).str();
    Call("ds_grid_read", {copy, "5E020000"});
    EXPECT_NE(CallError("ds_grid_read", {copy, "5B0200000200000001000000"}).find("counts or sizes"), std::string::npos);
    EXPECT_NE(CallError("ds_grid_read", {copy, "5B0200000001000000010000"}).find("counts or sizes"), std::string::npos);
    EXPECT_EQ(Call("ds_grid_write", {copy}).str(), before);
}

TEST(DsGrid, ReleaseModeBindsTheQuietForms)
{
    Val g = Grid(1, 1);
    ConsoleText();
    // The quiet forms neither print nor raise: a write outside is dropped, and a read outside or
    // from a missing grid gives undefined.
    DsGrid_SelectBuiltins(false);
    Call("ds_grid_set", {g, 5, 5, 1.0});
    EXPECT_TRUE(Call("ds_grid_get", {g, 5, 5}).isUndefined());
    EXPECT_TRUE(Call("ds_grid_get", {9999, 0, 0}).isUndefined());
    EXPECT_EQ(ConsoleText(), "");
    // The binding outlasts this test, and others expect the reporting forms, so it must be
    // switched back.
    DsGrid_SelectBuiltins(true);
    Call("ds_grid_set", {g, 5, 5, 1.0});
    EXPECT_NE(ConsoleText().find("out of bounds writing"), std::string::npos);
}

TEST(DsGridRegion, RegionsAndDisks)
{
    // The shape holds the arguments between the grid and the value: four corner coordinates, or
    // the centre and radius of a disk.
    struct Case {
        const char* name;
        std::vector<double> shape;
        std::vector<std::string> cells;
    } cases[] = {
        {"ds_grid_set_region", {3, 2, 1, 0}, {"1,0", "1,1", "1,2", "2,0", "2,1", "2,2", "3,0", "3,1", "3,2"}},
        {"ds_grid_set_region", {-5, -5, 1, 1}, {"0,0", "0,1", "1,0", "1,1"}},
        {"ds_grid_set_region", {7, 7, 9, 9}, {}},
        {"ds_grid_set_disk", {2, 2, 1}, {"1,2", "2,1", "2,2", "2,3", "3,2"}},
        {"ds_grid_set_disk", {2, 2, 1.5}, {"1,1", "1,2", "1,3", "2,1", "2,2", "2,3", "3,1", "3,2", "3,3"}},
        {"ds_grid_set_disk", {2, 2, 0}, {"2,2"}},
        {"ds_grid_set_disk", {2, 2, -1}, {}},
        {"ds_grid_set_disk", {2.5, 2.5, 0.5}, {}},
        {"ds_grid_set_disk", {1e300, -1e300, 1e300}, {}},
    };
    // Corners may come in either order and are clipped to the grid. A disk takes cells whose
    // distance from the centre is within the radius: a diagonal neighbour has squared distance 2,
    // inside 1.5 (2.25) but outside 1. From (2.5, 2.5) the nearest cells have 0.5, more than 0.25,
    // so radius 0.5 selects none.
    for (const Case& c : cases) {
        Val g = Grid(6, 6);
        std::vector<Val> args = {g};
        for (double v : c.shape) args.emplace_back(v);
        args.emplace_back(1.0);
        if (c.shape.size() == 4) Call(c.name, {args[0], args[1], args[2], args[3], args[4], args[5]});
        else Call(c.name, {args[0], args[1], args[2], args[3], args[4]});
        EXPECT_EQ(Selected(g), c.cells) << c.name;
    }

    Val s = Grid(6, 6);
    Call("ds_grid_set_region", {s, 0, 0, 5, 5, "a"});
    Call("ds_grid_add_region", {s, 0, 0, 1, 1, "b"});
    EXPECT_TRUE(Call("ds_grid_get", {s, 1, 1}).isStr("ab"));
    Call("ds_grid_multiply_region", {s, 0, 0, 1, 1, 2.0});
    EXPECT_TRUE(Call("ds_grid_get", {s, 1, 1}).isStr("ab"));
    // Radius 0 touches the centre alone, which goes 4, then 5, then 10.
    Call("ds_grid_set_disk", {s, 3, 3, 0, 4.0});
    Call("ds_grid_add_disk", {s, 3, 3, 0, 1.0});
    Call("ds_grid_multiply_disk", {s, 3, 3, 0, 2.0});
    EXPECT_EQ(At(s, 3, 3), 10);
}

TEST(DsGridRegion, GridRegionsCopyAndShift)
{
    Val src = Grid(10, 10);
    Val dst = Grid(10, 10);
    // The value names its source cell, so 22 can only come from (2, 2).
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) Call("ds_grid_set", {src, x, y, x * 10 + y});
    // Source (1,0) would land on x = 10, outside the target, and is skipped.
    Call("ds_grid_set_grid_region", {dst, src, 0, 0, 1, 0, 9, 0});
    EXPECT_EQ(At(dst, 9, 0), 0);
    EXPECT_EQ(Call("ds_grid_get_sum", {dst, 0, 0, 9, 9}).num(), 0) << "only (9,0) is written, with source (0,0) = 0";
    Call("ds_grid_set_grid_region", {dst, src, 1, 1, 2, 2, 8, 8});
    EXPECT_EQ(At(dst, 8, 8), 11);
    EXPECT_EQ(At(dst, 9, 9), 22);

    // Shifting a region within one grid reads every cell before it is overwritten.
    Val copy = Grid(1, 1);
    // Keeps the original cells, so that the same shift can be done from a separate source and
    // compared with the shift in place.
    Call("ds_grid_copy", {copy, src});
    Call("ds_grid_set_grid_region", {src, src, 0, 0, 8, 8, 1, 1});
    Val expected = Grid(1, 1);
    Call("ds_grid_copy", {expected, copy});
    Call("ds_grid_set_grid_region", {expected, copy, 0, 0, 8, 8, 1, 1});
    EXPECT_EQ(Call("ds_grid_write", {src}).str(), Call("ds_grid_write", {expected}).str());
    Call("ds_grid_add_grid_region", {dst, copy, 0, 0, 0, 0, 0, 0});
    // Multiplies the 11 at (8,8) by the 11 at (1,1) of the copy, giving 121.
    Call("ds_grid_multiply_grid_region", {dst, copy, 1, 1, 1, 1, 8, 8});
    EXPECT_EQ(At(dst, 8, 8), 121);
    EXPECT_EQ(CallError("ds_grid_set_grid_region", {dst, 9999, 0, 0, 1, 1, 0, 0}), kNoDs);
}

TEST(DsGridRegion, Reductions)
{
    Val g = Grid(3, 1);
    Call("ds_grid_set", {g, 0, 0, 1.0});
    Call("ds_grid_set", {g, 1, 0, 2.0});
    Call("ds_grid_set", {g, 2, 0, "x"});
    // The text is left out of both the sum and the count: (1 + 2) / 2 is 1.5. The plain region sum
    // raises an error on the same cells, while the disk forms skip the text.
    EXPECT_TRUE(Call("ds_grid_get_mean", {g, 0, 0, 2, 0}).isNum(1.5));
    EXPECT_NE(CallError("ds_grid_get_sum", {g, 0, 0, 2, 0}).find("ds_grid_get_sum argument 1"), std::string::npos);
    EXPECT_TRUE(Call("ds_grid_get_disk_sum", {g, 1, 0, 1}).isNum(3));
    EXPECT_TRUE(Call("ds_grid_get_disk_mean", {g, 1, 0, 1}).isNum(1.5));
    EXPECT_TRUE(Call("ds_grid_get_sum", {g, 0, 0, 1, 0}).isNum(3));

    Val m = Grid(3, 1);
    Call("ds_grid_set", {m, 0, 0, 3.0});
    Call("ds_grid_set", {m, 1, 0, "5"});
    Call("ds_grid_set", {m, 2, 0, 4.0});
    ConsoleText();
    Call("ds_grid_get_max", {m, 0, 0, 2, 0});
    const std::string warning = ConsoleText();
    EXPECT_NE(warning.find("Warning:: ds_grid_get_max called on grid with mix of strings and numerical values"), std::string::npos);
    // Searching from position 1 passes over the warning at the start, so a hit would be a second
    // one.
    EXPECT_EQ(warning.find("Warning", 1), std::string::npos) << "printed once";
    // Turns the mixed-kinds warning off; the flag is global and is set back right after the call.
    DsChecksEnabled = false;
    Call("ds_grid_get_max", {m, 0, 0, 2, 0});
    DsChecksEnabled = true;
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_TRUE(Call("ds_grid_get_min", {m, 0, 0, 0, 0}).isNum(3));
    EXPECT_TRUE(Call("ds_grid_get_disk_max", {m, 2, 0, 0}).isNum(4));
    // A region wholly outside has no cells: the maximum is then undefined but the mean is 0.
    EXPECT_TRUE(Call("ds_grid_get_max", {m, 5, 5, 9, 9}).isUndefined());
    EXPECT_TRUE(Call("ds_grid_get_mean", {m, 5, 5, 9, 9}).isNum(0));

    Val v = Grid(6, 6);
    Call("ds_grid_set", {v, 3, 1, 7.0});
    Call("ds_grid_set", {v, 1, 4, 7.0});
    // The search goes column by column, so (1,4) is found before (3,1), though its row is lower
    // down. The x and y forms must report the same cell.
    EXPECT_TRUE(Call("ds_grid_value_x", {v, 0, 0, 5, 5, 7.0}).isNum(1));
    EXPECT_TRUE(Call("ds_grid_value_y", {v, 0, 0, 5, 5, 7.0}).isNum(4));
    EXPECT_TRUE(Call("ds_grid_value_exists", {v, 0, 0, 5, 5, 8.0}).isNum(0));
    EXPECT_TRUE(Call("ds_grid_value_disk_exists", {v, 3, 1, 0.5, 7.0}).isNum(1));
    EXPECT_TRUE(Call("ds_grid_value_disk_x", {v, 3, 1, 0.5, 7.0}).isNum(3));
    // No cell of this disk holds 7, and a failed search gives -1.
    EXPECT_TRUE(Call("ds_grid_value_disk_y", {v, 0, 0, 1, 7.0}).isNum(-1));
}
