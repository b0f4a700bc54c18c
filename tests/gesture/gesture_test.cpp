// Touch gestures from scripted touch tracks: taps, double taps, drags and
// flicks, pinches and rotations with the default thresholds, the event maps
// they carry, and their dispatch to instances.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../room/builtin_call.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "input/gesture_builtins.h"
#include "input/gesture_events.h"
#include "input/gesture_recognisers.h"
#include "input/gesture_screen.h"
#include "input/gesture_tracking.h"
#include "input/input_state.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "sprite_instance_fixture.h"

namespace {

// Thresholds in the tests are counted in these steps: a touch first seen in one frame is 160 ms
// old in the 11th and 176 ms old in the 12th.
constexpr int64_t kFrame = 16000;   // microseconds
// Object indices, which have to match the order of the list in LoadGame.
constexpr int32_t kPad = 0, kListener = 1, kPlain = 2;

// Indexed by gesture kind, so the order has to follow the enumeration. The names also serve as
// trace texts and, with an "i" in front, as code names.
const char* const kKindNames[kGestureKindCount] = {
    "tap", "doubletap", "dragstart", "dragging", "dragend", "flick", "pinchstart",
    "pinchin", "pinchout", "pinchend", "rotatestart", "rotating", "rotateend",
};

// One finger in window pixels; the device number says which input slot it uses.
struct Touch {
    int32_t device;
    int32_t x, y;
};

// Event map handles seen by the global tap handler, in the order in which the handlers ran.
std::vector<int32_t> g_EventData;
class GestureTest;
// Gives the static builtins, which have no this pointer, access to the running test's room.
GestureTest* g_Test = nullptr;

// Drives the recognisers with a made-up clock and screen. A test loads the game, spawns instances
// and then feeds it touches frame by frame; Frame returns the queued event kinds, Event and Value
// look into the events of the latest frame, and trace shows which handlers ran.
class GestureTest : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        g_Test = this;
        g_EventData.clear();
        // Settings are global and some tests change them, so the defaults are put back here.
        g_GestureSettings = GestureSettings{};
        GestureScreen screen;
        screen.layersAndCameras = [] { return true; };
        // Rooms are twice the window's scale; the GUI is offset.
        screen.windowToRoom = [](int32_t x, int32_t y, int32_t* rx, int32_t* ry) {
            *rx = 2 * x;
            *ry = 2 * y;
        };
        // The matrix only shifts, so a window point (22, 21) becomes (27, 28) in the GUI.
        screen.windowToGui = [](float m[6]) {
            const float t[6] = {1, 0, 0, 1, 5, 7};
            for (int i = 0; i < 6; ++i) m[i] = t[i];
        };
        // At 100 dots per inch, thresholds in inches are easy to convert: 20 pixels are 0.2
        // inches.
        screen.screenDpi = [](float* h, float* v) { *h = *v = 100; };
        GestureScreen_Set(screen);
        ClearInput();
    }
    void TearDown() override
    {
        Gestures_Shutdown();
        GestureScreen_Set(GestureScreen{});
        ClearInput();
        SpriteInstanceTest::TearDown();
    }

    // Lifts the devices but leaves their positions alone, so a released touch keeps its last
    // coordinates. The tap test relies on this for the position in its event.
    static void ClearInput()
    {
        for (int32_t d = 0; d < kInputDeviceCount; ++d) g_InputFrame.mouseDown[d][0] = 0;
    }

    // A game whose "pad" object (a 40 x 40 square in room units) has every
    // instance gesture event, "listener" every global one, "plain" none.
    void LoadGame(bool withHandlers = true)
    {
        GameBuilder b;
        b.sprites = {MakeSprite("square", 40, 40, 0, 0)};
        ObjectDesc pad = Obj("pad");
        ObjectDesc listener = Obj("listener");
        if (withHandlers) {
            for (int32_t k = 0; k < kGestureKindCount; ++k) {
                // When the event runs, the code adds "kind@instance id" to the trace.
                TraceCode(b, std::string("i") + kKindNames[k], kKindNames[k]);
                pad.events.push_back({EVENT_GESTURE, k, std::string("i") + kKindNames[k]});
            }
            b.AddCode("global_tap", "call.i note_event_data 0\npopz.v\ncall.i spawn_listener 0\npopz.v\nexit.i\n");
            // Subtypes from 64 up are the global versions of the same kinds.
            listener.events.push_back({EVENT_GESTURE, 64 + GESTURE_TAP, "global_tap"});
        }
        pad.sprite = 0;
        listener.sprite = 0;
        b.objects = {pad, listener, Obj("plain")};
        // Both have to be known before the load, which resolves the calls in global_tap.
        AddBuiltinFunction("note_event_data", NoteEventData, 0);
        AddBuiltinFunction("spawn_listener", SpawnListener, 0);
        LoadWithSprites(b);
        BuildEventObjectLists();
    }

    // Reads the handle while the handler is running; outside a dispatch there is no current map
    // and the value is -1.
    static void NoteEventData(RValue& result, CInstance* self, CInstance*, int, RValue*)
    {
        InitUndefined(result);
        g_EventData.push_back(Gesture_EventDataMap());
        trace.push_back("global@" + std::to_string(self->i_id));
    }
    static void SpawnListener(RValue& result, CInstance*, CInstance*, int, RValue*)
    {
        InitUndefined(result);
        // Every listener spawns another one on each global tap, so without this limit the room
        // would keep growing during the tests with many taps.
        if (g_Test->room.size() < 8) g_Test->Spawn(kListener, 900, 900);
    }

    // One frame with these touches down (every other device up); returns the
    // kinds of the events it queued.
    std::vector<std::string> Frame(const std::vector<Touch>& down, int64_t step = kFrame)
    {
        ClearInput();
        for (const Touch& t : down) {
            g_InputFrame.mouseDown[t.device][0] = 1;
            g_InputFrame.mouseX[t.device] = t.x;
            g_InputFrame.mouseY[t.device] = t.y;
        }
        // The clock moves before processing, so a sample carries the time of the frame in which it
        // was seen.
        now += step;
        ProcessGesturesAt(now);
        std::vector<std::string> kinds;
        // Processing starts with an empty queue, so these are this frame's events only. They stay
        // readable until the next frame.
        for (const GestureEvent& e : GestureEventQueue_Events()) kinds.push_back(kKindNames[e.kind]);
        return kinds;
    }
    // The same touch held for n frames.
    std::vector<std::string> Hold(const std::vector<Touch>& down, int32_t frames)
    {
        std::vector<std::string> all;
        for (int32_t i = 0; i < frames; ++i)
            for (const std::string& k : Frame(down)) all.push_back(k);
        return all;
    }

    static const GestureEvent& Event(size_t n) { return GestureEventQueue_Events().at(n); }
    // A missing map or key gives -9999, so a failed lookup shows up as a wrong number and not as a
    // crash.
    static double Value(const GestureEvent& e, const char* key)
    {
        DsMap* map = DsMap_Get(e.map);
        if (!map) return -9999;
        RValue k;
        CreateStringRValue(&k, key);
        const DsMapNode* node = map->Find(&k);
        // Only the lookup key is released; the node belongs to the map and can still be read.
        FreeRValue(&k);
        return node ? node->value.val : -9999;
    }

    // Microseconds, so the clock starts at 1000 seconds.
    int64_t now = 1000000000;
};

