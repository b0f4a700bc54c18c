// The layer records of ROOM records and the layer copies of played rooms.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/memory_manager.h"
#include "object/instance.h"
#include "object/object_table.h"
#include "core/file_view.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/rvalue.h"

namespace {

// The top byte of a colour word is its alpha, scaled so that 0xFF gives 1.0; 0x80FFFFFF gives 128
// / 255, about 0.502.
float AlphaOf(uint32_t colour)
{
    return static_cast<float>(colour >> 24) / 255.0f;
}

// Appends n values of `bytes` each to a parameter's value array.
void* GrowValues(LayerEffectParam& p, int32_t n, uint32_t bytes)
{
    // The block may move here, so a pointer returned by an earlier call must not be kept. The
    // caller fills the n new slots.
    p.values = MemoryManager::Realloc(p.values, static_cast<uint64_t>(p.count + n) * bytes);
    // Must be worked out before count grows, since the old count is the offset of the first new
    // slot: with count 4, n 4 and 4-byte values the block is 32 bytes and the result points at
    // byte 16.
    void* at = static_cast<uint8_t*>(p.values) + static_cast<uint64_t>(p.count) * bytes;
    p.count += n;
    return at;
}

// A float parameter text converts as a string argument converts to a number.
float TextToFloat(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    const float f = HVGetFloat(&v, 0);
    FreeRValue(&v);
    return f;
}

// Puts 0x in front of the digits so that the value conversion sees a hexadecimal number. The
// buffer holds the prefix, 13 digits and the terminator; snprintf cuts off longer text.
uint32_t HexToUint32(const char* digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%s", digits);
    RValue v;
    CreateStringRValue(&v, buffer);
    const uint32_t u = HVGetUint32(&v, 0);
    FreeRValue(&v);
    return u;
}

// Folds the 12-byte entries into parameters: neighbouring entries with one name offset become the
// values of one parameter. Relies on ReadLayer having checked the range of the entries. The caller
// owns the result, whose names and string values are separate copies.
LayerEffectInfo* ReadEffectInfo(const FileView& f, uint32_t r, const char* typeName, uint32_t entryCount)
{
    auto* info = static_cast<LayerEffectInfo*>(MemoryManager::Alloc(sizeof(LayerEffectInfo), true));
    info->effectType = StrDup(typeName);
    info->affectsSingleLayer = true;
    uint32_t previousName = 0;
    bool havePrevious = false;
    for (uint32_t k = 0; k < entryCount; ++k) {
        // Entry k lies behind the 48-byte layer header: type, name offset, value offset. Entry 2
        // starts at r + 72.
        const uint64_t e = r + 48 + 12ull * k;
        const int32_t type = f.I32(e, "an effect parameter");
        const uint32_t nameOffset = f.U32(e + 4, "an effect parameter");
        const char* value = f.Text(f.U32(e + 8, "an effect parameter"), "an effect parameter value");
        if (!value) value = "";
        // Image file names are dropped before the name is compared, so a parameter with nothing
        // but such values is never created, and a skipped entry does not end a run of equal names.
        if (std::strstr(value, ".png") || std::strstr(value, ".jpg")) continue;
        // Names are compared by file offset, not by text: offsets 500, 500, 620 give two
        // parameters. havePrevious makes the first entry open a parameter even if its offset
        // equals the initial 0.
        if (!havePrevious || nameOffset != previousName) {
            info->params = static_cast<LayerEffectParam*>(MemoryManager::Realloc(
                info->params, sizeof(LayerEffectParam) * static_cast<uint64_t>(info->paramCount + 1)));
            LayerEffectParam& p = info->params[info->paramCount++];
            p = LayerEffectParam{};
            p.name = StrDup(f.Text(nameOffset, "an effect parameter name"));
            // Colours are stored as floats, so file types 0 and 1 share the stored type 1, while
            // strings (2) become 4.
            p.type = type == 2 ? 4 : 1;
            previousName = nameOffset;
            havePrevious = true;
        }
        LayerEffectParam& p = info->params[info->paramCount - 1];
        if (type == 0) {
            *static_cast<float*>(GrowValues(p, 1, 4)) = TextToFloat(value);
        } else if (type == 1) {
            float* c = static_cast<float*>(GrowValues(p, 4, 4));
            if (value[0] == '#') {
                const uint32_t word = HexToUint32(value + 1);
                // The lowest byte comes first: "#FF8040C0" gives c[0] = 0xC0 / 255, about 0.753,
                // then 0.251, 0.502 and 1.0 for c[3].
                for (int b = 0; b < 4; ++b) c[b] = static_cast<float>((word >> (8 * b)) & 0xFF) / 255.0f;
            } else {
                for (int b = 0; b < 4; ++b) c[b] = 0.0f;
            }
        } else if (type == 2) {
            *static_cast<char**>(GrowValues(p, 1, sizeof(char*))) = StrDup(value);
        }
    }
    return info;
}

// The id is assigned first because AddElement files the element under it. New elements go to the
// front of a layer being loaded, so records A, B, C end up in the list as C, B, A.
void AddLoaded(CRoom* room, CLayer* layer, CLayerElement* element)
{
    element->id = LayerManager::NewElementId();
    LayerManager::AddElement(room, layer, element, false);
}

// Sprite and sequence records of an asset layer share one 44-byte layout:
// {name, resource index, x, y, xscale, yscale, colour, speed, speed type,
// position, angle}; the element type says which fields the index, the speed
// and the position are.
template <typename E>
E* ReadPlacedAsset(const FileView& f, uint32_t r, int32_t kind, const char* what, const char* nameWhat,
                   int32_t E::*index, float E::*speed, float E::*position)
{
    f.Need(r, 44, what);
    auto* e = static_cast<E*>(AllocElement(kind));
    e->name = f.Text(f.U32(r, ""), nameWhat);
    e->*index = f.I32(r + 4, "");
    e->x = static_cast<float>(f.I32(r + 8, ""));
    e->y = static_cast<float>(f.I32(r + 12, ""));
    e->xscale = f.F32(r + 16, "");
    e->yscale = f.F32(r + 20, "");
    const uint32_t colour = f.U32(r + 24, "");
    // One word holds both: 0x80FF0000 splits into blend 0xFF0000 and alpha 0.502.
    e->blend = colour & 0xFFFFFF;
    e->alpha = AlphaOf(colour);
    e->*speed = f.F32(r + 28, "");
    e->speedType = f.I32(r + 32, "");
    e->*position = f.F32(r + 36, "");
    e->angle = f.F32(r + 40, "");
    return e;
}

// The block at t holds three list offsets, where 0 stands for an absent list. As each element is
// put at the front, the finished layer has sequences first, then sprites, then tiles.
void ReadAssets(CRoom* room, CLayer* layer, const FileView& f, uint64_t t)
{
    const uint32_t tiles = f.U32(t, "an asset layer");
    const uint32_t sprites = f.U32(t + 4, "an asset layer");
    const uint32_t sequences = f.U32(t + 8, "an asset layer");
    if (tiles) {
        const uint32_t n = f.List(tiles, "the tile list of an asset layer");
        for (uint32_t i = 0; i < n; ++i) {
            // The list starts with its count, followed by one record offset per entry, so entry 2
            // is read at tiles + 12.
            const uint32_t r = f.U32(tiles + 4 + 4ull * i, "");
            f.Need(r, 48, "a tile record of an asset layer");
            auto* e = static_cast<CLayerTileElement*>(AllocElement(ELEMENT_TILE));
            e->visible = true;
            e->x = static_cast<float>(f.I32(r, ""));
            e->y = static_cast<float>(f.I32(r + 4, ""));
            e->spriteIndex = f.I32(r + 8, "");
            e->left = f.I32(r + 12, "");
            e->top = f.I32(r + 16, "");
            e->width = f.I32(r + 20, "");
            e->height = f.I32(r + 24, "");
            e->xscale = f.F32(r + 36, "");
            e->yscale = f.F32(r + 40, "");
            const uint32_t colour = f.U32(r + 44, "");
            e->blend = colour & 0xFFFFFF;
            e->alpha = AlphaOf(colour);
            e->angle = 0.0f;
            AddLoaded(room, layer, e);
        }
    }
    if (sprites) {
        const uint32_t n = f.List(sprites, "the sprite list of an asset layer");
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t r = f.U32(sprites + 4 + 4ull * i, "");
            auto* e = ReadPlacedAsset(f, r, ELEMENT_SPRITE, "a sprite record of an asset layer", "a sprite element name",
                                      &CLayerSpriteElement::spriteIndex, &CLayerSpriteElement::imageSpeed,
                                      &CLayerSpriteElement::imageIndex);
            e->sequencePosition = e->imageIndex;
            AddLoaded(room, layer, e);
        }
    }
    if (sequences) {
        const uint32_t n = f.List(sequences, "the sequence list of an asset layer");
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t r = f.U32(sequences + 4 + 4ull * i, "");
            AddLoaded(room, layer,
                      ReadPlacedAsset(f, r, ELEMENT_SEQUENCE, "a sequence record of an asset layer",
                                      "a sequence element name", &CLayerSequenceElement::sequenceIndex,
                                      &CLayerSequenceElement::speedScale, &CLayerSequenceElement::headPosition));
        }
    }
}

