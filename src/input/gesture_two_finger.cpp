/*
 * Starts and runs the gestures made by two touches. DetectPinches and DetectRotations test pairs
 * of live touch records and append a recogniser holding the two touch ids. Its first ProcessTouch,
 * in state 0, collects the instances, fixes the centre and view and queues the start event; later
 * calls compare the newest samples with stored values and queue changes, until a lost or ended
 * record brings the end event and state -1. Distances and directions are taken in inches, so
 * unequal horizontal and vertical DPI does not distort them, while event positions stay in pixels,
 * room and GUI coordinates.
 */
#include "input/gesture_two_finger.h"

#include <algorithm>
#include <cmath>

#include "data/ds_async_maps.h"
#include "input/gesture_events.h"
#include "input/gesture_screen.h"
#include "input/gesture_tracking.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.1415927f;

struct Vec {
    float x = 0, y = 0;
};

float Length(Vec v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

float Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y;
}

// Divides by a length the caller has already worked out. A zero length gives the zero vector,
// whose dot product with anything is 0, so it passes for no direction at all.
Vec Scaled(Vec v, float length)
{
    return length > 0 ? Vec{v.x / length, v.y / length} : Vec{};
}

const TouchSample* Newest(const TouchRecord* record)
{
    return record && !record->Empty() ? &record->ring[record->NewestSlot()] : nullptr;
}

// Newest position minus the first sample's, in inches.
Vec Motion(const TouchRecord* record)
{
    const TouchSample* newest = Newest(record);
    if (!newest) return {};
    return {newest->xIn - record->start.xIn, newest->yIn - record->start.yIn};
}

// Angle of a vector: 0 along +y (down the window), growing towards -x, in [0, 2π).
float Angle(Vec v)
{
    // The length must not be 0, or the divisions give NaN; callers test that first. The clamp
    // keeps a ratio rounded just past 1 inside the domain of acos. As acos covers only half a
    // turn, a negative x is mirrored: (1, 0) gives π/2 and (-1, 0) gives 2π - π/2 = 3π/2.
    const float length = Length(v);
    float a = std::acos(std::clamp(v.y / length, -1.0f, 1.0f));
    if (v.x / length < 0) a = kTwoPi - a;
    return a;
}

// Takes the short way round. Both angles lie in [0, 2π), so one correction is enough: from 6.2 to
// 0.1 the plain difference is -6.1, which becomes about 0.18.
float WrappedDifference(float newer, float older)
{
    float d = newer - older;
    if (d > kPi) d -= kTwoPi;
    if (d < -kPi) d += kTwoPi;
    return d;
}

Vec InchVector(const TouchSample& a, const TouchSample& b)
{
    return {b.xIn - a.xIn, b.yIn - a.yIn};
}

// Whether a pair may start a recogniser of `kind`: none of that kind runs on
// both records, and no two-finger recogniser holds exactly one of them.
bool PairFree(int32_t kind, const TouchRecord* a, const TouchRecord* b)
{
    // Recognisers started earlier in the same pass are already in this list. With touches 1, 2 and
    // 3, a pinch begun on 1 and 2 rules out 1 with 3 and 2 with 3, but a rotation may still share
    // 1 and 2.
    for (const GestureRecogniser* r : Gesture_Recognisers()) {
        const bool usesA = r->UsesTouchId(a->id), usesB = r->UsesTouchId(b->id);
        if (r->kind == kind && usesA && usesB) return false;
        if (r->TouchCount() >= 2 && usesA != usesB) return false;
    }
    return true;
}

class TwoFingerRecogniser : public GestureRecogniser {
public:
    using GestureRecogniser::GestureRecogniser;

    bool HandlesTouch(int32_t device) const override
    {
        for (const int32_t t : {touch1, touch2})
            if (const TouchRecord* r = Gesture_FindTouch(t); r && r->device == device) return true;
        return false;
    }
    bool UsesTouchId(int32_t touchId) const override { return touchId == touch1 || touchId == touch2; }
    int32_t TouchCount() const override { return 2; }