using Kinds = std::vector<std::string>;

TEST_F(GestureTest, TapAndItsEventMap)
{
    LoadGame();
    CInstance* under = Spawn(kPad, 30, 30);   // window (15, 15) to (35, 35)
    // Covers window (100, 100) to (120, 120), away from the touch, and must not appear in the
    // event.
    Spawn(kPad, 200, 200);
    EXPECT_EQ(Frame({{0, 20, 20}}), Kinds{});
    EXPECT_EQ(Frame({{0, 22, 21}}), Kinds{});
    // The tap is reported on release, at the last touched point (22, 21), while the start values
    // keep the first point (20, 20).
    ASSERT_EQ(Frame({}), Kinds{"tap"});
    const GestureEvent& tap = Event(0);
    EXPECT_EQ(tap.instanceIds, std::vector<int32_t>{under->i_id});
    // Its previous position is still (0, 0): it never saw its device down.
    const std::map<std::string, double> expected = {
        {"touch", 0},      {"posX", 44},        {"posY", 42},         {"rawposX", 22},      {"rawposY", 21},
        {"guiposX", 27},   {"guiposY", 28},     {"diffX", 44},        {"diffY", 42},        {"rawdiffX", 22},
        {"rawdiffY", 21},  {"guidiffX", 22},    {"guidiffY", 21},     {"rawstartposX", 20}, {"rawstartposY", 20},
        {"guistartposX", 25}, {"guistartposY", 27}, {"viewstartposX", 40}, {"viewstartposY", 40}, {"tapcount", 1},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(Value(tap, key.c_str()), value) << key;
    EXPECT_EQ(trace, std::vector<std::string>{"tap@" + std::to_string(under->i_id)});
    // The waiting tap gives up after the double tap time, silently.
    EXPECT_EQ(Hold({}, 8), Kinds{});
    // Once the wait is over the recogniser itself must be gone, not just quiet.
    EXPECT_TRUE(Gesture_Recognisers().empty());
}

TEST_F(GestureTest, HeldOrSlowTouchesBecomeDrags)
{
    LoadGame();
    // Held still longer than the drag time: a drag that never moved.
    EXPECT_EQ(Hold({{0, 50, 50}}, 11), Kinds{});
    // In the 12th frame the touch is 176 ms old; at 160 ms, one frame earlier, it was not yet a
    // drag.
    EXPECT_EQ(Frame({{0, 50, 50}}), Kinds{"dragstart"});
    // A drag without movement queues no dragging events.
    EXPECT_EQ(Hold({{0, 50, 50}}, 3), Kinds{});
    ASSERT_EQ(Frame({}), Kinds{"dragend"});
    EXPECT_EQ(Value(Event(0), "isflick"), 0);
    EXPECT_EQ(Hold({}, 2), Kinds{});

    // A slow drag (5 px a frame, below the drag distance) by the time alone.
    Kinds slow;
    // After four steps the finger is already 20 pixels from its start, as far as the single jump
    // that starts the fast drag, yet nothing happens until the time is up. The distance is
    // therefore not summed up from the first touch.
    for (int32_t i = 0; i <= 11; ++i)
        for (const std::string& k : Frame({{1, 100 + 5 * i, 100}})) slow.push_back(k);
    EXPECT_EQ(slow, (Kinds{"dragstart"}));
    EXPECT_EQ(Frame({{1, 160, 100}}), Kinds{"dragging"});
    // The difference covers only the last step, from 155 to 160, while the start position remains
    // where the finger went down.
    EXPECT_EQ(Value(Event(0), "rawdiffX"), 5);
    EXPECT_EQ(Value(Event(0), "rawstartposX"), 100);
    // The same position again: the drag goes on but has nothing to report.
    EXPECT_EQ(Frame({{1, 160, 100}}), Kinds{});
}

TEST_F(GestureTest, FastDragEndsInAFlick)
{
    LoadGame();
    CInstance* start = Spawn(kPad, 0, 0);     // window (0, 0) to (20, 20)
    CInstance* end = Spawn(kPad, 120, 0);     // window (60, 0) to (80, 20)
    EXPECT_EQ(Frame({{0, 10, 10}}), Kinds{});
    // Moving more than the drag distance in one frame starts the drag at once.
    ASSERT_EQ(Frame({{0, 30, 10}}), Kinds{"dragstart"});
    // The start event carries the point where the finger went down, not the 30 it has reached, and
    // so it hits the first pad.
    EXPECT_EQ(Value(Event(0), "rawposX"), 10);
    EXPECT_EQ(Event(0).instanceIds, std::vector<int32_t>{start->i_id});
    EXPECT_EQ(Frame({{0, 50, 10}}), Kinds{"dragging"});
    EXPECT_EQ(Frame({{0, 70, 10}}), Kinds{"dragging"});
    // 20 px in 16 ms is 12.5 inches a second.
    ASSERT_EQ(Frame({}), (Kinds{"dragend", "flick"}));
    // 12.5 inches a second is well above the default flick speed of 2.
    EXPECT_EQ(Value(Event(0), "isflick"), 1);
    EXPECT_EQ(Event(0).instanceIds, std::vector<int32_t>{start->i_id});
    // The drag end goes only to the instance where the drag began; the flick also reaches the one
    // under the lifted finger.
    EXPECT_EQ(Event(1).instanceIds, (std::vector<int32_t>{start->i_id, end->i_id}));
    // The lift adds no movement of its own, so this is the last step from 50 to 70.
    EXPECT_EQ(Value(Event(1), "rawdiffX"), 20);
}

TEST_F(GestureTest, TapCountingAndDoubleTaps)
{
    LoadGame();
    Kinds all;
    std::vector<double> counts;
    for (int32_t tap = 0; tap < 3; ++tap) {
        for (const std::vector<Touch>& frame : {std::vector<Touch>{{0, 40, 40}}, std::vector<Touch>{}}) {
            for (const std::string& k : Frame(frame)) all.push_back(k);
            // Counts are read inside the loop because the next frame replaces the queue.
            for (const GestureEvent& e : GestureEventQueue_Events())
                if (e.kind == GESTURE_TAP) counts.push_back(Value(e, "tapcount"));
        }
    }
    // The second release gives a tap and a double tap; the third is a plain tap again, although
    // the count goes on to 3.
    EXPECT_EQ(all, (Kinds{"tap", "tap", "doubletap", "tap"}));
    EXPECT_EQ(counts, (std::vector<double>{1, 2, 3}));
    // Lets the double tap time run out, so the next tap starts counting from 1.
    EXPECT_EQ(Hold({}, 8), Kinds{});

    // A second touch too far away is a new tap, not a double tap.
    Frame({{0, 40, 40}});
    Frame({});
    // 40 pixels away, which is 0.4 inches on this screen.
    EXPECT_EQ(Frame({{0, 80, 40}}), Kinds{});
    EXPECT_EQ(Frame({}), Kinds{"tap"});
    EXPECT_EQ(Value(Event(0), "tapcount"), 1);
}

TEST_F(GestureTest, SingleTapModeWaitsForTheDoubleTapTime)
{
    LoadGame();
    // Without tap counting a tap cannot be reported on release, because it might still become a
    // double tap.
    g_GestureSettings.tapCount = false;
    Frame({{0, 40, 40}});
    EXPECT_EQ(Frame({}), Kinds{});
    // Six frames after the release are 96 ms, still within the wait.
    EXPECT_EQ(Hold({}, 6), Kinds{});
    EXPECT_EQ(Frame({}), Kinds{"tap"});   // 112 ms after the release

    Frame({{0, 40, 40}});
    Frame({});
    EXPECT_EQ(Frame({{0, 42, 40}}), Kinds{});
    // The held-back first tap is dropped: only the double tap is reported, and no late tap
    // follows.
    EXPECT_EQ(Frame({}), Kinds{"doubletap"});
    EXPECT_EQ(Hold({}, 8), Kinds{});
}

TEST_F(GestureTest, RingKeepsSixtyThreeSamples)
{
    LoadGame();
    Hold({{3, 10, 10}}, 70);
    ASSERT_EQ(Gesture_Touches().size(), 1u);
    const TouchRecord* record = Gesture_Touches()[0];
    EXPECT_EQ(record->Count(), 63);
    // The tail is the oldest sample. Of 70 samples the first 7 have been overwritten, and the 63
    // left span 62 steps.
    EXPECT_EQ(record->ring[record->tail].time, now - 62 * kFrame);
    // An ended record stays for the frame in which its finger lifted.
    Frame({});
    ASSERT_EQ(Gesture_Touches().size(), 1u);
    EXPECT_TRUE(Gesture_Touches()[0]->ended);
    // The second frame without the finger removes the record.
    Frame({});
    EXPECT_TRUE(Gesture_Touches().empty());
}

TEST_F(GestureTest, GamesWithoutGestureEventsRecordNothing)
{
    // With no object listening for gestures, touches are not even recorded.
    LoadGame(false);
    Hold({{0, 10, 10}}, 3);
    EXPECT_TRUE(Gesture_Touches().empty());
    EXPECT_TRUE(Gesture_Recognisers().empty());
}

TEST_F(GestureTest, PinchesNeedOpposingMotion)
{
    LoadGame();
    // Both fingers move outwards along the line joining them.
    Kinds kinds;
    // Other kinds are filtered out, because the moving fingers can be recognised as drags at the
    // same time.
    for (int32_t i = 0; i <= 4; ++i)
        for (const std::string& k : Frame({{1, 100 - 4 * i, 100}, {2, 200 + 4 * i, 100}}))
            if (k.rfind("pinch", 0) == 0) kinds.push_back(k);
    EXPECT_EQ(kinds, Kinds{"pinchstart"});
    const GestureEvent* start = nullptr;
    // Looks only at the last frame, so the pinch has to start exactly there, with the fingers at
    // 84 and 216, 132 pixels apart. That distance is the base for the scales below.
    for (const GestureEvent& e : GestureEventQueue_Events())
        if (e.kind == GESTURE_PINCH_START) start = &e;
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Value(*start, "touch1"), 1);
    EXPECT_EQ(Value(*start, "touch2"), 2);
    EXPECT_EQ(Value(*start, "rawmidpointX"), 150);
    EXPECT_EQ(Value(*start, "midpointX"), 300);
    EXPECT_EQ(Value(*start, "absolutescale"), 1);

    // The fingers are now 160 pixels apart. As this is the first change since the start, the
    // relative and the absolute scale are equal.
    Frame({{1, 70, 100}, {2, 230, 100}});
    const GestureEvent* out = nullptr;
    for (const GestureEvent& e : GestureEventQueue_Events())
        if (e.kind == GESTURE_PINCH_OUT) out = &e;
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(Value(*out, "relativescale"), 160.0 / 132.0, 1e-5);
    EXPECT_NEAR(Value(*out, "absolutescale"), 160.0 / 132.0, 1e-5);
    // The distance drops from 160 to 150, so this step counts as pinching in although the fingers
    // are still further apart than at the start.
    Frame({{1, 80, 100}, {2, 230, 100}});
    bool pinchIn = false;
    for (const GestureEvent& e : GestureEventQueue_Events()) pinchIn = pinchIn || e.kind == GESTURE_PINCH_IN;
    EXPECT_TRUE(pinchIn);

    // One lifted finger is enough to end the pinch, and the end event carries neutral scales
    // instead of the last ones.
    Frame({{2, 230, 100}});
    const GestureEvent* end = nullptr;
    for (const GestureEvent& e : GestureEventQueue_Events())
        if (e.kind == GESTURE_PINCH_END) end = &e;
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(Value(*end, "relativescale"), 1);
    EXPECT_EQ(Value(*end, "absolutescale"), 1);
}

