// The room block of game saves read back through a typed buffer: settings,
// views, tiles, layers with their saved element kinds, and instances.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "object/instance.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_save.h"
#include "value_buffer.h"

namespace {

// Stands in for the full instance record with just id and depth. ReadInstance must read the same
// two items in the same order and types, or the values after them shift.
void WriteInstance(CInstance* instance, ITypedBuffer* buffer)
{
    RValue v;
    InitReal(v, instance->i_id);
    buffer->WriteItem(BUFFER_S32, &v);
    InitReal(v, instance->i_depth);
    buffer->WriteItem(BUFFER_F32, &v);
}

// The depth matters beyond the comparison: it decides which layer the instance gets when it has
// none.
bool ReadInstance(CInstance* instance, ITypedBuffer* buffer, bool)
{
    RValue v;
    buffer->ReadItem(BUFFER_S32, &v);
    instance->i_id = static_cast<int32_t>(v.val);
    buffer->ReadItem(BUFFER_F32, &v);
    instance->i_depth = static_cast<float>(v.val);
    return true;
}

// Holds a room to save and a room to read into, with the layer model switched on for the test and
// the previous setting put back afterwards.
class RoomSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_wasLayerModel = UseLayersAndCameras;
        UseLayersAndCameras = true;
    }
    void TearDown() override
    {
        // Instances are gathered while both room lists are intact, the rooms are reset next, and
        // the instances are deleted last, so no room is reset while pointing at freed ones. An
        // instance that a test puts into m_instances itself must not also be in a room's list, or
        // it would be deleted twice.
        for (CRoom* room : {&m_saved, &m_read})
            for (CInstance* i = room->activeInstances.first; i;) {
                CInstance* next = i->i_roomnext;
                m_instances.push_back(i);
                i = next;
            }
        m_saved.Reset();
        m_read.Reset();
        for (CInstance* i : m_instances) delete i;
        UseLayersAndCameras = m_wasLayerModel;
    }

    CRoom m_saved, m_read;
    std::vector<CInstance*> m_instances;
    bool m_wasLayerModel = false;
};

