#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "game_fixture.h"
#include "game/game_header.h"
#include "value/builtin_function_table.h"
#include "vm/code.h"
#include "vm/script.h"

namespace {

void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

class DemoGameTest : public GameFileTest {};

TEST_F(DemoGameTest, DataWinBesideTheRunnerLoadsAndGreets)
{
    std::ifstream in(std::string(ZK_BINARY_DIR) + "/data.win", std::ios::binary);
    ASSERT_TRUE(in) << "the demo game is built beside the runner";
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AddBuiltinFunction("game_end", NoOp, -1);
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_EQ(g_GameHeader.gameName, "Zandrik Demo");
    ASSERT_EQ(g_GlobalInitList.size(), 1u);
    const std::vector<std::string> listing =
        ListingOf(g_CodeChunk.entries[0].words, g_CodeChunk.entries[0].length);
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing[0], "push.s \"Hello from the Zandrik demo game!\"");
    EXPECT_EQ(listing[2], "call.i show_debug_message");
    EXPECT_EQ(listing[4], "call.i game_end");
}

} // namespace
