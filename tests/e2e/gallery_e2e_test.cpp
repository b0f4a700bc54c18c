// The drawing gallery through the runner: one game draws a panel a frame,
// each saved with screen_save and compared with its reference image in
// tests/e2e/reference (a channel may differ by a few steps, for rasteriser
// differences; no pixel may differ by more).
//
//   shapes    draw_clear, points, lines (thin and wide), a filled and an
//             outlined rectangle, a filled and an outlined circle, a plain
//             and a three-colour triangle, a triangle strip and a line strip
//             of primitives
//   images    a sprite from a texture page (plain, scaled, turned), text in a
//             font from the font chunk, text in a sprite font, and a surface
//             drawn three times its size
//   blending  additive circles, a subtracted circle, a half-transparent
//             rectangle, and a triangle of a script vertex format drawn
//             through vertex_submit
//
// Regenerating a reference: run this test with ZK_WRITE_REFERENCES=1 in the
// environment; it writes the frames it got over the references in the
// source tree instead of comparing. Open each written image in an image
// viewer, zoomed in, and check that it shows what the list above says for
// its panel before committing it. When a comparison fails, the frame got is
// written beside the temporary folder's other files and its path printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kReferences = std::string(ZK_SOURCE_DIR) + "/tests/e2e/reference/";
constexpr int32_t kTolerance = 16;

std::string Global(const char* name)
{
    return std::string("push.v global.") + name + "\n";
}

// A 48 x 16 page: a face at the left, then the letters A, B and C of the
// sprite font, 8 x 8 each, at the top.
const std::string kPage = R"(
texturepage 48 16 picture
    colour Y 0xFF00D0FF
    colour K 0xFF000000
    colour R 0xFF0000FF
    colour W 0xFFFFFFFF
    row "....YYYYYYYY......WWWW...WWWWW.....WWWW........."
    row "..YYYYYYYYYYYY...WW..WW..WW..WW...WW..WW........"
    row ".YYYYYYYYYYYYYY..WW..WW..WW..WW...WW............"
    row ".YYYKKYYYYKKYYY..WWWWWW..WWWWW....WW............"
    row "YYYYKKYYYYKKYYYY.WW..WW..WW..WW...WW............"
    row "YYYYYYYYYYYYYYYY.WW..WW..WW..WW...WW..WW........"
    row "YYYYYYYYYYYYYYYY.WW..WW..WWWWW.....WWWW........."
    row "YYYYYYYYYYYYYYYY................................"
    row "YYKYYYYYYYYYYKYY................................"
    row "YYYKYYYYYYYYKYYY................................"
    row ".YYYKKKKKKKKYYY................................."
    row ".YYYYYYYYYYYYYY................................."
    row "..YYYYYYYYYYYY.................................."
    row "....YYYYYYYY...................................."
    row "RRRR............................................"
    row "RRRR............................................"
end
sprite sprite_face size 16 16
    frame 0 0 0 16 16
end
sprite sprite_letters size 8 8 frames 3 bbox 1 0 6 6
    frame 0 16 0 8 8
    frame 0 24 0 8 8
    frame 0 32 0 8 8
end
font font_picture
)";

