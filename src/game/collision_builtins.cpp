#include "game/collision_builtins.h"

#include <algorithm>
#include <vector>

#include "data/ds_common.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "lib/builtin_support.h"
#include "object/instance.h"
#include "object/instance_ref.h"
#include "room/run_collision.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

constexpr double kNoone = -4;

void SetResultFound(RValue& result, const CInstance* found)
{
    if (found)
        SetResultInstanceRef(result, found->i_id);
    else
        SetResultReal(result, kNoone);
}

// Fetches the list index; false (after the error) when it names no ds_list.
bool FetchList(RValue* args, int position, int32_t* index)
{
    *index = HVGetInt32(args, position);
    bool exists;
    {
        DsLockGuard lock;
        exists = DsListTable.Get(*index) != nullptr;
    }
    if (!exists)
        RaiseRuntimeError("%s", DsErrorNoStructure);
    return exists;
}

// Appends the instances found to the ds_list as instance references, nearest
// to (rx, ry) first when ordered; the result is their number.
void FillList(RValue& result, int32_t listIndex, std::vector<CInstance*>& found, bool ordered, float rx, float ry)
{
    if (ordered) {
        auto distance = [rx, ry](const CInstance* i) {
            const float dx = i->i_x - rx, dy = i->i_y - ry;
            return dy * dy + dx * dx;
        };
        std::stable_sort(found.begin(), found.end(),
                         [&](const CInstance* a, const CInstance* b) { return distance(a) < distance(b); });
    }
    {
        DsLockGuard lock;
        if (DsList* list = DsListTable.Get(listIndex))
            for (const CInstance* i : found) {
                RValue ref;
                InitInstanceRef(ref, i->i_id);
                list->Add(&ref);
            }
    }
    SetResultReal(result, static_cast<double>(found.size()));
}

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const bool notMe = HVGetBool(args, 4);
    const bool precise = HVGetBool(args, 3);
    const int32_t target = HVGetInt32(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    SetResultFound(result, Run_CollisionPoint(self, x, y, target, precise, notMe, nullptr));
}

void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t listIndex;
    if (!FetchList(args, 5, &listIndex))
        return;
    const bool ordered = HVGetBool(args, 6);
    const float x = HVGetFloat(args, 0);
    const float y = HVGetFloat(args, 1);
    const bool notMe = HVGetBool(args, 4);
    const bool precise = HVGetBool(args, 3);
    const int32_t target = HVGetInt32(args, 2);
    std::vector<CInstance*> found;
    Run_CollisionPoint(self, x, y, target, precise, notMe, &found);
    FillList(result, listIndex, found, ordered, x, y);
}

using BoxQuery = CInstance* (*)(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                bool notMe, std::vector<CInstance*>* list);

// collision_rectangle and collision_ellipse: arguments fetched last to first.
void BoxSingle(RValue& result, CInstance* self, RValue* args, BoxQuery query)
{
    const bool notMe = HVGetBool(args, 6);
    const bool precise = HVGetBool(args, 5);
    const int32_t target = HVGetInt32(args, 4);
    const float y2 = HVGetFloat(args, 3);
    const float x2 = HVGetFloat(args, 2);
    const float y1 = HVGetFloat(args, 1);
    const float x1 = HVGetFloat(args, 0);
    SetResultFound(result, query(self, x1, y1, x2, y2, target, precise, notMe, nullptr));
}

// The list forms of the rectangle and the ellipse, ordered from the centre.
void BoxList(RValue& result, CInstance* self, RValue* args, BoxQuery query)
{
    int32_t listIndex;
    if (!FetchList(args, 7, &listIndex))
        return;
    const bool ordered = HVGetBool(args, 8);
    const float x1 = HVGetFloat(args, 0);
    const float y1 = HVGetFloat(args, 1);
    const float x2 = HVGetFloat(args, 2);
    const float y2 = HVGetFloat(args, 3);
    const bool notMe = HVGetBool(args, 6);
    const bool precise = HVGetBool(args, 5);
    const int32_t target = HVGetInt32(args, 4);
    std::vector<CInstance*> found;
    query(self, x1, y1, x2, y2, target, precise, notMe, &found);
    FillList(result, listIndex, found, ordered, (x1 + x2) * 0.5f, (y1 + y2) * 0.5f);
}

