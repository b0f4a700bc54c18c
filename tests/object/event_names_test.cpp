/*
 * Checks the text shown for events: first the tables for key, mouse, other and async numbers, then
 * the full and short event names built on them. The full name depends on the current-event
 * globals, while the short name takes type and number as arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "object/event_dispatch.h"
#include "object/event_names.h"

namespace {

TEST(EventNamesTest, KeysMouseOtherAndAsync)
{
    // Includes both sides of range edges: 123 is still F12, while 124 has no name.
    const std::pair<int, const char*> keys[] = {{0, "<no key>"}, {13, "<Enter>"}, {65, "A-key"}, {48, "0-key"},
                                                {97, "Keypad-1"}, {112, "F1"},    {123, "F12"},  {124, "<unknown>"},
                                                {108, "<unknown>"}, {106, "Keypad *"}};
    for (const auto& [code, name] : keys)
        EXPECT_STREQ(GetKeyName(code), name) << code;
    EXPECT_STREQ(GetMouseEventName(21), "Joystick 1 Button 1");
    EXPECT_STREQ(GetMouseEventName(43), "Joystick 2 Button 8");
    EXPECT_STREQ(GetMouseEventName(12), "<unknown>");
    EXPECT_STREQ(GetOtherEventName(25), "User Defined 15");
    EXPECT_STREQ(GetOtherEventName(47), "Outside View 7");
    EXPECT_STREQ(GetOtherEventName(50), "Boundary View 0");
    EXPECT_STREQ(GetOtherEventName(59), "<unknown>");
    EXPECT_STREQ(GetAsyncEventName(62), "HTTP");
    EXPECT_STREQ(GetAsyncEventName(64), "<unknown>");
    EXPECT_STREQ(GetAsyncEventName(76), "<unknown>");
}

TEST(EventNamesTest, FullAndShortNames)
{
    struct Case {
        int type, number;
        const char* full;
    };
    // Type 7 is split by number: 62 reads as an async event, while 59 falls back to the
    // other-event wording with an unknown name. The leading space in " Step Event1" is part of the
    // expected text.
    const Case cases[] = {
        {0, 0, "Create Event"},        {2, 3, "Alarm Event for alarm 3"},
        {3, 1, " Step Event1"},        {5, 37, "Keyboard Event for <Left> Key"},
        {6, 60, "Mouse Event for Mouse Wheel Up"},
        {7, 62, "Async Event: HTTP"},  {7, 59, "Other Event: <unknown>"},
        {7, 4, "Other Event: Room Start"}, {9, 13, "Key Press Event for <Enter> Key"},
        {10, 32, "Key Release Event for <Space> Key"}, {12, 0, "<Unknown Event>"},
        {13, 0, "<Unknown Event>"},    {14, 0, "PreCreate Event"},
    };
    for (const Case& c : cases) {
        // GetEventName takes no arguments and reads these two globals, so both have to be set
        // before the call.
        Current_Event_Type = c.type;
        Current_Event_Number = c.number;
        EXPECT_STREQ(GetEventName(), c.full) << c.type << "," << c.number;
    }
    EXPECT_STREQ(GetEventShortName(3, 1), "BeginStep");
    EXPECT_STREQ(GetEventShortName(3, 0), "Step");
    EXPECT_STREQ(GetEventShortName(9, 13), "press <Enter>");
    EXPECT_STREQ(GetEventShortName(10, 65), "release A-key");
    EXPECT_STREQ(GetEventShortName(2, 11), "Alarm 11");
    // In the short form, number 75 of type 7 gets a name of its own instead of the unknown text.
    EXPECT_STREQ(GetEventShortName(7, 75), "System Event");
    EXPECT_STREQ(GetEventShortName(11, 0), "<Unknown Event>");
}

} // namespace
