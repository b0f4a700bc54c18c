// Sequence layer elements drawn on the offscreen device: graphic tracks draw
// the frame their keyframe, head and node choose at the element's transform,
// tinted by the element's blend; hidden tracks draw nothing; sequence tracks
// draw their nested sequence at the local head; the world matrix comes back
// as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/main_loop.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/layer_records.h"
#include "room/sequence_draw.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"
#include "room/sequence_update.h"
#include "room_fixture.h"
#include "sprite_draw_fixture.h"
#include "value/variable_names.h"

namespace {

// Frame k of the test sprite is 4 x 4 pixels of kFrameColours[k].
constexpr uint32_t kFrameColours[] = {kRed, kGreen, kBlue, kYellow, kCyan};

class SequenceDraw : public SpriteDrawDevice {
protected:
    void SetUp() override
    {
        SpriteDrawDevice::SetUp();
        if (IsSkipped()) return;
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        SetTargetFrameRate(60);
        MakePage(20, 4, [](int32_t x, int32_t) { return kFrameColours[x / 4]; });
        std::vector<PageFrame> frames;
        for (int16_t k = 0; k < 5; ++k) frames.push_back({static_cast<int16_t>(4 * k), 0, 4, 4});
        CSprite* sprite = LoadSprite("sprite_frames", 4, 4, frames);
        // One frame per game frame, whatever the sequence's speed.
        sprite->frame_type = 1;
        sprite->frame_speed = 1;
        element.layer = &layer;
    }
    void TearDown() override
    {
        SequenceInstance_ClearTable();
        Sequence_ClearTable();
        SpriteDrawDevice::TearDown();
    }

    // A play-once sequence 60 frames long, one frame per game frame, with a
    // graphic track showing the test sprite over its whole length.
    static Sequence* MakeSpriteSequence(SequenceTrack** graphicOut = nullptr)
    {
        Sequence* s = Sequence_Create();
        s->length = 60;
        s->playbackSpeedType = 1;
        s->playbackSpeed = 1;
        auto* graphic = new SequenceTrack(TRACK_GRAPHIC);
        auto* data = new SequenceKeyframeData(KEYFRAME_GRAPHIC);
        data->channel = 0;
        data->spriteIndex = 0;
        graphic->keyframeStore->AddKeyframe(0, 60, false, {data});
        s->PushTrack(graphic);
        if (graphicOut) *graphicOut = graphic;
        return s;
    }

    static void AddImageIndex(SequenceTrack* graphic, float value)
    {
        auto* track = new SequenceTrack(TRACK_REAL);
        track->hasName = true;
        track->name = "image_index";
        track->ComputeSubType();
        auto* v = new SequenceKeyframeData(KEYFRAME_REAL);
        v->channel = 0;
        v->value = value;
        track->keyframeStore->AddKeyframe(0, 60, false, {v});
        graphic->PushChild(track);
    }

    // Plays `s` on the element with its head at `head` after one update, and
    // draws the element.
    void PlayAndDraw(Sequence* s, float head)
    {
        element.instanceSlot = SequenceInstance_CreateForElement(s->index, head - 1, 1);
        UpdateSequenceElement(&element, false);
        ASSERT_FLOAT_EQ(SequenceInstance_Get(element.instanceSlot)->headPosition, head);
        const ViewBounds bounds{0, 0, kScreenWidth, kScreenHeight};
        DrawSequenceElement(bounds, &layer, &element);
    }