const std::string kShapes = Call("draw_clear", {Int(0x402010)}) + Call("draw_set_colour", {Int(0xFFFFFF)}) +
                            Call("draw_point", {Int(6), Int(6)}) + Call("draw_point", {Int(9), Int(6)}) +
                            Call("draw_point", {Int(12), Int(6)}) + Call("draw_point", {Int(6), Int(9)}) +
                            Call("draw_set_colour", {Int(0x00FFFF)}) +
                            Call("draw_line", {Int(4), Int(16), Int(60), Int(28)}) +
                            Call("draw_set_colour", {Int(0x0080FF)}) +
                            Call("draw_line_width", {Int(4), Int(34), Int(60), Int(46), Int(3)}) +
                            Call("draw_set_colour", {Int(0x0000FF)}) +
                            Call("draw_rectangle", {Int(70), Int(4), Int(100), Int(24), Int(0)}) +
                            Call("draw_set_colour", {Int(0x00FF00)}) +
                            Call("draw_rectangle", {Int(108), Int(4), Int(150), Int(24), Int(1)}) +
                            Call("draw_set_colour", {Int(0xFFFF00)}) +
                            Call("draw_circle", {Int(22), Int(78), Int(14), Int(0)}) +
                            Call("draw_set_colour", {Int(0xFF00FF)}) +
                            Call("draw_circle", {Int(58), Int(78), Int(14), Int(1)}) +
                            Call("draw_set_colour", {Int(0x00FFFF)}) +
                            Call("draw_triangle", {Int(70), Int(34), Int(100), Int(34), Int(85), Int(60), Int(0)}) +
                            Call("draw_triangle_colour", {Int(108), Int(34), Int(150), Int(34), Int(129), Int(62),
                                                          Int(0x0000FF), Int(0x00FF00), Int(0xFF0000), Int(0)}) +
                            Call("draw_primitive_begin", {Int(5)}) +
                            Call("draw_vertex_colour", {Int(80), Int(72), Int(0xFF0000), Int(1)}) +
                            Call("draw_vertex_colour", {Int(110), Int(72), Int(0x00FF00), Int(1)}) +
                            Call("draw_vertex_colour", {Int(80), Int(100), Int(0x0000FF), Int(1)}) +
                            Call("draw_vertex_colour", {Int(110), Int(100), Int(0xFFFFFF), Int(1)}) +
                            Call("draw_primitive_end") + Call("draw_set_colour", {Int(0x80FF80)}) +
                            Call("draw_primitive_begin", {Int(3)}) + Call("draw_vertex", {Int(118), Int(100)}) +
                            Call("draw_vertex", {Int(130), Int(72)}) + Call("draw_vertex", {Int(142), Int(100)}) +
                            Call("draw_vertex", {Int(154), Int(72)}) + Call("draw_primitive_end");

const std::string kImages =
    Call("draw_clear", {Int(0x303030)}) + Call("draw_sprite", {Int(0), Int(0), Int(4), Int(4)}) +
    Call("draw_sprite_ext", {Int(0), Int(0), Int(26), Int(4), Int(2), Int(2), Int(0), Int(0xFFFFFF), Int(1)}) +
    Call("draw_sprite_ext", {Int(0), Int(0), Int(62), Int(20), Int(1), Int(1), Int(90), Int(0xFFFFFF), Int(1)}) +
    Call("draw_set_colour", {Int(0xFFFFFF)}) + Call("draw_set_font", {Int(0)}) +
    Call("draw_text", {Int(4), Int(44), Text("Hello, fonts!")}) + Call("draw_set_colour", {Int(0x00FF00)}) +
    Call("draw_set_font", {Global("letters")}) + Call("draw_text", {Int(4), Int(66), Text("CAB BA")}) +
    Call("surface_set_target", {Global("surf")}) + Call("draw_clear", {Int(0x0080FF)}) +
    Call("draw_set_colour", {Int(0xFF0000)}) + Call("draw_rectangle", {Int(2), Int(2), Int(8), Int(6), Int(0)}) +
    Call("surface_reset_target") +
    Call("draw_surface_ext", {Global("surf"), Int(100), Int(60), Int(3), Int(3), Int(0), Int(0xFFFFFF), Int(1)});

const std::string kBlending =
    Call("draw_clear", {Int(0x000000)}) + Call("gpu_set_blendmode", {Int(1)}) +
    Call("draw_set_colour", {Int(0x0000FF)}) + Call("draw_circle", {Int(30), Int(30), Int(18), Int(0)}) +
    Call("draw_set_colour", {Int(0x00FF00)}) + Call("draw_circle", {Int(46), Int(30), Int(18), Int(0)}) +
    Call("draw_set_colour", {Int(0xFF0000)}) + Call("draw_circle", {Int(38), Int(44), Int(18), Int(0)}) +
    Call("gpu_set_blendmode", {Int(0)}) + Call("draw_set_colour", {Int(0xFFFFFF)}) +
    Call("draw_rectangle", {Int(80), Int(8), Int(150), Int(56), Int(0)}) + Call("gpu_set_blendmode", {Int(3)}) +
    Call("draw_set_colour", {Int(0x0000FF)}) + Call("draw_circle", {Int(115), Int(32), Int(18), Int(0)}) +
    Call("gpu_set_blendmode", {Int(0)}) + Call("draw_set_colour", {Int(0xFF0000)}) +
    Call("draw_rectangle", {Int(8), Int(70), Int(60), Int(110), Int(0)}) + Call("draw_set_colour", {Int(0x00FFFF)}) +
    Call("draw_set_alpha", {Real("0.5")}) + Call("draw_rectangle", {Int(30), Int(80), Int(76), Int(116), Int(0)}) +
    Call("draw_set_alpha", {Int(1)}) + Call("vertex_submit", {Global("triangle"), Int(4), Int(-1)});