    int32_t touch1 = -1, touch2 = -1;
    float centre[2] = {0, 0};
    // Inches between the fingers for a pinch, radians of the joining line for a rotation;
    // previousValue uses the same unit.
    float startValue = 0;
    float previousValue = 0;
    // Sum of the signed turns since a rotation started, in radians.
    float accumulated = 0;
    // Chosen once at the start, so that room positions of the whole gesture go through the same
    // view.
    int32_t view = -1;

protected:
    struct Finger {
        const TouchRecord* record = nullptr;
        int32_t x = 0, y = 0;
        bool moved = false;
    };
    Finger Read(int32_t touchId) const
    {
        Finger f;
        f.record = Gesture_FindTouch(touchId);
        if (const TouchSample* s = Newest(f.record)) {
            f.x = s->x;
            f.y = s->y;
            const int32_t before = f.record->PreviousSlot(f.record->NewestSlot());
            // A record with a single sample has nothing to compare with and counts as not moved.
            f.moved = before >= 0 && (f.record->ring[before].x != s->x || f.record->ring[before].y != s->y);
        }
        return f;
    }
    static bool Ended(const Finger& a, const Finger& b)
    {
        // A record already deleted counts as ended too, so a recogniser that missed the ended flag
        // still finishes.
        return !a.record || !b.record || a.record->ended || b.record->ended;
    }
    void Begin(const Finger& a, const Finger& b, const int32_t (&kinds)[4], int32_t kindCount)
    {
        centre[0] = static_cast<float>((a.x + b.x) * 0.5);
        centre[1] = static_cast<float>((a.y + b.y) * 0.5);
        // The first kind replaces the ids and the others append, so an instance with several of
        // these events is listed once.
        for (int32_t i = 0; i < kindCount; ++i)
            CollectGestureInstances(kinds[i], centre[0], centre[1], instanceIds, i > 0);
    }
    // The 23 entries of a two-finger event; `prefix` names the centre keys.
    int32_t EventMap(const Finger& a, const Finger& b, bool pinch, double relative, double absolute) const
    {
        int32_t roomA[2], roomB[2], roomC[2];
        GestureWindowToRoom(view, a.x, a.y, &roomA[0], &roomA[1]);
        GestureWindowToRoom(view, b.x, b.y, &roomB[0], &roomB[1]);
        GestureWindowToRoom(view, static_cast<int32_t>(centre[0]), static_cast<int32_t>(centre[1]), &roomC[0],
                            &roomC[1]);
        float guiA[2], guiB[2], guiC[2];
        WindowToGui(static_cast<float>(a.x), static_cast<float>(a.y), &guiA[0], &guiA[1]);
        WindowToGui(static_cast<float>(b.x), static_cast<float>(b.y), &guiB[0], &guiB[1]);
        WindowToGui(centre[0], centre[1], &guiC[0], &guiC[1]);
        // A finger whose record is gone is reported as device -1, at the pixel position 0, 0 that
        // Read leaves.
        const double deviceA = a.record ? a.record->device : -1, deviceB = b.record ? b.record->device : -1;
        // Each entry is a key, a number and a string, null for numeric entries. The count must
        // match the list: 3 for the gesture and devices, 6 for each finger, 6 for the centre and 2
        // for the values make 23.
        return DsMap_CreateFromTriples(
            23, "gesture", double(id), nullptr, "touch1", deviceA, nullptr, "touch2", deviceB, nullptr, "posX1",
            double(roomA[0]), nullptr, "posY1", double(roomA[1]), nullptr, "rawposX1", double(a.x), nullptr,
            "rawposY1", double(a.y), nullptr, "guiposX1", double(guiA[0]), nullptr, "guiposY1", double(guiA[1]),
            nullptr, "posX2", double(roomB[0]), nullptr, "posY2", double(roomB[1]), nullptr, "rawposX2",
            double(b.x), nullptr, "rawposY2", double(b.y), nullptr, "guiposX2", double(guiB[0]), nullptr,
            "guiposY2", double(guiB[1]), nullptr, pinch ? "midpointX" : "pivotX", double(roomC[0]), nullptr,
            pinch ? "midpointY" : "pivotY", double(roomC[1]), nullptr, pinch ? "rawmidpointX" : "rawpivotX",
            double(centre[0]), nullptr, pinch ? "rawmidpointY" : "rawpivotY", double(centre[1]), nullptr,
            pinch ? "guimidpointX" : "guipivotX", double(guiC[0]), nullptr, pinch ? "guimidpointY" : "guipivotY",
            double(guiC[1]), nullptr, pinch ? "relativescale" : "relativeangle", relative, nullptr,
            pinch ? "absolutescale" : "absoluteangle", absolute, nullptr);
    }
};

class PinchRecogniser final : public TwoFingerRecogniser {
public:
    PinchRecogniser() : TwoFingerRecogniser(RECOGNISER_PINCH) {}

