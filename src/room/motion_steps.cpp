/*
 * Moves an instance toward a goal one step at a time, either straight or by steering around
 * obstacles, and plans whole routes with the same steps. Each candidate position goes through
 * Instance_IsStepFree before the instance is moved. LinearPath and PotentialPath really move the
 * instance, record its positions in a path and rely on PlanStart to put it back. Steering reads
 * the limits in g_PotentialSettings, which all instances share.
 */
#include "room/motion_steps.h"

#include <algorithm>
#include <cmath>

#include "lib/math_ops.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/path.h"
#include "room/run_collision.h"
#include "room/run_motion.h"

PotentialSettings g_PotentialSettings;

namespace {

constexpr float kPi = 3.1415927f;

// Puts the instance back where a route plan started.
struct PlanStart {
    explicit PlanStart(CInstance* i) : instance(i), x(i->i_x), y(i->i_y), direction(i->i_direction) {}
    // Runs on every way out of a planner, so a failed plan restores the instance as well.
    ~PlanStart()
    {
        instance->SetPosition(x, y);
        instance->SetDirection(direction);
    }
    CInstance* instance;
    float x, y, direction;
};

float Distance(const CInstance* instance, float xgoal, float ygoal)
{
    const float dx = instance->i_x - xgoal, dy = instance->i_y - ygoal;
    return std::sqrt(dx * dx + dy * dy);
}

// An empty straight open path.
void StartRoute(CPath* path)
{
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
}

} // namespace

void PotentialSettings_Set(float maxTurn, float turnStep, float lookAhead, bool onSpot)
{
    g_PotentialSettings.maxTurn = std::max(maxTurn, 1.0f);
    // The lower bound also keeps the angle scan in Instance_PotentialStep finite, at most 180
    // rounds.
    g_PotentialSettings.turnStep = std::max(turnStep, 1.0f);
    g_PotentialSettings.lookAhead = std::max(lookAhead, 1.0f);
    g_PotentialSettings.onSpot = onSpot;
}

// Gives the smaller angle between two directions, 0 to 180: 350 and 10 differ by 340, which
// becomes 20. A non-finite input counts as the largest difference.
float AngleDifference(float a, float b)
{
    if (!std::isfinite(a) || !std::isfinite(b)) return 180.0f;
    a = std::fmod(a, 360.0f);
    if (a <= 0.0f) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
    b = std::fmod(b, 360.0f);
    // fmod keeps the sign of its input, so -30 becomes 330. A tiny negative angle can round up to
    // 360 here, which the next line turns into 0.
    if (b < 0.0f) b += 360.0f;
    if (b >= 360.0f) b -= 360.0f;
    const float d = std::fabs(b - a);
    return d > 180.0f ? 360.0f - d : d;
}

bool Instance_IsStepFree(CInstance* instance, float x, float y, int32_t object, bool checkAll)
{
    // checkAll matters only for -3, where it chooses between the two general tests; any other
    // object value is tested against that object alone.
    if (object == -3) return checkAll ? Run_PlaceEmpty(instance, x, y, -3) : Run_PlaceFree(instance, x, y);
    if (!Instance_OrRaise(instance, kSelfNotInstanceText))
        return true;
    return Run_PlaceMeeting(instance, x, y, object, nullptr) == nullptr;
}

bool Instance_LinearStep(CInstance* instance, float xgoal, float ygoal, float stepSize, int32_t object,
                         bool checkAll)
{
    const float x = instance->i_x, y = instance->i_y;
    if (x == xgoal && y == ygoal) return true;
    const float dist = Distance(instance, xgoal, ygoal);
    // Decides the return value by distance alone, so a goal within reach gives true even if the
    // spot is taken and the instance stays put.
    const bool reached = stepSize >= dist;
    // From (0, 0) to (30, 40) with step 10 the distance is 50 and the target (6, 8). A last step
    // uses the goal itself, so rounding can't leave the instance just short of it.
    const float tx = reached ? xgoal : x + (xgoal - x) * stepSize / dist;
    const float ty = reached ? ygoal : y + (ygoal - y) * stepSize / dist;
    if (Instance_IsStepFree(instance, tx, ty, object, checkAll)) {
        instance->SetDirection(MathPointDirection(x, y, tx, ty));
        instance->SetPosition(tx, ty);
    }
    return reached;
}

