/*
 * Connects the mp_ script functions to the step, path and grid code. Step and path bindings move
 * or plan for self, so they check it first, while the grid bindings work on an index and leave
 * looking up the grid to the MotionGrid functions. Planned paths are written into a path that must
 * already exist, fetched through FetchPath. Templates fold the variants of a built-in into one
 * body, and the table at the end picks the instantiation for each script name.
 */
#include "game/motion_planning_builtins.h"

#include "lib/builtin_support.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/path_table.h"
#include "room/motion_grid.h"
#include "room/motion_steps.h"
#include "room/run_collision.h"
#include "room/run_motion.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// Steps and plans move self, so self must be an instance.
bool SelfReady(CInstance* self)
{
    return Instance_OrRaise(self, kSelfNotInstanceText) != nullptr;
}

// The path of argument 0 or 1; null after the script error when it names none.
CPath* FetchPath(RValue* args, int index)
{
    CPath* path = Path_Get(HVGetInt32(args, index));
    if (!path) RaiseRuntimeError("Trying to assign to a non-existing path.");
    return path;
}

// Four built-ins share this body. Potential picks the stepping method, and ForObject decides how
// argument 3 is read. mp_linear_step(100, 50, 4, false) tests TARGET_ALL with checkAll false,
// while mp_linear_step_object(100, 50, 4, obj) tests only obj with checkAll true.
template <bool Potential, bool ForObject>
void F_Step(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetResultReal(result, 0);
    const bool checkAll = ForObject ? true : HVGetBool(args, 3);
    const int32_t object = ForObject ? HVGetInt32(args, 3) : TARGET_ALL;
    const float step = HVGetFloat(args, 2);
    const float ygoal = HVGetFloat(args, 1);
    const float xgoal = HVGetFloat(args, 0);
    // The arguments are converted before self is checked, and a refused self leaves the 0 stored
    // above as the result.
    if (!SelfReady(self)) return;
    const bool reached = Potential ? Instance_PotentialStep(self, xgoal, ygoal, step, object, checkAll)
                                   : Instance_LinearStep(self, xgoal, ygoal, step, object, checkAll);
    SetResultReal(result, reached ? 1 : 0);
}

template <bool ForObject>
void F_LinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The path is looked up before the result is written, so after the error for a missing path
    // this function has stored no result.
    CPath* path = FetchPath(args, 0);
    if (!path) return;
    SetResultReal(result, 0);
    const bool checkAll = ForObject ? true : HVGetBool(args, 4);
    const int32_t object = ForObject ? HVGetInt32(args, 4) : TARGET_ALL;
    const float step = HVGetFloat(args, 3);
    const float ygoal = HVGetFloat(args, 2);
    const float xgoal = HVGetFloat(args, 1);
    // The negated comparison also refuses NaN, which a test for step <= 0 would let through. A bad
    // step returns 0 without an error, and as it is tested first, self is then not checked either.
    if (!(step > 0.0f) || !SelfReady(self)) return;
    SetResultReal(result, LinearPath(self, path, xgoal, ygoal, step, object, checkAll) ? 1 : 0);
}

// The layout is that of F_LinearPath with a factor inserted at argument 4, which moves the flag or
// object to argument 5.
template <bool ForObject>
void F_PotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CPath* path = FetchPath(args, 0);
    if (!path) return;
    SetResultReal(result, 0);
    const bool checkAll = ForObject ? true : HVGetBool(args, 5);
    const int32_t object = ForObject ? HVGetInt32(args, 5) : TARGET_ALL;
    const float factor = HVGetFloat(args, 4);
    const float step = HVGetFloat(args, 3);
    const float ygoal = HVGetFloat(args, 2);
    const float xgoal = HVGetFloat(args, 1);
    // The factor must be at least 1: 1 itself passes, while 0.5 returns 0 before any planning. As
    // with the step, NaN fails the test.
    if (!(factor >= 1.0f) || !(step > 0.0f) || !SelfReady(self)) return;
    SetResultReal(result, PotentialPath(self, path, xgoal, ygoal, step, factor, object, checkAll) ? 1 : 0);
}

// No instance is passed on, so the settings are not tied to the instance that calls this.
void F_PotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const bool onSpot = HVGetBool(args, 3);
    const float lookAhead = HVGetFloat(args, 2);
    const float turnStep = HVGetFloat(args, 1);
    const float maxTurn = HVGetFloat(args, 0);
    PotentialSettings_Set(maxTurn, turnStep, lookAhead, onSpot);
}

void F_GridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t v[6];
    // Conversion runs from the last argument to the first, yet v keeps the script's order, so v[0]
    // is still the first argument.
    for (int k = 5; k >= 0; --k) v[k] = HVGetInt32(args, k);
    SetResultReal(result, MotionGrid_Create(v[0], v[1], v[2], v[3], v[4], v[5]));
}

void F_GridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    MotionGrid_Destroy(HVGetInt32(args, 0));
}

void F_GridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    MotionGrid_ClearAll(HVGetInt32(args, 0));
}

