// Sprites made at run time: sprite_add fits the automatic box to the image's
// alpha, sprite_collision_mask rebuilds box and masks in every box mode and
// shape (what place_meeting answers follows), addresses load
// asynchronously with their "Image Loaded" event, duplicated game sprites
// get pixels of their own, and run-time frames serve sprite fonts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// A 10 x 10 image: an opaque 6 x 6 square from (2, 2) to (7, 7) and one
// faint pixel (alpha 100) at (0, 0); the rest is transparent.
std::vector<uint8_t> ShapePng()
{
    RgbaImage image;
    image.width = image.height = 10;
    image.pixels.assign(10 * 10 * 4, 0);
    for (int y = 2; y <= 7; ++y)
        for (int x = 2; x <= 7; ++x) {
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * 10 + x) * 4];
            p[0] = 255;
            p[3] = 255;
        }
    image.pixels[3] = 100;
    return EncodePng(image);
}

std::string ShowBox()
{
    std::string out;
    for (const char* side : {"sprite_get_bbox_left", "sprite_get_bbox_top", "sprite_get_bbox_right",
                             "sprite_get_bbox_bottom"})
        out += Print(Value(side, {"push.v global.spr\n"}));
    return out;
}

// Whether a one-pixel probe at (x, y) meets the shape sprite placed at (100, 100).
std::string Probe(int x, int y)
{
    return Print(Value("place_meeting", {Int(x), Int(y), Int(1)}));
}

std::string CollisionMask(int separate, int mode, int l, int t, int r, int b, int kind, int tolerance)
{
    return Call("sprite_collision_mask", {"push.v global.spr\n", Int(separate), Int(mode), Int(l), Int(t), Int(r),
                                          Int(b), Int(kind), Int(tolerance)});
}

TEST(RuntimeSpritesEndToEnd, CollisionMasksFollowEachBoxModeAndShape)
{
    GameBuilder b;
    const std::string probeCreate =
        SaveFile("shape.png", ShapePng()) + Say("<<") +
        Value("sprite_add", {Text("shape.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) + "pop.v.v global.spr\n" +
        // The automatic box holds every pixel with alpha, the faint one too.
        ShowBox() + Call("instance_create_depth", {Int(100), Int(100), Int(0), Int(1)}) +
        // Precise from alpha: the square's corner and the faint pixel are
        // solid, the pixel beside the square is not.
        CollisionMask(1, 0, 0, 0, 0, 0, 0, 0) + Probe(102, 102) + Probe(101, 102) + Probe(100, 100) +
        // A tolerance of 150 leaves the faint pixel out of the box (still solid in the mask).
        CollisionMask(1, 0, 0, 0, 0, 0, 0, 150) + ShowBox() +
        // Ellipse and diamond in the box: the corner is out, the middle in.
        // (2, 3) lies inside the ellipse but outside the diamond.
        CollisionMask(1, 0, 0, 0, 0, 0, 2, 150) + Probe(102, 102) + Probe(104, 104) + Probe(102, 103) +
        CollisionMask(1, 0, 0, 0, 0, 0, 3, 150) + Probe(102, 102) + Probe(104, 104) + Probe(102, 103) +
        // Rectangle: the whole box collides.
        CollisionMask(1, 0, 0, 0, 0, 0, 1, 150) + Probe(102, 102) + Probe(101, 101) +
        // Full image, then a manual box held inside the image.
        CollisionMask(1, 1, 0, 0, 0, 0, 1, 0) + ShowBox() + Probe(100, 100) +
        CollisionMask(0, 2, 4, 4, 20, 5, 1, 0) + ShowBox() + Probe(103, 104) + Probe(109, 105) + Say(">>") +
        GameEnd(0) + "exit.i\n";
    b.AddCode("probe_create", probeCreate);
    b.AddCode("target_create", "push.v global.spr\npop.v.v self.sprite_index\nexit.i\n");
    SpriteDesc dot;
    dot.name = "spr_dot";
    dot.masks = {{"#"}};
    b.sprites = {dot};
    ObjectDesc probe;
    probe.name = "obj_probe";
    probe.sprite = 0;
    probe.events = {{0, 0, "probe_create"}};
    ObjectDesc target;
    target.name = "obj_target";
    target.events = {{0, 0, "target_create"}};
    b.objects = {probe, target};
    RoomDesc room;
    room.name = "rm_only";
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    RoomInstanceDesc inst;
    inst.object = 0;
    layer.instances.push_back(0);
    room.instances.push_back(inst);
    room.layers.push_back(layer);
    b.rooms.push_back(room);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n0\n7\n7\n"
                                 "1\n0\n1\n"
                                 "2\n2\n7\n7\n"
                                 "0\n1\n1\n"
                                 "0\n1\n0\n"
                                 "1\n0\n"
                                 "0\n0\n9\n9\n1\n"
                                 "4\n4\n9\n5\n0\n1\n")
        << r.output;
}

} // namespace