// Reads a 48-byte header, the effect entries, then a block whose layout depends on the layer type.
// An error thrown after the layer is linked leaves it in the room with the elements added so far.
void ReadLayer(CRoom* room, const FileView& f, uint32_t r)
{
    f.Need(r, 48, "a layer record");
    CLayer* layer = AllocLayer();
    // The layer is linked first so that a damaged record still leaves every
    // record reachable for the room's tear-down.
    layer->name = f.Text(f.U32(r, ""), "a layer name");
    layer->id = f.I32(r + 4, "");
    const int32_t type = f.I32(r + 8, "");
    layer->depth = f.I32(r + 12, "");
    // Id and depth have to be filled in by now: the depth decides the place in the list and the id
    // is the map key.
    LayerManager::AddLayerAtDepth(room, layer);
    layer->x = f.F32(r + 16, "");
    layer->y = f.F32(r + 20, "");
    layer->hspeed = f.F32(r + 24, "");
    layer->vspeed = f.F32(r + 28, "");
    layer->visible = f.I32(r + 32, "") != 0;
    layer->effectActive = layer->effectEnabled = f.I32(r + 36, "") != 0;
    const uint32_t effectName = f.U32(r + 40, "");
    const uint32_t entries = f.U32(r + 44, "");
    // Done in 64 bits so that a huge entry count cannot wrap, and done even without an effect name
    // because the entries still shift the block that follows.
    f.Need(static_cast<uint64_t>(r) + 48, static_cast<uint64_t>(entries) * 12, "the effect parameters of a layer");
    if (effectName != 0) {
        layer->effectInfo = ReadEffectInfo(f, r, f.Text(effectName, "an effect type name"), entries);
        // ReadEffectInfo starts this flag as true; type 6 is the one type that turns it off, and
        // it adds no elements below.
        if (type == 6) layer->effectInfo->affectsSingleLayer = false;
    }
    // Two effect entries put the block at r + 72, none at r + 48.
    const uint64_t t = r + 48 + 12ull * entries;
    switch (type) {
    case 1: {
        f.Need(t, 40, "a background layer");
        auto* e = static_cast<CLayerBackgroundElement*>(AllocElement(ELEMENT_BACKGROUND));
        e->name = layer->name;
        auto* d = static_cast<LayerBackgroundData*>(MemoryManager::Alloc(sizeof(LayerBackgroundData), true));
        *d = LayerBackgroundData{};
        d->visible = f.I32(t, "") != 0;
        d->foreground = f.I32(t + 4, "") != 0;
        d->spriteIndex = f.I32(t + 8, "");
        d->htiled = f.I32(t + 12, "") != 0;
        d->vtiled = f.I32(t + 16, "") != 0;
        d->stretch = f.I32(t + 20, "") != 0;
        const uint32_t colour = f.U32(t + 24, "");
        d->blend = colour & 0xFFFFFF;
        d->alpha = AlphaOf(colour);
        d->imageIndex = f.F32(t + 28, "");
        d->imageSpeed = f.F32(t + 32, "");
        d->speedType = f.I32(t + 36, "");
        e->data = d;
        AddLoaded(room, layer, e);
        break;
    }
    case 2: {
        const uint32_t k = f.U32(t, "an instance layer");
        f.Need(t + 4, static_cast<uint64_t>(k) * 4, "the instance ids of a layer");
        for (uint32_t i = 0; i < k; ++i) {
            auto* e = static_cast<CLayerInstanceElement*>(AllocElement(ELEMENT_INSTANCE));
            // Just the id is stored. The instance pointer is bound later, in InstantiateElement or
            // AddInstanceToLayer.
            e->instanceId = f.I32(t + 4 + 4ull * i, "");
            AddLoaded(room, layer, e);
        }
        break;
    }
    case 3:
        ReadAssets(room, layer, f, t);
        break;
    case 4: {
        const int32_t tileset = f.I32(t, "a tilemap layer");
        const int32_t w = f.I32(t + 4, "a tilemap layer");
        const int32_t h = f.I32(t + 8, "a tilemap layer");
        if (tileset < 0) break;
        // Must precede the casts below, where -1 would turn into 18446744073709551615.
        if (w < 0 || h < 0) throw FileDataError{"a tilemap layer has a negative size"};
        // Both sizes are below 2^31, so the cell count times 4 still fits in 64 bits.
        const uint64_t cells = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
        f.Need(t + 12, cells * 4, "the cells of a tilemap layer");
        auto* e = static_cast<CLayerTilemapElement*>(AllocElement(ELEMENT_TILEMAP));
        e->name = layer->name;
        e->tilesetIndex = tileset;
        e->width = w;
        e->height = h;
        // Cells are copied: the file gives no alignment for them.
        if (cells > 0) {
            e->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(cells * 4));
            std::memcpy(e->tiles, f.image + t + 12, cells * 4);
        }
        AddLoaded(room, layer, e);
        break;
    }
    default:
        break;
    }
    if (layer->id > LayerManager::GetHighestRoomLayerId()) LayerManager::SetHighestRoomLayerId(layer->id);
}

