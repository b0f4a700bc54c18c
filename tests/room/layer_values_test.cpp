// A layer's script and effect values with the proxy that shows their objects
// to the collector, and legacy-tiles elements: their tiles unpacked into
// pooled blocks of 32, copied with a room, and given back.
#include <gtest/gtest.h>

#include <string>

#include "room/layer_gc_proxy.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/runtime_error.h"
#include "value/script_object.h"

namespace {

RValue Real(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

// The object kind decides how a layer may use the value: the tests pass a method as a script and a
// struct as an effect.
RValue ObjectValue(int32_t objectKind)
{
    RValue v;
    v.pObj = AllocScriptObject(0, VALUE_UNSET, objectKind);
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

// The message of the script error the call raises, "" when none.
template <typename F>
std::string ErrorOf(F call)
{
    // Only script errors are turned into text; an exception of another type passes through and
    // fails the test.
    try {
        call();
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

// Uses two rooms so that layers can be copied from m_room to m_copy.
class LayerValuesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_copy.Reset();
        m_room.Reset();
        // These flags outlive the rooms. Left set, suppression would keep later tests from seeing
        // the exceptions they expect.
        RuntimeErrorsSuppressed = false;
        RuntimeErrorRaised = false;
    }
    CRoom m_room;
    CRoom m_copy;
};

TEST_F(LayerValuesTest, ScriptReferencesAreNumbersBoolsOrMethods)
{
    CLayer* layer = LayerManager::AddLayer(&m_room, 0, "l");
    RValue boolean;
    InitBool(boolean, true);
    for (RValue v : {Real(-1), Real(3), boolean}) {
        EXPECT_EQ(ErrorOf([&] { layer->SetBeginScript(&v); }), "");
        // A bool keeps its number in val too, so one comparison serves all three values.
        EXPECT_EQ(layer->beginScript.val, v.val);
    }
    EXPECT_EQ(layer->gcProxy, nullptr) << "numbers need no proxy";

    RValue method = ObjectValue(OBJECT_KIND_METHOD);
    EXPECT_EQ(ErrorOf([&] { layer->SetEndScript(&method); }), "");
    EXPECT_EQ(layer->endScript.pObj, method.pObj);
    // Storing the first object value creates the proxy, which points back to its layer.
    ASSERT_NE(layer->gcProxy, nullptr);
    EXPECT_EQ(layer->gcProxy->owner, layer);
    EXPECT_TRUE(layer->HasEndScript());

    RValue text;
    CreateStringRValue(&text, "scr");
    EXPECT_EQ(ErrorOf([&] { layer->SetBeginScript(&text); }), "layer_script_begin :: invalid script reference");
    EXPECT_EQ(ErrorOf([&] { layer->SetEndScript(&text); }), "layer_script_end :: invalid script reference");
    EXPECT_EQ(layer->endScript.pObj, method.pObj) << "a refused value is not stored";
    // With errors suppressed, the error call returns instead of throwing. The setter then runs on
    // and stores the refused text, where the throwing path left the old value alone.
    RuntimeErrorsSuppressed = true;
    layer->SetBeginScript(&text);
    EXPECT_TRUE(RuntimeErrorRaised);
    EXPECT_STREQ(GetStringOrEmpty(&layer->beginScript), "scr") << "stored when the error returns";
    FreeRValue(&text);

    // Saved beforehand, because the layer must not be read once it is destroyed. The proxy can
    // outlive the layer, so its owner has to be cleared, or it would point at a released record.
    LayerGCProxy* proxy = layer->gcProxy;
    LayerManager::DestroyLayer(&m_room, layer->id);
    EXPECT_EQ(proxy->owner, nullptr) << "a released layer leaves its proxy to the collector";
}

// Numbers are copied by value and objects are shared: both layers hold the same method and struct
// pointers. Each layer still needs a proxy of its own, since a proxy names a single owner.
TEST_F(LayerValuesTest, CopiedLayersKeepTheirScriptsAndEffect)
{
    CLayer* layer = LayerManager::AddLayer(&m_room, 0, "l");
    RValue script = Real(3);
    layer->SetBeginScript(&script);
    RValue method = ObjectValue(OBJECT_KIND_METHOD);
    layer->SetEndScript(&method);
    RValue effect = ObjectValue(OBJECT_KIND_STRUCT);
    layer->SetFX(&effect);

    LayerManager::CopyLayers(&m_copy, &m_room);
    const CLayer* copy = m_copy.layers.first;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(KindOf(copy->beginScript), VALUE_REAL);
    EXPECT_EQ(copy->beginScript.val, 3);
    EXPECT_EQ(copy->endScript.pObj, method.pObj);
    EXPECT_EQ(copy->effect.pObj, effect.pObj);
    ASSERT_NE(copy->gcProxy, nullptr);
    EXPECT_NE(copy->gcProxy, layer->gcProxy) << "each layer has its own proxy";
    EXPECT_NE(LayerManager::GetScriptInstance(), nullptr) << "layers with scripts need the script instance";
    EXPECT_TRUE(m_copy.effectLayerIds.empty()) << "a struct is not an effect instance";
}

// Builds an element whose records derive their fields from the index, so a tile can be recognised
// after unpacking. With n of 0 the element still has a table, which differs from having none.
CLayerLegacyTilesElement* LegacyTiles(int32_t n)
{
    auto* e = static_cast<CLayerLegacyTilesElement*>(AllocElement(ELEMENT_LEGACY_TILES));
    e->source = LegacyTileSource::Create(n);
    for (int32_t i = 0; i < n; ++i) {
        LegacyTileRecord& r = e->source->records[i];
        r.x = i;
        r.y = -i;
        r.index = 7;
        r.depth = 100 + i;
        r.id = 10000000 + i;
        // The top byte becomes the tile's alpha, 0x80 or 128 of 255, and the lower three bytes its
        // blend colour, 0xFF0000.
        r.colour = 0x80FF0000u;
    }
    return e;
}

TEST_F(LayerValuesTest, LegacyTilesUnpackIntoBlocksOfThirtyTwo)
{
    CLayer* layer = LayerManager::AddLayer(&m_room, 0, "tiles");
    CLayerLegacyTilesElement* e = LegacyTiles(40);
    // Passing true unpacks the tiles at once; the empty-element test passes false and gets no
    // blocks.
    LayerManager::AddNewElement(&m_room, layer, e, true);
    // Counted after the original took its two blocks. The copy therefore brings the count to two
    // below this, cleaning up the original brings it back, and removing the copy ends two above.
    const int32_t freeBlocks = LayerPool_FreeCount(kLegacyTileBlockPool);
    ASSERT_TRUE(e->instantiated);
    EXPECT_EQ(e->tileCount, 40);
    // Forty tiles fill one block of 32 and leave 8 for a second.
    ASSERT_EQ(e->blocks.count, 2);
    EXPECT_EQ(e->blocks.first->count, 32);
    EXPECT_EQ(e->blocks.last->count, 8);
    // Slot 1 of the second block is tile 32 + 1 = 33, hence x 33, y -33 and depth 100 + 33.
    const LegacyTile& t = e->blocks.last->slots[1];   // tile 33
    EXPECT_EQ(t.x, 33.0f);
    EXPECT_EQ(t.y, -33.0f);
    EXPECT_EQ(t.depth, 133.0f);
    EXPECT_EQ(t.id, 10000033);
    EXPECT_EQ(t.blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(t.alpha, 128.0f / 255.0f);
    EXPECT_TRUE(t.visible);

    // A played copy owns a copy of the table and of the blocks.
    LayerManager::CopyLayers(&m_copy, &m_room);
    auto* copied = static_cast<CLayerLegacyTilesElement*>(m_copy.layers.first->elements.first);
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->instantiated);
    // With its own table and blocks, the copy is untouched when the original is cleaned up further
    // down.
    EXPECT_NE(copied->source, e->source);
    EXPECT_EQ(copied->source->count, 40);
    ASSERT_EQ(copied->blocks.count, 2);
    EXPECT_EQ(copied->blocks.last->slots[1].id, 10000033);
    EXPECT_EQ(LayerPool_FreeCount(kLegacyTileBlockPool), freeBlocks - 2);

    // Clean-up gives the blocks back; the table stays until the element goes.
    LayerManager::CleanupElement(&m_room, e);
    EXPECT_EQ(e->blocks.count, 0);
    EXPECT_NE(e->source, nullptr);
    EXPECT_EQ(LayerPool_FreeCount(kLegacyTileBlockPool), freeBlocks);
    LayerManager::RemoveElement(&m_copy, copied->id, false, false);
    EXPECT_EQ(LayerPool_FreeCount(kLegacyTileBlockPool), freeBlocks + 2);
}

// Two kinds of empty are told apart: an element without a table is skipped by the copy, while one
// whose table has no records is kept.
TEST_F(LayerValuesTest, EmptyLegacyTilesElementIsNotCopied)
{
    CLayer* layer = LayerManager::AddLayer(&m_room, 0, "tiles");
    auto* empty = static_cast<CLayerLegacyTilesElement*>(AllocElement(ELEMENT_LEGACY_TILES));
    LayerManager::AddNewElement(&m_room, layer, empty, false);
    LayerManager::AddNewElement(&m_room, layer, LegacyTiles(0), false);
    LayerManager::CopyLayers(&m_copy, &m_room);
    EXPECT_EQ(m_copy.layers.first->elements.count, 1) << "only the element with a table";
    // The source element was added without unpacking, and the copy stays in that state.
    EXPECT_FALSE(m_copy.layers.first->elements.first->instantiated) << "no blocks yet";
}

} // namespace
