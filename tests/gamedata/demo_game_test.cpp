/*
 * Loads the real demo game from the build directory as an end-to-end check. The names to register
 * are taken from the demo's own assembly text, so the test needs no list of built-ins and follows
 * the demo as it changes. They must be in the function table before Load, which fails on a call it
 * cannot resolve.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "game_fixture.h"
#include "game/game_header.h"
#include "value/builtin_function_table.h"

namespace {

void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

class DemoGameTest : public GameFileTest {};

// The demo built beside the runner loads: every function its description
// calls resolves, and its header names the game.
TEST_F(DemoGameTest, DataWinBesideTheRunnerLoads)
{
    std::ifstream in(std::string(ZK_BINARY_DIR) + "/data.win", std::ios::binary);
    ASSERT_TRUE(in) << "the demo game is built beside the runner";
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::ifstream description(std::string(ZK_SOURCE_DIR) + "/demo/demo.game");
    std::stringstream text;
    text << description.rdbuf();
    const std::string source = text.str();
    // A set, because the same function may be called many times and should be registered once.
    std::set<std::string> called;
    const std::regex call(R"(call\.i ([A-Za-z_][A-Za-z0-9_]*))");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it)
        called.insert((*it)[1]);
    // A description that could not be opened reads as empty text and is caught here.
    ASSERT_FALSE(called.empty());
    for (const std::string& name : called) AddBuiltinFunction(name.c_str(), NoOp, -1);

    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_EQ(g_GameHeader.gameName, "Zandrik Demo");
}

} // namespace
