/*
 * Turns one frame's input state into keyboard, mouse and joystick events. HandleKeyboard,
 * HandleMouse and HandleJoystick each read the current state and send event subtypes through
 * DispatchPassIf, either to instances without a further condition or only to those under the
 * mouse. Mouse enter and leave need memory between frames, which is kept in each instance's
 * m_nMouseOver. Joystick handling keeps its own flags, so devices are probed again only when
 * needed, and a game without joystick events skips that work.
 */
#include "game/input_events.h"

#include "core/command_line.h"
#include "core/profiler.h"
#include "game/event_pass.h"
#include "game/game_header.h"
#include "input/gamepad_backends.h"
#include "input/gesture_recognisers.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "room/room.h"
#include "room/room_draw.h"

namespace {

// Names ending in 0 are bases to which a button index is added. Mouse buttons count from 0, so the
// global pressed events are 53 to 55; joystick buttons count from 1, so the first joystick's are
// 21 to 28.
enum : int32_t {
    kNoKey = 0,
    kAnyKey = 1,
    kFirstKey = 8,
    kMouseNoButton = 3,
    kMousePressed0 = 4,
    kMouseReleased0 = 7,
    kMouseEnter = 10,
    kMouseLeave = 11,
    kGlobalAnyPressed = 12,
    kGlobalAnyReleased = 13,
    kJoystick1Left = 16,
    kJoystick1Button0 = 20,
    kJoystick2Left = 31,
    kJoystick2Button0 = 35,
    kGlobalButton0 = 50,
    kGlobalPressed0 = 53,
    kGlobalReleased0 = 56,
    kWheelUp = 60,
    kWheelDown = 61,
};

// Mouse-over state word: bits 0-1 the state (1 over, 2 not over), bits 2-3
// the bits that changed at the last evaluation.
constexpr uint16_t kOver = 1, kNotOver = 2, kBecameOver = 4, kBecameNotOver = 8;

// Legacy joystick axes: below and above these an axis counts as pushed.
constexpr uint32_t kAxisLow = 20000, kAxisHigh = 44000;

constexpr uint32_t kJoystick1 = 1, kJoystick2 = 2, kDetectJoysticks = 0x10000;
// Starts with the detect bit set, so the first HandleJoystick that gets that far looks for
// devices.
uint32_t joystickFlags = kDetectJoysticks;
int32_t joystickEventsKnown = -1;   // -1 not yet looked at, then 0 or 1
uint32_t joystickDeviceChanges = 0;

void Dispatch(int32_t type, int32_t subtype)
{
    DispatchPassIf(type, subtype, [](CInstance*) { return true; });
}

struct MousePoint {
    float x = 0, y = 0;
};

MousePoint MouseRoomPosition()
{
    const InputVariableState& input = g_InputVariables;
    MousePoint p{static_cast<float>(input.mouseX), static_cast<float>(input.mouseY)};
    // Without a current room there is nothing to convert to, and the window position is used as it
    // is.
    if (CurrentRoom) RoomDraw_WindowToRoomF(input.mouseX, input.mouseY, &p.x, &p.y);
    return p;
}

void LocalDispatch(int32_t subtype, const MousePoint& mouse)
{
    // The same subtype reaches only instances whose collision test contains the mouse point.
    DispatchPassIf(EVENT_MOUSE, subtype,
                   [&](CInstance* instance) { return instance->CollisionPoint(mouse.x, mouse.y, true); });
}

void ButtonsDown(const MousePoint& mouse)
{
    const InputFrameState& s = g_InputFrame;
    bool any = false;
    for (int32_t b = 0; b < 3; ++b) {
        // A press counts as down even when the button is already up again, so a click shorter than
        // a frame still gets its down events.
        if (!s.mouseDown[0][b] && !s.mousePressed[0][b]) continue;
        any = true;
        LocalDispatch(b, mouse);
        Dispatch(EVENT_MOUSE, kGlobalButton0 + b);
    }
    // Sent only when none of the three buttons counted as down.
    if (!any) LocalDispatch(kMouseNoButton, mouse);
}

void ButtonsPressed(const MousePoint& mouse)
{
    for (int32_t b = 0; b < 3; ++b) {
        if (!g_InputFrame.mousePressed[0][b]) continue;
        // Each pressed button sends three events, from local to global: for button 0 these are 4,
        // 12 and 53. Two buttons pressed in one frame send 12 twice.
        LocalDispatch(kMousePressed0 + b, mouse);
        Dispatch(EVENT_MOUSE, kGlobalAnyPressed);
        Dispatch(EVENT_MOUSE, kGlobalPressed0 + b);
    }
}

void ButtonsReleased(const MousePoint& mouse)
{
    for (int32_t b = 0; b < 3; ++b) {
        if (!g_InputFrame.mouseReleased[0][b]) continue;
        LocalDispatch(kMouseReleased0 + b, mouse);
        Dispatch(EVENT_MOUSE, kGlobalAnyReleased);
        Dispatch(EVENT_MOUSE, kGlobalReleased0 + b);
    }
}

void EvaluateMouseOver(const MousePoint& mouse)
{
    // The pass number doubles as a visited mark: instances stamped with it or a later one are
    // skipped, so one that was already evaluated, or is too new for this pass, is left out.
    const int64_t r = BeginPass();
    for (const int32_t subtype : {kMouseEnter, kMouseLeave}) {
        const int32_t count = EventObjectList_Count(EVENT_MOUSE, subtype);
        const int32_t* objects = EventObjectList_Items(EVENT_MOUSE, subtype);
        for (int32_t i = 0; i < count; ++i) {
            CObject* object = ObjectTable_Find(objects[i]);
            if (!object) continue;
            for (auto* node = object->m_instances.first; node; node = node->next) {
                CInstance* instance = node->item;
                if ((instance->m_Instflags & INSTANCE_SKIP_MASK) || instance->i_creationstamp >= r) continue;
                // Evaluated once even when its object has both events.
                instance->i_creationstamp = r;
                const uint16_t now = instance->CollisionPoint(mouse.x, mouse.y, true) ? kOver : kNotOver;
                // Shifts the changed bits above the new state. From not over (2) to over (1) gives
                // ((2 ^ 1) << 2) | 1 = 13, which passes the enter test but not the leave test. If
                // the mouse stays, the next result is 1 and neither event fires. Evaluating an
                // instance twice in a frame would lose the change.
                instance->m_nMouseOver = static_cast<uint16_t>((((instance->m_nMouseOver & 3) ^ now) << 2) | now);
            }
        }
    }
    // Both dispatches wait until the whole evaluation is done, so an enter handler that moves an
    // instance does not alter the states computed for this frame's leave events.
    DispatchPassIf(EVENT_MOUSE, kMouseEnter, [](CInstance* instance) {
        return (instance->m_nMouseOver & (kBecameOver | kOver)) == (kBecameOver | kOver);
    });
    DispatchPassIf(EVENT_MOUSE, kMouseLeave, [](CInstance* instance) {
        return (instance->m_nMouseOver & (kBecameNotOver | kNotOver)) == (kBecameNotOver | kNotOver);
    });
}

bool HasJoystickEvents()
{
    // Each joystick covers 13 subtypes: four directions, then an unused base value, then eight
    // buttons. The base itself (20 or 35) is left out because no button sends it.
    for (const int32_t base : {kJoystick1Left, kJoystick2Left})
        for (int32_t s = base; s < base + 13; ++s)
            if (s != base + 4 && EventObjectList_Count(EVENT_MOUSE, s) > 0) return true;
    return false;
}

void JoystickEvents(int32_t device, int32_t left, int32_t button0)
{
    JoystickPosition p;
    if (!Joystick_GetPosition(device, &p)) return;
    // The axes are tested separately, so a diagonal push sends two events. A value from 20000 to
    // 44000 inclusive is the dead zone and sends none.
    if (p.x < kAxisLow) Dispatch(EVENT_MOUSE, left);
    if (p.x > kAxisHigh) Dispatch(EVENT_MOUSE, left + 1);
    if (p.y < kAxisLow) Dispatch(EVENT_MOUSE, left + 2);
    if (p.y > kAxisHigh) Dispatch(EVENT_MOUSE, left + 3);
    for (int32_t n = 1; n <= 8; ++n)
        if (p.buttons & (1u << (n - 1))) Dispatch(EVENT_MOUSE, button0 + n);
}

} // namespace