TEST_F(GestureTest, PinchDetectionCases)
{
    LoadGame();
    // The fingers start 100 pixels apart on a horizontal line, so motion in x is towards or away
    // from the other finger and motion in y is sideways.
    struct Case {
        const char* what;
        int32_t ax, ay, bx, by;   // motion of each finger per frame
        bool pinch;
    };
    const Case cases[] = {
        {"two-finger drag", 4, 0, 4, 0, false},
        {"one finger still, the other towards it", 0, 0, -4, 0, true},
        {"one finger still, the other away", 0, 0, 4, 0, true},
        {"one finger still, the other sideways", 0, 0, 0, 4, false},
        {"both towards each other", 3, 0, -3, 0, true},
        {"one towards the other, the other at right angles", 4, 0, 0, 4, false},
    };
    for (const Case& c : cases) {
        bool started = false;
        for (int32_t i = 0; i <= 5; ++i) {
            Frame({{1, 100 + c.ax * i, 100 + c.ay * i}, {2, 200 + c.bx * i, 100 + c.by * i}});
            // Looks for the recogniser itself in each frame, so the result does not depend on
            // which events were queued.
            for (const GestureRecogniser* r : Gesture_Recognisers()) started = started || r->kind == RECOGNISER_PINCH;
        }
        EXPECT_EQ(started, c.pinch) << c.what;
        // Long enough without touches for records and recognisers to go, so a case cannot affect
        // the next one.
        Hold({}, 10);
    }
}