// Takes the step only if the turn is within maxTurn and both the look-ahead spot and the step's
// own end are free; on false the instance is unchanged. With d 90, step 4 and lookAhead 3 it tests
// 12 and then 4 above, y being subtracted because it grows downward.
bool Instance_TryPotentialDirection(CInstance* instance, float d, float stepSize, int32_t object, bool checkAll)
{
    const PotentialSettings& s = g_PotentialSettings;
    if (AngleDifference(d, instance->i_direction) > s.maxTurn) return false;
    const float r = d * kPi / 180.0f;
    const float c = std::cos(r), sn = std::sin(r);
    const float x = instance->i_x, y = instance->i_y;
    if (!Instance_IsStepFree(instance, x + c * stepSize * s.lookAhead, y - sn * stepSize * s.lookAhead, object,
                             checkAll))
        return false;
    if (!Instance_IsStepFree(instance, x + c * stepSize, y - sn * stepSize, object, checkAll)) return false;
    instance->SetDirection(d);
    instance->SetPosition(x + c * stepSize, y - sn * stepSize);
    return true;
}

bool Instance_PotentialStep(CInstance* instance, float xgoal, float ygoal, float stepSize, int32_t object,
                            bool checkAll)
{
    const float x = instance->i_x, y = instance->i_y;
    if (x == xgoal && y == ygoal) return true;
    if (stepSize >= Distance(instance, xgoal, ygoal)) {
        if (Instance_IsStepFree(instance, xgoal, ygoal, object, checkAll)) {
            instance->SetDirection(MathPointDirection(x, y, xgoal, ygoal));
            instance->SetPosition(xgoal, ygoal);
        }
        return true;
    }
    const PotentialSettings& s = g_PotentialSettings;
    const float g = MathPointDirection(x, y, xgoal, ygoal);
    // Tries the goal direction first and then widens to both sides: with goal direction 90 and
    // turnStep 10, that is 90, 80, 100, 70, 110. The first that works ends the step, with false
    // because the goal is not yet reached.
    for (float t = 0.0f; t < 180.0f; t += s.turnStep) {
        if (Instance_TryPotentialDirection(instance, g - t, stepSize, object, checkAll)) return false;
        if (Instance_TryPotentialDirection(instance, g + t, stepSize, object, checkAll)) return false;
    }
    // Reached when no direction worked. Turning brings other directions within maxTurn for the
    // next call.
    if (s.onSpot) instance->SetDirection(instance->i_direction + s.maxTurn);
    return false;
}

bool LinearPath(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepSize, int32_t object,
                bool checkAll)
{
    // The negated comparison also refuses NaN.
    if (!path || !instance || !(stepSize > 0.0f)) return false;
    PlanStart start(instance);
    StartRoute(path);
    for (;;) {
        const float x = instance->i_x, y = instance->i_y;
        path->AddPoint(x, y, 100.0f);
        if (Instance_LinearStep(instance, xgoal, ygoal, stepSize, object, checkAll)) {
            path->AddPoint(xgoal, ygoal, 100.0f);
            return true;
        }
        // A step that changed nothing would repeat forever, so the plan fails here; the path keeps
        // the points recorded so far.
        if (instance->i_x == x && instance->i_y == y) return false;
    }
}

bool PotentialPath(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                   int32_t object, bool checkAll)
{
    if (!path || !instance || !(factor >= 1.0f) || !(stepSize > 0.0f)) return false;
    PlanStart start(instance);
    // Measured before the first step. A goal 100 away with factor 4 allows a route of up to 400.
    const float limit = Distance(instance, xgoal, ygoal) * factor;
    StartRoute(path);
    path->AddPoint(instance->i_x, instance->i_y, 100.0f);
    float previous = path->GetLength();
    int32_t unchanged = 0;
    while (!Instance_PotentialStep(instance, xgoal, ygoal, stepSize, object, checkAll)) {
        path->AddPoint(instance->i_x, instance->i_y, 100.0f);
        const float length = path->GetLength();
        if (length > limit) return false;
        if (length != previous) {
            unchanged = 0;
            // Turning on the spot adds no length, so some idle steps are allowed; the 101st in a
            // row gives up.
            previous = length;
        } else if (++unchanged > 100) {
            return false;
        }
    }
    path->AddPoint(xgoal, ygoal, 100.0f);
    return true;
}