void HandleKeyboard()
{
    const InputFrameState& s = g_InputFrame;
    // Starts from the frame's own summary flags, so a key outside the loop's range can still count
    // as any key.
    bool anyDown = s.anyKeyDown || s.anyKeyPressed;
    bool anyPressed = s.anyKeyPressed;
    bool anyReleased = s.anyKeyReleased;
    for (int32_t k = kFirstKey; k < 256; ++k) {
        // A newly pressed key gets its keyboard event before its keypress event, even if it was
        // released within the same frame.
        if (s.keyDown[k] || s.keyPressed[k]) {
            Dispatch(EVENT_KEYBOARD, k);
            anyDown = true;
            if (s.keyPressed[k]) {
                Dispatch(EVENT_KEYPRESS, k);
                anyPressed = true;
            }
        }
        if (s.keyReleased[k]) {
            Dispatch(EVENT_KEYRELEASE, k);
            anyReleased = true;
        }
    }
    // Each of the three kinds sends exactly one closing event per frame, any key or no key.
    // Subtypes 0 and 1 are reserved for this, and the key loop starts above them.
    Dispatch(EVENT_KEYBOARD, anyDown ? kAnyKey : kNoKey);
    Dispatch(EVENT_KEYPRESS, anyPressed ? kAnyKey : kNoKey);
    Dispatch(EVENT_KEYRELEASE, anyReleased ? kAnyKey : kNoKey);
}

