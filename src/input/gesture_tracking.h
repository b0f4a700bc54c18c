// What every gesture recogniser shares: the touch records, one per touching
// input device 0-9 (one whose left button is down in the frame half), each a
// short history of the device's positions, and the list of live recognisers
// in the order they started. The recognisers above this unit add themselves
// with Gesture_Append and read the touches; the gesture step removes the
// finished ones.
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

// Whether input device 0-9 has its left button down in the frame half, and
// its position there.
bool Gesture_DeviceDown(int32_t device);
void Gesture_DevicePosition(int32_t device, int32_t* x, int32_t* y);

// Puts a recogniser at the end of the list (state 0, started now); the list owns it.
void Gesture_Append(GestureRecogniser* recogniser, int64_t now);
// Takes a recogniser out of the list and deletes it.
void Gesture_Remove(GestureRecogniser* recogniser);
const std::vector<GestureRecogniser*>& Gesture_Recognisers();
const std::vector<TouchRecord*>& Gesture_Touches();
TouchRecord* Gesture_FindTouch(int32_t id);

// The instances of objects with the gesture event of `kind` under the window
// point, into `ids` (replacing them, or appending those not there before).
void CollectGestureInstances(int32_t kind, float x, float y, std::vector<int32_t>& ids, bool append);

// Drops the records that ended last step, marks those whose device let go
// as ended, adds a sample to the others and starts a record for each newly
// touching device.
void UpdateTouchHistory(int64_t now);

// Deletes every recogniser and touch record.
void Gesture_ClearTracking();
