// Sprites changed while the game runs: a new origin or manual box moves
// the bounding box (its right and bottom one past the last pixel) and
// collisions of the instances that show the sprite; sprites made from
// surfaces, given frames from surfaces, assigned, deleted and nine-sliced
// are drawn as they now are, and assigned copies collide where their
// sources do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

std::string Global(const char* name)
{
    return std::string("push.v global.") + name + "\n";
}

std::string ShowBox()
{
    return Show("self.bbox_left") + Show("self.bbox_top") + Show("self.bbox_right") + Show("self.bbox_bottom");
}

std::string Meets(int x, int y)
{
    return Print(Value("position_meeting", {Int(x), Int(y), Int(0)}));
}

// Surface "surf" (4 x 4) cleared to a colour.
std::string ClearSurface(int colour)
{
    return Call("surface_set_target", {Global("surf")}) + Call("draw_clear", {Int(colour)}) +
           Call("surface_reset_target");
}

std::string FromSurface(const char* global, int w, int h, int xorig, int yorig)
{
    return Value("sprite_create_from_surface",
                 {Global("surf"), Int(0), Int(0), Int(w), Int(h), Int(0), Int(0), Int(xorig), Int(yorig)}) +
           "pop.v.v global." + global + "\n";
}

// sprite_box: 4 x 4 red; sprite_frame: 6 x 6, a white border around green, with
// a nine-slice of one pixel on each side, enabled.
const char* const kAssets = R"(
texturepage 16 8 picture
    colour R 0xFF0000FF
    colour W 0xFFFFFFFF
    colour G 0xFF00FF00
    row "RRRRWWWWWW......"
    row "RRRRWGGGGW......"
    row "RRRRWGGGGW......"
    row "RRRRWGGGGW......"
    row "....WGGGGW......"
    row "....WWWWWW......"
    row "................"
    row "................"
end
sprite sprite_box size 4 4 bbox 0 0 3 3 kind rectangle
    frame 0 0 0 4 4
end
sprite sprite_frame size 6 6 bbox 0 0 5 5 nineslice 1 1 1 1 1
    frame 0 4 0 6 6
end
)";

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kWhite = 0xFFFFFFFFu;

