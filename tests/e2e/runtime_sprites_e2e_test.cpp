// Sprites made at run time: sprite_add fits the automatic box to the image's
// alpha, sprite_collision_mask rebuilds box and masks in every box mode and
// shape (what place_meeting answers follows), addresses load
// asynchronously with their "Image Loaded" event, image files load with
// the values they hold (no gamma conversion), duplicated game sprites get
// pixels of their own, and run-time frames serve sprite fonts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <jpeglib.h>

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
        // The frame's entry is trimmed to its pixels with alpha: 8 of 10
        // columns, from column 0 (sprite_get_uvs: w / original width, x offset).
        Print(Value("array_get", {Value("sprite_get_uvs", {"push.v global.spr\n", Int(0)}), Int(6)})) +
        Print(Value("array_get", {Value("sprite_get_uvs", {"push.v global.spr\n", Int(0)}), Int(4)})) +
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
    dot.name = "sprite_dot";
    dot.masks = {{"#"}};
    b.sprites = {dot};
    ObjectDesc probe;
    probe.name = "object_probe";
    probe.sprite = 0;
    probe.events = {{0, 0, "probe_create"}};
    ObjectDesc target;
    target.name = "object_target";
    target.events = {{0, 0, "target_create"}};
    b.objects = {probe, target};
    RoomDesc room;
    room.name = "room_only";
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
                                 "0.80\n0\n"
                                 "2\n2\n7\n7\n"
                                 "0\n1\n1\n"
                                 "0\n1\n0\n"
                                 "1\n0\n"
                                 "0\n0\n9\n9\n1\n"
                                 "4\n4\n9\n5\n0\n1\n")
        << r.output;
}

