/*
 * Gathers window input on an event side and turns it into the flags one frame reads. Key, button,
 * wheel and character entry points write `events` and part of g_InputVariables; IO_LatchInput
 * copies these into g_InputFrame and the other part of g_InputVariables, then empties the
 * one-frame event flags. IO_ClearOneFrameFlags has to run before a latch, because the latch only
 * adds pressed and released flags. IO_UpdateVirtualKeys comes after the latch and works on the
 * touch copy made by IO_CopyTouchTable. Clearing a key or button acts on both halves, since the
 * next latch would otherwise bring it back.
 */
#include "input/input_state.h"

#include <cstring>

#include "platform/window/os_events.h"
#include "value/typed_items.h"


namespace {

// Leads the saved block and is checked when reading, so writer and reader have to share it.
constexpr int32_t kInputBlockTag = 852;
constexpr int32_t kBackspace = 8;
// Keeps the length at 1022 or less when a character is stored, so the character and the terminator
// after it (index 1023 at most) fit the 1025-entry array.
constexpr int32_t kStringRestartLength = 1023;
constexpr int32_t kVkShift = 16, kVkLShift = 160, kVkRShift = 161;

// The event side (besides the values kept in g_InputVariables).
struct InputEventState {
    // The keys the system holds down, as it names them: before the key map,
    // and left alone by the clears.
    uint8_t keyHeld[kInputKeyCount] = {};
    // Indexed by the mapped code, unlike keyHeld. Down persists from latch to latch; pressed and
    // released pile up until a latch empties them.
    uint8_t keyDown[kInputKeyCount] = {};
    uint8_t keyPressed[kInputKeyCount] = {};
    uint8_t keyReleased[kInputKeyCount] = {};
    // What g_InputVariables.keyDown was before the latest key-down, so that IO_KeyUp can fall back
    // to a key still held.
    int32_t previousKey = 0;
    int32_t mouseButton = 0, mouseLastButton = 0;
    uint8_t mouseDown[kInputButtonCount] = {};
    uint8_t mousePressed[kInputButtonCount] = {};
    uint8_t mouseReleased[kInputButtonCount] = {};
    uint8_t wheelUp = 0, wheelDown = 0;
    int32_t clientX = 0, clientY = 0;
    // Bit 0 stands for button 1 of the device. The previous words are those of the last latch;
    // comparing the two gives the presses and releases.
    int32_t touchWords[kInputDeviceCount] = {};
    int32_t previousTouchWords[kInputDeviceCount] = {};
    TouchSlot touches[kTouchSlotCount];
    // Set until the first latch after program start or IO_Init, which then calls DropEarlyEvents.
    bool firstLatch = true;
    // Left side first, then right, the order DeriveShiftSides walks its codes in.
    bool shiftSides[2] = {};
};
InputEventState events;

bool ValidKey(int32_t key)
{
    return key >= 0 && key < kInputKeyCount;
}

// Buttons count from 1 but the flag arrays from 0, so code that passes this test indexes with
// button - 1.
bool ValidButton(int32_t button)
{
    return button >= 1 && button <= kInputButtonCount;
}

bool ValidDevice(int32_t device)
{
    return device >= 0 && device < kInputDeviceCount;
}

// Input that arrived before the first frame is dropped: the event side takes
// the (empty) frame half's values.
void DropEarlyEvents()
{
    // keyHeld, the touch table and the pointer position are not reset here: a key held since
    // before the first frame still answers IO_KeyCheckDirect.
    InputVariableState& v = g_InputVariables;
    v.lastCharCopy = v.lastChar;
    v.keyDown = v.keyHeld;
    v.lastKeyCopy = v.lastKey;
    std::memcpy(v.keyboardStringCopy, v.keyboardString, sizeof v.keyboardString);
    std::memcpy(events.keyDown, g_InputFrame.keyDown, sizeof events.keyDown);
    std::memcpy(events.keyPressed, g_InputFrame.keyPressed, sizeof events.keyPressed);
    std::memcpy(events.keyReleased, g_InputFrame.keyReleased, sizeof events.keyReleased);
    events.mouseButton = v.mouseButton;
    events.mouseLastButton = v.mouseLastButton;
    std::memcpy(events.mouseDown, g_InputFrame.mouseDown[0], sizeof events.mouseDown);
    std::memcpy(events.mousePressed, g_InputFrame.mousePressed[0], sizeof events.mousePressed);
    std::memcpy(events.mouseReleased, g_InputFrame.mouseReleased[0], sizeof events.mouseReleased);
    events.wheelUp = g_InputFrame.wheelUp[0];
    events.wheelDown = g_InputFrame.wheelDown[0];
}

// Left and right shift are held while their side is physically down and the
// shift key is down on the event side.
void DeriveShiftSides()
{
    const int32_t codes[2] = {kVkLShift, kVkRShift};
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t k = codes[side];
        // Asking for the shift key's own down flag as well means that clearing shift also ends its
        // two side codes.
        if (events.shiftSides[side] && events.keyDown[kVkShift]) {
            events.keyDown[k] = 1;
            events.keyReleased[k] = 0;
            // The frame half still holds last frame's flag here, which makes this the edge test:
            // up before and held now is a press, down before and held now is not.
            events.keyPressed[k] = g_InputFrame.keyDown[k] == 0;
        } else {
            events.keyDown[k] = 0;
            events.keyPressed[k] = 0;
            events.keyReleased[k] = g_InputFrame.keyDown[k] == 1;
        }
    }
}

