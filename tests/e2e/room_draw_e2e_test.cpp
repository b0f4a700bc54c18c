// Room drawing in the runner: the room's colour clears the application
// surface the room is drawn into; the legacy background slots of a room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "gamebuild/game_builder.h"
#include "runner_process.h"

namespace {

TEST(RoomDrawEndToEnd, RoomColourClearsTheApplicationSurface)
{
    GameBuilder b;
    TexturePageDesc page;
    page.width = page.height = 4;
    page.image = BuildSolidPng(4, 4, 0xFF00FF00u);
    b.texturePages = {page};
    TexturePageEntryDesc entry;
    entry.width = entry.height = entry.cropWidth = entry.cropHeight = entry.frameWidth = entry.frameHeight = 4;
    b.texturePageEntries = {entry};
    SpriteDesc square;
    square.name = "sprite_square";
    square.width = square.height = 4;
    square.bboxRight = square.bboxBottom = 3;
    square.maskKind = 0;
    square.frameEntries = {0};
    b.sprites = {square};

    const std::string surface = "push.v builtin.application_surface\n";
    b.AddCode("painter_create", "push.i 0\npop.v.i global.frames\nexit.i\n");
    b.AddCode("painter_step", CountFrame() + UnlessFrame(3, "wait") + Say("<<") +
                                  Print(Value("surface_getpixel", {surface, Int(60), Int(60)})) + Say(">>") +
                                  GameEnd(0) + "wait:\nexit.i\n");
    ObjectDesc painter;
    painter.name = "painter";
    painter.sprite = 0;
    painter.events = {{0, 0, "painter_create"}, {3, 0, "painter_step"}};
    b.objects = {painter};

    RoomDesc room;
    room.name = "room0";
    room.colour = 0x0000FF;   // red
    room.showColour = true;
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    RoomInstanceDesc placed;
    placed.object = 0;
    placed.x = 20;
    placed.y = 20;
    layer.instances.push_back(0);
    room.instances.push_back(placed);
    room.layers.push_back(layer);
    b.rooms.push_back(room);

    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "255\n") << r.output;  // the room's red
}

// A game whose create event runs `create` in a room of the given size with
// the background slots `slots`; background 0, "bg_wide", is 48 x 20.
GameBuilder BackgroundSlotGame(const std::string& name, const std::string& create, int width, int height,
                               const std::vector<RoomBackgroundDesc>& slots)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader(name, "speed 60") + "\ncode ctl_create\n" + create + R"(    exit.i
end

background bg_wide

object ctl
    event 0 0 ctl_create
end

room room_only width )" + std::to_string(width) + " height " + std::to_string(height) + R"( colour 0
    instance ctl 0 0
end
)",
                          b);
    TexturePageDesc page;
    page.width = page.height = 64;
    page.image = BuildSolidPng(64, 64, 0xFF00FF00u);
    b.texturePages = {page};
    TexturePageEntryDesc entry;
    entry.width = entry.cropWidth = entry.frameWidth = 48;
    entry.height = entry.cropHeight = entry.frameHeight = 20;
    b.texturePageEntries = {entry};
    b.backgrounds[0].entry = 0;
    b.rooms[0].backgrounds = slots;
    return b;
}

// Prints a background slot variable of slot `index`.
std::string Slot(const char* variable, int index)
{
    return Print("push.i " + std::to_string(index) + "\npush.v builtin." + variable + "[]\n");
}

// A room's background slots give the size of the background resource each
// names, and 0 for a slot that names none; the sizes are the frame's.
TEST(RoomDrawEndToEnd, BackgroundSlotsGiveTheSizeOfTheirBackground)
{
    RoomBackgroundDesc shown, empty;
    shown.index = 0;
    shown.visible = true;
    GameBuilder b = BackgroundSlotGame("BackgroundSlots",
                                       Slot("background_width", 0) + Slot("background_height", 0) +
                                           Slot("background_width", 1) + Slot("background_height", 2) + GameEnd(0),
                                       64, 64, {shown, empty, empty});
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\n48\n20\n0\n0\n###game_end###"), std::string::npos) << r.output;
}

// A stretched slot of a loaded room is scaled from its background's size to
// the room's; a slot not stretched, or stretched but naming no background,
// keeps the scale 1.
TEST(RoomDrawEndToEnd, StretchedBackgroundSlotsScaleToTheRoom)
{
    RoomBackgroundDesc stretched, plain, nothing;
    stretched.index = plain.index = 0;
    stretched.stretch = nothing.stretch = true;
    std::string create = Say("<<");
    for (int slot = 0; slot < 3; ++slot) create += Slot("background_xscale", slot) + Slot("background_yscale", slot);
    GameBuilder b = BackgroundSlotGame("StretchedSlots", create + Say(">>") + GameEnd(0), 96, 60,
                                       {stretched, plain, nothing});
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "2\n3\n1\n1\n1\n1\n") << r.output;
}

} // namespace
