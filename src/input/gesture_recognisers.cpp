/*
 * Turns the state of single touches into tap, double tap, drag and flick events. ProcessGesturesAt
 * clears the last frame's events, runs the live recognisers, dispatches what they queued, removes
 * the finished ones and then starts recognisers for held touches that none of them follows. A
 * recogniser ends by setting its state to -1, often after Start has put a successor on the same
 * touch: a touch start becomes a drag or a tap, and a tap can lead to a double tap or a drag.
 */
#include "input/gesture_recognisers.h"

#include <algorithm>
#include <cmath>

#include "core/timing.h"
#include "data/ds_async_maps.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "input/gesture_events.h"
#include "input/gesture_screen.h"
#include "input/gesture_tracking.h"
#include "input/gesture_two_finger.h"
#include "input/input_state.h"
#include "object/event_lists.h"

namespace {

// -1 means not counted yet; the count is then kept until Gestures_Shutdown.
int32_t handlerCount = -1;

// Either holding or moving makes a drag. Callers pass the movement of one frame as `delta`: with
// the default settings at 96 dpi, 10 pixels is 0.104 inches and passes at once, while 9 pixels is
// 0.094 and has to wait until more than 160000 microseconds have gone by.
bool DragTest(int64_t now, int64_t startTime, const int32_t delta[2])
{
    return now - startTime > g_GestureSettings.dragTime ||
           InchDistance(delta[0], delta[1]) > g_GestureSettings.dragDistance;
}

int32_t CountHandlers()
{
    int32_t count = 0;
    for (int32_t kind = 0; kind < kGestureKindCount; ++kind)
        for (const bool global : {false, true})
            count += EventObjectList_Count(EVENT_GESTURE, GestureSubtype(kind, global));
    return count;
}

// Adds a key to an event's map; skipped when the map is gone.
void AddToMap(int32_t map, const char* key, double value)
{
    DsLockGuard lock;
    if (DsMap* m = DsMap_Get(map)) m->AddByName(key, value, nullptr);
}

// Common part of the recognisers that follow one touch. Positions are in window pixels, and
// `startPos` is where the gesture began.
class SingleTouchRecogniser : public GestureRecogniser {
public:
    using GestureRecogniser::GestureRecogniser;

    // Claims the device whether or not it is down, so a tap waiting for its next press keeps
    // ProcessGesturesAt from starting a new recogniser on that press.
    bool HandlesTouch(int32_t device) const override { return touch == device; }
    bool UsesTouchId(int32_t) const override { return false; }
    int32_t TouchCount() const override { return 1; }

    void UpdateMotion(int64_t now);
    int32_t FillEventMap(const int32_t point[2], const int32_t prev[2], int64_t now) const;
    // Sets up a follower recogniser on the same touch and appends it.
    void Start(SingleTouchRecogniser* next, const int32_t position[2], int64_t now) const;
    // A tap event at the current position (instances collected afresh).
    void QueueTap(int32_t tapCount, const int32_t point[2]);

