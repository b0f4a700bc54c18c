#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// A ring sprite (5 x 5, solid border, hollow middle) and a one-pixel dot,
// both with precise masks; the dot stands in the ring's hole. The dot asks
// what it would meet elsewhere, a third instance without a sprite asks what
// lies at points.
TEST(SpritesEndToEnd, PlaceAndPositionQueriesFollowTheMasks)
{
    GameBuilder b;
    SpriteDesc ring;
    ring.name = "sprite_ring";
    ring.width = ring.height = 5;
    ring.bboxRight = ring.bboxBottom = 4;
    ring.masks = {{"#####", "#...#", "#...#", "#...#", "#####"}};
    SpriteDesc dot;
    dot.name = "sprite_dot";
    dot.masks = {{"#"}};
    b.sprites = {ring, dot};

    std::string place = Say("<<");
    place += Print(Value("instance_place", {Int(12), Int(12), Int(0)}));
    place += Print(Value("instance_place", {Int(14), Int(12), Int(0)}));
    place += Print(Value("instance_place", {Real("14.4"), Int(12), Int(-3)}));
    place += "exit.i\n";
    b.AddCode("dot_create", place);

    std::string position = Print(Value("instance_position", {Real("12.2"), Real("12.2"), Int(-3)}));
    position += Print(Value("instance_position", {Real("10.2"), Int(12), Int(1)}));
    position += Print(Value("instance_position", {Real("10.2"), Int(12), Int(-3)}));
    position += Print(Value("position_meeting", {Real("10.2"), Int(12), Int(0)}));
    position += Print(Value("position_meeting", {Real("12.2"), Real("12.2"), Int(0)}));
    position += Print(Value("position_empty", {Int(50), Int(50)}));
    position += Print(Value("instance_position_list",
                            {Real("12.2"), Real("12.2"), Int(-3), Value("ds_list_create", {}), Int(0)}));
    position += Say(">>");
    position += GameEnd(0) + "exit.i\n";
    b.AddCode("checker_create", position);

    ObjectDesc ringObject;
    ringObject.name = "ring";
    ringObject.sprite = 0;
    ObjectDesc dotObject;
    dotObject.name = "dot";
    dotObject.sprite = 1;
    dotObject.events = {{0, 0, "dot_create"}};
    ObjectDesc checker;
    checker.name = "checker";
    checker.events = {{0, 0, "checker_create"}};
    b.objects = {ringObject, dotObject, checker};

    RoomDesc room;
    room.name = "room0";
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    const int32_t placed[3][4] = {{0, 10, 10, 100010}, {1, 12, 12, 100020}, {2, 0, 0, 100030}};
    for (const auto& p : placed) {
        RoomInstanceDesc inst;
        inst.object = p[0];
        inst.x = p[1];
        inst.y = p[2];
        inst.id = p[3];
        layer.instances.push_back(room.instances.size());
        room.instances.push_back(inst);
    }
    room.layers.push_back(layer);
    b.rooms.push_back(room);

    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "-4\n"            // the dot stays in the hole
                                 "ref 100010\n"    // one pixel right it meets the ring's border
                                 "ref 100010\n"
                                 "ref 100020\n"    // the point in the hole is the dot's
                                 "-4\n"
                                 "ref 100010\n"
                                 "1\n"
                                 "0\n"
                                 "1\n"
                                 "1\n")
        << r.output;
}

TEST(SpritesEndToEnd, ADamagedSpriteChunkEndsTheLoad)
{
    GameBuilder b;
    b.AddChunk("SPRT", {5, 0, 0, 0, 0, 0, 0, 0});   // five sprites, room for one offset
    const RunnerResult r = RunGame(b);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("Error in the game data, chunk SPRT: the chunk is too short for its 5 sprite offsets"),
              std::string::npos)
        << r.output;
}

} // namespace