// Compares each device's word with that of the last latch. A word going from 0 to 1 gives changed
// = 1, so button 1 is down and pressed; if it is still 1 at the next latch, changed is 0 and only
// down is set. Device 0 is skipped because IO_LatchInput copies the mouse flags itself.
void LatchTouchDevices()
{
    for (int32_t d = 1; d < kInputDeviceCount; ++d) {
        const int32_t w = events.touchWords[d];
        const int32_t changed = w ^ events.previousTouchWords[d];
        for (int32_t bit = 0; bit < 2; ++bit) {
            const int32_t mask = 1 << bit;
            if (w & mask) {
                g_InputFrame.mouseDown[d][bit] = 1;
                if (changed & mask) g_InputFrame.mousePressed[d][bit] = 1;
            } else {
                g_InputFrame.mouseDown[d][bit] = 0;
                if (changed & mask) g_InputFrame.mouseReleased[d][bit] = 1;
            }
        }
        events.previousTouchWords[d] = w;
    }
}

// Sets the pressed, down or released flag for a touched virtual key.
void ReportVirtualKey(const VirtualKey& key, bool hit, bool changed)
{
    uint8_t* down = nullptr;
    uint8_t* pressed = nullptr;
    uint8_t* released = nullptr;
    if (key.keyCode != 0) {
        if (!ValidKey(key.keyCode)) return;
        down = &g_InputFrame.keyDown[key.keyCode];
        pressed = &g_InputFrame.keyPressed[key.keyCode];
        released = &g_InputFrame.keyReleased[key.keyCode];
    } else {
        // A key in use with neither a valid key code nor a valid button reports nothing.
        if (!ValidButton(key.mouseButton)) return;
        down = &g_InputFrame.mouseDown[0][key.mouseButton - 1];
        pressed = &g_InputFrame.mousePressed[0][key.mouseButton - 1];
        released = &g_InputFrame.mouseReleased[0][key.mouseButton - 1];
    }
    // Sets at most one flag per frame: pressed in the first frame of a touch, down in the
    // following ones, released once it has ended. Down has to be set again every frame because the
    // latch overwrites it from the event side, which knows nothing of virtual keys.
    if (hit && changed) *pressed = 1;
    else if (hit) *down = 1;
    else if (changed) *released = 1;
}