TEST_F(RoomSaveTest, RoomBlockReadsBackWithItsLayersTilesAndInstances)
{
    m_saved.width = 1024;
    // The fraction is there to be lost: a view position of 100.75 reads back as 100.
    m_saved.views[2].viewX = 100.75f;
    m_saved.views[2].cameraId = 5;
    RoomTile tile;
    tile.id = 42;
    tile.depth = 7;
    m_saved.tiles.push_back(tile);
    CLayer* layer = LayerManager::AddLayer(&m_saved, 10, "ground");
    auto* map = static_cast<CLayerTilemapElement*>(AllocElement(ELEMENT_TILEMAP));
    map->width = 2;
    map->height = 2;
    map->name = "hills";
    map->tileMask = 0xFF;
    // Two by two cells of four bytes each make 16 bytes. The cells get distinct values, so a
    // swapped or repeated one shows up in the comparison.
    map->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(16));
    for (uint32_t k = 0; k < 4; ++k) map->tiles[k] = 0x10000001u + k;
    LayerManager::AddNewElement(&m_saved, layer, map, false);
    auto* sprite = static_cast<CLayerSpriteElement*>(AllocElement(ELEMENT_SPRITE));
    sprite->spriteIndex = 3;
    sprite->imageIndex = 2;
    LayerManager::AddNewElement(&m_saved, layer, sprite, false);
    LayerManager::AddNewElement(&m_saved, layer, AllocElement(ELEMENT_SEQUENCE), false);
    // Written as a real, this value comes back as a 32-bit integer, so the kind is checked below
    // as well as the number.
    InitReal(layer->effect, 1);
    CInstance* inst = CInstance::Create(0, 0, 100123, -1, false);
    // The same depth as the "ground" layer, so that a search by depth alone would find that layer.
    inst->i_depth = 10;
    m_saved.activeInstances.InsertByDepth(inst);
    // Reading a tile with id 42 must not move the global tile id counter, so its value is kept for
    // comparison.
    const int32_t lastTile = LastTileId;

    ValueBuffer buffer;
    Room_Serialise(&m_saved, &buffer, WriteInstance);
    ASSERT_TRUE(Room_Deserialise(&m_read, &buffer, true, ReadInstance));
    // The reader has to consume exactly what was written; a leftover or missing item would mean
    // that the two sides disagree on the format.
    EXPECT_EQ(buffer.at, buffer.items.size());

    EXPECT_EQ(m_read.width, 1024);
    EXPECT_FLOAT_EQ(m_read.views[2].viewX, 100.0f);
    EXPECT_EQ(m_read.views[2].cameraId, 5);
    ASSERT_EQ(m_read.tiles.size(), 1u);
    EXPECT_EQ(m_read.tiles[0].id, 42);
    EXPECT_EQ(m_read.tileCacheIndex, 0);
    EXPECT_EQ(LastTileId, lastTile);

    CLayer* read = LayerManager::GetLayerFromID(&m_read, layer->id);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name, "ground");
    EXPECT_EQ(read->depth, 10);
    // Sequence elements are not saved; the others arrive in reverse order.
    std::vector<int32_t> kinds;
    // Added as tilemap, sprite, sequence; read back as sprite, tilemap. The casts of
    // elements.first and elements.last below rely on this order.
    for (const CLayerElement* e = read->elements.first; e; e = e->next) kinds.push_back(e->kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{ELEMENT_SPRITE, ELEMENT_TILEMAP}));
    const auto* readMap = static_cast<const CLayerTilemapElement*>(read->elements.last);
    EXPECT_STREQ(readMap->name, "hills");
    EXPECT_EQ(readMap->tileMask, 0xFFu);
    EXPECT_EQ(std::vector<uint32_t>(readMap->tiles, readMap->tiles + 4),
              std::vector<uint32_t>(map->tiles, map->tiles + 4));
    // The image index is not carried over: 2 was set before saving and 0 is read back.
    EXPECT_EQ(static_cast<const CLayerSpriteElement*>(read->elements.first)->imageIndex, 0.0f);
    EXPECT_EQ(KindOf(read->effect), static_cast<uint32_t>(VALUE_INT32));
    EXPECT_EQ(read->effect.v32, 1);

    ASSERT_EQ(m_read.activeInstances.count, 1);
    CInstance* back = m_read.activeInstances.first;
    EXPECT_EQ(back->i_id, 100123);
    // Both rooms now hold an instance with id 100123, and the global id map must give the one just
    // read.
    EXPECT_EQ(InstanceIdMap_Find(100123), back);
    // The instance was on no layer: a named layer is not taken by depth, a
    // dynamic one at its depth is made.
    CLayer* own = LayerManager::GetLayerFromID(&m_read, back->i_layer);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->dynamic);
    EXPECT_EQ(own->depth, 10);
    // The id map outlives the test, so the entry is taken out before TearDown deletes the
    // instance.
    back->RemoveFromIdMap();
}

TEST_F(RoomSaveTest, ACutOffOrOverCountedBlockFails)
{
    LayerManager::AddLayer(&m_saved, 0, "only");
    ValueBuffer whole;
    Room_Serialise(&m_saved, &whole, WriteInstance);
    // Three cuts, near the start, in the middle and two items before the end, so that running out
    // of data is met in different sections of the block.
    for (size_t keep : {size_t{3}, whole.items.size() / 2, whole.items.size() - 2}) {
        ValueBuffer cut;
        cut.items.assign(whole.items.begin(), whole.items.begin() + static_cast<long>(keep));
        CRoom room;
        const bool ok = Room_Deserialise(&room, &cut, false, ReadInstance);
        EXPECT_FALSE(ok) << keep;
        room.Reset();
    }
    // A layer count far beyond the bytes left is refused before any layer is read.
    // The layer count is the third value from the end of an empty room's block.
    ValueBuffer empty;
    CRoom plain;
    Room_Serialise(&plain, &empty, WriteInstance);
    // The layer's own items come after the count, so the count has the same index in this block as
    // in the empty room's. The assertion below confirms it by finding the single layer there.
    ValueBuffer forged = whole;
    ValueBuffer::Item& layerCount = forged.items[empty.items.size() - 3];
    ASSERT_EQ(layerCount.number, 1);
    layerCount.number = 1e9;
    CRoom room;
    EXPECT_FALSE(Room_Deserialise(&room, &forged, false, ReadInstance));
    EXPECT_EQ(room.layers.count, 0);
}

} // namespace

