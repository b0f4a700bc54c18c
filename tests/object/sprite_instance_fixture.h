// Object games with sprites: the SPRT chunk of the built game is read into
// the sprite table, and instances reach it through the sprite services.
#pragma once

#include <string>
#include <vector>

#include "object_fixture.h"

class SpriteInstanceTest : public ObjectGameTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds and loads the game with its objects and sprites.
    void LoadWithSprites(GameBuilder& builder);
    // A sprite with a full box; rows give its one mask ('#' solid).
    static SpriteDesc MakeSprite(const std::string& name, int32_t w, int32_t h, int32_t xorigin, int32_t yorigin,
                                 std::vector<std::string> rows = {});
    // An instance of no object with a sprite, in the stand-in room.
    CInstance* Place(int32_t sprite, float x, float y);
};
