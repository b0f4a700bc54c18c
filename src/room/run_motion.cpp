/*
 * Tests places for an instance and moves it: onto a grid, around the room, up to or out of
 * obstacles, away from them, to a random free place, or sliding along them. Tests put self at the
 * candidate position and restore it afterwards, so a real move is a separate SetPosition. Contact,
 * outside and bounce choose through IsFree between solid instances and all instances, while
 * Run_MoveAndCollide tests its own target. Code that writes hspeed or vspeed directly must call
 * ComputeDirectionAndSpeed, or direction and speed fall out of step.
 */
#include "room/run_motion.h"

#include <algorithm>
#include <cmath>

#include "asset/sprite_table.h"
#include "core/random_well512.h"
#include "object/collision_pass.h"
#include "object/collision_test.h"
#include "object/instance_bbox.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/room_services.h"
#include "room/room.h"
#include "room/run_collision.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kDefaultSteps = 1000;

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// True means self was refused and the error already raised; the caller then returns without
// touching self.
bool RefuseNonInstance(CInstance* self)
{
    return Instance_OrRaise(self, kSelfNotInstanceText) == nullptr;
}

// Moves self to (x, y) for the duration of a test and back afterwards.
template <typename Test>
bool TestAt(CInstance* self, float x, float y, Test test)
{
    // The old coordinates are kept and set again, since undoing the move by subtraction could
    // leave a rounding error.
    const float keptX = self->i_x, keptY = self->i_y;
    self->SetPosition(x, y);
    const bool result = test();
    self->SetPosition(keptX, keptY);
    return result;
}

// Whether self at (x, y) meets a solid instance of the room's active list
// (the walk of rollback games, which passes over no other instance).
bool MeetsSolidInList(CInstance* self, float x, float y)
{
    return TestAt(self, x, y, [self] {
        for (CInstance* i = Room_FirstActive(); i; i = i->i_roomnext)
            if ((i->m_Instflags & INSTANCE_SOLID) && Collision_Instance(i, self, true))
                return true;
        return false;
    });
}

// State handed through the tree search's untyped context; the answer comes back in met.
struct SolidSearch {
    CInstance* self;
    bool met;
};

// Tree search callback: stops at the first live solid instance other than
// self that self's mask meets.
bool VisitSolid(CInstance* hit, void* context)
{
    // Returning true continues the search, false ends it.
    auto* search = static_cast<SolidSearch*>(context);
    if ((hit->m_Instflags & INSTANCE_SKIP_MASK) || hit->objectKind != OBJECT_KIND_INSTANCE ||
        hit->i_id == search->self->i_id || !(hit->m_Instflags & INSTANCE_SOLID))
        return true;
    // The search selects by rectangle, so a candidate counts only after this test.
    if (!Collision_Instance(hit, search->self, false))
        return true;
    search->met = true;
    return false;
}

bool IsFree(CInstance* self, float x, float y, bool all)
{
    // With all, any instance of the room blocks the place (-3); otherwise solid ones alone do.
    return all ? Run_PlaceEmpty(self, x, y, -3) : Run_PlaceFree(self, x, y);
}

// A count from a float script value: NaN gives 0, values beyond the int32
// range its nearest end.
int32_t CountFrom(float v)
{
    // Tested first because clamp would pass NaN on to the cast.
    if (std::isnan(v))
        return 0;
    // Clamped as double: float cannot hold 2147483647 and would round it to 2147483648, which
    // overflows the cast.
    return static_cast<int32_t>(std::clamp(static_cast<double>(v), -2147483648.0, 2147483647.0));
}

int32_t StepLimit(float maxDistance)
{
    // Zero or less means no limit was given and allows 1000 steps of one pixel. Otherwise the
    // distance is rounded: 7.6 gives 8 steps, 0.4 gives none.
    if (maxDistance <= 0.0f)
        return kDefaultSteps;
    return CountFrom(std::nearbyint(maxDistance));
}

// Negates one speed component when it is not zero; direction and speed follow.
void Reverse(CInstance* self, float CInstance::*component)
{
    // A zero component is left alone, so direction and speed are not recomputed for nothing.
    if (self->*component == 0.0f)
        return;
    self->*component = -(self->*component);
    self->ComputeDirectionAndSpeed();
}

void AddOnce(std::vector<CInstance*>* met, CInstance* i)
{
    if (std::find(met->begin(), met->end(), i) == met->end())
        met->push_back(i);
}

} // namespace

