/*
 * Turns script arguments into one of the Run_Collision queries and hands the answer back through
 * the result. A null list asks the query for a single instance, while the list forms pass a local
 * vector and let FoundList_Fill move its contents to the script's list. Rectangle and ellipse
 * share their code through a function pointer; circle and line each share a fetch and a query step
 * between their two forms. The handlers keep no state between calls.
 */
#include "game/collision_builtins.h"

#include <vector>

#include "game/found_instances.h"
#include "object/instance.h"
#include "room/run_collision.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"

namespace {

void F_CollisionPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // Fetched from the last argument to the first, unlike the list form below, which takes the
    // list before anything else.
    const bool notMe = HVGetBool(args, 4);
    const bool precise = HVGetBool(args, 3);
    const int32_t target = HVGetInt32(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    SetResultInstanceOrNoone(result, Run_CollisionPoint(self, x, y, target, precise, notMe, nullptr));
}

void F_CollisionPointList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t listIndex;
    // The list is fetched before the query runs: without one there is nowhere to put the
    // instances, so the handler leaves without writing a result.
    if (!FoundList_Fetch(args, 5, &listIndex))
        return;
    const bool ordered = HVGetBool(args, 6);
    const float x = HVGetFloat(args, 0);
    const float y = HVGetFloat(args, 1);
    const bool notMe = HVGetBool(args, 4);
    const bool precise = HVGetBool(args, 3);
    const int32_t target = HVGetInt32(args, 2);
    std::vector<CInstance*> found;
    // The return value is ignored here because the instances arrive in found.
    Run_CollisionPoint(self, x, y, target, precise, notMe, &found);
    // The query point doubles as the point that the ordering measures from.
    FoundList_Fill(result, listIndex, found, ordered, x, y);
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
    SetResultInstanceOrNoone(result, query(self, x1, y1, x2, y2, target, precise, notMe, nullptr));
}

// The list forms of the rectangle and the ellipse, ordered from the centre.
void BoxList(RValue& result, CInstance* self, RValue* args, BoxQuery query)
{
    int32_t listIndex;
    if (!FoundList_Fetch(args, 7, &listIndex))
        return;
    // The flag sits behind the list argument, at index 8, but is read before the box.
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
    // The midpoint does not depend on which corners the script gave: (0, 0) to (10, 20) and (10,
    // 20) to (0, 0) both order from (5, 10).
    FoundList_Fill(result, listIndex, found, ordered, (x1 + x2) * 0.5f, (y1 + y2) * 0.5f);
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

// collision_circle and its list form: centre, radius, target, precise and
// not-me, fetched first to last; the circle is the ellipse in its box.
struct CircleArgs {
    float x, y, r;
    int32_t target;
    bool precise, notMe;
};

// A braced list is evaluated from left to right, which plain function arguments would not
// guarantee. The fields of CircleArgs must stay in the order of the script arguments, as the list
// fills them by position.
CircleArgs FetchCircle(RValue* args)
{
    return {HVGetFloat(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2),
            HVGetInt32(args, 3), HVGetBool(args, 4),  HVGetBool(args, 5)};
}

// The box reaches one radius from the centre on each side: centre (50, 40) with radius 10 gives
// (40, 30) to (60, 50).
CInstance* QueryCircle(CInstance* self, const CircleArgs& c, std::vector<CInstance*>* list)
{
    return Run_CollisionEllipse(self, c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r, c.target, c.precise, c.notMe, list);
}

void F_CollisionCircle(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetResultInstanceOrNoone(result, QueryCircle(self, FetchCircle(args), nullptr));
}

void F_CollisionCircleList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t listIndex;
    if (!FoundList_Fetch(args, 6, &listIndex))
        return;
    // Reads arguments 0 to 5; the list and the order flag follow at 6 and 7, one place earlier
    // than in the box and line forms, because a circle has three numbers instead of four.
    const CircleArgs c = FetchCircle(args);
    const bool ordered = HVGetBool(args, 7);
    std::vector<CInstance*> found;
    QueryCircle(self, c, &found);
    FoundList_Fill(result, listIndex, found, ordered, c.x, c.y);
}

// collision_line and its list form: the segment, target, precise and
// not-me, fetched first to last.
struct LineArgs {
    float x1, y1, x2, y2;
    int32_t target;
    bool precise, notMe;
};

// Fills LineArgs by position, so its field order must match the script arguments, as in
// FetchCircle.
LineArgs FetchLine(RValue* args)
{
    return {HVGetFloat(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3),
            HVGetInt32(args, 4), HVGetBool(args, 5),  HVGetBool(args, 6)};
}

CInstance* QueryLine(CInstance* self, const LineArgs& l, std::vector<CInstance*>* list)
{
    return Run_CollisionLine(self, l.x1, l.y1, l.x2, l.y2, l.target, l.precise, l.notMe, list);
}

void F_CollisionLine(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetResultInstanceOrNoone(result, QueryLine(self, FetchLine(args), nullptr));
}

void F_CollisionLineList(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t listIndex;
    if (!FoundList_Fetch(args, 7, &listIndex))
        return;
    const LineArgs l = FetchLine(args);
    const bool ordered = HVGetBool(args, 8);
    std::vector<CInstance*> found;
    QueryLine(self, l, &found);
    // Ordering measures from the segment's first end, not its middle, so swapping the two ends in
    // the script can change the order of the list.
    FoundList_Fill(result, listIndex, found, ordered, l.x1, l.y1);
}

} // namespace

// The handlers ignore the argument count they are given and index args directly, so each count
// here is the highest index read plus one: collision_circle_list reads up to 7 and is registered
// with 8.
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
