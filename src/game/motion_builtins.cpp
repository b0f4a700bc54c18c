/*
 * Connects script calls for movement, placement tests and distances to the run commands and to the
 * calling instance's own methods. A binding converts its arguments from the RValue array, checks
 * self where it uses the instance directly, and leaves the real work to the function it calls.
 * Bindings with a result store a default or an empty array before their early exits, so a refused
 * call still returns something defined. The table at the end ties script names to these functions,
 * and RegisterMotionFunctions hands it to the built-in table.
 */
#include "game/motion_builtins.h"

#include <cmath>
#include <vector>

#include "lib/builtin_support.h"
#include "lib/math_builtins.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/instance_ref.h"
#include "room/run_collision.h"
#include "room/run_motion.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"

namespace {

// Result of distance_to_object when no instance qualifies, and also its upper limit: an instance
// 2,000,000 units away still reports 1,000,000.
constexpr double kFar = 1000000.0;

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Arguments are converted from last to first, as in most bindings here, so when several are
    // unusable the later one is met first.
    const int32_t vsnap = HVGetInt32(args, 1);
    const int32_t hsnap = HVGetInt32(args, 0);
    Run_MoveRandom(self, hsnap, vsnap);
}

void F_PlaceFree(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    // The 0 is stored before the conversions, so the result is defined even if one of them leaves
    // the function early.
    SetResultReal(result, 0);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    SetResultReal(result, Run_PlaceFree(self, x, y) ? 1 : 0);
}

void F_PlaceEmpty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, 0);
    // Only a call with exactly three arguments names its own target; otherwise the test covers
    // TARGET_ALL.
    const int32_t target = argc == 3 ? HVGetInt32(args, 2) : TARGET_ALL;
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    SetResultReal(result, Run_PlaceEmpty(self, x, y, target) ? 1 : 0);
}

void F_PlaceMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetResultReal(result, 0);
    int32_t target = HVGetInt32(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    // The self and other keywords become the id of a concrete instance. When Instance_Of gives
    // null, the keyword is passed on unchanged.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        const CInstance* who = Instance_Of(target == TARGET_SELF ? self : other);
        if (who)
            target = who->i_id;
    }
    // This test comes before the check of self, so asking about noone answers 0 and raises no
    // error even when self is not an instance.
    if (target == TARGET_NOONE)
        return;
    if (!Instance_OrRaise(self, kSelfNotInstanceText))
        return;
    SetResultReal(result, Run_PlaceMeeting(self, x, y, target, nullptr) ? 1 : 0);
}

void F_PlaceSnapped(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetResultReal(result, 0);
    const double hsnap = HVGetReal(args, 0);
    const double vsnap = HVGetReal(args, 1);
    if (!Instance_SelfOf(self, "place_snapped"))
        return;
    // Measures how far v lies from the nearest multiple of snap, with a tolerance of 0.001. With
    // snap 16, 47.9995 is 0.0005 from 48 and counts as snapped, while 40 is 8 away and does not. A
    // snap of 0 or less switches the check off for that axis and also avoids the division by zero.
    auto off = [](double v, double snap) { return snap > 0 && std::fabs(v - std::nearbyint(v / snap) * snap) >= 0.001; };
    if (off(self->i_x, hsnap) || off(self->i_y, vsnap))
        return;
    SetResultReal(result, 1);
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float vsnap = HVGetFloat(args, 1);
    const float hsnap = HVGetFloat(args, 0);
    Run_MoveSnap(self, hsnap, vsnap);
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float speed = HVGetFloat(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    if (CInstance* instance = Instance_SelfOf(self, "move_towards_point"))
        Run_MoveTowardsPoint(instance, x, y, speed);
}

// One body serves both script names: the _solid built-in instantiates it with false and the _all
// built-in with true, and the flag goes straight to the run command. F_MoveOutside and
// F_MoveBounce follow the same pattern.
template <bool All>
void F_MoveContact(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float distance = HVGetFloat(args, 1);
    const float direction = HVGetFloat(args, 0);
    Run_MoveContact(self, direction, distance, All);
}

template <bool All>
void F_MoveOutside(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float distance = HVGetFloat(args, 1);
    const float direction = HVGetFloat(args, 0);
    Run_MoveOutside(self, direction, distance, All);
}

template <bool All>
void F_MoveBounce(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    Run_MoveBounce(self, HVGetBool(args, 0), All);
}

void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (!Instance_OrRaise(self, "Error:: move_and_collide::current self is not an instance"))
        return;
    // The array exists before the early exits below, so a noone target or a negligible move
    // returns an array with nothing pushed to it.
    RefArray* array = SetResultNewArray(result);
    MoveAndCollideArgs a;
    a.dx = HVGetFloat(args, 0);
    a.dy = HVGetFloat(args, 1);
    a.target = HVGetInt32(args, 2);
    if (argc >= 4)
        a.iterations = HVGetInt32(args, 3);
    // The offsets count only as a pair: with five arguments the fifth is ignored and both keep the
    // defaults of MoveAndCollideArgs. The limits in arguments 6 and 7 work the same way.
    if (argc >= 6) {
        a.xoff = HVGetFloat(args, 4);
        a.yoff = HVGetFloat(args, 5);
    }
    if (argc >= 8) {
        a.maxX = HVGetFloat(args, 6);
        a.maxY = HVGetFloat(args, 7);
    }
    // self was verified above and can be read directly, whereas other may not be an instance, in
    // which case TARGET_OTHER stays in place.
    if (a.target == TARGET_SELF)
        a.target = self->i_id;
    else if (const CInstance* who = Instance_Of(other); a.target == TARGET_OTHER && who)
        a.target = who->i_id;
    if (a.target == TARGET_NOONE)
        return;
    // Both components must be below MathEpsilon to end the call here; a move along a single axis
    // still runs.
    if (std::fabs(a.dx) < MathEpsilon && std::fabs(a.dy) < MathEpsilon)
        return;
    // The instances met are collected as plain pointers first and then wrapped by id, so the
    // script receives instance references in the order the move reported them.
    std::vector<CInstance*> met;
    Run_MoveAndCollide(self, a, &met);
    for (CInstance* i : met) {
        RValue ref;
        InitInstanceRef(ref, i->i_id);
        array->Push(&ref);
    }
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const bool horizontal = HVGetBool(args, 0);
    const bool vertical = HVGetBool(args, 1);
    const float margin = HVGetFloat(args, 2);
    Run_MoveWrap(self, horizontal, vertical, margin);
}