// Touch word of device n (slots 1-9) and its frame position.
void TouchDevice(int32_t slot, int32_t x, int32_t y, bool down)
{
    // Slot 0 is shared with the mouse and slots from 10 up have no device; touches there still
    // work virtual keys.
    if (slot <= 0 || slot >= kInputDeviceCount) return;
    // The position goes straight into the frame half, while the button state waits in touchWords
    // for the next latch.
    g_InputFrame.mouseX[slot] = x;
    g_InputFrame.mouseY[slot] = y;
    events.touchWords[slot] = down ? 1 : 0;
}

// The active slot of a pointer. Free slots are skipped: their id is 0, a
// valid pointer id, and an update must not revive a free slot.
int32_t FindPointer(int32_t pointerId)
{
    for (int32_t i = 0; i < kTouchSlotCount; ++i)
        if (events.touches[i].state < 0 && events.touches[i].pointerId == pointerId) return i;
    return -1;
}

void ResetVirtualKeys(InputFrameState& frame)
{
    frame.virtualKeyCount = kVirtualKeyCount;
    for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
        frame.virtualKeys[i] = VirtualKey{};
        frame.virtualKeys[i].index = static_cast<int16_t>(i);
    }
    // A bit left over here would give a later key in the same slot a release it never had a press
    // for.
    frame.previousHitMask = 0;
}

void ResetKeyMap(InputFrameState& frame)
{
    for (int32_t k = 0; k < kInputKeyCount; ++k) frame.keyMap[k] = k;
}

} // namespace

InputVariableState g_InputVariables;

// The key map is the identity and each virtual key knows its slot from the
// start, before IO_Init runs.
InputFrameState g_InputFrame = [] {
    InputFrameState frame;
    ResetKeyMap(frame);
    ResetVirtualKeys(frame);
    return frame;
}();

void IO_Init()
{
    for (TouchSlot& t : g_InputFrame.touches) t = TouchSlot{};
    for (TouchSlot& t : events.touches) t = TouchSlot{};
    std::memset(events.touchWords, 0, sizeof events.touchWords);
    std::memset(events.previousTouchWords, 0, sizeof events.previousTouchWords);
    // IO_Clear spares the held keys, so a restart has to empty them itself.
    std::memset(events.keyHeld, 0, sizeof events.keyHeld);
    IO_Clear();
    IO_ResetKeyMap();
    ResetVirtualKeys(g_InputFrame);
    events.firstLatch = true;
}

void IO_Clear()
{
    IO_ClearInputString();
    IO_ClearKeyboard();
    IO_ClearMouse();
}

void IO_ClearOneFrameFlags()
{
    std::memset(g_InputFrame.keyPressed, 0, sizeof g_InputFrame.keyPressed);
    std::memset(g_InputFrame.keyReleased, 0, sizeof g_InputFrame.keyReleased);
    std::memset(g_InputFrame.wheelUp, 0, sizeof g_InputFrame.wheelUp);
    std::memset(g_InputFrame.wheelDown, 0, sizeof g_InputFrame.wheelDown);
    std::memset(g_InputFrame.mousePressed, 0, sizeof g_InputFrame.mousePressed);
    std::memset(g_InputFrame.mouseReleased, 0, sizeof g_InputFrame.mouseReleased);
}