TEST(EditedSpritesEndToEnd, EditedSpritesAreDrawnAndCollideAsTheyNowAre)
{
    // The box (sprite 0 at 100, 100) edits its own sprite and reads its
    // bounding box and collisions after each edit.
    const std::string boxCreate =
        Say("<<") + ShowBox() + Call("sprite_set_offset", {Int(0), Int(2), Int(2)}) + ShowBox() + Meets(98, 98) +
        Meets(102, 102) +
        // Automatic box mode: a new box is not stored.
        Call("sprite_set_bbox", {Int(0), Int(1), Int(1), Int(2), Int(2)}) + ShowBox() +
        Call("sprite_set_bbox_mode", {Int(0), Int(2)}) + Call("sprite_set_bbox", {Int(0), Int(0), Int(0), Int(1), Int(1)}) +
        ShowBox() + Meets(100, 100) + Meets(99, 99) + Say(">>");
    // The painter makes sprites from a surface: "made" blue with a green
    // second frame, "other" (2 x 2, origin 1, 1) then a copy of sprite_frame
    // whose nine-slice is taken off, and "gone", deleted.
    const std::string painterCreate =
        "push.i 0\npop.v.i global.frames\n" + Value("surface_create", {Int(4), Int(4)}) + "pop.v.v global.surf\n" +
        ClearSurface(0xFF0000) + FromSurface("made", 4, 4, 0, 0) + ClearSurface(0x00FF00) +
        Call("sprite_add_from_surface",
             {Global("made"), Global("surf"), Int(0), Int(0), Int(4), Int(4), Int(0), Int(0)}) +
        FromSurface("other", 2, 2, 1, 1) + FromSurface("gone", 4, 4, 0, 0) + Say("[[") +
        Print(Value("sprite_get_name", {Global("made")})) + Print(Value("sprite_get_number", {Global("made")})) +
        Print(Value("sprite_get_width", {Global("made")})) + Print(Value("sprite_get_xoffset", {Global("other")})) +
        Print(Value("sprite_get_width", {Global("other")})) +
        Call("sprite_assign", {Global("other"), Int(1)}) + Print(Value("sprite_get_name", {Global("other")})) +
        Print(Value("sprite_get_width", {Global("other")})) + Print(Value("sprite_get_xoffset", {Global("other")})) +
        Print(Value("sprite_set_nineslice", {Global("other"), Int(-1)})) +
        Print(Value("sprite_exists", {Global("gone")})) + Print(Value("sprite_delete", {Global("gone")})) +
        Print(Value("sprite_exists", {Global("gone")})) + Print(Value("sprite_get_name", {Global("gone")})) +
        Call("sprite_save_strip", {Global("made"), Text("strip.png")}) + Call("sprite_save_strip", {Int(0), Text("none.png")}) +
        Say("]]");
    const std::string painterDraw =
        Call("draw_sprite", {Global("made"), Int(0), Int(20), Int(20)}) +
        Call("draw_sprite", {Global("made"), Int(1), Int(30), Int(20)}) +
        Call("draw_sprite_stretched", {Int(1), Int(0), Int(60), Int(60), Int(30), Int(30)}) +
        Call("draw_sprite_stretched", {Global("other"), Int(0), Int(100), Int(60), Int(30), Int(30)});
    const std::string finish = Call("surface_save", {"push.v builtin.application_surface\n", Text("shot.png")}) +
                               GameEnd(0);
    const std::string game = GameHeader("EditedSprites", "speed 60") + kAssets + "\ncode box_create\n" + boxCreate +
                             "    exit.i\nend\n\ncode painter_create\n" + painterCreate +
                             "    exit.i\nend\n\ncode painter_draw\n" + painterDraw +
                             "    exit.i\nend\n\ncode painter_step\n" + CountFrame() + UnlessFrame(3, "wait") + finish +
                             R"(wait:
    exit.i
end

object box sprite 0
    event 0 0 box_create
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only width 160 height 160 colour 0
    instance box 100 100
    instance painter 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "100\n100\n104\n104\n"
                                 "98\n98\n102\n102\n1\n0\n"
                                 "98\n98\n102\n102\n"
                                 "98\n98\n100\n100\n0\n1\n")
        << r.output;
    const size_t from = r.output.find("[[\n"), to = r.output.find("]]\n");
    ASSERT_NE(to, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(from + 3, to - from - 3), "__newsprite2\n2\n4\n1\n2\n"
                                                        "__newsprite3\n6\n0\n-1\n"
                                                        "1\n1\n0\n<undefined>\n"
                                                        "sprite_save_strip() failed - Missing bitmap data\n")
        << r.output;
    // The strip of the sprite made from the surface: its two frames side by
    // side; a sprite of the game data has no frame pixels to save.
    EXPECT_EQ(r.images.count("none.png"), 0u);
    RgbaImage strip;
    ASSERT_TRUE(r.images.count("strip.png") && DecodePng(r.images.at("strip.png"), &strip)) << r.output;
    EXPECT_EQ(strip.width, 8);
    EXPECT_EQ(strip.height, 4);
    EXPECT_EQ(strip.At(3, 3), kBlue) << std::hex << strip.At(3, 3);
    EXPECT_EQ(strip.At(4, 0), kGreen) << std::hex << strip.At(4, 0);
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &shot)) << r.output;
    struct Pixel {
        int x, y;
        uint32_t argb;
        const char* what;
    };
    for (const Pixel& p : std::vector<Pixel>{
             {98, 98, kRed, "the box drawn from its new origin"},
             {101, 101, kRed, "the box's last pixel"},
             {102, 102, kBlack, "past the box"},
             {20, 20, kBlue, "the sprite made from the surface"},
             {23, 23, kBlue, "its last pixel"},
             {30, 20, kGreen, "the frame added from the surface"},
             {60, 60, kWhite, "the nine-sliced corner"},
             {61, 61, kGreen, "inside the one-pixel border"},
             {89, 75, kWhite, "the right edge"},
             {88, 75, kGreen, "beside the right edge"},
             {101, 61, kWhite, "the assigned copy without nine-slice, border stretched"},
             {104, 64, kWhite, "still its border"},
             {106, 66, kGreen, "its centre"},
         })
        EXPECT_EQ(shot.At(p.x, p.y), p.argb) << p.what << " at " << p.x << ", " << p.y << std::hex << " got 0x"
                                             << shot.At(p.x, p.y);
}

} // namespace