std::string Corner(int x, int y, int colour)
{
    return Call("vertex_position", {Global("triangle"), Int(x), Int(y)}) +
           Call("vertex_colour", {Global("triangle"), Int(colour), Int(1)});
}

// The draw event draws the panel of global.panel; the step of the next
// frame saves what it drew and moves on.
const std::string kGallery =
    GameHeader("Gallery", "speed 60") + "header width 160\nheader height 120\n" + kPage + R"(
code gallery_create
    push.i 0
    pop.v.i global.frames
    push.i 1
    pop.v.i global.panel
)" + Value("font_add_sprite_ext", {Int(1), Text("ABC"), Int(1), Int(1)}) + "pop.v.v global.letters\n" +
    Value("surface_create", {Int(16), Int(12)}) + "pop.v.v global.surf\n" + Call("vertex_format_begin") +
    Call("vertex_format_add_position") + Call("vertex_format_add_colour") + Value("vertex_format_end") +
    "pop.v.v global.format\n" + Value("vertex_create_buffer") + "pop.v.v global.triangle\n" +
    Call("vertex_begin", {Global("triangle"), Global("format")}) + Corner(90, 70, 0x0000FF) +
    Corner(150, 76, 0x00FF00) + Corner(110, 114, 0xFF0000) + Call("vertex_end", {Global("triangle")}) + R"(    exit.i
end

code gallery_draw
    push.v global.panel
    push.i 1
    set.i.v eq
    bf not_shapes
)" + kShapes + R"(    exit.i
not_shapes:
    push.v global.panel
    push.i 2
    set.i.v eq
    bf not_images
)" + kImages + R"(    exit.i
not_images:
)" + kBlending + R"(    exit.i
end

code gallery_step
)" + CountFrame() + UnlessFrame(2, "a") + Call("screen_save", {Text("shapes.png")}) + "a:\n" +
    UnlessFrame(3, "b") + Call("screen_save", {Text("images.png")}) + "b:\n" + UnlessFrame(4, "c") +
    Call("screen_save", {Text("blending.png")}) + GameEnd(0) + R"(c:
    push.v global.frames
    pop.v.v global.panel
    exit.i
end

object gallery
    event 0 0 gallery_create
    event 3 0 gallery_step
    event 8 0 gallery_draw
end

room room_gallery width 160 height 120 colour 0x000000
    instance gallery 0 0
end
)";

TEST(GalleryEndToEnd, EachPanelMatchesItsReference)
{
    GameBuilder b;
    GameDescription_Parse(kGallery, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const bool write = std::getenv("ZK_WRITE_REFERENCES") != nullptr;
    for (const char* panel : {"shapes", "images", "blending"}) {
        const std::string file = std::string(panel) + ".png";
        RgbaImage got, expected;
        ASSERT_TRUE(r.images.count(file) && DecodePng(r.images.at(file), &got)) << panel << "\n" << r.output;
        EXPECT_EQ(got.width, 160);
        EXPECT_EQ(got.height, 120);
        const std::string reference = kReferences + "gallery_" + file;
        if (write) {
            EXPECT_TRUE(WritePngFile(reference, got)) << reference;
            continue;
        }
        ASSERT_TRUE(ReadPngFile(reference, &expected)) << "no reference " << reference;
        const int64_t differing = CountDifferingPixels(got, expected, kTolerance);
        if (differing != 0) {
            const std::string saved = ::testing::TempDir() + "gallery_" + file;
            WritePngFile(saved, got);
            ADD_FAILURE() << panel << ": " << differing << " pixels differ from " << reference << "; got " << saved;
        }
    }
}

} // namespace
