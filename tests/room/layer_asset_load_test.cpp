// Asset layers of a room record: the sprite and sequence records they list
// are read field by field into the layer's elements.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/file_view.h"
#include "room/layer_manager.h"
#include "room/room.h"

namespace {

// Builds small room-layer images in memory, has the layer manager load them, and checks the
// elements that result. Records are appended in order and refer to each other by byte offset from
// the start of the image, so an offset not yet known is written as zero and patched once its
// target is reached. One test reads a whole image back field by field; the other ends the image
// inside a sprite record and expects a FileDataError.
struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4, 0);   // offset 0 stands for "none"

    uint32_t At() const { return static_cast<uint32_t>(bytes.size()); }
    void U32(uint32_t v)
    {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    void F32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    // Overwrites four bytes that are already there and does not grow the image, so at must be the
    // offset of a placeholder written earlier.
    void Set(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    uint32_t Text(const char* text)
    {
        const uint32_t at = At();
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return at;
    }
};

// A placed-asset record: name, index, x, y, scales, colour, speed, speed type, position, angle.
void PlacedAsset(Image& img, uint32_t name, int32_t index, float base)
{
    // The values derived from base all differ, so fields read in the wrong order show up: base 10
    // gives x 10, y 11, scales 10.25 and 10.5, speed 10.75, position 12.5 and angle 55.
    img.U32(name);
    img.U32(static_cast<uint32_t>(index));
    img.U32(static_cast<uint32_t>(static_cast<int32_t>(base)));
    img.U32(static_cast<uint32_t>(static_cast<int32_t>(base + 1)));
    img.F32(base + 0.25f);
    img.F32(base + 0.5f);
    img.U32(0x80123456u);
    img.F32(base + 0.75f);
    img.U32(1);
    img.F32(base + 2.5f);
    img.F32(base + 45.0f);
}

// The cast relies on the caller naming the element type that belongs to kind. The first match in
// list order is returned, or null when the layer has none.
template <typename E>
const E* FindElement(const CLayer* layer, int32_t kind)
{
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->kind == kind) return static_cast<const E*>(e);
    return nullptr;
}

TEST(LayerAssetLoadTest, SpriteAndSequenceRecordsFillTheirElements)
{
    Image img;
    const uint32_t spriteName = img.Text("spr");
    const uint32_t sequenceName = img.Text("seq");
    // The two names take bytes 4 to 11, so the list starts at 12, and its single entry at 16 is
    // later patched to the layer record at 20.
    const uint32_t layerList = img.At();
    img.U32(1);
    img.U32(0);
    const uint32_t layer = img.At();
    img.Set(layerList + 4, layer);
    img.U32(0);   // no name
    img.U32(7);   // id
    img.U32(3);   // asset layer
    img.U32(0);   // depth
    for (int k = 0; k < 4; ++k) img.F32(0.0f);
    img.U32(1);   // visible
    img.U32(1);   // effect enabled
    img.U32(0);   // no effect
    img.U32(0);   // no effect parameters
    const uint32_t lists = img.At();
    img.U32(0);   // no tiles
    img.U32(0);
    img.U32(0);
    const uint32_t spriteList = img.At();
    img.Set(lists + 4, spriteList);
    img.U32(1);
    img.U32(spriteList + 8);
    PlacedAsset(img, spriteName, 5, 10.0f);
    const uint32_t sequenceList = img.At();
    img.Set(lists + 8, sequenceList);
    img.U32(1);
    img.U32(sequenceList + 8);
    PlacedAsset(img, sequenceName, 9, 20.0f);

    CRoom room;
    // The view points into the vector's storage, so the image must be complete by now; a later
    // append could move the bytes.
    const FileView f{img.bytes.data(), static_cast<uint32_t>(img.bytes.size())};
    LayerManager::LoadRoomLayers(&room, f, layerList);
    const CLayer* loaded = LayerManager::GetLayerFromID(&room, 7);
    ASSERT_NE(loaded, nullptr);

    const auto* s = FindElement<CLayerSpriteElement>(loaded, ELEMENT_SPRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "spr");
    EXPECT_EQ(s->spriteIndex, 5);
    EXPECT_EQ(s->x, 10.0f);
    EXPECT_EQ(s->y, 11.0f);
    EXPECT_EQ(s->xscale, 10.25f);
    EXPECT_EQ(s->yscale, 10.5f);
    // The colour word 0x80123456 is split: its low 24 bits become the blend, and its top byte,
    // 0x80 or 128, becomes the alpha 128/255.
    EXPECT_EQ(s->blend, 0x123456u);
    EXPECT_FLOAT_EQ(s->alpha, 128.0f / 255.0f);
    EXPECT_EQ(s->imageSpeed, 10.75f);
    EXPECT_EQ(s->speedType, 1);
    // The record's one position field fills both the image index and the sequence position.
    EXPECT_EQ(s->imageIndex, 12.5f);
    EXPECT_EQ(s->sequencePosition, 12.5f);
    EXPECT_EQ(s->angle, 55.0f);

    const auto* q = FindElement<CLayerSequenceElement>(loaded, ELEMENT_SEQUENCE);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->name, "seq");
    EXPECT_EQ(q->sequenceIndex, 9);
    EXPECT_EQ(q->x, 20.0f);
    EXPECT_EQ(q->y, 21.0f);
    EXPECT_EQ(q->xscale, 20.25f);
    EXPECT_EQ(q->yscale, 20.5f);
    EXPECT_EQ(q->blend, 0x123456u);
    EXPECT_FLOAT_EQ(q->alpha, 128.0f / 255.0f);
    EXPECT_EQ(q->speedScale, 20.75f);
    EXPECT_EQ(q->speedType, 1);
    EXPECT_EQ(q->headPosition, 22.5f);
    EXPECT_EQ(q->angle, 65.0f);
    room.Reset();
}

TEST(LayerAssetLoadTest, SpriteRecordCutByTheFileEndIsRefused)
{
    Image img;
    const uint32_t layerList = img.At();
    img.U32(1);
    img.U32(layerList + 8);
    img.U32(0);
    img.U32(8);
    img.U32(3);
    img.U32(0);
    for (int k = 0; k < 8; ++k) img.U32(0);
    const uint32_t lists = img.At();
    img.U32(0);
    img.U32(lists + 12);
    img.U32(0);
    img.U32(1);
    img.U32(lists + 20);
    // The record starts at offset 80 and would run to 124, while the image ends at 100.
    for (int k = 0; k < 5; ++k) img.U32(0);   // 20 of the record's 44 bytes

    CRoom room;
    const FileView f{img.bytes.data(), static_cast<uint32_t>(img.bytes.size())};
    try {
        LayerManager::LoadRoomLayers(&room, f, layerList);
        ADD_FAILURE() << "a cut record was read";
    } catch (const FileDataError& e) {
        EXPECT_NE(e.message.find("a sprite record of an asset layer"), std::string::npos) << e.message;
    }
    room.Reset();
}

} // namespace
