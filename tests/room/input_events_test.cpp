// Input events raised by the update stage from this frame's input state:
// keyboard (held), key press (first frame) and key release, the "any key"
// and "no key" subtypes, and the mouse's global button events.
#include <gtest/gtest.h>

#include "input/input_update.h"
#include "input/window_input.h"
#include "room_fixture.h"

namespace {

using Trace = std::vector<std::string>;

constexpr int32_t kKeyboard = 5, kMouse = 6, kKeyPress = 9, kKeyRelease = 10;
constexpr int32_t kA = 65;

RoomDesc OneInstanceRoom()
{
    RoomDesc r;
    r.name = "rm";
    RoomInstanceDesc d;
    d.object = 0;
    d.id = 100001;
    r.instances = {d};
    return r;
}

TEST_F(RoomGameTest, KeysRaiseHeldPressAndReleaseEventsAndTheAnyAndNoKeyForms)
{
    GameBuilder b;
    AddTracedObject(b, "listener",
                    {{kKeyboard, kA, "held A"},
                     {kKeyboard, 1, "held any"},
                     {kKeyboard, 0, "held none"},
                     {kKeyPress, kA, "press A"},
                     {kKeyPress, 1, "press any"},
                     {kKeyRelease, kA, "release A"},
                     {kKeyRelease, 0, "release none"},
                     {kMouse, 53, "global left pressed"},
                     {kMouse, 12, "global any pressed"}});
    b.rooms = {OneInstanceRoom()};
    LoadOrFail(b);
    Start();

    // Each frame's input arrives through the window entry points before the
    // frame's input update; the first update drops whatever came before it.
    IO_Init();
    const struct {
        void (*feed)();
        Trace expected;
    } frames[] = {
        {[] { IO_KeyDown(kA, false); }, {"held none@100001", "release none@100001"}},
        {[] { IO_KeyDown(kA, false); },
         {"held A@100001", "press A@100001", "held any@100001", "press any@100001", "release none@100001"}},
        {[] { IO_KeyDown(kA, true); }, {"held A@100001", "held any@100001", "release none@100001"}},
        {[] {
             IO_KeyUp(kA);
             IO_MouseButtonDown(1, 0, 0);
         },
         {"release A@100001", "held none@100001", "global any pressed@100001", "global left pressed@100001"}},
    };
    for (const auto& f : frames) {
        f.feed();
        IO_Update();
        trace.clear();
        EXPECT_FALSE(Frame());
        EXPECT_EQ(trace, f.expected);
    }
    IO_Clear();
}

} // namespace
