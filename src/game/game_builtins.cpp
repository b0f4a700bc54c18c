/*
 * Provides the script functions for rooms, ending, saving and loading the game, sleeping and shape
 * tests. The handlers fetch their arguments by position and pass them on to the run commands, the
 * save code or the geometry functions below, which work on plain floats and can be called without
 * script values. Registration runs the other game registrars first and appends this table last.
 */
#include "game/game_builtins.h"

#include <algorithm>
#include <cmath>

#include "core/debug_console.h"
#include "core/timing.h"
#include "game/collision_builtins.h"
#include "game/game_commands.h"
#include "game/game_save.h"
#include "game/activation_builtins.h"
#include "game/instance_builtins.h"
#include "game/motion_builtins.h"
#include "game/motion_planning_builtins.h"
#include "game/run_state.h"
#include "game/scheduler_resolution.h"
#include "room/room_table.h"
#include "room/run_commands.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"

namespace {

void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Run_RoomGoto(HVGetInt32(args, 0));
}

void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Run_RoomGotoPrevious();
}

void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Run_RoomGotoNext();
}

void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Run_RoomRestart();
}

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // -1 is the answer for a room that does not exist; it is replaced only after the check.
    InitReal(result, -1.0);
    const int32_t room = HVGetInt32(args, 0);
    if (!Room_Exists(room)) return;
    InitReal(result, Room_Previous(room));
}

void F_RoomNext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, -1.0);
    const int32_t room = HVGetInt32(args, 0);
    if (!Room_Exists(room)) return;
    InitReal(result, Room_Next(room));
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The exit code is stored before the check below, so a game_end called from the game-end code
    // can still change it without starting that code again.
    if (argc >= 1) g_ExitCode = HVGetInt32(args, 0);
    if (GameEndScriptsRunning) return;
    MainConsole->Output("###game_end###%d\n", g_ExitCode);
    Run_GameEnd();
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Run_GameRestart();
}

void F_GameLoad(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    LoadGameFromFile(HVGetString(args, 0));
}

// Returns whether the save was written.
void F_GameSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitBool(result, SaveGameToFile(HVGetString(args, 0)));
}

void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SaveGameState(HVGetInt32(args, 0));
}

void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    QueueLoadGame(HVGetInt32(args, 0));
}

// Serves both transition names, ignores its arguments and answers -1.
void F_TransitionStub(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, -1.0);
}

void F_Sleep(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Widened before multiplying, because 3000000 times 1000 would not fit in 32 bits. An argument
    // of 5000 becomes 5000000 and is then cut to the limit of 3000000; zero and negative arguments
    // return at once.
    int64_t us = static_cast<int64_t>(HVGetInt32(args, 0)) * 1000;
    if (us <= 0) return;
    Timing_Sleep(std::min<int64_t>(us, 3000000), true);
}

void F_SchedulerResolutionSet(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    SetSchedulerResolution(HVGetInt32(args, 0));
}

void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, GetSchedulerResolution());
}

void F_PointInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0.0);
    const float px = HVGetFloat(args, 0), py = HVGetFloat(args, 1);
    const float x1 = HVGetFloat(args, 2), y1 = HVGetFloat(args, 3);
    const float x2 = HVGetFloat(args, 4), y2 = HVGetFloat(args, 5);
    // The corners are not sorted: with x1 = 10 and x2 = 0 no point matches. Points on the border
    // count as inside.
    InitReal(result, x1 <= px && px <= x2 && y1 <= py && py <= y2 ? 1.0 : 0.0);
}

void F_PointInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0.0);
    float v[8];
    // Fetched from last to first, unlike in the rectangle tests, so with several bad arguments the
    // last one is met first.
    for (int i = 7; i >= 0; --i) v[i] = HVGetFloat(args, i);
    InitReal(result, PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]) ? 1.0 : 0.0);
}

void F_PointInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0.0);
    const float px = HVGetFloat(args, 0), py = HVGetFloat(args, 1);
    const float cx = HVGetFloat(args, 2), cy = HVGetFloat(args, 3), r = HVGetFloat(args, 4);
    const float dx = px - cx, dy = py - cy;
    // The distance is compared with r itself, not its square, so a negative radius matches no
    // point. A point exactly on the circle counts.
    InitReal(result, std::sqrt(dx * dx + dy * dy) <= r ? 1.0 : 0.0);
}

void F_RectangleInRectangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0.0);
    float v[8];
    for (int i = 0; i < 8; ++i) v[i] = HVGetFloat(args, i);
    InitReal(result, RectangleInRectangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

void F_RectangleInTriangle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0.0);
    float v[10];
    for (int i = 0; i < 10; ++i) v[i] = HVGetFloat(args, i);
    InitReal(result, RectangleInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
}

void F_RectangleInCircle(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0.0);
    float v[7];
    for (int i = 0; i < 7; ++i) v[i] = HVGetFloat(args, i);
    InitReal(result, RectangleInCircle(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
}

// The room, game and geometry entries, registered after the motion,
// instance and activation entries.
const BuiltinEntry kGameBuiltins[] = {
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
    {"game_end", F_GameEnd, -1},
    {"game_restart", F_GameRestart, 0},
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"transition_define", F_TransitionStub, 2},
    {"transition_exists", F_TransitionStub, 1},
    {"sleep", F_Sleep, 1},
    {"scheduler_resolution_set", F_SchedulerResolutionSet, 1},
    {"scheduler_resolution_get", F_SchedulerResolutionGet, 0},
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};

// Borders are included, and the caller must pass l <= r and t <= b.
bool InRect(float x, float y, float l, float t, float r, float b)
{
    return l <= x && x <= r && t <= y && y <= b;
}

} // namespace