namespace {

// The nine-slice a sprite draws with, changed between two draws through
// the struct sprite_get_nineslice hands out: the next draw cuts the frame
// at the new borders (no left border: the white left column is stretched
// with the middle instead of kept one pixel wide).
TEST(EditedSpritesEndToEnd, ANineSliceChangedBetweenDrawsCutsTheNextDraw)
{
    const std::string shot = "push.v builtin.application_surface\n";
    const std::string step =
        CountFrame() +
        AtFrame(2, Call("surface_save", {shot, Text("one.png")}) +
                       Value("sprite_get_nineslice", {Int(1)}) + "pop.v.v global.ns\n" +
                       Call("variable_struct_set", {"push.v global.ns\n", Text("left"), Int(0)}) + Say("<<") +
                       Print("push.v global.ns\npush.v stacktop.left\n") +
                       Print(Value("sprite_get_nineslice", {Int(1)}) + "push.v stacktop.left\n") + Say(">>")) +
        AtFrame(4, Call("surface_save", {shot, Text("two.png")}) + GameEnd(0));
    const std::string game = GameHeader("NineSliceEdit", "speed 60") + kAssets + "\ncode painter_create\n" +
                             "    push.i 0\n    pop.v.i global.frames\n    exit.i\nend\n\ncode painter_draw\n" +
                             Call("draw_sprite_stretched", {Int(1), Int(0), Int(10), Int(10), Int(30), Int(30)}) +
                             "    exit.i\nend\n\ncode painter_step\n" + step + R"(    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only width 60 height 60 colour 0
    instance painter 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n0\n") << r.output;
    RgbaImage one, two;
    ASSERT_TRUE(r.images.count("one.png") && DecodePng(r.images.at("one.png"), &one)) << r.output;
    ASSERT_TRUE(r.images.count("two.png") && DecodePng(r.images.at("two.png"), &two)) << r.output;
    // Row 25, the middle of the left edge: one white column, then green;
    // after the change the frame's first five columns share the 29 pixels
    // left of the right border, the white one nearly six of them.
    EXPECT_EQ(one.At(10, 25), kWhite) << std::hex << one.At(10, 25);
    EXPECT_EQ(one.At(11, 25), kGreen) << std::hex << one.At(11, 25);
    EXPECT_EQ(two.At(10, 25), kWhite) << std::hex << two.At(10, 25);
    EXPECT_EQ(two.At(14, 25), kWhite) << std::hex << two.At(14, 25);
    EXPECT_EQ(two.At(17, 25), kGreen) << std::hex << two.At(17, 25);
    EXPECT_EQ(two.At(39, 25), kWhite) << std::hex << two.At(39, 25);
}

} // namespace