// Down flags and scalars are copied over, while pressed and released flags are merged in. Emptying
// the event flags at the end hands each press or release to one latch only.
void IO_LatchInput()
{
    InputVariableState& v = g_InputVariables;
    if (events.firstLatch) {
        events.firstLatch = false;
        DropEarlyEvents();
    }
    // Slot 0 takes the mouse position but keeps its state, so a held left button drags its touch
    // across the virtual keys.
    g_InputFrame.mouseX[0] = v.mouseX = events.touches[0].x = events.clientX;
    g_InputFrame.mouseY[0] = v.mouseY = events.touches[0].y = events.clientY;
    // Has to come before keyDown is copied below: it finds presses and releases by comparing with
    // last frame's flags, which the copy overwrites.
    DeriveShiftSides();

    v.lastChar = v.lastCharCopy;
    std::memcpy(v.keyboardString, v.keyboardStringCopy, sizeof v.keyboardString);
    v.lastKey = v.lastKeyCopy;
    v.keyHeld = v.keyDown;
    std::memcpy(g_InputFrame.keyDown, events.keyDown, sizeof events.keyDown);
    for (int32_t k = 0; k < kInputKeyCount; ++k) {
        if (events.keyPressed[k]) g_InputFrame.keyPressed[k] = 1;
        if (events.keyReleased[k]) g_InputFrame.keyReleased[k] = 1;
    }

    v.mouseLastButton = events.mouseLastButton;
    v.mouseButton = events.mouseButton;
    std::memcpy(g_InputFrame.mouseDown[0], events.mouseDown, sizeof events.mouseDown);
    g_InputFrame.wheelUp[0] = events.wheelUp;
    g_InputFrame.wheelDown[0] = events.wheelDown;
    for (int32_t b = 0; b < kInputButtonCount; ++b) {
        if (events.mousePressed[b]) g_InputFrame.mousePressed[0][b] = 1;
        if (events.mouseReleased[b]) g_InputFrame.mouseReleased[0][b] = 1;
    }
    LatchTouchDevices();

    // Emptied only after everything above has read them; left set, one press would count again in
    // every later frame.
    std::memset(events.keyPressed, 0, sizeof events.keyPressed);
    std::memset(events.keyReleased, 0, sizeof events.keyReleased);
    std::memset(events.mousePressed, 0, sizeof events.mousePressed);
    std::memset(events.mouseReleased, 0, sizeof events.mouseReleased);
    events.wheelUp = events.wheelDown = 0;
}

// Builds a mask of the keys under active touches, compares it with the last one and reports each
// key in use among the first 32. With previous mask 1 and new mask 3, changed is 2: slot 0 is down
// and slot 1 is pressed. Several touches on one key count as a single hit, and one touch hits all
// keys that overlap at its point.
void IO_UpdateVirtualKeys(WindowToGuiFn toGui)
{
    uint32_t mask = 0;
    for (TouchSlot& touch : g_InputFrame.touches) {
        if (touch.state >= 0) continue;
        float guiX = 0, guiY = 0;
        toGui(static_cast<float>(touch.x), static_cast<float>(touch.y), &guiX, &guiY);
        const auto gx = static_cast<int32_t>(guiX), gy = static_cast<int32_t>(guiY);
        // The hit mask has one bit per key: only slots 0-31 can report.
        for (int32_t i = 0; i < 32; ++i) {
            const VirtualKey& key = g_InputFrame.virtualKeys[i];
            if ((key.flags & kVirtualKeyInUse) && key.left <= gx && gx < key.right && key.top <= gy && gy < key.bottom)
                mask |= 1u << i;
        }
        // The touch is used up here. IO_CopyTouchTable has to refill the table before the next
        // update, or a finger still down would read as lifted.
        touch.state = 0;
    }
    const uint32_t changed = mask ^ g_InputFrame.previousHitMask;
    for (int32_t i = 0; i < 32; ++i) {
        const VirtualKey& key = g_InputFrame.virtualKeys[i];
        if (key.flags & kVirtualKeyInUse) ReportVirtualKey(key, (mask >> i) & 1, (changed >> i) & 1);
    }
    g_InputFrame.previousHitMask = mask;
}

void IO_CopyTouchTable()
{
    std::memcpy(g_InputFrame.touches, events.touches, sizeof events.touches);
}

// keyHeld takes the system's code and everything after it the mapped one. A map entry outside
// 0-255 therefore mutes the key for the game, though IO_KeyCheckDirect still sees it.
void IO_KeyDown(int32_t virtualKey, bool wasDown)
{
    if (!ValidKey(virtualKey)) return;
    events.keyHeld[virtualKey] = 1;
    const int32_t k = g_InputFrame.keyMap[virtualKey];
    if (!ValidKey(k)) return;
    InputVariableState& v = g_InputVariables;
    events.previousKey = v.keyDown;
    v.lastKeyCopy = k;
    v.keyDown = k;
    // The down flag keeps a second key mapped to the same code from giving another press. wasDown
    // does the same for a repeat that arrives after IO_ClearKey has emptied the down flag; such a
    // repeat only sets down again.
    if (!events.keyDown[k] && !wasDown) events.keyPressed[k] = 1;
    events.keyDown[k] = 1;
}

