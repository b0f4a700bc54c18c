// Touch gesture recognition. Once per frame ProcessGestures keeps a short
// history (TouchRecord) of every touching input device 0-9 (one whose left
// button is down in the frame half), runs the live recognisers, which queue
// gesture events, dispatches those events, and starts new recognisers: a
// TouchStartRecogniser for each new touch, which becomes a tap or a drag,
// and two-finger pinch and rotate recognisers for pairs of touches that
// qualify. Nothing happens unless the game uses layers and cameras and some
// object has a gesture event.
//
// Single-touch gestures: tap and double tap (TapRecogniser,
// DoubleTapRecogniser), drag start, dragging, drag end and flick
// (DragRecogniser). Two-finger gestures follow touch records rather than
// devices: pinch start, in, out and end (PinchRecogniser), rotate start,
// rotating and rotate end (RotateRecogniser).
#pragma once

#include <cstdint>
#include <vector>

struct TouchSample {
    int64_t time = 0;
    int32_t x = 0, y = 0;
    float xIn = 0, yIn = 0;
};

// One touching device's history: a ring of 64 slots holding at most 63
// samples (writing onto the oldest moves it on).
struct TouchRecord {
    static constexpr int32_t kRingSize = 64;

    int32_t device = -1;
    int32_t id = 0;
    TouchSample start;
    TouchSample ring[kRingSize];
    int32_t head = 0, tail = 0;
    bool ended = false;

    void AddSample(int64_t time, int32_t x, int32_t y);
    bool Empty() const { return head == tail; }
    int32_t Count() const { return (head - tail + kRingSize) % kRingSize; }
    // Slot of the newest sample, -1 when empty.
    int32_t NewestSlot() const { return Empty() ? -1 : (head + kRingSize - 1) % kRingSize; }
    // Slot of the sample before `slot`, -1 when that one is the oldest.
    int32_t PreviousSlot(int32_t slot) const { return slot == tail ? -1 : (slot + kRingSize - 1) % kRingSize; }
};

enum RecogniserKind : int32_t {
    RECOGNISER_TOUCH_START = 0,
    RECOGNISER_TAP = 1,
    RECOGNISER_DOUBLE_TAP = 2,
    RECOGNISER_DRAG = 3,
    RECOGNISER_PINCH = 4,
    RECOGNISER_ROTATE = 5,
};

class GestureRecogniser {
public:
    explicit GestureRecogniser(int32_t kind);
    virtual ~GestureRecogniser() = default;
    GestureRecogniser(const GestureRecogniser&) = delete;
    GestureRecogniser& operator=(const GestureRecogniser&) = delete;

    virtual void ProcessTouch(int64_t now) = 0;
    virtual bool HandlesTouch(int32_t device) const = 0;
    virtual bool UsesTouchId(int32_t touchId) const = 0;
    virtual int32_t TouchCount() const = 0;

    // Queues an event of a kind with a map and this recogniser's instances.
    void Queue(int32_t kind, int32_t map) const;

    int32_t id;
    int32_t kind;
    std::vector<int32_t> instanceIds;
    int32_t state = -2;
    int64_t startTime = -1;
    int64_t lastUpdate = 0;
};

// Puts a recogniser at the end of the list (state 0, started now).
void Gesture_Append(GestureRecogniser* recogniser, int64_t now);
const std::vector<GestureRecogniser*>& Gesture_Recognisers();
const std::vector<TouchRecord*>& Gesture_Touches();
TouchRecord* Gesture_FindTouch(int32_t id);

// The instances of objects with the gesture event of `kind` under the window
// point, into `ids` (replacing them, or appending those not there before).
void CollectGestureInstances(int32_t kind, float x, float y, std::vector<int32_t>& ids, bool append);

void ProcessGestures();
// The same step at a given time (microseconds of Timing_Time).
void ProcessGesturesAt(int64_t now);
void UpdateTouchHistory(int64_t now);
void DetectPinches(int64_t now);
void DetectRotations(int64_t now);

// Destroys every recogniser and touch record, clears the event queue and
// forgets the cached handler count (program end).
void Gestures_Shutdown();
