// The room's step animation: layers move by their speeds, background and
// sprite elements advance their image index and wrap once at the frame
// count, and nothing after a deactivated instance element moves.
#include <gtest/gtest.h>

#include <vector>

#include "asset/sprite_table.h"
#include "gamebuild/game_builder.h"
#include "object/instance.h"
#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "room/room_animation.h"
#include "room/room_instances.h"

namespace {

class RoomAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wasLayerModel = UseLayersAndCameras;
        UseLayersAndCameras = true;
        CurrentRoom = &room;
        GameBuilder b;
        SpriteDesc fourFrames;
        fourFrames.name = "spin";
        fourFrames.frames = 4;
        fourFrames.frameSpeed = 1.0f;
        fourFrames.frameSpeedType = 1;   // frames per game frame
        b.sprites = {fourFrames};
        image = b.Build();
        const BuiltChunk sprites = GameImage_FindChunk(image, "SPRT");
        const SpriteDataSource source{image.data(), static_cast<uint32_t>(image.size()), true};
        std::string error;
        ASSERT_TRUE(SPRT_Load(source, sprites.payload, sprites.length, &error)) << error;
    }
    void TearDown() override
    {
        room.Reset();
        CurrentRoom = nullptr;
        UseLayersAndCameras = wasLayerModel;
        for (CInstance* i : instances) delete i;
        Sprite_ResetTable();
    }
    CLayerSpriteElement* AddSprite(CLayer* layer, float imageIndex, float imageSpeed)
    {
        auto* sprite = static_cast<CLayerSpriteElement*>(AllocElement(ELEMENT_SPRITE));
        sprite->spriteIndex = 0;
        sprite->imageIndex = imageIndex;
        sprite->imageSpeed = imageSpeed;
        LayerManager::AddNewElement(&room, layer, sprite, false);
        return sprite;
    }

    CRoom room;
    std::vector<uint8_t> image;
    std::vector<CInstance*> instances;
    bool wasLayerModel = false;
};

TEST_F(RoomAnimationTest, LayersMoveAndSpriteElementsWrapOncePerStep)
{
    CLayer* layer = LayerManager::AddLayer(&room, 0, "scenery");
    layer->hspeed = 2;
    layer->vspeed = -1;
    const struct {
        float start, speed, after;
    } cases[] = {
        {0.0f, 1.0f, 1.0f},
        {3.5f, 1.0f, 0.5f},    // past the last frame: wraps to the start
        {0.0f, -0.5f, 3.5f},   // below 0: wraps to the end
        {9.0f, 0.0f, 5.0f},    // one correction per step only
    };
    std::vector<CLayerSpriteElement*> sprites;
    for (const auto& c : cases) sprites.push_back(AddSprite(layer, c.start, c.speed));
    Room_UpdateLayers();
    EXPECT_EQ(layer->x, 2.0f);
    EXPECT_EQ(layer->y, -1.0f);
    for (size_t i = 0; i < sprites.size(); ++i) EXPECT_FLOAT_EQ(sprites[i]->imageIndex, cases[i].after) << i;
    EXPECT_EQ(Room_GetSpriteFrameCount(0), 4);
    EXPECT_EQ(Room_GetSpriteFrameCount(7), 0);
}

TEST_F(RoomAnimationTest, ElementsAfterADeactivatedInstanceStayStill)
{
    CLayer* layer = LayerManager::AddLayer(&room, 0, "mixed");
    CInstance* parked = Room_CreateInstanceOnLayer(0, 0, layer, -1);
    instances.push_back(parked);
    parked->m_Instflags |= INSTANCE_DEACTIVATED;
    CLayerSpriteElement* sprite = AddSprite(layer, 1.0f, 1.0f);
    layer->elements.Unlink(sprite);
    layer->elements.PushBack(sprite);   // behind the parked instance's element
    Room_UpdateLayers();
    EXPECT_EQ(sprite->imageIndex, 1.0f);

    UseLayersAndCameras = false;   // legacy rooms have no layers to animate
    layer->hspeed = 5;
    Room_UpdateLayers();
    EXPECT_EQ(layer->x, 0.0f);
}

} // namespace