void F_GridClearCell(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Separate declarators are evaluated left to right, which fixes the conversion order as row,
    // column, grid. Fetching all three inside the call below would leave that order to the
    // compiler. The script's own order is grid, column, row.
    const int32_t row = HVGetInt32(args, 2), column = HVGetInt32(args, 1);
    MotionGrid_ClearCell(HVGetInt32(args, 0), column, row);
}

void F_GridAddCell(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t row = HVGetInt32(args, 2), column = HVGetInt32(args, 1);
    MotionGrid_AddCell(HVGetInt32(args, 0), column, row);
}

void F_GridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t row = HVGetInt32(args, 2), column = HVGetInt32(args, 1);
    // The cell's value is returned as it is, not reduced to 1 or 0, and the index is converted
    // last as in the other cell functions.
    SetResultReal(result, MotionGrid_GetCell(HVGetInt32(args, 0), column, row));
}

// Block true marks the rectangle's cells and false clears them; both read the grid index followed
// by four numbers in the script's order.
template <bool Block>
void F_GridRectangle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t v[5];
    for (int k = 4; k >= 0; --k) v[k] = HVGetInt32(args, k);
    if (Block)
        MotionGrid_AddRectangle(v[0], v[1], v[2], v[3], v[4]);
    else
        MotionGrid_ClearRectangle(v[0], v[1], v[2], v[3], v[4]);
}

void F_GridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t grid = HVGetInt32(args, 0);
    const int32_t target = HVGetInt32(args, 1);
    const bool precise = HVGetBool(args, 2);
    InstanceIterator it;
    // self and other are handed over so that a target naming either of them can be resolved; self
    // is not checked here because the grid changes and not the instance.
    it.Init(target, self, other, false);
    for (CInstance* i = it.Get(); i; it.Next(), i = it.Get()) {
        // Skipped instances leave no mark on the grid, by the same mask that distance_to_object
        // uses.
        if (i->m_Instflags & INSTANCE_SKIP_MASK) continue;
        MotionGrid_AddInstance(grid, i, precise);
    }
}

// Unlike the other path functions this one takes its start from arguments 2 and 3 instead of self,
// so it needs no instance. The grid is argument 0 and the path argument 1, and all four
// coordinates are read as whole numbers.
void F_GridPath(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CPath* path = FetchPath(args, 1);
    if (!path) return;
    SetResultReal(result, 0);
    const bool diagonal = HVGetBool(args, 6);
    const int32_t ygoal = HVGetInt32(args, 5), xgoal = HVGetInt32(args, 4);
    const int32_t ystart = HVGetInt32(args, 3), xstart = HVGetInt32(args, 2);
    const int32_t grid = HVGetInt32(args, 0);
    SetResultReal(result, MotionGrid_FindPath(grid, path, xstart, ystart, xgoal, ygoal, diagonal) ? 1 : 0);
}

// The runner draws no grids: the index is read and nothing is drawn.
void F_GridDraw(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    MotionGrid_Draw(HVGetInt32(args, 0));
}

void F_GridToDsGrid(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The count is tested before argument 1 is read, because a shorter call has no such element in
    // args.
    if (argc < 2) {
        RaiseRuntimeError("Invalid source or destination grid");
        return;
    }
    const int32_t dsGrid = HVGetInt32(args, 1);
    MotionGrid_ToDsGrid(HVGetInt32(args, 0), dsGrid);
}

// In F_Step the first flag is Potential and the second ForObject, so <true, false> is the
// potential step against everything. The entries are registered in this order.
const BuiltinEntry kMotionPlanningBuiltins[] = {
    {"mp_linear_step", F_Step<false, false>, 4},
    {"mp_linear_path", F_LinearPath<false>, 5},
    {"mp_linear_step_object", F_Step<false, true>, 4},
    {"mp_linear_path_object", F_LinearPath<true>, 5},
    {"mp_potential_settings", F_PotentialSettings, 4},
    {"mp_potential_step", F_Step<true, false>, 4},
    {"mp_potential_path", F_PotentialPath<false>, 6},
    {"mp_potential_step_object", F_Step<true, true>, 4},
    {"mp_potential_path_object", F_PotentialPath<true>, 6},
    {"mp_grid_create", F_GridCreate, 6},
    {"mp_grid_destroy", F_GridDestroy, 1},
    {"mp_grid_clear_all", F_GridClearAll, 1},
    {"mp_grid_clear_cell", F_GridClearCell, 3},
    {"mp_grid_clear_rectangle", F_GridRectangle<false>, 5},
    {"mp_grid_add_cell", F_GridAddCell, 3},
    {"mp_grid_get_cell", F_GridGetCell, 3},
    {"mp_grid_add_rectangle", F_GridRectangle<true>, 5},
    {"mp_grid_add_instances", F_GridAddInstances, 3},
    {"mp_grid_path", F_GridPath, 7},
    {"mp_grid_draw", F_GridDraw, 1},
    {"mp_grid_to_ds_grid", F_GridToDsGrid, 1},
};

} // namespace

void RegisterMotionPlanningFunctions()
{
    AddBuiltinFunctions(kMotionPlanningBuiltins);
}