namespace {

std::vector<double> Numbers(const ValueBuffer& buffer, size_t from, size_t count)
{
    std::vector<double> out;
    // Stops at the end of the buffer, so a record that is too short gives a shorter list and a
    // failed comparison instead of a read out of range.
    for (size_t k = from; k < from + count && k < buffer.items.size(); ++k) out.push_back(buffer.items[k].number);
    return out;
}

} // namespace

// Fields whose order in a save is easy to get wrong: a tile element writes
// its region origin after its position and its region size last; an
// instance writes its box as left, right, top, bottom, refreshed first when
// it is out of date.
TEST_F(RoomSaveTest, SavedRecordsKeepTheirFieldOrder)
{
    CLayer* layer = LayerManager::AddLayer(&m_saved, 0, "tiles");
    auto* tile = static_cast<CLayerTileElement*>(AllocElement(ELEMENT_TILE));
    // Nearly every field has its own number, so a swapped pair is visible in the expected list.
    // The visible flag and x are both 1, but stand at the first and third place.
    tile->visible = true;
    tile->spriteIndex = 12;
    tile->x = 1;
    tile->y = 2;
    tile->left = 3;
    tile->top = 4;
    tile->xscale = 5;
    tile->yscale = 6;
    tile->angle = 7;
    tile->blend = 8;
    tile->alpha = 9;
    tile->width = 10;
    tile->height = 11;
    LayerManager::AddNewElement(&m_saved, layer, tile, false);
    ValueBuffer layerBuffer;
    LayerManager::SaveLayer(layer, &layerBuffer);
    const size_t n = layerBuffer.items.size();
    // n is unsigned, so n - 13 below would wrap to a huge index if fewer items had been written.
    ASSERT_GE(n, 13u);
    // The tile is the layer's last saved item, so its 13 values are the tail of the buffer:
    // visible, sprite, position, region origin, scale, angle, blend, alpha and region size.
    EXPECT_EQ(Numbers(layerBuffer, n - 13, 13), (std::vector<double>{1, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // Items 27 to 30 of the instance record are its box.
    CInstance* inst = CInstance::Create(50, 60, 100200, -1, false);
    // This instance is in no room list, so it is handed to TearDown for deletion here.
    m_instances.push_back(inst);
    const float stale[4] = {1, 2, 3, 4};
    // In memory the box is left, top, right, bottom. {1, 2, 3, 4} is therefore saved as 1, 3, 2,
    // 4, with right ahead of top.
    std::copy(stale, stale + 4, inst->i_bbox);
    // With the flag clear, Serialise writes the planted box as it is; once the flag is set, it
    // computes the box from the position first.
    inst->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
    ValueBuffer kept;
    inst->Serialise(&kept);
    EXPECT_EQ(Numbers(kept, 26, 4), (std::vector<double>{1, 3, 2, 4}));
    inst->m_Instflags |= INSTANCE_BBOX_DIRTY;
    ValueBuffer refreshed;
    inst->Serialise(&refreshed);
    // The instance has no extent, so its box shrinks to the point 50, 60. Saving also clears the
    // flag on the instance itself.
    EXPECT_EQ(Numbers(refreshed, 26, 4), (std::vector<double>{50, 50, 60, 60}));
    EXPECT_FALSE(inst->m_Instflags & INSTANCE_BBOX_DIRTY);

    CInstance* back = CInstance::Create(0, 0, 0, -1, false);
    m_instances.push_back(back);
    // Reading must undo the saved order: the items 1, 3, 2, 4 land in memory as 1, 2, 3, 4 again.
    ASSERT_TRUE(back->Deserialise(&kept, false));
    EXPECT_EQ(std::vector<float>(back->i_bbox, back->i_bbox + 4), std::vector<float>(stale, stale + 4));
}