// Answers every request on 127.0.0.1 with one status and body, then
// closes the connection.
class OneFileServer {
public:
    explicit OneFileServer(std::vector<uint8_t> body, int status = 200) : body_(std::move(body)), status_(status)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~OneFileServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int Port() const { return port_; }

private:
    void Serve()
    {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            const std::string head = "HTTP/1.1 " + std::to_string(status_) +
                                     " Status\r\nContent-Length: " + std::to_string(body_.size()) +
                                     "\r\nConnection: close\r\n\r\n";
            ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
            ::send(client, body_.data(), body_.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::vector<uint8_t> body_;
    int status_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A game whose one instance runs `create` in its create event and `image`
// in its "Image Loaded" event.
std::string LoaderGame(const std::string& name, const std::string& create, const std::string& image)
{
    return GameHeader(name, "speed 60") + "\ncode on_create\n" + create + "    exit.i\nend\n\ncode on_image\n" + image +
           R"(    exit.i
end

object object_loader
    event 0 0 on_create
    event 7 60 on_image
end

room room_only
    instance object_loader 0 0
end
)";
}

// sprite_add of an address returns the new sprite at once, without frames;
// the "Image Loaded" event brings the map and the decoded frames.
TEST(RuntimeSpritesEndToEnd, AnAddressLoadsWithAnImageLoadedEvent)
{
    OneFileServer server(ShapePng());
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/shape.png";
    GameBuilder b;
    GameDescription_Parse(
        LoaderGame("SpriteAddress",
                   Value("sprite_add", {Text(url), Int(2), Int(0), Int(0), Int(0), Int(0)}) + "pop.v.v global.spr\n" +
                       Value("sprite_get_name", {"push.v global.spr\n"}) + "pop.v.v global.name\n" +
                       Value("sprite_get_number", {"push.v global.spr\n"}) + "pop.v.v global.frames\n",
                   Say("<<") + Show("global.name") + Show("global.frames") + ShowAsync("status") +
                       ShowAsync("http_status") + ShowAsync("filename") + ShowAsync("id") +
                       Print(Value("sprite_get_number", {"push.v global.spr\n"})) +
                       Print(Value("sprite_get_width", {"push.v global.spr\n"})) + ShowBox() + Say(">>") + GameEnd(0)),
        b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Two frames of 5 x 10; the box holds the faint pixel and the square's
    // part in each frame.
    EXPECT_EQ(Between(r.output), "__newsprite0\n0\n0\n200\n" + url + "\n0\n2\n5\n0\n0\n4\n7\n") << r.output;
}

// Loads that fail leave the table as it was: a missing file gives -1 and
// the next sprite takes the index it would have had; a failed replace keeps
// the sprite; a strip cut into 3 frames drops the columns left over; an
// address answered with 404 gets its event with the status and no frames.
TEST(RuntimeSpritesEndToEnd, FailedLoadsLeaveTheTableAsItWas)
{
    OneFileServer server({'n', 'o'}, 404);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/gone.png";
    GameBuilder b;
    GameDescription_Parse(
        LoaderGame("SpriteFailures",
                   SaveFile("shape.png", ShapePng()) +
                       Value("sprite_add", {Text("missing.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
                       "pop.v.v global.missing\n" +
                       Value("sprite_add", {Text("shape.png"), Int(3), Int(0), Int(0), Int(0), Int(0)}) +
                       "pop.v.v global.spr\n" +
                       Value("sprite_replace",
                             {"push.v global.spr\n", Text("missing.png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
                       "pop.v.v global.replaced\n" +
                       Value("sprite_add", {Text(url), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
                       "pop.v.v global.remote\n",
                   Say("<<") + Show("global.missing") + Show("global.spr") + Show("global.replaced") +
                       Print(Value("sprite_get_number", {"push.v global.spr\n"})) +
                       Print(Value("sprite_get_width", {"push.v global.spr\n"})) + Show("global.remote") +
                       ShowAsync("http_status") + ShowAsync("status") +
                       Print(Value("sprite_get_number", {"push.v global.remote\n"})) + Say(">>") + GameEnd(0)),
        b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "-1\n0\n0\n3\n3\n1\n404\n0\n0\n") << r.output;
}

// Image files load with the values they hold, whatever gamma they declare
// (here 1.0, which a conversion to sRGB would brighten): low bit depths are
// widened, 16-bit channels scaled to 8 bits, palettes looked up and
// transparency entries made alpha, interlaced or not.
TEST(RuntimeSpritesEndToEnd, ImageFilesLoadWithTheValuesTheyHold)
{
    const PngChunk linear{"gAMA", {0x00, 0x01, 0x86, 0xA0}};
    struct Case {
        const char* name;
        std::vector<uint8_t> png;
        std::vector<uint32_t> pixels;   // 0xAARRGGBB, rows top to bottom
    };
    const std::vector<Case> cases = {
        {"rgb", PngFromChunks(2, 1, 8, 2, 0, {linear}, {0, 0x40, 0x80, 0xC0, 0x10, 0x20, 0x30}),
         {0xFF4080C0u, 0xFF102030u}},
        {"rgba marked sRGB", PngFromChunks(1, 1, 8, 6, 0, {{"sRGB", {0}}, linear}, {0, 0x40, 0x80, 0xC0, 0x80}),
         {0x804080C0u}},
        {"grey 2-bit", PngFromChunks(4, 1, 2, 0, 0, {linear}, {0, 0x1B}),
         {0xFF000000u, 0xFF555555u, 0xFFAAAAAAu, 0xFFFFFFFFu}},
        {"grey with a transparent value",
         PngFromChunks(2, 1, 8, 0, 0, {linear, {"tRNS", {0x00, 0x40}}}, {0, 0x40, 0x80}),
         {0x00404040u, 0xFF808080u}},
        {"grey-alpha 16-bit", PngFromChunks(1, 1, 16, 4, 0, {linear}, {0, 0x40, 0x40, 0x80, 0x80}), {0x80404040u}},
        {"rgb 16-bit with a transparent colour",
         PngFromChunks(2, 1, 16, 2, 0, {linear, {"tRNS", {0x12, 0x34, 0x80, 0x80, 0xFF, 0xFF}}},
                       {0, 0x12, 0x34, 0x80, 0x80, 0xFF, 0xFF, 0x12, 0x34, 0x80, 0x80, 0x00, 0x00}),
         {0x001280FFu, 0xFF128000u}},
        {"palette 4-bit with alpha entries",
         PngFromChunks(3, 1, 4, 3, 0, {linear, {"PLTE", {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF}}, {"tRNS", {0x80}}},
                       {0, 0x01, 0x20}),
         {0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu}},
        // Adam7 passes of a 2 x 2 image: (0, 0) in pass 1, (1, 0) in pass 6, the second row in pass 7.
        {"interlaced rgb",
         PngFromChunks(2, 2, 8, 2, 1, {linear},
                       {0, 0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}),
         {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu}},
    };
    std::string create;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        create += SaveFile("in" + n + ".png", cases[i].png) +
                  Value("sprite_add", {Text("in" + n + ".png"), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
                  "pop.v.v global.spr\n" +
                  Call("sprite_save", {"push.v global.spr\n", Int(0), Text("out" + n + ".png")});
    }
    GameBuilder b;
    b.AddCode("loader_create", create + GameEnd(0) + "exit.i\n");
    AddTesterRoom(b, "loader_create");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string out = "out" + std::to_string(i) + ".png";
        RgbaImage image;
        ASSERT_TRUE(r.images.count(out) && DecodePng(r.images.at(out), &image)) << r.output;
        const auto hex = [](uint32_t pixel) {
            char text[10];
            std::snprintf(text, sizeof text, "%08X ", pixel);
            return std::string(text);
        };
        std::string got, expected;
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) got += hex(image.At(x, y));
        for (uint32_t pixel : cases[i].pixels) expected += hex(pixel);
        EXPECT_EQ(got, expected);
    }
}

// A progressive JPEG of 3 x 2 pixels, its frame header then made to state
// `width` x `height`.
std::vector<uint8_t> ProgressiveJpeg(uint16_t width, uint16_t height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 3;
    info.image_height = 2;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(9, 200);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> jpeg(buffer, buffer + size);
    std::free(buffer);
    for (size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    return jpeg;
}

// A JPEG is refused by the side its header states before the decoder makes
// room for it: a progressive one keeps the coefficients of the whole image,
// gigabytes for a few hundred bytes stating 65000 x 65000 pixels. One that
// states its true size loads.
TEST(RuntimeSpritesEndToEnd, AJpegStatingASidePastTheLargestIsRefusedBeforeItIsDecoded)
{
    GameBuilder b;
    b.AddCode("loader_create",
              SaveFile("true.jpg", ProgressiveJpeg(3, 2)) + SaveFile("vast.jpg", ProgressiveJpeg(65000, 65000)) +
                  SaveFile("wide.jpg", ProgressiveJpeg(16385, 2)) + Say("<<") +
                  Print(Value("sprite_get_width",
                              {Value("sprite_add", {Text("true.jpg"), Int(1), Int(0), Int(0), Int(0), Int(0)})})) +
                  Print(Value("sprite_add", {Text("vast.jpg"), Int(1), Int(0), Int(0), Int(0), Int(0)})) +
                  Print(Value("sprite_add", {Text("wide.jpg"), Int(1), Int(0), Int(0), Int(0), Int(0)})) +
                  Say(">>") + GameEnd(0) + "exit.i\n");
    AddTesterRoom(b, "loader_create");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "3\n-1\n-1\n") << r.output;
}

// A duplicate of a sprite of the game data reads its frames back from the
// texture page: it can be saved and merged.
// sprite_add with background removal keys out the bottom-left colour.
TEST(RuntimeSpritesEndToEnd, DuplicatedGameSpritesOwnTheirPixels)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("SpritePixels", "speed 60") + R"(
texturepage 4 4 fill 0xFF00FF00
sprite sprite_green size 4 4 bbox 0 0 3 3
    frame 0 0 0 4 4
end

code on_create
)" + Say("<<") + SaveFile("keyed.png", ShapePng()) +
                              Value("sprite_duplicate", {Int(0)}) + "pop.v.v global.copy\n" +
                              Call("sprite_save", {"push.v global.copy\n", Int(0), Text("copy.png")}) +
                              Call("sprite_merge", {"push.v global.copy\n", "push.v global.copy\n"}) +
                              Print(Value("sprite_get_number", {"push.v global.copy\n"})) +
                              Value("sprite_add", {Text("keyed.png"), Int(1), Int(1), Int(0), Int(0), Int(0)}) +
                              "pop.v.v global.spr\n" +
                              Call("sprite_save", {"push.v global.spr\n", Int(0), Text("keyed_out.png")}) + ShowBox() +
                              Say(">>") + GameEnd(0) + R"(    exit.i
end

object object_maker
    event 0 0 on_create
end

room room_only
    instance object_maker 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The merge doubles the frames; with the background (the colour of the
    // bottom-left pixel, transparent black) keyed out the box fits the square.
    EXPECT_EQ(Between(r.output), "2\n2\n2\n7\n7\n") << r.output;
    RgbaImage copy, keyed;
    ASSERT_TRUE(r.images.count("copy.png") && DecodePng(r.images.at("copy.png"), &copy)) << r.output;
    EXPECT_EQ(copy.width, 4);
    EXPECT_EQ(copy.At(1, 2), 0xFF00FF00u);
    ASSERT_TRUE(r.images.count("keyed_out.png") && DecodePng(r.images.at("keyed_out.png"), &keyed)) << r.output;
    EXPECT_EQ(keyed.At(4, 4) >> 24, 255u) << "the square stays";
    EXPECT_EQ(keyed.At(9, 9) >> 24, 0u) << "the background goes";
    // Background pixels next to the square take its colour (red), so that
    // filtering does not bring the key colour in.
    EXPECT_EQ(keyed.At(1, 4), 0x00FF0000u);
}

// A sprite of the game data reads its pixels back from its texture page:
// switched to the automatic box mode its box fits the pixels with alpha,
// and a duplicate takes its alpha from a sprite's brightness (red 255:
// alpha 85) with sprite_set_alpha_from_sprite.
TEST(RuntimeSpritesEndToEnd, GameSpritesFitTheirBoxAndGiveTheirAlpha)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("SpriteBox", "speed 60") + R"(
texturepage 4 4 picture
    colour R 0xFF0000FF
    row "...."
    row ".RR."
    row ".R.."
    row "...."
end

sprite sprite_pic size 4 4 bbox 0 0 3 3 bboxmode 1
    frame 0 0 0 4 4
end

code on_create
)" + Say("<<") + "push.i 0\npop.v.i global.spr\n" + ShowBox() +
                              Call("sprite_set_bbox_mode", {Int(0), Int(0)}) + ShowBox() +
                              Value("sprite_duplicate", {Int(0)}) + "pop.v.v global.copy\n" +
                              Call("sprite_set_alpha_from_sprite", {"push.v global.copy\n", "push.v global.copy\n"}) +
                              Call("sprite_save", {"push.v global.copy\n", Int(0), Text("alpha.png")}) + Say(">>") +
                              GameEnd(0) + R"(    exit.i
end

object object_maker
    event 0 0 on_create
end

room room_only
    instance object_maker 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n0\n3\n3\n1\n1\n2\n2\n") << r.output;
    RgbaImage alpha;
    ASSERT_TRUE(r.images.count("alpha.png") && DecodePng(r.images.at("alpha.png"), &alpha)) << r.output;
    EXPECT_EQ(alpha.At(1, 1), 0x55FF0000u);
    EXPECT_EQ(alpha.At(2, 2) >> 24, 0u);
}

// The frames of a sprite made at run time serve a sprite font: "AB" in a
// font whose glyphs are a red and a blue frame draws red, then blue. They
// also show in sprite_get_info and sprite_get_texture.
TEST(RuntimeSpritesEndToEnd, RunTimeFramesServeSpriteFontsAndQueries)
{
    RgbaImage glyphs;
    glyphs.width = 8;
    glyphs.height = 4;
    glyphs.pixels.assign(8 * 4 * 4, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &glyphs.pixels[(static_cast<size_t>(y) * 8 + x) * 4];
            p[1] = 0;
            if (x < 4) p[2] = 0;  // red
            else p[0] = 0;        // blue
        }
    GameBuilder b;
    GameDescription_Parse(GameHeader("SpriteFont", "speed 60") + R"(
code on_create
)" + SaveFile("glyphs.png", EncodePng(glyphs)) +
                              Value("sprite_add", {Text("glyphs.png"), Int(2), Int(0), Int(0), Int(0), Int(0)}) +
                              "pop.v.v global.spr\n" +
                              Value("font_add_sprite", {"push.v global.spr\n", Int(65), Int(0), Int(0)}) +
                              "pop.v.v global.font\n" + R"(    exit.i
end

code on_draw
)" + Say("<<") + Print(Value("string", {"push.v global.font\n"})) +
                              Print(Value("array_length", {Value("sprite_get_info", {"push.v global.spr\n"}) +
                                                           "push.v stacktop.frames\n"})) +
                              Print(Value("string", {Value("sprite_get_texture", {"push.v global.spr\n", Int(1)}) +
                                                     "push.i -1\nset.i.v ne\nconv.b.v\n"})) +
                              Value("surface_create", {Int(16), Int(8)}) + "pop.v.v global.surface\n" +
                              Call("surface_set_target", {"push.v global.surface\n"}) +
                              Call("draw_clear_alpha", {Int(0), Int(1)}) +
                              Call("draw_set_font", {"push.v global.font\n"}) +
                              Call("draw_set_colour", {Int(0xFFFFFF)}) +
                              Call("draw_text", {Int(0), Int(0), Text("AB")}) + Call("surface_reset_target") +
                              Print(Value("surface_getpixel", {"push.v global.surface\n", Int(1), Int(1)})) +
                              Print(Value("surface_getpixel", {"push.v global.surface\n", Int(6), Int(2)})) +
                              Print(Value("surface_getpixel", {"push.v global.surface\n", Int(9), Int(2)})) +
                              Say(">>") + GameEnd(0) + R"(    exit.i
end

object object_writer
    event 0 0 on_create
    event 8 0 on_draw
end

room room_only
    instance object_writer 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Font 0, two frames, a texture for frame 1; red (0x0000FF), blue
    // (0xFF0000), then nothing past the text.
    EXPECT_EQ(Between(r.output), "0\n2\n1\n255\n16711680\n0\n") << r.output;
}

std::vector<uint8_t> SkeletonDataFile(const std::string& name)
{
    std::ifstream in(std::string(ZK_SOURCE_DIR) + "/tests/skeleton/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// sprite_add of a ".json" file reads the skeleton and its atlas beside it:
// a skeleton sprite sized by its attachments in the setup pose, which
// font_add_sprite refuses (its frames are poses, not glyphs). Without
// its atlas the file is tried as an image, which fails.
TEST(RuntimeSpritesEndToEnd, ASkeletonJsonFileMakesASkeletonSprite)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("SkeletonFile", "speed 60") + R"(
code on_create
)" + SaveFile("hero.json", SkeletonDataFile("hero.json")) + SaveFile("hero.atlas", SkeletonDataFile("hero.atlas")) +
                              SaveFile("walker.json", SkeletonDataFile("walker.json")) + Say("<<") +
                              Value("sprite_add", {Text("hero.json"), Int(1), Int(0), Int(0), Int(0), Int(0)}) +
                              "pop.v.v global.spr\n" + Show("global.spr") +
                              Print(Value("sprite_get_number", {"push.v global.spr\n"})) +
                              Print(Value("sprite_get_width", {"push.v global.spr\n"})) +
                              Print(Value("sprite_get_height", {"push.v global.spr\n"})) +
                              Print(Value("font_add_sprite", {"push.v global.spr\n", Int(65), Int(0), Int(0)})) +
                              Print(Value("sprite_add", {Text("walker.json"), Int(1), Int(0), Int(0), Int(0), Int(0)})) +
                              Say(">>") + GameEnd(0) + R"(    exit.i
end

object object_loader
    event 0 0 on_create
end

room room_only
    instance object_loader 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The loader reports what it read; the body (a 40 x 20 region turned
    // upright) and the arm mesh reaching up the second bone span 20 x 129.
    EXPECT_EQ(Between(r.output), "First region name: images/body, x: 2, y: 2\n"
                                 "First page name: hero.png, size: 256, 128\n"
                                 "Default skin name: default\n"
                                 "0\n2147483647\n20\n129\n-1\n-1\n")
        << r.output;
}

} // namespace