// Copies the source table and the unpacked blocks; a copy with blocks is
// already instantiated.
void CopyLegacyTiles(CLayerLegacyTilesElement* d, const CLayerLegacyTilesElement* s)
{
    d->tileCount = s->tileCount;
    // Each element needs a source of its own, because DeleteElement destroys the one it holds.
    d->source = LegacyTileSource::Copy(s->source);
    for (const LegacyTileBlock* b = s->blocks.first; b; b = b->next) {
        LegacyTileBlock* copy = AllocLegacyTileBlock();
        std::copy(std::begin(b->slots), std::end(b->slots), std::begin(copy->slots));
        copy->count = b->count;
        d->blocks.PushBack(copy);
    }
}

// Builds an unlinked copy that keeps the source's id. Returns null for a background without data
// and for legacy tiles with neither source nor blocks, and CopyLayers skips those. Background data
// and tile cells are duplicated so that each element can free its own.
CLayerElement* CopyElement(const CLayerElement* s)
{
    if (s->kind == ELEMENT_BACKGROUND && !static_cast<const CLayerBackgroundElement*>(s)->data) return nullptr;
    if (s->kind == ELEMENT_LEGACY_TILES) {
        const auto* src = static_cast<const CLayerLegacyTilesElement*>(s);
        if (!src->source && src->blocks.count == 0) return nullptr;
    }
    CLayerElement* e = AllocElement(s->kind);
    if (!e) return nullptr;
    e->id = s->id;
    e->name = s->name;
    switch (s->kind) {
    case ELEMENT_BACKGROUND: {
        auto* d = static_cast<CLayerBackgroundElement*>(e);
        const auto* src = static_cast<const CLayerBackgroundElement*>(s);
        d->data = static_cast<LayerBackgroundData*>(MemoryManager::Alloc(sizeof(LayerBackgroundData), true));
        *d->data = *src->data;
        break;
    }
    case ELEMENT_INSTANCE:
        static_cast<CLayerInstanceElement*>(e)->instanceId = static_cast<const CLayerInstanceElement*>(s)->instanceId;
        e->name = nullptr;
        break;
    case ELEMENT_LEGACY_TILES:
        CopyLegacyTiles(static_cast<CLayerLegacyTilesElement*>(e), static_cast<const CLayerLegacyTilesElement*>(s));
        break;
    case ELEMENT_SPRITE: {
        auto* d = static_cast<CLayerSpriteElement*>(e);
        *d = *static_cast<const CLayerSpriteElement*>(s);
        // The assignment brought over the source's playback state, so position goes back to the
        // image index and direction to 1.0.
        d->sequencePosition = d->imageIndex;
        d->sequenceDirection = 1.0f;
        break;
    }
    case ELEMENT_TILEMAP: {
        auto* d = static_cast<CLayerTilemapElement*>(e);
        const auto* src = static_cast<const CLayerTilemapElement*>(s);
        d->tilesetIndex = src->tilesetIndex;
        d->x = src->x;
        d->y = src->y;
        d->width = src->width;
        d->height = src->height;
        d->frame = src->frame;
        const uint64_t cells = static_cast<uint64_t>(src->width) * static_cast<uint64_t>(src->height);
        if (src->tiles && cells > 0) {
            d->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(cells * 4));
            std::memcpy(d->tiles, src->tiles, cells * 4);
        }
        break;
    }
    case ELEMENT_PARTICLES:
        static_cast<CLayerParticleElement*>(e)->systemId = static_cast<const CLayerParticleElement*>(s)->systemId;
        break;
    case ELEMENT_TILE:
        *static_cast<CLayerTileElement*>(e) = *static_cast<const CLayerTileElement*>(s);
        break;
    case ELEMENT_SEQUENCE: {
        auto* d = static_cast<CLayerSequenceElement*>(e);
        *d = *static_cast<const CLayerSequenceElement*>(s);
        // The copied instanceSlot still belongs to the source. CleanupElement ignores it while
        // instantiated is false, and InstantiateElement overwrites it.
        d->changeFlags = 0;
        break;
    }
    default:
        break;
    }
    // Whole-record copies above also took the links and state of the source.
    e->instantiated = e->kind == ELEMENT_LEGACY_TILES && static_cast<CLayerLegacyTilesElement*>(e)->blocks.count > 0;
    // AddElement fills these in; the source's values would tie the copy to the source's list.
    e->layer = nullptr;
    e->next = e->prev = nullptr;
    return e;
}