TEST_F(GestureTest, RotationsNeedHistoryAndAngle)
{
    LoadGame();
    // Puts two fingers at opposite ends of a line through (200, 200), 50 pixels from the middle.
    // At 0 degrees they are at (200, 150) and (200, 250); at 20 degrees they are at (183, 153) and
    // (217, 247).
    const auto twist = [](double degrees) {
        const double a = degrees * 3.14159265358979 / 180.0;
        const int32_t dx = static_cast<int32_t>(std::lround(50 * std::sin(a)));
        const int32_t dy = static_cast<int32_t>(std::lround(50 * std::cos(a)));
        return std::vector<Touch>{{1, 200 - dx, 200 - dy}, {2, 200 + dx, 200 + dy}};
    };
    const auto rotating = [] {
        for (const GestureRecogniser* r : Gesture_Recognisers())
            if (r->kind == RECOGNISER_ROTATE) return true;
        return false;
    };
    // A quick twist starts nothing until the histories reach back the rotate
    // time: in the 11th frame the first samples are 160 ms old.
    Frame(twist(0));
    int32_t frames = 1;
    // The limit of 20 ends the loop even if no rotation is ever recognised; the check on the count
    // then fails.
    while (!rotating() && frames < 20) {
        Frame(twist(20));
        ++frames;
    }
    EXPECT_EQ(frames, 11);
    Hold({}, 3);

    // A steady turn of 2 degrees a frame across straight down (angle 0).
    Kinds kinds;
    std::vector<double> relative;
    // Runs from -10 to 20 degrees and passes 0 in the sixth frame, where an angle that is not
    // wrapped would jump by almost a full turn.
    for (int32_t i = 0; i < 16; ++i) {
        for (const std::string& k : Frame(twist(-10 + 2 * i)))
            if (k.rfind("rotat", 0) == 0) kinds.push_back(k);
        for (const GestureEvent& e : GestureEventQueue_Events())
            if (e.kind == GESTURE_ROTATING) relative.push_back(Value(e, "relativeangle"));
    }
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), "rotatestart");
    ASSERT_FALSE(relative.empty());
    // Rounding to whole pixels shifts the angle by about a degree, so steps of 2 degrees are not
    // exact; 5 leaves room for that but not for a wrap.
    for (const double d : relative) EXPECT_LT(std::fabs(d), 5.0) << d;
    // The remaining finger jumps far away as the other one lifts. The end event must not count
    // this as rotation: its relative angle is 0 and its absolute angle is the sum of the steps
    // before.
    Frame({{2, 0, 0}});
    const GestureEvent* end = nullptr;
    for (const GestureEvent& e : GestureEventQueue_Events())
        if (e.kind == GESTURE_ROTATE_END) end = &e;
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(Value(*end, "relativeangle"), 0);
    double sum = 0;
    for (const double d : relative) sum += d;
    EXPECT_NEAR(Value(*end, "absoluteangle"), sum, 0.01);
}