void IO_KeyUp(int32_t virtualKey)
{
    if (!ValidKey(virtualKey)) return;
    events.keyHeld[virtualKey] = 0;
    const int32_t k = g_InputFrame.keyMap[virtualKey];
    if (!ValidKey(k)) return;
    InputVariableState& v = g_InputVariables;
    if (k == v.keyDown) {
        const int32_t previous = events.previousKey;
        // Hold 65, then press 66: previousKey is 65, and releasing 66 makes 65 the current key
        // again if it is still down, else 0. The test against k is needed because the released
        // key's own down flag is cleared only below.
        v.keyDown = ValidKey(previous) && previous != k && events.keyDown[previous] ? previous : 0;
    }
    events.keyDown[k] = 0;
    events.keyReleased[k] = 1;
}

void IO_AddChar(int32_t codePoint)
{
    InputVariableState& v = g_InputVariables;
    // Control characters become the last character too, though they are not stored in the string.
    v.lastCharCopy = codePoint;
    int32_t& length = v.keyboardStringLength;
    // A full string starts again from its first character, so what is typed
    // next is appended and shown.
    if (length >= kStringRestartLength) length = 1;
    if (codePoint == kBackspace) {
        if (length > 0 && v.keyboardStringCopy[0] != 0) --length;
    } else if (codePoint >= 32) {
        // When the string has just started again, the character lands at index 1 and the length
        // becomes 2.
        v.keyboardStringCopy[length++] = static_cast<uint32_t>(codePoint);
    }
    // This also does the deleting: a backspace on "abc" makes the length 2, and index 2 becomes
    // the terminator.
    v.keyboardStringCopy[length] = 0;
}

void IO_MouseMove(int32_t x, int32_t y)
{
    events.clientX = x;
    events.clientY = y;
}

void IO_MouseButtonDown(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button)) return;
    events.mouseLastButton = button;
    events.mouseButton = button;
    // A second down without an up in between gives no second press.
    if (!events.mouseDown[button - 1]) events.mousePressed[button - 1] = 1;
    events.mouseDown[button - 1] = 1;
    // The left button doubles as a touch in slot 0, which lets the mouse work the virtual keys.
    if (button == 1) events.touches[0] = TouchSlot{kTouchDown, x, y, 0};
}

void IO_MouseButtonUp(int32_t button, int32_t x, int32_t y)
{
    if (!ValidButton(button)) return;
    events.mouseButton = 0;
    events.mouseDown[button - 1] = 0;
    // Withdraws a press not yet latched, so a button that goes down and up between two latches
    // reports only its release. Keys keep both flags.
    events.mousePressed[button - 1] = 0;
    events.mouseReleased[button - 1] = 1;
    if (button == 1) events.touches[0] = TouchSlot{0, x, y, 0};
}

bool IO_MouseWheel(int32_t delta)
{
    if (delta > 0) events.wheelUp = 1;
    else if (delta < 0) events.wheelDown = 1;
    return delta == 0;
}

void IO_SetShiftSides(bool leftDown, bool rightDown)
{
    events.shiftSides[0] = leftDown;
    events.shiftSides[1] = rightDown;
}

// Takes the lowest slot whose state is not negative, bit 31 being the sign bit. With all 128 slots
// active the pointer is dropped, and its later updates and up find no slot and do nothing.
void IO_PointerDown(int32_t pointerId, int32_t x, int32_t y)
{
    for (int32_t i = 0; i < kTouchSlotCount; ++i) {
        if (events.touches[i].state < 0) continue;
        events.touches[i] = TouchSlot{kTouchDown, x, y, pointerId};
        TouchDevice(i, x, y, true);
        return;
    }
}

