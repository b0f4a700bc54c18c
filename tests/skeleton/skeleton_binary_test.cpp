#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "skeleton/animation.h"
#include "skeleton/atlas.h"
#include "skeleton/skeleton_binary.h"
#include "skeleton/skeleton_binary_input.h"
#include "skeleton/skeleton_data.h"
#include "skeleton_fixture.h"

namespace {

// Writes the binary skeleton format: big-endian numbers, varints, strings.
struct Writer {
    std::vector<unsigned char> bytes;

    Writer& Byte(int b)
    {
        bytes.push_back(static_cast<unsigned char>(b));
        return *this;
    }
    Writer& Int(int32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            Byte((static_cast<uint32_t>(v) >> shift) & 0xFF);
        return *this;
    }
    Writer& Float(float f)
    {
        int32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return Int(bits);
    }
    Writer& Varint(uint32_t v)
    {
        while (v >= 0x80) {
            Byte(static_cast<int>((v & 0x7F) | 0x80));
            v >>= 7;
        }
        return Byte(static_cast<int>(v));
    }
    Writer& Signed(int32_t v) { return Varint((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)); }
    Writer& String(const char* s)
    {
        if (!s)
            return Varint(0);
        Varint(static_cast<uint32_t>(std::strlen(s) + 1));
        for (const char* c = s; *c; ++c)
            Byte(*c);
        return *this;
    }
    Writer& Floats(std::initializer_list<float> values)
    {
        for (float f : values)
            Float(f);
        return *this;
    }
};

// String table entries (refs are index + 1).
enum : uint32_t { kDefault = 1, kBody, kBox, kWalk, kStep, kTorso };

// A skeleton of three bones (root, arm at x 10 with length 20, hand), three
// slots, a default skin with a region and a bounding box, one event and one
// animation with rotate, alpha, draw-order and event timelines.
std::vector<unsigned char> SmallSkeleton()
{
    Writer w;
    w.Int(0x1234).Int(0xAB).String("4.0.64").Floats({1, 2, 30, 40}).Byte(0);
    w.Varint(6).String("default").String("body").String("box").String("walk").String("step").String("torso");
    // Bones.
    w.Varint(3);
    w.String("root").Floats({0, 0, 0, 1, 1, 0, 0, 0}).Varint(0).Byte(0);
    w.String("arm").Varint(0).Floats({90, 10, 0, 1, 1, 0, 0, 20}).Varint(1).Byte(0);
    w.String("hand").Varint(1).Floats({0, 20, 0, 1, 1, 0, 0, 5}).Varint(0).Byte(0);
    // Slots: colour, dark colour (a, r, g, b), attachment, blend.
    w.Varint(3);
    w.String("body").Varint(1).Byte(255).Byte(255).Byte(255).Byte(255);
    w.Byte(255).Byte(0).Byte(0).Byte(0).Varint(kBody).Varint(1);
    w.String("box").Varint(0).Byte(255).Byte(255).Byte(255).Byte(255);
    w.Byte(255).Byte(255).Byte(255).Byte(255).Varint(kBox).Varint(0);
    w.String("spare").Varint(2).Byte(255).Byte(255).Byte(255).Byte(255);
    w.Byte(255).Byte(255).Byte(255).Byte(255).Varint(0).Varint(0);
    // No IK, transform or path constraints.
    w.Varint(0).Varint(0).Varint(0);
    // Default skin: two slots with one attachment each.
    w.Varint(2);
    w.Varint(0).Varint(1).Varint(kBody).Varint(kBody).Byte(0).Varint(kTorso);
    w.Floats({0, 1, 2, 1, 1, 8, 6}).Byte(255).Byte(255).Byte(255).Byte(255);
    w.Varint(1).Varint(1).Varint(kBox).Varint(0).Byte(1).Varint(3).Byte(0).Floats({0, 0, 10, 0, 0, 10});
    w.Varint(0);  // no named skins
    // Events: "step" with int -3, float 0.5, string "left", no audio.
    w.Varint(1).Varint(kStep).Signed(-3).Float(0.5f).String("left").String(nullptr);
    // Animation "walk".
    w.Varint(1).String("walk").Varint(4);
    // Slot timelines: slot 0, alpha (kind 5), 2 frames, 0 Beziers.
    w.Varint(1).Varint(0).Varint(1).Byte(5).Varint(2).Varint(0);
    w.Float(0).Byte(128).Float(1).Byte(64).Byte(0);
    // Bone timelines: bone 1, rotate, 2 frames, 1 Bezier.
    w.Varint(1).Varint(1).Varint(1).Byte(0).Varint(2).Varint(1);
    w.Float(0).Float(0).Float(2.25f).Float(90).Byte(2).Floats({0.5f, 10, 1.5f, 80});
    w.Varint(0).Varint(0).Varint(0).Varint(0);  // IK, transform, path, deform
    // Draw order: one frame at 0.5, slot 0 moved down by one.
    w.Varint(1).Float(0.5f).Varint(1).Varint(0).Varint(1);
    // Events: one at 1.5 with the data's string.
    w.Varint(1).Float(1.5f).Varint(0).Signed(7).Float(0.25f).Byte(0);
    return w.bytes;
}

struct BinaryScene {
    std::string atlasText = ReadFixture("walker.atlas");
    spAtlas* atlas = spAtlas_create(atlasText.data(), static_cast<int>(atlasText.size()), "", nullptr);
    spSkeletonBinary* reader = spSkeletonBinary_create(atlas);
    ~BinaryScene()
    {
        spSkeletonBinary_dispose(reader);
        spAtlas_dispose(atlas);
    }
};

} // namespace