TEST_F(GestureTest, DispatchReachesHitAndGlobalInstances)
{
    LoadGame();
    CInstance* hit = Spawn(kPad, 30, 30);
    // Far from the touch; global events reach it regardless of position.
    CInstance* far = Spawn(kListener, 800, 800);
    Spawn(kPlain, 30, 30);
    Frame({{0, 20, 20}});
    Frame({});
    // The handle is copied because the event itself is gone after the next frame.
    const int32_t map = Event(0).map;
    // The listener's handler spawns another listener: it gets nothing from
    // this dispatch.
    EXPECT_EQ(trace, (std::vector<std::string>{"tap@" + std::to_string(hit->i_id),
                                               "global@" + std::to_string(far->i_id)}));
    EXPECT_EQ(g_EventData, std::vector<int32_t>{map});
    EXPECT_EQ(Gesture_EventDataMap(), -1);
    // The map outlives the dispatch, so its contents can still be read after the frame.
    EXPECT_NE(DsMap_Get(map), nullptr);

    // A destroyed instance is skipped; the next step deletes the old maps.
    hit->m_Instflags |= INSTANCE_DEAD;
    trace.clear();
    Frame({{0, 20, 20}});
    // The touch alone queues no event, so it is the step itself that deletes the map.
    EXPECT_EQ(DsMap_Get(map), nullptr);
    Frame({});
    EXPECT_EQ(trace.size(), 2u);   // the two listeners' global taps only
    // Takes the mark off again before the instances are torn down.
    hit->m_Instflags &= ~INSTANCE_DEAD;
}