    void ProcessTouch(int64_t) override
    {
        const Finger a = Read(touch1), b = Read(touch2);
        if (state == 0) {
            Begin(a, b, {GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END}, 4);
            startValue = previousValue = InchDistance(b.x - a.x, b.y - a.y);
            // Has to come after Begin, which sets the centre, and before EventMap, which maps
            // through the view.
            view = GestureViewAtWindowPoint(static_cast<int32_t>(centre[0]), static_cast<int32_t>(centre[1]));
            Queue(GESTURE_PINCH_START, EventMap(a, b, true, 1, 1));
            state = 1;
            return;
        }
        if (Ended(a, b)) {
            Queue(GESTURE_PINCH_END, EventMap(a, b, true, 1, 1));
            state = -1;
            return;
        }
        if (!a.moved && !b.moved) return;
        const float distance = InchDistance(b.x - a.x, b.y - a.y);
        // Absolute compares with the start and relative with the last change. Starting at 2
        // inches, with 3 stored and 4.5 now, absolute is 2.25 and relative 1.5, which queues a
        // pinch out. Fingers that move but keep their distance give exactly 1 and queue nothing.
        const float absolute = startValue > 0 ? distance / startValue : 1.0f;
        if (previousValue <= 0) return;
        const float relative = distance / previousValue;
        previousValue = distance;
        if (relative > 1) Queue(GESTURE_PINCH_OUT, EventMap(a, b, true, relative, absolute));
        else if (relative < 1) Queue(GESTURE_PINCH_IN, EventMap(a, b, true, relative, absolute));
    }
};

class RotateRecogniser final : public TwoFingerRecogniser {
public:
    RotateRecogniser() : TwoFingerRecogniser(RECOGNISER_ROTATE) {}

    void ProcessTouch(int64_t) override
    {
        const Finger a = Read(touch1), b = Read(touch2);
        const TouchSample* sa = Newest(a.record);
        const TouchSample* sb = Newest(b.record);
        const Vec line = sa && sb ? InchVector(*sa, *sb) : Vec{};
        if (state == 0) {
            // The fourth kind only fills the array; the count of 3 keeps it from being read.
            Begin(a, b, {GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END, 0}, 3);
            // Two fingers on the same point have no direction, so the values then keep their
            // initial 0.
            if (Length(line) > 0) startValue = previousValue = Angle(line);
            view = GestureViewAtWindowPoint(static_cast<int32_t>(centre[0]), static_cast<int32_t>(centre[1]));
            Queue(GESTURE_ROTATE_START, EventMap(a, b, false, 0, 0));
            state = 1;
            return;
        }
        if (Ended(a, b)) {
            // The end event carries no new turn, only the total so far.
            Queue(GESTURE_ROTATE_END, EventMap(a, b, false, 0, accumulated * kRadiansToDegrees));
            state = -1;
            return;
        }
        // Without a direction there is no angle to compare. The previous one is kept, and the next
        // usable line is measured against it.
        if (Length(line) <= 0) return;
        const float angle = Angle(line);
        if (angle == previousValue) return;
        const float d = WrappedDifference(angle, previousValue);
        // Adding short differences lets the total pass a full turn: two whole turns one way come
        // to 720 degrees, though each angle stays below 360.
        accumulated += d;
        previousValue = angle;
        Queue(GESTURE_ROTATING, EventMap(a, b, false, d * kRadiansToDegrees, accumulated * kRadiansToDegrees));
    }
};

// Visits each unordered pair once. The callback may append recognisers, since only the touch list
// is being iterated, and PairFree reads the recogniser list afresh for each pair.
template <typename Start>
void ForEachFreePair(int32_t kind, Start start)
{
    const std::vector<TouchRecord*>& touches = Gesture_Touches();
    for (size_t i = 0; i < touches.size(); ++i) {
        const TouchRecord* a = touches[i];
        if (a->ended) continue;
        for (size_t j = i + 1; j < touches.size(); ++j) {
            const TouchRecord* b = touches[j];
            if (b->ended || !PairFree(kind, a, b)) continue;
            start(a, b);
        }
    }
}

template <typename Recogniser>
void StartOn(const TouchRecord* a, const TouchRecord* b, int64_t now)
{
    auto* r = new Recogniser;
    r->touch1 = a->id;
    r->touch2 = b->id;
    Gesture_Append(r, now);
}