TEST(SkeletonBinary, VariableLengthIntegersAndStrings)
{
    struct Case {
        std::vector<unsigned char> bytes;
        bool positive;
        int value;
    };
    const Case cases[] = {{{0xAC, 0x02}, true, 300}, {{0x03}, false, -2}, {{0x04}, false, 2},
                          {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, -1}};
    for (const Case& c : cases) {
        SkeletonBinaryInput in{c.bytes.data(), c.bytes.data() + c.bytes.size()};
        EXPECT_EQ(in.Varint(c.positive), c.value);
        EXPECT_FALSE(in.failed);
    }
    const unsigned char strings[] = {0x01, 0x00, 0x03, 'a'};
    SkeletonBinaryInput in{strings, strings + sizeof strings};
    char* empty = in.String();
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    SP_FREE(empty);
    EXPECT_EQ(in.String(), nullptr);
    // "ab" is announced but only "a" is left.
    EXPECT_EQ(in.String(), nullptr);
    EXPECT_TRUE(in.failed);
}

TEST(SkeletonBinary, ReadsAHandBuiltSkeleton)
{
    BinaryScene scene;
    scene.reader->scale = 2;
    const std::vector<unsigned char> bytes = SmallSkeleton();
    spSkeletonData* data =
        spSkeletonBinary_readSkeletonData(scene.reader, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_NE(data, nullptr) << scene.reader->error;
    EXPECT_STREQ(data->hash, "ab1234");
    EXPECT_STREQ(data->version, "4.0.64");
    EXPECT_EQ(data->width, 30);  // not scaled

    ASSERT_EQ(data->bonesCount, 3);
    const spBoneData* arm = data->bones[1];
    EXPECT_EQ(arm->parent, data->bones[0]);
    EXPECT_EQ(arm->x, 20);       // scaled
    EXPECT_EQ(arm->length, 40);  // scaled
    EXPECT_EQ(arm->rotation, 90);
    EXPECT_EQ(arm->transformMode, SP_TRANSFORMMODE_ONLYTRANSLATION);

    ASSERT_EQ(data->slotsCount, 3);
    ASSERT_NE(data->slots[0]->darkColor, nullptr);
    EXPECT_EQ(data->slots[0]->darkColor->r, 0);
    EXPECT_EQ(data->slots[0]->darkColor->a, 1);
    EXPECT_EQ(data->slots[0]->blendMode, SP_BLEND_MODE_ADDITIVE);
    EXPECT_EQ(data->slots[1]->darkColor, nullptr);
    EXPECT_STREQ(data->slots[1]->attachmentName, "box");
    EXPECT_EQ(data->slots[2]->attachmentName, nullptr);

    // A skin count of 0 with a default skin still gives one skin.
    ASSERT_EQ(data->skinsCount, 1);
    ASSERT_NE(data->defaultSkin, nullptr);
    EXPECT_NE(spSkin_getAttachment(data->defaultSkin, 0, "body"), nullptr);
    EXPECT_NE(spSkin_getAttachment(data->defaultSkin, 1, "box"), nullptr);

    ASSERT_EQ(data->eventsCount, 1);
    EXPECT_EQ(data->events[0]->intValue, -3);
    EXPECT_STREQ(data->events[0]->stringValue, "left");

    ASSERT_EQ(data->animationsCount, 1);
    const spAnimation* walk = data->animations[0];
    EXPECT_STREQ(walk->name, "walk");
    EXPECT_EQ(walk->duration, 2.25f);
    ASSERT_EQ(walk->timelines->size, 4);
    const spTimeline* alpha = walk->timelines->items[0];
    EXPECT_EQ(alpha->type, SP_TIMELINE_ALPHA);
    EXPECT_FLOAT_EQ(alpha->frames->items[1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(alpha->frames->items[3], 64 / 255.0f);
    const auto* rotate = reinterpret_cast<const spCurveTimeline*>(walk->timelines->items[1]);
    EXPECT_EQ(rotate->super.type, SP_TIMELINE_ROTATE);
    EXPECT_GE(rotate->curves->items[0], 2);  // the first frame's curve is a Bezier
    const auto* order = reinterpret_cast<const spDrawOrderTimeline*>(walk->timelines->items[2]);
    ASSERT_NE(order->drawOrders[0], nullptr);
    EXPECT_EQ(order->drawOrders[0][0], 1);
    EXPECT_EQ(order->drawOrders[0][1], 0);
    EXPECT_EQ(order->drawOrders[0][2], 2);
    const auto* events = reinterpret_cast<const spEventTimeline*>(walk->timelines->items[3]);
    EXPECT_EQ(events->events[0]->intValue, 7);
    EXPECT_STREQ(events->events[0]->stringValue, "left");
    spSkeletonData_dispose(data);
}

TEST(SkeletonBinary, DamagedDataIsRefused)
{
    BinaryScene scene;
    const std::vector<unsigned char> bytes = SmallSkeleton();
    spSkeletonData* whole =
        spSkeletonBinary_readSkeletonData(scene.reader, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_NE(whole, nullptr);
    spSkeletonData_dispose(whole);
    // Every shortened copy is refused with a message and nothing leaks.
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        spSkeletonData* data =
            spSkeletonBinary_readSkeletonData(scene.reader, cut.data(), static_cast<int>(cut.size()));
        EXPECT_EQ(data, nullptr) << length;
        EXPECT_NE(scene.reader->error, nullptr) << length;
        if (data)
            spSkeletonData_dispose(data);
    }
    // Every single-byte change either reads or is refused, never crashes.
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::vector<unsigned char> changed = bytes;
        changed[at] ^= 0x5A;
        spSkeletonData* data =
            spSkeletonBinary_readSkeletonData(scene.reader, changed.data(), static_cast<int>(changed.size()));
        if (data)
            spSkeletonData_dispose(data);
    }

    // A bone can only name an earlier bone as its parent.
    std::vector<unsigned char> selfParent = bytes;
    const std::string armName = "\x04" "arm";
    const auto arm = std::search(selfParent.begin(), selfParent.end(), armName.begin(), armName.end());
    ASSERT_NE(arm, selfParent.end());
    arm[4] = 1;  // the arm names itself as its parent
    spSkeletonData* data =
        spSkeletonBinary_readSkeletonData(scene.reader, selfParent.data(), static_cast<int>(selfParent.size()));
    EXPECT_EQ(data, nullptr);
}

TEST(SkeletonBinary, UnknownBoneTimelineKindNamesTheBone)
{
    BinaryScene scene;
    std::vector<unsigned char> bytes = SmallSkeleton();
    // The rotate timeline header: bone 1, one timeline, kind 0, 2 frames, 1 Bezier.
    const unsigned char header[] = {1, 1, 1, 0, 2, 1};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(header), std::end(header));
    ASSERT_NE(at, bytes.end());
    at[3] = 12;
    spSkeletonData* data = spSkeletonBinary_readSkeletonData(scene.reader, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(data, nullptr);
    EXPECT_STREQ(scene.reader->error, "Invalid timeline type for a bone: arm");
}