bool Run_PlaceEmpty(CInstance* self, float x, float y, int32_t target)
{
    if (!Room_Exists())
        return true;
    // Like a missing room, a refused self reports the place as empty.
    if (RefuseNonInstance(self))
        return true;
    return Run_PlaceMeeting(self, x, y, target, nullptr) == nullptr;
}

bool Run_PlaceFree(CInstance* self, float x, float y)
{
    // A self that is not an instance skips this branch and gets its error from the check below.
    if (RollbackCollisionMode && Instance_Of(self))
        return !MeetsSolidInList(self, x, y);
    if (RefuseNonInstance(self))
        return true;
    // Solid instances are always in the collision tree.
    UpdateCollisionTree();
    SolidSearch search{self, false};
    TestAt(self, x, y, [self, &search] {
        // The search rectangle depends on the bounding box, which the move may have left out of
        // date, so it is recomputed first.
        if (self->m_Instflags & INSTANCE_BBOX_DIRTY)
            Compute_BoundingBox(self, true);
        CollisionTree_Get()->Search(Instance_TreeRect(self), VisitSolid, &search);
        return search.met;
    });
    return !search.met;
}

void Run_MoveSnap(CInstance* self, float hsnap, float vsnap)
{
    if (RefuseNonInstance(self))
        return;
    // Goes to the nearest multiple: x 37 with hsnap 16 gives 16 * 2 = 32. A snap of zero or less
    // leaves that axis alone and avoids the division.
    const float x = hsnap <= 0.0f ? self->i_x : hsnap * std::nearbyint(self->i_x / hsnap);
    const float y = vsnap <= 0.0f ? self->i_y : vsnap * std::nearbyint(self->i_y / vsnap);
    self->SetPosition(x, y);
}

void Run_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin)
{
    if (RefuseNonInstance(self) || !Room_Exists() || CurrentRoom == nullptr)
        return;
    const float width = static_cast<float>(CurrentRoom->width);
    const float height = static_cast<float>(CurrentRoom->height);
    if (horizontal) {
        // Width 640 and margin 16 send x -20 to 640 - 20 + 32 = 652, within the right limit of
        // 656, so the next test does not send it back. The shift happens once per call, however
        // far outside self is.
        if (self->i_x < -margin)
            self->SetPosition(width + self->i_x + 2.0f * margin, self->i_y);
        if (self->i_x > width + margin)
            self->SetPosition(self->i_x - width - 2.0f * margin, self->i_y);
    }
    if (vertical) {
        // Reads i_x afresh, so a horizontal wrap made just above is kept.
        if (self->i_y < -margin)
            self->SetPosition(self->i_x, height + self->i_y + 2.0f * margin);
        if (self->i_y > height + margin)
            self->SetPosition(self->i_x, self->i_y - height - 2.0f * margin);
    }
}

void Run_MoveTowardsPoint(CInstance* self, float x, float y, float speed)
{
    // The offset serves as a velocity to set the direction, and SetSpeed, coming last, scales it.
    // An offset of (30, 40) has length 50; speed 5 turns it into (3, 4).
    self->SetHSpeed(x - self->i_x);
    self->SetVSpeed(y - self->i_y);
    self->SetSpeed(speed);
}

void Run_MoveContact(CInstance* self, float direction, float maxDistance, bool all)
{
    if (RefuseNonInstance(self))
        return;
    const int32_t steps = StepLimit(maxDistance);
    const float r = Radians(direction);
    // y grows downwards, so the sine is negated: direction 90 gives dy -1, which is up.
    const float dx = std::cos(r), dy = -std::sin(r);
    // A self that already overlaps something is not moved; getting out is Run_MoveOutside's task.
    if (!IsFree(self, self->i_x, self->i_y, all))
        return;
    for (int32_t i = 0; i < steps; ++i) {
        const float x = self->i_x + dx, y = self->i_y + dy;
        // The step is tested before it is taken, so self ends on the last free place, within one
        // pixel of contact.
        if (!IsFree(self, x, y, all))
            return;
        self->SetPosition(x, y);
    }
}

void Run_MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    if (RefuseNonInstance(self))
        return;
    const int32_t steps = StepLimit(maxDistance);
    const float r = Radians(direction);
    const float dx = std::cos(r), dy = -std::sin(r);
    if (IsFree(self, self->i_x, self->i_y, all))
        return;
    for (int32_t i = 0; i < steps; ++i) {
        // Here the step is taken first and tested afterwards; when the limit runs out self stays
        // where the last step put it, free or not.
        self->SetPosition(self->i_x + dx, self->i_y + dy);
        if (IsFree(self, self->i_x, self->i_y, all))
            return;
    }
}