void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // Here the check of self precedes the conversions, so without an instance the arguments are
    // not read at all; motion_add does it the other way round.
    if (!Instance_SelfOf(self, "motion_set"))
        return;
    self->SetDirection(HVGetFloat(args, 0));
    self->SetSpeed(HVGetFloat(args, 1));
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float length = HVGetFloat(args, 1);
    const float direction = HVGetFloat(args, 0);
    if (Instance_SelfOf(self, "motion_add"))
        self->AddMotion(direction, length);
}

void F_DistanceToPoint(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    SetResultReal(result, 0);
    const double x = HVGetReal(args, 0);
    const double y = HVGetReal(args, 1);
    if (!Instance_SelfOf(self, "distance_to_point"))
        return;
    const float* box = self->GetBoundingBox();
    // The box holds its smaller x and y at 0 and 1 and its larger ones at 2 and 3. An axis on
    // which the point lies within the box adds 0, so a point inside has distance 0. For a box from
    // (10, 10) to (20, 20), the point (23, 24) gives 3 and 4, and so a distance of 5.
    const double dx = x < box[0] ? x - box[0] : x > box[2] ? x - box[2] : 0.0;
    const double dy = y < box[1] ? y - box[1] : y > box[3] ? y - box[3] : 0.0;
    SetResultReal(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetResultReal(result, kFar);
    const int32_t target = HVGetInt32(args, 0);
    if (!Instance_SelfOf(self, "distance_to_object"))
        return;
    double best = kFar;
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i = it.Get(); i; it.Next(), i = it.Get()) {
        // Instances with a flag of the skip mask set take no part, so a target with only such
        // instances reports kFar.
        if (i->m_Instflags & INSTANCE_SKIP_MASK)
            continue;
        // std::fmin returns the other operand when one is NaN, so a NaN distance cannot displace
        // the best one so far.
        best = std::fmin(best, Instance_BBoxDistance(i, self));
    }
    SetResultReal(result, best);
}

void F_PathStart(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t endAction = HVGetInt32(args, 2);
    const bool absolute = HVGetBool(args, 3);
    const float speed = HVGetFloat(args, 1);
    const int32_t path = HVGetInt32(args, 0);
    // The script passes an absolute flag, but StartPath takes the opposite sense, hence the
    // negation.
    if (Instance_SelfOf(self, "path_start"))
        self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    // A path ends by setting the path index to -1, which names no path.
    if (Instance_SelfOf(self, "path_end"))
        self->SetPathIndex(-1);
}

const BuiltinEntry kMotionBuiltins[] = {
    {"move_random", F_MoveRandom, 2},
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_contact_solid", F_MoveContact<false>, 2},
    {"move_contact_all", F_MoveContact<true>, 2},
    {"move_outside_solid", F_MoveOutside<false>, 2},
    {"move_outside_all", F_MoveOutside<true>, 2},
    {"move_and_collide", F_MoveAndCollide, 5},
    {"move_bounce_solid", F_MoveBounce<false>, 1},
    {"move_bounce_all", F_MoveBounce<true>, 1},
    {"move_wrap", F_MoveWrap, 3},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
    {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1},
    {"path_start", F_PathStart, 4},
    {"path_end", F_PathEnd, 0},
};

} // namespace

void RegisterMotionFunctions()
{
    AddBuiltinFunctions(kMotionBuiltins);
}