    int32_t touch = -1;
    int32_t view = -1;
    int32_t current[2] = {0, 0};
    int32_t previous[2] = {0, 0};
    int32_t startPos[2] = {0, 0};
    int32_t delta[2] = {0, 0};
};

// Decides what a new touch is: a drag once DragTest passes, or a tap if it is released first.
class TouchStartRecogniser final : public SingleTouchRecogniser {
public:
    TouchStartRecogniser() : SingleTouchRecogniser(RECOGNISER_TOUCH_START) {}
    void ProcessTouch(int64_t now) override;
};

// When taps are counted, state 0 has reported nothing yet, 1 waits for another press and 2 waits
// for that press to be released.
class TapRecogniser final : public SingleTouchRecogniser {
public:
    TapRecogniser() : SingleTouchRecogniser(RECOGNISER_TAP) {}
    void ProcessTouch(int64_t now) override;
    int32_t tapCount = 0;
};

// Follows the second press of a pair; it reports a double tap only if the release comes before
// DragTest passes.
class DoubleTapRecogniser final : public SingleTouchRecogniser {
public:
    DoubleTapRecogniser() : SingleTouchRecogniser(RECOGNISER_DOUBLE_TAP) {}
    void ProcessTouch(int64_t now) override;
};

// State 0 has yet to report the drag start; state 1 reports movement until the release.
class DragRecogniser final : public SingleTouchRecogniser {
public:
    DragRecogniser() : SingleTouchRecogniser(RECOGNISER_DRAG) {}
    void ProcessTouch(int64_t now) override;
};

void SingleTouchRecogniser::UpdateMotion(int64_t)
{
    // A released touch keeps its last held position and movement, which the release branches below
    // rely on, for example for the flick speed.
    if (!Gesture_DeviceDown(touch)) return;
    previous[0] = current[0];
    previous[1] = current[1];
    Gesture_DevicePosition(touch, &current[0], &current[1]);
    delta[0] = current[0] - previous[0];
    delta[1] = current[1] - previous[1];
    // The first view found is kept, so a gesture that crosses into another view still reports room
    // positions through the same one.
    if (view == -1) view = GestureViewAtWindowPoint(current[0], current[1]);
}

// Returns a new map describing the gesture in room, window and GUI coordinates. Differences are
// taken between converted points, so they are in the units of their own space. The map passes to
// the queue with the event.
int32_t SingleTouchRecogniser::FillEventMap(const int32_t point[2], const int32_t prev[2], int64_t) const
{
    int32_t room[2], roomPrev[2], roomStart[2];
    GestureWindowToRoom(view, point[0], point[1], &room[0], &room[1]);
    GestureWindowToRoom(view, prev[0], prev[1], &roomPrev[0], &roomPrev[1]);
    GestureWindowToRoom(view, startPos[0], startPos[1], &roomStart[0], &roomStart[1]);
    float gui[2], guiPrev[2], guiStart[2];
    WindowToGui(static_cast<float>(point[0]), static_cast<float>(point[1]), &gui[0], &gui[1]);
    WindowToGui(static_cast<float>(prev[0]), static_cast<float>(prev[1]), &guiPrev[0], &guiPrev[1]);
    WindowToGui(static_cast<float>(startPos[0]), static_cast<float>(startPos[1]), &guiStart[0], &guiStart[1]);
    // 20 is the number of three-argument groups that follow and must change when a key is added or
    // removed.
    return DsMap_CreateFromTriples(
        20, "gesture", double(id), nullptr, "touch", double(touch), nullptr, "posX", double(room[0]), nullptr,
        "posY", double(room[1]), nullptr, "rawposX", double(point[0]), nullptr, "rawposY", double(point[1]), nullptr,
        "guiposX", double(gui[0]), nullptr, "guiposY", double(gui[1]), nullptr, "diffX",
        double(room[0] - roomPrev[0]), nullptr, "diffY", double(room[1] - roomPrev[1]), nullptr, "rawdiffX",
        double(point[0] - prev[0]), nullptr, "rawdiffY", double(point[1] - prev[1]), nullptr, "guidiffX",
        double(gui[0] - guiPrev[0]), nullptr, "guidiffY", double(gui[1] - guiPrev[1]), nullptr, "rawstartposX",
        double(startPos[0]), nullptr, "rawstartposY", double(startPos[1]), nullptr, "guistartposX",
        double(guiStart[0]), nullptr, "guistartposY", double(guiStart[1]), nullptr, "viewstartposX",
        double(roomStart[0]), nullptr, "viewstartposY", double(roomStart[1]), nullptr);
}

void SingleTouchRecogniser::Start(SingleTouchRecogniser* next, const int32_t position[2], int64_t now) const
{
    // The successor begins at `position`, not at the latest point; the caller ends itself
    // separately by setting its own state.
    next->touch = touch;
    next->current[0] = next->startPos[0] = position[0];
    next->current[1] = next->startPos[1] = position[1];
    Gesture_Append(next, now);
}

void SingleTouchRecogniser::QueueTap(int32_t count, const int32_t point[2])
{
    const int32_t map = FillEventMap(point, previous, 0);
    AddToMap(map, "tapcount", count);
    CollectGestureInstances(GESTURE_TAP, static_cast<float>(point[0]), static_cast<float>(point[1]), instanceIds,
                            false);
    Queue(GESTURE_TAP, map);
}

void TouchStartRecogniser::ProcessTouch(int64_t now)
{
    UpdateMotion(now);
    if (Gesture_DeviceDown(touch)) {
        if (!DragTest(now, startTime, delta)) return;
        // The drag starts from where the finger first landed, not from where the test passed.
        Start(new DragRecogniser, startPos, now);
        state = -1;
        return;
    }
    auto* tap = new TapRecogniser;
    Start(tap, startPos, now);
    // Start has set `current` to the start point, and UpdateMotion will not correct it while the
    // touch is up, so the release position is copied over.
    tap->current[0] = current[0];
    tap->current[1] = current[1];
    state = -1;
}

void DragRecogniser::ProcessTouch(int64_t now)
{
    UpdateMotion(now);
    const float x = static_cast<float>(startPos[0]), y = static_cast<float>(startPos[1]);
    if (state == 0) {
        // Passing the start point twice makes the differences zero in the drag start event.
        const int32_t map = FillEventMap(startPos, startPos, now);
        CollectGestureInstances(GESTURE_DRAG_START, x, y, instanceIds, false);
        // The first call collects afresh and these add to the list, so instances at the start
        // point that handle only the later events of the drag are included.
        for (const int32_t kind : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
            CollectGestureInstances(kind, x, y, instanceIds, true);
        Queue(GESTURE_DRAG_START, map);
        state = 1;
        return;
    }
    if (Gesture_DeviceDown(touch)) {
        // A finger held still queues no dragging event.
        if (current[0] == previous[0] && current[1] == previous[1]) return;
        Queue(GESTURE_DRAGGING, FillEventMap(current, previous, now));
        return;
    }
    // Flick speed from the last frame's movement, in whole pixels per second.
    const double seconds = static_cast<double>(now - lastUpdate) / 1000000.0;
    // For example, 8 pixels over 16000 microseconds is 500 pixels per second, about 5.2 inches per
    // second at 96 dpi, which exceeds the default flick speed of 2.
    int32_t vx = 0, vy = 0;
    // With no time elapsed the speed stays 0, which avoids a division by zero.
    if (seconds > 0) {
        // Clamped before the cast, because converting an out-of-range double to int32_t is
        // undefined.
        vx = static_cast<int32_t>(std::clamp((current[0] - previous[0]) / seconds, -2147483648.0, 2147483647.0));
        vy = static_cast<int32_t>(std::clamp((current[1] - previous[1]) / seconds, -2147483648.0, 2147483647.0));
    }
    const bool flick = InchDistance(vx, vy) > g_GestureSettings.flickSpeed;
    const int32_t map = FillEventMap(current, previous, now);
    AddToMap(map, "isflick", flick ? 1 : 0);
    Queue(GESTURE_DRAG_END, map);
    if (flick) {
        // A flick gets its own map, since the queue destroys one map per event and the first
        // already belongs to the drag end.
        const int32_t flickMap = FillEventMap(current, previous, now);
        CollectGestureInstances(GESTURE_FLICK, static_cast<float>(current[0]), static_cast<float>(current[1]),
                                instanceIds, true);
        Queue(GESTURE_FLICK, flickMap);
    }
    state = -1;
}

void TapRecogniser::ProcessTouch(int64_t now)
{
    UpdateMotion(now);
    const bool down = Gesture_DeviceDown(touch);
    const bool near = InchDistance(current[0] - startPos[0], current[1] - startPos[1]) <
                      g_GestureSettings.doubleTapDistance;
    const bool late = now - startTime > g_GestureSettings.doubleTapTime;
    // Without counting, a tap is withheld until the double tap time runs out or a new press
    // arrives.
    if (!g_GestureSettings.tapCount) {
        if (late) {
            QueueTap(1, current);
            state = -1;
        } else if (down) {
            // No tap is queued on this path; DoubleTapRecogniser reports it if the second press
            // turns into a drag.
            if (near) Start(new DoubleTapRecogniser, current, now);
            else QueueTap(1, current);
            state = -1;
        }
        return;
    }
    switch (state) {
    case 0:
        tapCount = 1;
        QueueTap(tapCount, current);
        // The time allowed for the next press runs from this report, not from the original touch.
        startTime = now;
        state = 1;
        break;
    case 1:
        if (late) {
            state = -1;
        } else if (down) {
            if (near) {
                startTime = now;
                state = 2;
                // Only the second tap of a series starts this, so a quick triple tap gives tap
                // counts 1, 2 and 3 but one double tap.
                if (tapCount == 1) Start(new DoubleTapRecogniser, current, now);
            } else {
                // Ending here frees the touch, so later in the same frame the press gets a
                // TouchStartRecogniser of its own.
                state = -1;
            }
        }
        break;
    case 2:
        if (down) {
            if (DragTest(now, startTime, delta)) {
                Start(new DragRecogniser, startPos, now);
                state = -1;
            }
        } else {
            ++tapCount;
            QueueTap(tapCount, current);
            startTime = now;
            state = 1;
        }
        break;
    default:
        break;
    }
}

void DoubleTapRecogniser::ProcessTouch(int64_t now)
{
    UpdateMotion(now);
    if (Gesture_DeviceDown(touch)) {
        if (!DragTest(now, startTime, delta)) return;
        // When taps are counted, TapRecogniser is following the same press: it has already
        // reported the first tap and starts the drag itself. Otherwise both are done here.
        if (!g_GestureSettings.tapCount) {
            Start(new DragRecogniser, startPos, now);
            QueueTap(1, startPos);
        }
        state = -1;
        return;
    }
    const int32_t map = FillEventMap(current, previous, now);
    CollectGestureInstances(GESTURE_DOUBLE_TAP, static_cast<float>(current[0]), static_cast<float>(current[1]),
                            instanceIds, false);
    Queue(GESTURE_DOUBLE_TAP, map);
    state = -1;
}

} // namespace

void ProcessGestures()
{
    ProcessGesturesAt(Timing_Time());
}

void ProcessGesturesAt(int64_t now)
{
    if (!Gesture_LayersAndCameras()) return;
    if (handlerCount < 0) handlerCount = CountHandlers();
    if (handlerCount <= 0) return;
    GestureEventQueue_Clear();
    UpdateTouchHistory(now);
    std::vector<GestureRecogniser*> finished;
    const std::vector<GestureRecogniser*>& recognisers = Gesture_Recognisers();
    // Indexing and rereading the size allow ProcessTouch to append successors during the walk.
    for (size_t i = 0; i < recognisers.size(); ++i) {
        GestureRecogniser* recogniser = recognisers[i];
        recogniser->ProcessTouch(now);
        // Set after ProcessTouch, which needs the previous frame's time to work out the flick
        // speed.
        recogniser->lastUpdate = now;
        if (recogniser->state == -1) finished.push_back(recogniser);
    }
    DispatchGestureEvents();
    // Removal waits until the walk is over, so no index shifts under it, and comes before the scan
    // below so that finished recognisers no longer claim their touch.
    for (GestureRecogniser* recogniser : finished) Gesture_Remove(recogniser);
    for (int32_t d = 0; d < kInputDeviceCount; ++d) {
        if (!Gesture_DeviceDown(d)) continue;
        if (std::any_of(recognisers.begin(), recognisers.end(),
                        [&](const GestureRecogniser* r) { return r->HandlesTouch(d); }))
            continue;
        auto* start = new TouchStartRecogniser;
        start->touch = d;
        Gesture_DevicePosition(d, &start->current[0], &start->current[1]);
        start->startPos[0] = start->current[0];
        start->startPos[1] = start->current[1];
        Gesture_Append(start, now);
    }
    DetectPinches(now);
    DetectRotations(now);
}

void Gestures_Shutdown()
{
    Gesture_ClearTracking();
    GestureEventQueue_Clear();
    // Makes the next qualifying step count the handlers again.
    handlerCount = -1;
}