// Writes the point as corner 1 plus w times the edge to corner 2 plus u times the edge to corner
// 3, and solves for both weights with dot products. For the triangle (0,0), (4,0), (0,4) and the
// point (1,1), det is 256 and both weights are 0.25, so it is inside. The winding of the corners
// does not matter.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float ex = x2 - x1, ey = y2 - y1, fx = x3 - x1, fy = y3 - y1, gx = px - x1, gy = py - y1;
    const float ee = ex * ex + ey * ey, ef = ex * fx + ey * fy, ff = fx * fx + fy * fy;
    const float ge = gx * ex + gy * ey, gf = gx * fx + gy * fy;
    const float det = ee * ff - ef * ef;
    // The corners lie on one line, so there is no area to be in and no division is possible.
    if (det == 0.0f) return false;
    const float inv = 1.0f / det;
    const float u = (ee * gf - ge * ef) * inv;
    const float w = (ge * ff - gf * ef) * inv;
    // The two edges at corner 1 count as inside, the edge between corners 2 and 3 does not: in the
    // example above, (2,2) gives 0.5 + 0.5 = 1 and is outside.
    return u >= 0.0f && w >= 0.0f && u + w < 1.0f;
}

// Returns 1 when the first rectangle lies wholly in the second, 2 when they overlap or touch, and
// 0 when they are apart. Corners may come in any order, as both rectangles are sorted first.
int RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2)
{
    const float sl = std::min(sx1, sx2), sr = std::max(sx1, sx2), st = std::min(sy1, sy2), sb = std::max(sy1, sy2);
    const float dl = std::min(dx1, dx2), dr = std::max(dx1, dx2), dt = std::min(dy1, dy2), db = std::max(dy1, dy2);
    const int inside = InRect(sl, st, dl, dt, dr, db) + InRect(sr, st, dl, dt, dr, db) + InRect(sl, sb, dl, dt, dr, db) +
                       InRect(sr, sb, dl, dt, dr, db);
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    // A second rectangle wholly inside the first ends up here and gives 2, not 1.
    if (InRect(dl, dt, sl, st, sr, sb) || InRect(dr, dt, sl, st, sr, sb) || InRect(dl, db, sl, st, sr, sb) ||
        InRect(dr, db, sl, st, sr, sb))
        return 2;
    // The cross-shaped case: no corner inside, but the edges cross.
    if (dl <= sl && sr <= dr && st <= dt && db <= sb) return 2;
    // The same cross turned: (0,4) to (10,6) against (4,0) to (6,10) has no corner inside either
    // way, but meets all four conditions.
    if (sl <= dl && dr <= sr && dt <= st && sb <= db) return 2;
    return 0;
}

// Returns 1, 2 or 0 like the rectangle test. The corner test inherits the open edge of
// PointInTriangle: the square (0,0) to (2,2) in the triangle (0,0), (4,0), (0,4) has only three
// corners inside and gives 2.
int RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2, float x3,
                        float y3)
{
    const int inside = PointInTriangle(sx1, sy1, x1, y1, x2, y2, x3, y3) +
                       PointInTriangle(sx2, sy1, x1, y1, x2, y2, x3, y3) +
                       PointInTriangle(sx2, sy2, x1, y1, x2, y2, x3, y3) +
                       PointInTriangle(sx1, sy2, x1, y1, x2, y2, x3, y3);
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    // With no corner inside, the shapes can still overlap, so both are projected on the
    // rectangle's two axes and on the normals of the triangle's edges. The normals need no unit
    // length, since both shapes are scaled alike.
    const float axes[5][2] = {{1, 0}, {0, 1}, {-(y2 - y1), x2 - x1}, {-(y3 - y2), x3 - x2}, {-(y1 - y3), x1 - x3}};
    const float tx[3] = {x1, x2, x3}, ty[3] = {y1, y2, y3};
    const float rx[4] = {sx1, sx2, sx2, sx1}, ry[4] = {sy1, sy1, sy2, sy2};
    for (const auto& a : axes) {
        float tmin = INFINITY, tmax = -INFINITY, rmin = INFINITY, rmax = -INFINITY;
        for (int i = 0; i < 3; ++i) {
            const float p = tx[i] * a[0] + ty[i] * a[1];
            tmin = std::min(tmin, p);
            tmax = std::max(tmax, p);
        }
        for (int i = 0; i < 4; ++i) {
            const float p = rx[i] * a[0] + ry[i] * a[1];
            rmin = std::min(rmin, p);
            rmax = std::max(rmax, p);
        }
        // One axis with a gap is enough to prove them apart. Ranges that merely touch count as a
        // gap too.
        if (tmin >= rmax || rmin >= tmax) return 0;
    }
    return 2;
}

// Needs sx1 <= sx2 and sy1 <= sy2, because the centre is clamped to those bounds to find the
// nearest point of the rectangle.
int RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r)
{
    const float nx = std::min(sx2, std::max(sx1, cx)) - cx;
    const float ny = std::min(sy2, std::max(sy1, cy)) - cy;
    const float r2 = r * r;
    // Touching counts: for (0,0) to (4,4) with the centre (6,2) and r = 2, the nearest point is
    // (4,2), 4 is not less than 4, and the result is 2.
    if (r2 < nx * nx + ny * ny) return 0;
    auto within = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; };
    // The circle is convex, so four corners within it mean the whole rectangle is.
    return within(sx1, sy1) && within(sx2, sy1) && within(sx2, sy2) && within(sx1, sy2) ? 1 : 2;
}

void RegisterGameFunctions()
{
    RegisterMotionFunctions();
    RegisterMotionPlanningFunctions();
    RegisterCollisionFunctions();
    RegisterInstanceFunctions();
    RegisterActivationFunctions();
    AddBuiltinFunctions(kGameBuiltins);
}