    CLayer layer;
    CLayerSequenceElement element;
};

TEST_F(SequenceDraw, GraphicTrackDrawsTheChosenFrameAtTheElement)
{
    struct Case {
        const char* name;
        float head;
        float imageIndex;  // < 0: no image_index track
        float x, y, xscale;
        uint32_t blend;
        bool hidden;
        int32_t left, top, right;  // covered pixels: [left, right] x [top, top + 3]
        uint32_t colour;
    };
    const Case cases[] = {
        {"frame from the head", 2, -1, 10, 8, 1, 0xFFFFFF, false, 10, 8, 13, kBlue},
        {"head past the frames wraps", 6, -1, 10, 8, 1, 0xFFFFFF, false, 10, 8, 13, kGreen},
        {"image index clamps to the last frame", 1, 7, 10, 8, 1, 0xFFFFFF, false, 10, 8, 13, kCyan},
        {"untransformed element at the origin", 1, -1, 0, 0, 1, 0xFFFFFF, false, 0, 0, 3, kGreen},
        {"element scale stretches the frame", 1, -1, 20, 4, 2, 0xFFFFFF, false, 20, 4, 27, kGreen},
        {"element blend tints", 1, 0, 10, 8, 1, 0x000080, false, 10, 8, 13, 0xFF000080u},
        {"hidden track draws nothing", 1, -1, 10, 8, 1, 0xFFFFFF, true, 10, 8, 13, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        SequenceTrack* graphic = nullptr;
        Sequence* s = MakeSpriteSequence(&graphic);
        if (c.imageIndex >= 0) AddImageIndex(graphic, c.imageIndex);
        if (c.hidden) graphic->tags[TRACK_TAG_HIDDEN] = TrackTag{TRACK_TAG_HIDDEN};
        element.x = c.x;
        element.y = c.y;
        element.xscale = c.xscale;
        element.blend = c.blend;
        const Matrix44 before = g_D3DMatrices[kMatrixWorld];
        PlayAndDraw(s, c.head);
        EXPECT_EQ(std::memcmp(&before, &g_D3DMatrices[kMatrixWorld], sizeof before), 0);
        EXPECT_TRUE(NearColour(Pixel(c.left, c.top), c.colour));
        EXPECT_TRUE(NearColour(Pixel(c.right, c.top + 3), c.colour));
        EXPECT_EQ(Pixel(c.right + 1, c.top), kBlack);
        if (c.left > 0) {
            EXPECT_EQ(Pixel(c.left - 1, c.top), kBlack);
        }
        SequenceInstance_ClearTable();
        Sequence_ClearTable();
    }
}

TEST_F(SequenceDraw, SequenceTrackDrawsTheNestedSequenceAtItsLocalHead)
{
    // The nested sequence starts at frame 2 of the outer one: at outer head
    // 6 it is at its own head 4 (frame 4), before frame 2 it is not shown.
    Sequence* inner = MakeSpriteSequence();
    Sequence* outer = Sequence_Create();
    outer->length = 60;
    outer->playbackSpeedType = 1;
    outer->playbackSpeed = 1;
    auto* nest = new SequenceTrack(TRACK_SEQUENCE);
    auto* data = new SequenceKeyframeData(KEYFRAME_SEQUENCE);
    data->channel = 0;
    data->sequence = inner->index;
    nest->keyframeStore->AddKeyframe(2, 58, false, {data});
    outer->PushTrack(nest);
    element.x = 10;
    element.y = 8;

    PlayAndDraw(outer, 6);
    EXPECT_TRUE(NearColour(Pixel(11, 9), kCyan));

    Clear();
    SequenceInstance_ClearTable();
    PlayAndDraw(outer, 1);
    EXPECT_EQ(Pixel(11, 9), kBlack);
}

TEST_F(SequenceDraw, ClipMaskShowsTheSubjectOnlyWhereTheMaskDrew)
{
    // Mask and subject both show frame 1 (green, 4 x 4); the subject is
    // moved 2 pixels right, so only its left half lies under the mask.
    auto spriteTrack = [](float x) {
        auto* graphic = new SequenceTrack(TRACK_GRAPHIC);
        auto* data = new SequenceKeyframeData(KEYFRAME_GRAPHIC);
        data->channel = 0;
        data->spriteIndex = 0;
        graphic->keyframeStore->AddKeyframe(0, 60, false, {data});
        auto* position = new SequenceTrack(TRACK_REAL);
        position->hasName = true;
        position->name = "position";
        position->ComputeSubType();
        auto* px = new SequenceKeyframeData(KEYFRAME_REAL);
        px->channel = 0;
        px->value = x;
        auto* py = new SequenceKeyframeData(KEYFRAME_REAL);
        py->channel = 1;
        py->value = 0;
        position->keyframeStore->AddKeyframe(0, 60, false, {px, py});
        graphic->PushChild(position);
        return graphic;
    };
    Sequence* s = Sequence_Create();
    s->length = 60;
    s->playbackSpeedType = 1;
    s->playbackSpeed = 1;
    auto* clip = new SequenceTrack(TRACK_CLIP_MASK);
    auto* mask = new SequenceTrack(TRACK_CLIP_MASK_MASK);
    auto* subject = new SequenceTrack(TRACK_CLIP_MASK_SUBJECT);
    mask->PushChild(spriteTrack(0));
    subject->PushChild(spriteTrack(2));
    clip->PushChild(subject);
    clip->PushChild(mask);
    s->PushTrack(clip);
    element.x = 10;
    element.y = 8;

    const uint32_t colourWrite = RenderStateManager::GetRenderState(24);
    PlayAndDraw(s, 1);
    EXPECT_EQ(Pixel(11, 9), kBlack);  // mask only: no colour written
    EXPECT_TRUE(NearColour(Pixel(12, 9), kGreen));
    EXPECT_TRUE(NearColour(Pixel(13, 11), kGreen));
    EXPECT_EQ(Pixel(14, 9), kBlack);  // subject outside the mask
    EXPECT_EQ(RenderStateManager::GetRenderState(25), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(24), colourWrite);
}

// Instance tracks draw the game instances they made (their Draw event here,
// no device needed), and only while those are visible and meant to be drawn
// by the sequence.
class SequenceInstanceDraw : public RoomGameTest {
protected:
    void TearDown() override
    {
        SequenceInstance_ClearTable();
        Sequence_ClearTable();
        RoomGameTest::TearDown();
    }
};

TEST_F(SequenceInstanceDraw, InstanceTrackDrawsItsDrawableInstances)
{
    GameBuilder b;
    AddTracedObject(b, "painter", {{EVENT_DRAW, DRAW_NORMAL, "draw"}});
    RoomDesc r;
    r.name = "rm";
    RoomLayerDesc layerDesc;
    layerDesc.name = "seq";
    layerDesc.id = 30;
    r.layers = {layerDesc};
    b.rooms.push_back(r);
    LoadOrFail(b);
    Start();

    Sequence* s = Sequence_Create();
    s->length = 60;
    s->playbackSpeedType = 1;
    s->playbackSpeed = 1;
    auto* track = new SequenceTrack(TRACK_INSTANCE);
    auto* data = new SequenceKeyframeData(KEYFRAME_INSTANCE);
    data->channel = 0;
    data->objectIndex = 0;
    track->keyframeStore->AddKeyframe(0, 30, false, {data});
    s->PushTrack(track);

    CLayerSequenceElement element;
    element.layer = LayerManager::GetLayerFromID(CurrentRoom, 30);
    ASSERT_NE(element.layer, nullptr);
    element.instanceSlot = SequenceInstance_CreateForElement(s->index, 0, 1);
    UpdateSequenceElement(&element, false);
    SequenceInstance* instance = SequenceInstance_Get(element.instanceSlot);
    ASSERT_EQ(instance->trackInstances.Count(), 1);
    const ViewBounds bounds{0, 0, 640, 480};

    struct Case {
        const char* name;
        uint32_t set, clear;
        float head;
        size_t draws;
    };
    const Case cases[] = {
        {"made by the sequence", 0, 0, 1, 1},
        {"not drawn by the sequence", 0, INSTANCE_DRAWN_BY_SEQUENCE, 1, 0},
        {"invisible", 0, INSTANCE_VISIBLE, 1, 0},
        {"deactivated", INSTANCE_DEACTIVATED, 0, 1, 0},
        {"head outside its keyframe", 0, 0, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* made = nullptr;
        instance->trackInstances.ForEach([&](const SequencePath&, TrackInstanceRecord& rec) {
            made = InstanceIdMap_Find(rec.instanceId);
        });
        ASSERT_NE(made, nullptr);
        const uint32_t flags = made->m_Instflags;
        made->m_Instflags = (flags | c.set) & ~c.clear;
        instance->headPosition = c.head;
        trace.clear();
        DrawSequenceElement(bounds, element.layer, &element);
        EXPECT_EQ(trace.size(), c.draws);
        made->m_Instflags = flags;
    }
}

}  // namespace