void IO_PointerUpdate(int32_t pointerId, int32_t x, int32_t y)
{
    const int32_t i = FindPointer(pointerId);
    if (i < 0) return;
    // This state also has bit 31 set, so the slot stays active and can be found again.
    events.touches[i] = TouchSlot{kTouchMoved, x, y, pointerId};
    TouchDevice(i, x, y, true);
}

void IO_PointerUp(int32_t pointerId, int32_t x, int32_t y)
{
    const int32_t i = FindPointer(pointerId);
    if (i < 0) return;
    // State 0 frees the slot for the next pointer; for slots 1-9 the next latch turns the cleared
    // word into a release.
    events.touches[i] = TouchSlot{0, x, y, 0};
    TouchDevice(i, x, y, false);
}

void IO_SetNumLock(bool on)
{
    OsEvents_SetNumLock(on);
}

bool IO_GetNumLock()
{
    return OsEvents_NumLock();
}

bool IO_KeyCheck(int32_t key)
{
    return ValidKey(key) && g_InputFrame.keyDown[key];
}

bool IO_KeyCheckPressed(int32_t key)
{
    return ValidKey(key) && g_InputFrame.keyPressed[key];
}

bool IO_KeyCheckReleased(int32_t key)
{
    return ValidKey(key) && g_InputFrame.keyReleased[key];
}

bool IO_KeyCheckDirect(int32_t key)
{
    return ValidKey(key) && events.keyHeld[key];
}

// The position is written even for an invalid button, so both pointers have to be valid in every
// call.
bool IO_MouseButtonDirect(int32_t button, int32_t* windowX, int32_t* windowY)
{
    *windowX = events.clientX;
    *windowY = events.clientY;
    return ValidButton(button) && events.mouseDown[button - 1];
}

// Empties both halves, because the next latch would copy a remaining event-side down flag back.
// keyHeld stays, as the key may still be physically down.
void IO_ClearKey(int32_t key)
{
    if (!ValidKey(key)) return;
    g_InputFrame.keyDown[key] = g_InputFrame.keyPressed[key] = g_InputFrame.keyReleased[key] = 0;
    events.keyDown[key] = events.keyPressed[key] = events.keyReleased[key] = 0;
}

void IO_ClearKeyboard()
{
    InputVariableState& v = g_InputVariables;
    v.keyHeld = v.lastKey = v.lastChar = 0;
    // These are the event-side values; left alone, the next latch would restore what was just
    // cleared.
    v.keyDown = v.lastKeyCopy = v.lastCharCopy = 0;
    g_InputFrame.anyKeyDown = g_InputFrame.anyKeyPressed = g_InputFrame.anyKeyReleased = 0;
    for (int32_t k = 0; k < kInputKeyCount; ++k) IO_ClearKey(k);
}

// The two texts share one length, so they can only be emptied together.
void IO_ClearInputString()
{
    InputVariableState& v = g_InputVariables;
    std::memset(v.keyboardString, 0, sizeof v.keyboardString);
    std::memset(v.keyboardStringCopy, 0, sizeof v.keyboardStringCopy);
    v.keyboardStringLength = 0;
}

bool IO_MouseButtonCheck(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) && g_InputFrame.mouseDown[device][button - 1];
}

bool IO_MouseButtonCheckPressed(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) && g_InputFrame.mousePressed[device][button - 1];
}

bool IO_MouseButtonCheckReleased(int32_t button, int32_t device)
{
    return ValidButton(button) && ValidDevice(device) && g_InputFrame.mouseReleased[device][button - 1];
}

void IO_ClearMouseButton(int32_t button)
{
    if (!ValidButton(button)) return;
    const int32_t b = button - 1;
    g_InputFrame.mouseDown[0][b] = g_InputFrame.mousePressed[0][b] = g_InputFrame.mouseReleased[0][b] = 0;
    events.mouseDown[b] = events.mousePressed[b] = events.mouseReleased[b] = 0;
}