TEST_F(GestureTest, SettingBuiltins)
{
    LoadGame();
    RegisterGestureFunctions();
    Call("gesture_drag_time", {Num(0.5)});
    EXPECT_EQ(Call("gesture_get_drag_time").Real(), 0.5);
    // Times are given in seconds and kept in whole microseconds, so 0.4 microseconds becomes 0.
    Call("gesture_double_tap_time", {Num(0.0000004)});
    EXPECT_EQ(Call("gesture_get_double_tap_time").Real(), 0);
    Call("gesture_rotate_time", {Num(1e300)});
    // A time too large for the integer is held at the maximum instead of overflowing.
    EXPECT_EQ(g_GestureSettings.rotateTime, INT64_MAX);
    Call("gesture_pinch_angle_away", {Num(-30)});
    // Angles are stored as given, negative ones included.
    EXPECT_EQ(Call("gesture_get_pinch_angle_away").Real(), -30);
    EXPECT_EQ(Call("gesture_get_tap_count").Real(), 1);
    Call("gesture_tap_count", {Num(0)});
    EXPECT_EQ(Call("gesture_get_tap_count").Real(), 0);
    EXPECT_NEAR(Call("gesture_get_flick_speed").Real(), 2.0, 1e-6);
    Call set("gesture_flick_speed", {Num(3)});
    EXPECT_EQ(set.result.kind, VALUE_UNDEFINED);
}

} // namespace
