// Gesture events and settings. A recognised gesture becomes a GestureEvent
// in the one queue: its kind, a ds_map describing it and the ids of the
// instances that receive the instance event. Once per frame, after every
// recogniser ran, DispatchGestureEvents sends each queued event as the
// instance gesture event (type 13, subtype = kind) to those instances and as
// the global gesture event (13, 64 + kind) to every instance of the objects
// that have it, with `event_data` naming the event's map. The queue keeps the
// events and their maps until the next gesture step clears it.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t EVENT_GESTURE = 13;
constexpr int32_t kGestureGlobalOffset = 64;

enum GestureKind : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
};
constexpr int32_t kGestureKindCount = 13;

// k or 64 + k for kinds 0-12, -1 for any other kind.
int32_t GestureSubtype(int32_t kind, bool global);

struct GestureEvent {
    int32_t kind = -1;
    int32_t map = -1;
    std::vector<int32_t> instanceIds;
};

// Appends an event (the queue owns its map from then on).
void GestureEventQueue_Push(GestureEvent event);
// Deletes every event's map and empties the queue.
void GestureEventQueue_Clear();
const std::vector<GestureEvent>& GestureEventQueue_Events();

void DispatchGestureEvents();
// The map index `event_data` reports: an event's map while its handlers
// run, -1 otherwise.
int32_t Gesture_EventDataMap();

// The settings the recognisers read; times in microseconds, distances in
// inches, speeds in inches per second, angles in degrees.
struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;
    float pinchAngleAway = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
};
extern GestureSettings g_GestureSettings;
