// Builds game files with the game-data builder and loads them the way the
// runner does (pre-scan, then chunk processing) from memory.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "game/game_data.h"
#include "game/game_file.h"
#include "gamebuild/game_builder.h"

class GameFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads `image` (kept alive by the fixture); true when both steps succeed.
    bool Load(std::vector<uint8_t> image);
    // Builds and loads; fails the test when the load fails.
    void LoadOrFail(GameBuilder& builder);

    uint32_t LoadedWord(uint32_t offset) const;

    // The loaded listing of a code block, reduced to "mnemonic operand" lines.
    static std::vector<std::string> ListingOf(const uint8_t* block, uint32_t length);
    // Lines of assembly reduced the same way.
    static std::vector<std::string> Lines(const std::string& text);

    std::vector<uint8_t> m_image;
};
