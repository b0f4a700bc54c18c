// The room's step animation: layers move by their speeds, background and
// sprite elements advance their image index and wrap once at the frame
// count, tilemaps run their tile animation clock, and nothing after a
// deactivated instance element moves.
#include <gtest/gtest.h>

#include <vector>

#include "asset/background.h"
#include "asset/sprite_table.h"
#include "core/frame_timing.h"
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
        // A tile set of 4 animation frames of 0.1 s each.
        BackgroundDesc tiles;
        tiles.name = "tiles";
        tiles.tileset = true;
        tiles.tileWidth = tiles.tileHeight = 8;
        tiles.framesPerTile = 4;
        tiles.tileCount = 1;
        tiles.frameLength = 100000;
        tiles.frames = {0, 0, 0, 0};
        b.backgrounds = {tiles};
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
        const BuiltChunk backgrounds = GameImage_FindChunk(image, "BGND");
        ASSERT_TRUE(Background_Load(image.data(), static_cast<uint32_t>(image.size()), backgrounds.payload,
                                    backgrounds.length, true, &error))
            << error;
        savedTimer = g_FrameTimer;
        g_FrameTimer.targetFrameRate = 60.0;
    }
    void TearDown() override
    {
        room.Reset();
        CurrentRoom = nullptr;
        UseLayersAndCameras = wasLayerModel;
        for (CInstance* i : instances) delete i;
        Sprite_ResetTable();
        Background_FreeAll();
        g_FrameTimer = savedTimer;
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
    FrameTimer savedTimer;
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

// 4 frames of 0.1 s at 60 steps a second: 10/60 of a frame per step,
// wrapping at 4; a map without a tile set keeps its clock.
TEST_F(RoomAnimationTest, TilemapClocksRunAtTheTilesetFrameRate)
{
    CLayer* layer = LayerManager::AddLayer(&room, 0, "tiles");
    auto* map = static_cast<CLayerTilemapElement*>(AllocElement(ELEMENT_TILEMAP));
    map->tilesetIndex = 0;
    LayerManager::AddNewElement(&room, layer, map, false);
    auto* orphan = static_cast<CLayerTilemapElement*>(AllocElement(ELEMENT_TILEMAP));
    orphan->tilesetIndex = 5;
    orphan->frame = 1.5f;
    LayerManager::AddNewElement(&room, layer, orphan, false);
    Room_UpdateLayers();
    EXPECT_FLOAT_EQ(map->frame, 10.0f / 60.0f);
    map->frame = 3.9f;
    Room_UpdateLayers();
    EXPECT_NEAR(map->frame, 3.9f + 10.0f / 60.0f - 4.0f, 1e-5f);
    EXPECT_EQ(orphan->frame, 1.5f);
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