void Run_MoveBounce(CInstance* self, bool advanced, bool all)
{
    if (RefuseNonInstance(self))
        return;
    bool changed = false;
    // An overlapping self goes back to its previous position, and the bounce is worked out from
    // there.
    if (!IsFree(self, self->i_x, self->i_y, all)) {
        self->SetPosition(self->i_xprevious, self->i_yprevious);
        changed = true;
    }
    const float x0 = self->i_x, y0 = self->i_y;
    if (advanced) {
        const float speed = self->i_speed;
        // Looks one full step ahead at the current speed, from the position fixed above.
        auto freeAt = [&](float degrees) {
            const float r = Radians(degrees);
            return IsFree(self, x0 + std::cos(r) * speed, y0 - std::sin(r) * speed, all);
        };
        const float base = std::nearbyint(self->i_direction / 10.0f) * 10.0f;
        float a = base;
        // 35 steps of ten degrees try each tens direction but base itself. If none is free, a is
        // base - 350 and b is base + 350, which turns self straight back.
        for (int32_t k = 0; k < 35; ++k) {
            a -= 10.0f;
            if (freeAt(a))
                break;
            changed = true;
        }
        float b = base;
        bool counterFree = false;
        for (int32_t k = 0; k < 35; ++k) {
            b += 10.0f;
            if (freeAt(b)) {
                counterFree = true;
                break;
            }
            changed = true;
        }
        // Nothing was blocked on either side and self was not put back, so the direction stays.
        if (counterFree && !changed)
            return;
        // Mirrors base about the free sector. Moving at 40 into a vertical wall, the sweeps end at
        // a = -90 and b = 90, giving 90 - 90 + 180 - 40 = 140.
        self->SetDirection(b + a + 180.0f - base);
        return;
    }
    const bool h = IsFree(self, x0 + self->i_hspeed, y0, all);
    const bool v = IsFree(self, x0, y0 + self->i_vspeed, all);
    const bool d = IsFree(self, x0 + self->i_hspeed, y0 + self->i_vspeed, all);
    // A blocked axis reverses. If each axis alone is free but the diagonal is not, self is heading
    // into a corner and both reverse. With h blocked and v free, hspeed alone turns.
    const bool reverseH = !h || (v && !d);
    const bool reverseV = !v || (h && !d);
    if (reverseH)
        Reverse(self, &CInstance::i_hspeed);
    if (reverseV)
        Reverse(self, &CInstance::i_vspeed);
}