// Covers device 0 only; the buttons of devices 1-9 follow their touches and are left as they are.
void IO_ClearMouse()
{
    g_InputVariables.mouseButton = g_InputVariables.mouseLastButton = 0;
    events.mouseButton = events.mouseLastButton = 0;
    for (int32_t b = 1; b <= kInputButtonCount; ++b) IO_ClearMouseButton(b);
    g_InputFrame.wheelUp[0] = g_InputFrame.wheelDown[0] = 0;
    events.wheelUp = events.wheelDown = 0;
}

bool IO_WheelUpCheck()
{
    return g_InputFrame.wheelUp[0] != 0;
}

bool IO_WheelDownCheck()
{
    return g_InputFrame.wheelDown[0] != 0;
}

// A code out of range comes back unchanged, as if it were mapped to itself.
int32_t IO_GetKeyMap(int32_t code)
{
    return ValidKey(code) ? g_InputFrame.keyMap[code] : code;
}

// The target is stored unchecked; IO_KeyDown and IO_KeyUp ignore a key whose target lies outside
// 0-255.
void IO_SetKeyMap(int32_t code, int32_t key)
{
    if (ValidKey(code)) g_InputFrame.keyMap[code] = key;
}

void IO_ResetKeyMap()
{
    ResetKeyMap(g_InputFrame);
}

// Flags of 0 mean free, so a key keeps its slot only once some flag is set. The search ends at
// virtualKeyCount, which a loaded save can make smaller than the table.
int32_t IO_FindFreeVirtualKey()
{
    for (int32_t i = 0; i < g_InputFrame.virtualKeyCount; ++i)
        if (g_InputFrame.virtualKeys[i].flags == 0) return i;
    return -1;
}

// Only the flags are cleared; the old rectangle and codes stay in the slot.
void IO_DeleteVirtualKey(int32_t slot)
{
    if (slot >= 0 && slot < kVirtualKeyCount) g_InputFrame.virtualKeys[slot].flags = 0;
}

void IO_DeleteAllVirtualKeys()
{
    for (VirtualKey& key : g_InputFrame.virtualKeys) key.flags = 0;
}

// Field order and number types have to match SaveState_ReadIOBlock exactly; a change on one side
// needs the same change on the other.
void SaveState_WriteIOBlock(ITypedBuffer* buffer)
{
    TypedWriter w{buffer};
    w.I32(kInputBlockTag);
    w.I32(g_InputFrame.virtualKeyCount);
    for (int32_t i = 0; i < g_InputFrame.virtualKeyCount; ++i) {
        const VirtualKey& k = g_InputFrame.virtualKeys[i];
        w.Num(BUFFER_S16, k.flags);
        w.Num(BUFFER_S16, k.index);
        for (const int32_t value : {k.left, k.top, k.right, k.bottom, k.width, k.height, k.reserved0, k.reserved1,
                                    k.keyCode, k.mouseButton})
            w.I32(value);
    }
}

bool SaveState_ReadIOBlock(ITypedBuffer* buffer)
{
    TypedReader r{buffer};
    if (r.I32() != kInputBlockTag || r.failed) return false;
    const int32_t count = r.I32();
    // The count is checked before the loop because it indexes a local table of 128 entries.
    if (r.failed || count < 0 || count > kVirtualKeyCount) return false;
    // Records are collected here first, so a block that turns out short has not yet touched the
    // live table.
    VirtualKey keys[kVirtualKeyCount];
    for (int32_t i = 0; i < count; ++i) {
        VirtualKey& k = keys[i];
        k.flags = static_cast<int16_t>(r.Num(BUFFER_S16));
        k.index = static_cast<int16_t>(r.Num(BUFFER_S16));
        for (int32_t* field : {&k.left, &k.top, &k.right, &k.bottom, &k.width, &k.height, &k.reserved0, &k.reserved1,
                               &k.keyCode, &k.mouseButton})
            *field = r.I32();
    }
    if (r.failed) return false;
    g_InputFrame.virtualKeyCount = count;
    for (int32_t i = 0; i < count; ++i) g_InputFrame.virtualKeys[i] = keys[i];
    return true;
}
