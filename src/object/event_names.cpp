/*
 * Turns numeric event types, subtypes and key codes into display text. Fixed names come from
 * string literals and small constant tables. Runs of consecutive codes are formatted by arithmetic
 * into static buffers, after the table has failed to match. The two event-name functions pick a
 * helper by event type and either pass on its pointer or embed its text in their own buffer.
 * Callers that keep a name must copy it, because later lookups reuse the same storage.
 */
#include "object/event_names.h"

#include <cstdio>

#include "object/event_dispatch.h"
#include "object/object_table.h"

namespace {

// Shared by GetEventName and GetEventShortName, so a call of either overwrites text the other
// returned. The key and mouse names need buffers of their own because they are source arguments
// while this one is written, and snprintf is undefined when source and destination overlap.
char g_EventName[512];
char g_KeyName[64];
char g_MouseName[64];
char g_OtherName[64];

struct NamedCode {
    int32_t code;
    const char* name;
};

// Letters, digits, keypad digits and function keys are absent: GetKeyName works those out from
// their ranges.
constexpr NamedCode kKeys[] = {
    {0, "<no key>"},     {1, "<any key>"},  {8, "<Backspace>"}, {9, "<Tab>"},        {13, "<Enter>"},
    {16, "<Shift>"},     {17, "<Ctrl>"},    {18, "<Alt>"},      {27, "<Escape>"},    {32, "<Space>"},
    {33, "<Page Up>"},   {34, "<Page Down>"}, {35, "<End>"},    {36, "<Home>"},      {37, "<Left>"},
    {38, "<Up>"},        {39, "<Right>"},   {40, "<Down>"},     {45, "<Insert>"},    {46, "<Delete>"},
    {106, "Keypad *"},   {107, "Keypad +"}, {109, "Keypad -"},  {110, "Keypad ."},   {111, "Keypad /"},
};

constexpr NamedCode kMouse[] = {
    {0, "Left Button"},         {1, "Right Button"},         {2, "Middle Button"},       {3, "No Button"},
    {4, "Left Pressed"},        {5, "Right Pressed"},        {6, "Middle Pressed"},      {7, "Left Released"},
    {8, "Right Released"},      {9, "Middle Released"},      {10, "Mouse Enter"},        {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},    {17, "Joystick 1 Right"},    {18, "Joystick 1 Up"},      {19, "Joystick 1 Down"},
    {31, "Joystick 2 Left"},    {32, "Joystick 2 Right"},    {33, "Joystick 2 Up"},      {34, "Joystick 2 Down"},
    {50, "Glob Left Button"},   {51, "Glob Right Button"},   {52, "Glob Middle Button"}, {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"}, {55, "Glob Middle Pressed"}, {56, "Glob Left Released"}, {57, "Glob Right Released"},
    {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"},    {61, "Mouse Wheel Down"},
};

constexpr NamedCode kOther[] = {
    {0, "Outside Room"},  {1, "Intersect Boundary"}, {2, "Game Start"},    {3, "Game End"},
    {4, "Room Start"},    {5, "Room End"},           {6, "No More Lives"}, {7, "Animation End"},
    {8, "End Of Path"},   {9, "No More Health"},     {30, "Close Button"}, {58, "Animation Update"},
};

// The codes start at 60, the boundary at which both event-name functions switch from the
// other-event names to these.
constexpr NamedCode kAsync[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"},    {63, "Dialog"},           {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},   {69, "Steam"},   {70, "Social"},           {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
};

// Linear search in which the first match wins; N is deduced from the table, so adding a row needs
// no count to be changed. Null tells the caller to try its numeric ranges next.
template <size_t N>
const char* Lookup(const NamedCode (&table)[N], int32_t code)
{
    for (const NamedCode& e : table)
        if (e.code == code)
            return e.name;
    return nullptr;
}

} // namespace

const char* GetStepKindName(int32_t subtype)
{
    // Subtype 0, and any value but 1 and 2, gives an empty prefix, so the short name of subtype 0
    // is plain "Step".
    return subtype == 1 ? "Begin" : subtype == 2 ? "End" : "";
}

const char* GetKeyName(int32_t key)
{
    if (const char* name = Lookup(kKeys, key))
        return name;
    // Codes in the first two ranges equal the ASCII digits and capitals, so %c prints them
    // directly: 65 gives "A-key". The other ranges subtract a base: 96 gives "Keypad-0", 112 gives
    // "F1" and 123 gives "F12".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
        std::snprintf(g_KeyName, sizeof g_KeyName, "%c-key", key);
    else if (key >= 96 && key <= 105)
        std::snprintf(g_KeyName, sizeof g_KeyName, "Keypad-%d", key - 96);
    else if (key >= 112 && key <= 123)
        std::snprintf(g_KeyName, sizeof g_KeyName, "F%d", key - 111);
    else
        return "<unknown>";
    return g_KeyName;
}

const char* GetMouseEventName(int32_t subtype)
{
    if (const char* name = Lookup(kMouse, subtype))
        return name;
    // Buttons count from 1: 21 gives "Joystick 1 Button 1" and 43 gives "Joystick 2 Button 8".
    if (subtype >= 21 && subtype <= 28)
        std::snprintf(g_MouseName, sizeof g_MouseName, "Joystick 1 Button %d", subtype - 20);
    else if (subtype >= 36 && subtype <= 43)
        std::snprintf(g_MouseName, sizeof g_MouseName, "Joystick 2 Button %d", subtype - 35);
    else
        return "<unknown>";
    return g_MouseName;
}

const char* GetOtherEventName(int32_t subtype)
{
    if (const char* name = Lookup(kOther, subtype))
        return name;
    // These numbers count from 0: 10 gives "User Defined 0" and 57 gives "Boundary View 7". Code
    // 58 lies just past the last range and is answered by the table.
    if (subtype >= 10 && subtype <= 25)
        std::snprintf(g_OtherName, sizeof g_OtherName, "User Defined %d", subtype - 10);
    else if (subtype >= 40 && subtype <= 47)
        std::snprintf(g_OtherName, sizeof g_OtherName, "Outside View %d", subtype - 40);
    else if (subtype >= 50 && subtype <= 57)
        std::snprintf(g_OtherName, sizeof g_OtherName, "Boundary View %d", subtype - 50);
    else
        return "<unknown>";
    return g_OtherName;
}

const char* GetAsyncEventName(int32_t subtype)
{
    // There are no computed ranges here, so the result is a literal that later calls leave intact.
    const char* name = Lookup(kAsync, subtype);
    return name ? name : "<unknown>";
}

// Cases that format text break to the return at the end; cases with a fixed name return a literal
// and leave the buffer as it was.
const char* GetEventName()
{
    const int32_t n = Current_Event_Number;
    switch (Current_Event_Type) {
    case EVENT_CREATE:
        return "Create Event";
    case EVENT_DESTROY:
        return "Destroy Event";
    case EVENT_ALARM:
        std::snprintf(g_EventName, sizeof g_EventName, "Alarm Event for alarm %d", n);
        break;
    case EVENT_STEP:
        std::snprintf(g_EventName, sizeof g_EventName, " Step Event%d", n);
        break;
    case EVENT_COLLISION: {
        // An object without a name gives null, which must not reach %s.
        const char* name = Object_GetName(n);
        std::snprintf(g_EventName, sizeof g_EventName, " Step Event%s", name ? name : "");
        break;
    }
    case EVENT_KEYBOARD:
        std::snprintf(g_EventName, sizeof g_EventName, "%s%s%s", "Keyboard Event for ", GetKeyName(n), " Key");
        break;
    case EVENT_MOUSE:
        std::snprintf(g_EventName, sizeof g_EventName, "%s%s", "Mouse Event for ", GetMouseEventName(n));
        break;
    case EVENT_OTHER:
        // 59 still goes to the other-event names and 60 is the first asynchronous one, the same
        // split as in GetEventShortName.
        if (n > 59)
            std::snprintf(g_EventName, sizeof g_EventName, "Async Event: %s", GetAsyncEventName(n));
        else
            std::snprintf(g_EventName, sizeof g_EventName, "%s%s", "Other Event: ", GetOtherEventName(n));
        break;
    case EVENT_DRAW:
        return "Draw Event";
    case EVENT_KEYPRESS:
        std::snprintf(g_EventName, sizeof g_EventName, "%s%s%s", "Key Press Event for ", GetKeyName(n), " Key");
        break;
    case EVENT_KEYRELEASE:
        std::snprintf(g_EventName, sizeof g_EventName, "%s%s%s", "Key Release Event for ", GetKeyName(n), " Key");
        break;
    case EVENT_PRECREATE:
        return "PreCreate Event";
    default:
        return "<Unknown Event>";
    }
    return g_EventName;
}

// Works from its arguments, not from the current event. Key, mouse and other-event names are
// passed on without a copy, so the result may lie in a helper's buffer and change at that helper's
// next call, even one made through GetEventName.
const char* GetEventShortName(int32_t type, int32_t n)
{
    switch (type) {
    case EVENT_CREATE:
        return "Create";
    case EVENT_DESTROY:
        return "Destroy";
    case EVENT_ALARM:
        std::snprintf(g_EventName, sizeof g_EventName, "Alarm %d", n);
        break;
    case EVENT_STEP:
        // Prefix and word are joined without a space: 1 gives "BeginStep", 2 gives "EndStep".
        std::snprintf(g_EventName, sizeof g_EventName, "%s%s", GetStepKindName(n), "Step");
        break;
    case EVENT_COLLISION: {
        const char* name = Object_GetName(n);
        return name ? name : "";
    }
    case EVENT_KEYBOARD:
        return GetKeyName(n);
    case EVENT_MOUSE:
        return GetMouseEventName(n);
    case EVENT_OTHER:
        return n >= 60 ? GetAsyncEventName(n) : GetOtherEventName(n);
    case EVENT_DRAW:
        return "Draw";
    case EVENT_KEYPRESS:
        std::snprintf(g_EventName, sizeof g_EventName, "%s%s", "press ", GetKeyName(n));
        break;
    case EVENT_KEYRELEASE:
        std::snprintf(g_EventName, sizeof g_EventName, "%s%s", "release ", GetKeyName(n));
        break;
    case EVENT_PRECREATE:
        return "PreCreate";
    default:
        return "<Unknown Event>";
    }
    return g_EventName;
}
