// Game-flow events reach the debugger's queue only for layer-model games
// whose header leaves the debugger on.
#include <gtest/gtest.h>

#include "game/game_flow_messages.h"
#include "game/game_header.h"
#include "net/debug_messages.h"

namespace {

TEST(GameFlowMessages, PostedOnlyForLayerModelGamesWithTheDebuggerOn)
{
    // Both switches are process-wide, so they are saved here and put back after the last case.
    const bool savedModel = UseLayerModel;
    const bool savedOff = g_GameHeader.debugOff;
    const struct {
        bool layerModel;
        bool debugOff;
        int posted;
    } cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}};
    for (const auto& c : cases) {
        UseLayerModel = c.layerModel;
        g_GameHeader.debugOff = c.debugOff;
        // The queue may already hold events, so a case is judged by how much the count grows, not
        // by the count itself.
        const int32_t before = Debug_EventCount();
        Debug_PostGameFlow("Room switch from %s to %s", "rm_a", "rm_b");
        EXPECT_EQ(Debug_EventCount() - before, c.posted) << c.layerModel << c.debugOff;
    }
    UseLayerModel = savedModel;
    g_GameHeader.debugOff = savedOff;
}

} // namespace