namespace {

// A sprite's playback speed set while the game runs drives the animation
// of the instances showing it: half a frame per game frame, then 15 frames
// a second at the room's 60.
TEST(EditedSpritesEndToEnd, ASpeedSetAtRunTimeDrivesTheAnimation)
{
    const std::string create = "push.i 0\npop.v.i global.frames\n" + Call("sprite_set_speed", {Int(0), Real("0.5"), Int(1)});
    const std::string step = CountFrame() +
                             AtFrame(1, Say("<<") + Print(Value("sprite_get_speed", {Int(0)})) +
                                            Print(Value("sprite_get_speed_type", {Int(0)}))) +
                             Show("self.image_index") +
                             AtFrame(4, Call("sprite_set_speed", {Int(0), Int(15), Int(0)}) +
                                            Print(Value("sprite_get_speed_type", {Int(0)}))) +
                             AtFrame(8, Say(">>") + GameEnd(0));
    const std::string game = GameHeader("SpriteSpeed", "speed 60") + R"(
texturepage 16 4 fill 0xFFFFFFFF
sprite sprite_four size 4 4 frames 4
    frame 0 0 0 4 4
    frame 0 4 0 4 4
    frame 0 8 0 4 4
    frame 0 12 0 4 4
end

code animated_create
)" + create + "    exit.i\nend\n\ncode animated_step\n" + step + R"(    exit.i
end

object animated sprite 0
    event 0 0 animated_create
    event 3 0 animated_step
end

room room_only
    instance animated 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0.50\n1\n0.50\n1\n1.50\n2\n0\n2.25\n2.50\n2.75\n3\n") << r.output;
}

} // namespace

namespace {

// 4 x 4, red on the diagonal, transparent elsewhere.
std::vector<uint8_t> DiagonalPng()
{
    RgbaImage image;
    image.width = image.height = 4;
    image.pixels.assign(4 * 4 * 4, 0);
    for (int i = 0; i < 4; ++i) {
        image.pixels[(static_cast<size_t>(i) * 4 + i) * 4] = 255;
        image.pixels[(static_cast<size_t>(i) * 4 + i) * 4 + 3] = 255;
    }
    return EncodePng(image);
}

// A copy made by sprite_assign collides where its source does: a sprite
// made at run time with a precise mask and a precise sprite of the game
// data, each copied into a sprite of the game data; an instance of each
// answers position_meeting on a transparent pixel (1, 0) and a solid one
// (1, 1).
TEST(EditedSpritesEndToEnd, AssignedCopiesCollideWhereTheirSourcesDo)
{
    const std::string added = "push.v global.added\n";
    // The added sprite gets a precise mask of the whole image.
    std::string create = SaveFile("diagonal.png", DiagonalPng()) +
                         Value("sprite_add", {Text("diagonal.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
                         "pop.v.v global.added\n" +
                         Call("sprite_collision_mask",
                              {added, Int(0), Int(1), Int(0), Int(0), Int(0), Int(0), Int(0), Int(0)}) +
                         Call("sprite_assign", {Int(1), added}) + Call("sprite_assign", {Int(2), Int(0)}) + Say("<<");
    int x = 20;
    for (const std::string& shown : {added, Int(1), Int(0), Int(2)}) {
        create += shown + "pop.v.v global.shown\n" +
                  Value("instance_create_depth", {Int(x), Int(100), Int(0), Int(1)}) + "pop.v.v global.id\n" +
                  Print(Value("position_meeting", {Int(x + 1), Int(100), "push.v global.id\n"})) +
                  Print(Value("position_meeting", {Int(x + 1), Int(101), "push.v global.id\n"}));
        x += 20;
    }
    const std::string game = GameHeader("AssignedMasks", "speed 60") + R"(
texturepage 4 4 picture
    colour R 0xFF0000FF
    row "R..."
    row ".R.."
    row "..R."
    row "...R"
end
sprite sprite_diagonal size 4 4 bbox 0 0 3 3 kind precise
    mask "#..." ".#.." "..#." "...#"
    frame 0 0 0 4 4
end
sprite sprite_first size 4 4 bbox 0 0 3 3
    frame 0 0 0 4 4
end
sprite sprite_second size 4 4 bbox 0 0 3 3
    frame 0 0 0 4 4
end

code tester_create
)" + create + Say(">>") + GameEnd(0) + R"(    exit.i
end

code shape_create
    push.v global.shown
    pop.v.v self.sprite_index
    exit.i
end

object tester
    event 0 0 tester_create
end

object shape
    event 0 0 shape_create
end

room room_only width 160 height 160
    instance tester 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n1\n0\n1\n0\n1\n0\n1\n") << r.output;
}

} // namespace