void F_CollisionRectangle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    BoxSingle(result, self, args, Run_CollisionRectangle);
}

void F_CollisionRectangleList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    BoxList(result, self, args, Run_CollisionRectangle);
}

void F_CollisionEllipse(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    BoxSingle(result, self, args, Run_CollisionEllipse);
}

void F_CollisionEllipseList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    BoxList(result, self, args, Run_CollisionEllipse);
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x = HVGetFloat(args, 0);
    const float y = HVGetFloat(args, 1);
    const float r = HVGetFloat(args, 2);
    const int32_t target = HVGetInt32(args, 3);
    const bool precise = HVGetBool(args, 4);
    const bool notMe = HVGetBool(args, 5);
    SetResultFound(result, Run_CollisionEllipse(self, x - r, y - r, x + r, y + r, target, precise, notMe, nullptr));
}

void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t listIndex;
    if (!FetchList(args, 6, &listIndex))
        return;
    const float x = HVGetFloat(args, 0);
    const float y = HVGetFloat(args, 1);
    const float r = HVGetFloat(args, 2);
    const int32_t target = HVGetInt32(args, 3);
    const bool precise = HVGetBool(args, 4);
    const bool notMe = HVGetBool(args, 5);
    const bool ordered = HVGetBool(args, 7);
    std::vector<CInstance*> found;
    Run_CollisionEllipse(self, x - r, y - r, x + r, y + r, target, precise, notMe, &found);
    FillList(result, listIndex, found, ordered, x, y);
}

void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const float x1 = HVGetFloat(args, 0);
    const float y1 = HVGetFloat(args, 1);
    const float x2 = HVGetFloat(args, 2);
    const float y2 = HVGetFloat(args, 3);
    const int32_t target = HVGetInt32(args, 4);
    const bool precise = HVGetBool(args, 5);
    const bool notMe = HVGetBool(args, 6);
    SetResultFound(result, Run_CollisionLine(self, x1, y1, x2, y2, target, precise, notMe, nullptr));
}

void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t listIndex;
    if (!FetchList(args, 7, &listIndex))
        return;
    const float x1 = HVGetFloat(args, 0);
    const float y1 = HVGetFloat(args, 1);
    const float x2 = HVGetFloat(args, 2);
    const float y2 = HVGetFloat(args, 3);
    const int32_t target = HVGetInt32(args, 4);
    const bool precise = HVGetBool(args, 5);
    const bool notMe = HVGetBool(args, 6);
    const bool ordered = HVGetBool(args, 8);
    std::vector<CInstance*> found;
    Run_CollisionLine(self, x1, y1, x2, y2, target, precise, notMe, &found);
    FillList(result, listIndex, found, ordered, x1, y1);
}

} // namespace

void RegisterCollisionFunctions()
{
    AddBuiltinFunction("collision_point", F_CollisionPoint, 5);
    AddBuiltinFunction("collision_point_list", F_CollisionPointList, 7);
    AddBuiltinFunction("collision_rectangle", F_CollisionRectangle, 7);
    AddBuiltinFunction("collision_rectangle_list", F_CollisionRectangleList, 9);
    AddBuiltinFunction("collision_circle", F_CollisionCircle, 6);
    AddBuiltinFunction("collision_circle_list", F_CollisionCircleList, 8);
    AddBuiltinFunction("collision_ellipse", F_CollisionEllipse, 7);
    AddBuiltinFunction("collision_ellipse_list", F_CollisionEllipseList, 9);
    AddBuiltinFunction("collision_line", F_CollisionLine, 7);
    AddBuiltinFunction("collision_line_list", F_CollisionLineList, 9);
}
