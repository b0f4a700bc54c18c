// Texture pages in the engine's own page formats, plain and bzip2-packed,
// drawn by the runner: a page is decoded from what its bytes hold, never
// from sizes it merely states.
#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "gamebuild/game_builder.h"
#include "runner_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A plain page of width x height pixels, each written as its own red,
// green and blue chunk of the colour, the stream cut to `streamBytes` bytes
// when that is given.
Bytes PlainPage(uint16_t width, uint16_t height, uint8_t r, uint8_t g, uint8_t b, size_t streamBytes = SIZE_MAX)
{
    Bytes page = {'f', 'i', 'o', 'q', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                  static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
    PutU32(page, 0);
    Bytes stream;
    for (size_t i = 0; i < size_t(width) * height && stream.size() < streamBytes; ++i)
        stream.insert(stream.end(), {0xFE, r, g, b});
    if (stream.size() > streamBytes) stream.resize(streamBytes);
    page.insert(page.end(), stream.begin(), stream.end());
    return page;
}

// The packed form of a plain page, stating `statedSize` as its unpacked size.
Bytes PackedPage(const Bytes& plain, uint32_t statedSize)
{
    std::vector<char> packed(plain.size() + plain.size() / 50 + 600);
    unsigned int length = static_cast<unsigned int>(packed.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &length,
                                       const_cast<char*>(reinterpret_cast<const char*>(plain.data())),
                                       static_cast<unsigned int>(plain.size()), 9, 0, 0),
              BZ_OK);
    Bytes page = {'2', 'z', 'o', 'q', plain[4], plain[5], plain[6], plain[7]};
    PutU32(page, statedSize);
    page.insert(page.end(), packed.begin(), packed.begin() + length);
    return page;
}

// Runs a game whose one instance, at the room's corner, draws a sprite of
// `side` x `side` pixels cut from a page made of `image`, and returns what it
// printed: the colour of the application surface's pixel at (side - 1, side - 1).
RunnerResult DrawPage(const Bytes& image, int16_t side)
{
    GameBuilder b;
    TexturePageDesc page;
    page.width = page.height = side;
    page.image = image;
    b.texturePages = {page};
    TexturePageEntryDesc entry;
    entry.width = entry.height = entry.cropWidth = entry.cropHeight = entry.frameWidth = entry.frameHeight = side;
    b.texturePageEntries = {entry};
    SpriteDesc square;
    square.name = "sprite_page";
    square.width = square.height = side;
    square.bboxRight = square.bboxBottom = side - 1;
    square.maskKind = 0;
    square.frameEntries = {0};
    b.sprites = {square};

    const std::string surface = "push.v builtin.application_surface\n";
    b.AddCode("painter_create", "push.i 0\npop.v.i global.frames\nexit.i\n");
    b.AddCode("painter_step", CountFrame() + UnlessFrame(3, "wait") + Say("<<") +
                                  Print(Value("surface_getpixel", {surface, Int(side - 1), Int(side - 1)})) +
                                  Say(">>") + GameEnd(0) + "wait:\nexit.i\n");
    ObjectDesc painter;
    painter.name = "painter";
    painter.sprite = 0;
    painter.events = {{0, 0, "painter_create"}, {3, 0, "painter_step"}};
    b.objects = {painter};

    RoomDesc room;
    room.name = "room0";
    room.width = room.height = 320;
    room.colour = 0;
    room.showColour = true;
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    RoomInstanceDesc placed;
    placed.object = 0;
    layer.instances.push_back(0);
    room.instances.push_back(placed);
    room.layers.push_back(layer);
    b.rooms.push_back(room);
    return RunGame(b);
}

// A packed page may state any unpacked size up to 4 GB in its header, and a
// plain page any size up to 65535 x 65535: the runner takes room only for
// what the bytes hold and draws the pages that are whole; a page that states
// more pixels than its stream holds, more than a texture's largest side or
// less than it unpacks to is not drawn, and the game goes on.
TEST(TexturePagesEndToEnd, PagesAreDecodedFromTheirBytesNotFromTheSizesTheyState)
{
    const Bytes red = PlainPage(4, 4, 255, 0, 0);
    const Bytes large = PlainPage(256, 256, 255, 0, 0);
    struct Case {
        const char* what;
        Bytes image;
        int16_t side;
        bool drawn;
    } cases[] = {
        {"a plain page", red, 4, true},
        {"a packed page stating its size", PackedPage(red, uint32_t(red.size())), 4, true},
        {"a packed page stating 4 GB", PackedPage(red, UINT32_MAX), 4, true},
        {"a packed page unpacking to 256 KB", PackedPage(large, uint32_t(large.size())), 256, true},
        {"a packed page stating less than it unpacks to", PackedPage(large, uint32_t(large.size() - 1)), 256,
         false},
        {"a plain page stating 65535 x 65535 pixels in 2 bytes", PlainPage(65535, 65535, 255, 0, 0, 2), 16, false},
        {"a plain page stating 16385 x 1 pixels", PlainPage(16385, 1, 255, 0, 0), 16, false},
    };
    for (const Case& c : cases) {
        const RunnerResult r = DrawPage(c.image, c.side);
        EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.output;
        const std::string pixel = Between(r.output);
        EXPECT_FALSE(pixel.empty()) << c.what << "\n" << r.output;
        EXPECT_EQ(pixel == "255\n", c.drawn) << c.what << ": " << pixel;
    }
}

} // namespace