// Walks both histories back from their newest samples, adding up how far the joining line turned.
// The walk runs against time, so the sum has the opposite sign to the real turn; only its size is
// used.
bool RotationTurned(const TouchRecord* a, const TouchRecord* b, int64_t now)
{
    const int64_t limit = now - g_GestureSettings.rotateTime;
    int32_t pa = a->NewestSlot(), pb = b->NewestSlot();
    bool first = true;
    float sum = 0, previous = 0;
    int64_t oldest = now;
    while (pa >= 0 && pb >= 0) {
        const TouchSample& sa = a->ring[pa];
        const TouchSample& sb = b->ring[pb];
        oldest = std::min(sa.time, sb.time);
        if (sa.time < limit && sb.time < limit) break;
        const Vec line = InchVector(sa, sb);
        if (Length(line) > 0) {
            const float angle = Angle(line);
            if (first) {
                first = false;
                sum = 0;
            } else {
                // The sum must change sign to count as a reversal, so small jitter is tolerated:
                // after 0.3, a step of -0.1 leaves 0.2 and goes on, while -0.4 stops the walk. The
                // first step always passes, as the sum is still 0.
                const float d = WrappedDifference(angle, previous);
                // The turning reversed: only the latest turn counts.
                if ((sum + d) * sum < 0) break;
                sum += d;
            }
            previous = angle;
        }
        // Stepping back whichever sample is newer keeps the two histories aligned when their times
        // differ.
        if (sa.time == sb.time) {
            pa = a->PreviousSlot(pa);
            pb = b->PreviousSlot(pb);
        } else if (sa.time > sb.time) {
            pa = a->PreviousSlot(pa);
        } else {
            pb = b->PreviousSlot(pb);
        }
    }
    // The walk must have reached back the whole rotate time: with now at 1000 and a rotate time of
    // 200, to 800 or earlier. A younger touch, or a reversal inside that span, therefore fails
    // however large the sum is.
    return oldest <= limit && std::fabs(sum) > g_GestureSettings.rotateAngle * kDegreesToRadians;
}

} // namespace

void DetectPinches(int64_t now)
{
    const GestureSettings& s = g_GestureSettings;
    // Dot products of unit vectors are cosines, so the angle limits are turned into cosines once.
    // A smaller angle has a larger cosine, hence the greater-than tests below.
    const float cT = std::cos(s.pinchAngleTowards * kDegreesToRadians);
    const float cA = std::cos(s.pinchAngleAway * kDegreesToRadians);
    const float c45 = std::cos(0.7853982f);
    const float d2 = s.pinchDistance * s.pinchDistance;
    ForEachFreePair(RECOGNISER_PINCH, [&](const TouchRecord* a, const TouchRecord* b) {
        const Vec mA = Motion(a), mB = Motion(b);
        // At least one finger must have travelled more than the pinch distance from its start;
        // squares spare the root.
        if (!(Dot(mA, mA) > d2 || Dot(mB, mB) > d2)) return;
        // Neither is null: a live record gets its first sample on creation, and the ring never
        // becomes empty again.
        const TouchSample* sa = Newest(a);
        const TouchSample* sb = Newest(b);
        const Vec between = InchVector(*sa, *sb);
        const Vec u = Scaled(between, Length(between));
        const float lengthA = Length(mA), lengthB = Length(mB);
        const Vec nA = Scaled(mA, lengthA), nB = Scaled(mB, lengthB);
        // B's sign is flipped so that for both fingers 1 means straight at the other and -1
        // straight away. With A at (0, 0) moving (1, 0) and B at (4, 0) moving (-1, 0), both
        // values are 1.
        const float towardsA = Dot(nA, u);
        const float towardsB = -Dot(nB, u);
        const auto qualifies = [&](float towards) { return towards > cT || towards < -cA; };
        bool start;
        // A finger that moved less than 0.001 inch has no useful direction, so the other decides
        // alone. When both moved, their motions must also be more than 135 degrees apart, which
        // leaves out two fingers sliding the same way.
        if (lengthA < 0.001f) start = lengthB < 0.001f ? qualifies(towardsA) : qualifies(towardsB);
        else if (lengthB < 0.001f) start = qualifies(towardsA);
        else start = Dot(nA, nB) < -c45 && (qualifies(towardsA) || qualifies(towardsB));
        if (start) StartOn<PinchRecogniser>(a, b, now);
    });
}

void DetectRotations(int64_t now)
{
    ForEachFreePair(RECOGNISER_ROTATE, [&](const TouchRecord* a, const TouchRecord* b) {
        if (RotationTurned(a, b, now)) StartOn<RotateRecogniser>(a, b, now);
    });
}
