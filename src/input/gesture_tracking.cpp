/*
 * Keeps the touch records and the running recognisers in two lists of owned raw pointers, each
 * with its own running id counter. UpdateTouchHistory turns the frame's left-button states into
 * records and samples, and the rest of the gesture code looks records up by id instead of holding
 * pointers, because an update deletes the records that ended before it. CollectGestureInstances is
 * the other half: it turns a window point into the ids of the instances an event will go to.
 */
#include "input/gesture_tracking.h"

#include <algorithm>

#include "input/gesture_events.h"
#include "input/gesture_screen.h"
#include "input/input_state.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"

namespace {

std::vector<TouchRecord*> touches;
std::vector<GestureRecogniser*> recognisers;
int32_t nextTouchId = 0;
int32_t nextRecogniserId = 0;

} // namespace

bool Gesture_DeviceDown(int32_t device)
{
    return device >= 0 && device < kInputDeviceCount && g_InputFrame.mouseDown[device][0] != 0;
}

void Gesture_DevicePosition(int32_t device, int32_t* x, int32_t* y)
{
    *x = g_InputFrame.mouseX[device];
    *y = g_InputFrame.mouseY[device];
}

void TouchRecord::AddSample(int64_t time, int32_t x, int32_t y)
{
    TouchSample& s = ring[head];
    s.time = time;
    s.x = x;
    s.y = y;
    s.xIn = PixelsToInchesX(static_cast<float>(x));
    s.yIn = PixelsToInchesY(static_cast<float>(y));
    head = (head + 1) % kRingSize;
    // Equal head and tail mean empty, so a full ring gives up its oldest sample. The 64th write
    // brings head back to 0, tail moves to 1 and 63 samples remain.
    if (head == tail) tail = (tail + 1) % kRingSize;
}

GestureRecogniser::GestureRecogniser(int32_t recogniserKind) : id(nextRecogniserId++), kind(recogniserKind) {}

void GestureRecogniser::Queue(int32_t gestureKind, int32_t map) const
{
    GestureEvent event;
    event.kind = gestureKind;
    event.map = map;
    event.instanceIds = instanceIds;
    GestureEventQueue_Push(std::move(event));
}

void Gesture_Append(GestureRecogniser* recogniser, int64_t now)
{
    // State 0 is what makes a two-finger recogniser's next ProcessTouch take its start branch.
    recogniser->state = 0;
    recogniser->startTime = now;
    recogniser->lastUpdate = now;
    recognisers.push_back(recogniser);
}

void Gesture_Remove(GestureRecogniser* recogniser)
{
    // The recogniser must be in the list, since erase needs an iterator to an existing element.
    recognisers.erase(std::find(recognisers.begin(), recognisers.end(), recogniser));
    delete recogniser;
}

const std::vector<GestureRecogniser*>& Gesture_Recognisers()
{
    return recognisers;
}

const std::vector<TouchRecord*>& Gesture_Touches()
{
    return touches;
}

TouchRecord* Gesture_FindTouch(int32_t id)
{
    for (TouchRecord* record : touches)
        if (record->id == id) return record;
    return nullptr;
}

void CollectGestureInstances(int32_t kind, float x, float y, std::vector<int32_t>& ids, bool append)
{
    if (!append) ids.clear();
    const size_t before = ids.size();
    int32_t roomX, roomY;
    GestureWindowToRoom(-1, static_cast<int32_t>(x), static_cast<int32_t>(y), &roomX, &roomY);
    // Instances whose creation stamp is above this value are passed over below.
    const int64_t stamp = DispatchCounter++;
    for (int32_t i = 0; i < EventObjectList_Count(EVENT_GESTURE, kind); ++i) {
        CObject* object = ObjectTable_Find(EventObjectList_Items(EVENT_GESTURE, kind)[i]);
        if (!object) continue;
        for (auto* node = object->m_instances.first; node; node = node->next) {
            CInstance* instance = node->item;
            if ((instance->m_Instflags & INSTANCE_SKIP_MASK) || instance->i_creationstamp > stamp) continue;
            if (!instance->CollisionPoint(static_cast<float>(roomX), static_cast<float>(roomY), true)) continue;
            // Only the ids present before this call are searched, so an instance found for an
            // earlier kind is not listed twice.
            if (append && std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(before), instance->i_id) !=
                              ids.begin() + static_cast<std::ptrdiff_t>(before))
                continue;
            ids.push_back(instance->i_id);
        }
    }
}

void UpdateTouchHistory(int64_t now)
{
    std::vector<TouchRecord*> kept;
    for (TouchRecord* record : touches) {
        // An ended record lives for one more update, which lets recognisers see the flag and the
        // last position before it goes. No sample is added on release.
        if (record->ended) {
            delete record;
            continue;
        }
        if (!Gesture_DeviceDown(record->device)) {
            record->ended = true;
        } else {
            int32_t x, y;
            Gesture_DevicePosition(record->device, &x, &y);
            record->AddSample(now, x, y);
        }
        kept.push_back(record);
    }
    touches = std::move(kept);
    for (int32_t d = 0; d < kInputDeviceCount; ++d) {
        if (!Gesture_DeviceDown(d)) continue;
        if (std::any_of(touches.begin(), touches.end(), [&](const TouchRecord* r) { return r->device == d; }))
            continue;
        auto* record = new TouchRecord;
        record->device = d;
        record->id = nextTouchId++;
        int32_t x, y;
        Gesture_DevicePosition(d, &x, &y);
        record->AddSample(now, x, y);
        // Kept apart from the ring, which overwrites its first sample once 63 newer ones have come
        // in.
        record->start = record->ring[record->NewestSlot()];
        touches.push_back(record);
    }
}

void Gesture_ClearTracking()
{
    for (GestureRecogniser* recogniser : recognisers) delete recogniser;
    recognisers.clear();
    for (TouchRecord* record : touches) delete record;
    touches.clear();
}