void Run_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap)
{
    if (!Room_Exists() || CurrentRoom == nullptr || RefuseNonInstance(self))
        return;
    const float width = static_cast<float>(CurrentRoom->width);
    const float height = static_cast<float>(CurrentRoom->height);
    float xLow = 0, xHigh = width, yLow = 0, yHigh = height;
    // Narrows the range so the bounding box stays in the room. With width 640, x 100 and a box
    // from 92 to 108, x may run from 8 to 632.
    if (Sprite_Exists(self->i_spriteindex) || Sprite_Exists(self->i_maskindex)) {
        const float* box = self->GetBoundingBox();
        xLow = std::nearbyint(self->i_x - box[0]);
        xHigh = std::nearbyint(width + self->i_x - box[2]);
        yLow = std::nearbyint(self->i_y - box[1]);
        yHigh = std::nearbyint(height + self->i_y - box[3]);
    }
    // A box wider than the room puts xHigh below xLow; the absolute value keeps the count from
    // going negative.
    const int32_t spanX = CountFrom(std::fabs(xHigh - xLow));
    const int32_t spanY = CountFrom(std::fabs(yHigh - yLow));
    auto pick = [](float low, int32_t span, int32_t snap) {
        float v = low + static_cast<float>(static_cast<int32_t>(RandomWell512::NextBelow(span)));
        if (snap > 0)
            v = static_cast<float>(snap) * std::floor(v / static_cast<float>(snap));
        return v;
    };
    // After 100 places without a free one, self stays where it was.
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        const float x = pick(xLow, spanX, hsnap);
        const float y = pick(yLow, spanY, vsnap);
        if (Run_PlaceFree(self, x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

void Run_MoveAndCollide(CInstance* self, const MoveAndCollideArgs& args, std::vector<CInstance*>* met)
{
    const int32_t target = args.target;
    // A self that already meets the target does not move at all, and nothing is added to met.
    if (Run_PlaceMeeting(self, self->i_x, self->i_y, target, nullptr))
        return;
    const float x0 = self->i_x, y0 = self->i_y;
    // Limits are measured from the starting point, not per step: x0 100 with maxX 8 keeps x within
    // 92 to 108. Zero or less means no limit.
    const bool clampX = args.maxX > 0.0f, clampY = args.maxY > 0.0f;
    auto clamp = [&](float& x, float& y) {
        if (clampX)
            x = std::clamp(x, x0 - args.maxX, x0 + args.maxX);
        if (clampY)
            y = std::clamp(y, y0 - args.maxY, y0 + args.maxY);
    };
    const bool fixedSlide = args.xoff != 0.0f || args.yoff != 0.0f;
    float px = 0, py = 0;
    if (fixedSlide) {
        // Reduced to length 1, so xoff and yoff give just the slide's direction: (3, 4) becomes
        // (0.6, 0.8).
        const float n = std::sqrt(args.xoff * args.xoff + args.yoff * args.yoff);
        px = args.xoff / n;
        py = args.yoff / n;
    }
    const float len = std::sqrt(args.dx * args.dx + args.dy * args.dy);
    const int32_t iterations = args.iterations;
    // Must precede the divisions below; it also turns away NaN and infinite motions.
    if (iterations <= 0 || !std::isfinite(len) || len <= 0.0f)
        return;
    const float ux = args.dx / len, uy = args.dy / len;
    // A motion of (30, 40) in 10 iterations has length 50, direction (0.6, 0.8) and steps of 5.
    const float step = len / static_cast<float>(iterations);
    float remaining = len;
    // Moves to the candidate when no instance of the target is there, else
    // records the instance met there.
    auto tryMove = [&](float x, float y) {
        // A candidate clamped back onto the current place still counts as a move and uses up
        // distance.
        clamp(x, y);
        if (CInstance* hit = Run_PlaceMeeting(self, x, y, target, nullptr)) {
            // met is used without a null test, so it must point to a list.
            AddOnce(met, hit);
            return false;
        }
        self->SetPosition(x, y);
        return true;
    };
    // One over the square root of two. Forward plus an equal sideways part is that root times too
    // long, so the first slide covers exactly m.
    constexpr float kDiagonal = 0.70710677f;
    for (int32_t k = 0; k < iterations; ++k) {
        const float m = std::min(remaining, step);
        // A slide may use up more than the remaining distance; the motion
        // ends there instead of turning back.
        if (m <= 0.0f)
            return;
        if (tryMove(self->i_x + m * ux, self->i_y + m * uy)) {
            remaining -= m;
            continue;
        }
        // Tries slide multiples 1 to iterations - k: ten on the first of 10 iterations, one on the
        // last. 64 bits keep the + 1 from overflowing.
        const int64_t n = static_cast<int64_t>(iterations) - k + 1;
        bool slid = false;
        for (int64_t i = 1; i < n && !slid; ++i) {
            const float fi = static_cast<float>(i);
            const float x = self->i_x, y = self->i_y;
            if (fixedSlide) {
                slid = tryMove(x + kDiagonal * m * (ux + fi * px), y + kDiagonal * m * (uy + fi * py));
            } else {
                // Tries both perpendiculars, steeper with each i. Moving right, the first
                // candidate is up and the second down, so up wins when both are free.
                slid = tryMove(x + kDiagonal * m * (ux + fi * uy), y + kDiagonal * m * (uy - fi * ux)) ||
                       tryMove(x + kDiagonal * m * (ux - fi * uy), y + kDiagonal * m * (uy + fi * ux));
            }
            // A slide costs its multiple: with m 5 and i 3, 15 is taken from the remaining
            // distance.
            if (slid)
                remaining -= fi * m;
        }
        // Blocked ahead and sideways, self stops and the rest of the motion is dropped.
        if (!slid)
            return;
    }
}

float Instance_BBoxDistance(CInstance* a, CInstance* b)
{
    constexpr float kFar = 1000000.0f;
    // a may be null, but b must be an instance. The large value lets a search for the nearest rank
    // a missing, skipped or identical instance last.
    if (a == nullptr || a == b || (a->m_Instflags & INSTANCE_SKIP_MASK))
        return kFar;
    const float* ba = a->GetBoundingBox();
    const float* bb = b->GetBoundingBox();
    // An axis on which the boxes overlap keeps gap 0. If a ends at (10, 10) and b starts at (13,
    // 14), the gaps are -3 and -4 and the distance is 5; squaring removes the signs.
    float dx = 0, dy = 0;
    if (ba[2] < bb[0])
        dx = ba[2] - bb[0];
    else if (ba[0] > bb[2])
        dx = ba[0] - bb[2];
    if (ba[3] < bb[1])
        dy = ba[3] - bb[1];
    else if (ba[1] > bb[3])
        dy = ba[1] - bb[3];
    return std::sqrt(dx * dx + dy * dy);
}
