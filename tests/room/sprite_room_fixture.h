// A running room of a game with sprites: the game's SPRT chunk is read into
// the sprite table and instances reach it through the sprite services, so
// placement and region tests use real masks and bounding boxes. Instances
// are created in the room with instance_create_depth's run command, and
// built-ins are called by name.
#pragma once

#include <string>
#include <vector>

#include "room_fixture.h"
#include "value/rvalue.h"

class CInstance;

class SpriteRoomTest : public RoomGameTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds and loads the game (one 640 x 480 room), reads its sprites and
    // starts it.
    void StartWithSprites(GameBuilder& builder);
    // A rectangle sprite of w x h pixels with its origin at its top left.
    static SpriteDesc Block(const std::string& name, int32_t w, int32_t h);
    CInstance* Make(int32_t objectIndex, float x, float y);
    // Calls a built-in with number arguments; the result is left as the
    // built-in set it.
    static RValue Call(const char* name, const std::vector<double>& args, CInstance* self = nullptr,
                       CInstance* other = nullptr);
};