// Effect objects of the effects code; a layer holding one is an effect layer.
constexpr int32_t kEffectInstanceObjectKind = 22;

} // namespace

namespace LayerManager {

void LoadRoomLayers(CRoom* room, const FileView& f, uint32_t blockOffset)
{
    if (!room || blockOffset == 0) return;
    // The pools must be ready before ReadLayer takes layers and elements from them.
    LayerPools_Init();
    const uint32_t n = f.List(blockOffset, "the layer list");
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = f.U32(blockOffset + 4 + 4ull * i, "a layer offset");
        if (r == 0) throw FileDataError{"a layer offset is 0"};
        ReadLayer(room, f, r);
    }
}

// Replaces the layers of d with deep copies of those of s, keeping layer and element ids. d must
// not be s, because d is emptied before s is read.
void CopyLayers(CRoom* d, const CRoom* s)
{
    if (!d || !s) return;
    ClearLayers(d);
    d->layerById.Init(d->layerById.Capacity());
    d->elementById.Init(d->elementById.Capacity());
    d->instanceElementById.Init(d->instanceElementById.Capacity());
    // ClearLayers leaves this list alone, so old ids would linger without this.
    d->effectLayerIds.clear();
    for (const CLayer* sl = s->layers.first; sl; sl = sl->next) {
        CLayer* l = AllocLayer();
        l->id = sl->id;
        l->depth = sl->depth;
        l->x = sl->x;
        l->y = sl->y;
        l->hspeed = sl->hspeed;
        l->vspeed = sl->vspeed;
        l->visible = sl->visible;
        // A copy of a dynamic layer becomes a fixed one: it is not destroyed when its last
        // instance leaves and takes no part in merging.
        l->dynamic = false;
        l->SetBeginScript(&sl->beginScript);
        l->SetEndScript(&sl->endScript);
        l->effectActive = sl->effectActive;
        l->effectEnabled = sl->effectEnabled;
        l->SetFX(&sl->effect);
        if (KindOf(l->effect) == VALUE_OBJECT && l->effect.pObj &&
            l->effect.pObj->objectKind == kEffectInstanceObjectKind)
            d->AddEffectLayer(l->id);
        l->shader = sl->shader;
        if (l->HasBeginScript() || l->HasEndScript()) EnsureScriptInstance();
        l->effectInfo = LayerEffectInfo::Copy(sl->effectInfo);
        // Names inside the game data are shared by pointer; others are duplicated, so the copy
        // does not depend on the source room's string.
        l->name = (!sl->name || Layer_IsInGameData(sl->name)) ? sl->name : StrDup(sl->name);
        // Copied elements have no bound instance yet, so each goes in front of the one before. A
        // loaded list C, B, A is copied as A, B, C, which is the file's order.
        for (const CLayerElement* se = sl->elements.first; se; se = se->next)
            if (CLayerElement* e = CopyElement(se)) AddElement(d, l, e, false);
        // The source list is already in depth order, so appending keeps it, including the order of
        // layers with equal depth.
        d->layers.PushBack(l);
        d->layerById.Insert(static_cast<uint32_t>(l->id), l);
    }
}

} // namespace LayerManager