void HandleMouse()
{
    const ProfileProbe probe(kProfileRegion, kRegionHandleMouse);
    ProcessGestures();
    // Taken once, after the gestures, so the button and mouse-over events of this frame all test
    // the same point even if a handler changes the view.
    const MousePoint mouse = MouseRoomPosition();
    // The order in which handlers run depends on the room model: with layers a press comes before
    // the down event, otherwise after it.
    if (UseLayerModel) {
        ButtonsPressed(mouse);
        ButtonsDown(mouse);
    } else {
        ButtonsDown(mouse);
        ButtonsPressed(mouse);
    }
    ButtonsReleased(mouse);
    EvaluateMouseOver(mouse);
    if (g_InputFrame.wheelUp[0]) Dispatch(EVENT_MOUSE, kWheelUp);
    if (g_InputFrame.wheelDown[0]) Dispatch(EVENT_MOUSE, kWheelDown);
}

void DetectJoysticks()
{
    // Only a known absence of joystick events stops the probe; the not yet looked at state (-1)
    // lets it run.
    if (joystickEventsKnown == 0) return;
    JoystickPosition p;
    // Both bits are cleared first, so a device that no longer answers stops sending events.
    joystickFlags &= ~(kJoystick1 | kJoystick2);
    if (Joystick_GetPosition(0, &p)) joystickFlags |= kJoystick1;
    if (Joystick_GetPosition(1, &p)) joystickFlags |= kJoystick2;
}

void HandleJoystick()
{
    if (g_RunnerOptions.noDirectInput) return;
    // The event lists are scanned once and the answer is kept, so joystick events added later
    // would not be noticed.
    if (joystickEventsKnown < 0) joystickEventsKnown = HasJoystickEvents() ? 1 : 0;
    if (joystickEventsKnown == 0) return;
    // Devices came or went since the last look: the joysticks are looked for again.
    if (Gamepads_ChangeCount() != joystickDeviceChanges) {
        joystickDeviceChanges = Gamepads_ChangeCount();
        joystickFlags |= kDetectJoysticks;
    }
    // The request is cleared before probing, so later frames reuse the result until the device
    // change count differs again.
    if (joystickFlags & kDetectJoysticks) {
        joystickFlags &= ~kDetectJoysticks;
        DetectJoysticks();
    }
    if (joystickFlags & kJoystick1) JoystickEvents(0, kJoystick1Left, kJoystick1Button0);
    if (joystickFlags & kJoystick2) JoystickEvents(1, kJoystick2Left, kJoystick2Button0);
}
