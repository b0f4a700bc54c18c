/*
 * Stores a room as a flat run of values without names or tags, so each writing function has a
 * reading twin that must take the same values in the same order. Room_Serialise and
 * Room_Deserialise go through settings, backgrounds, views, tiles, layers and the two instance
 * lists, and hand each layer to SaveLayer or LoadLayer. Lists of varying length start with a
 * count; backgrounds and views have none and rely on both rooms holding the same number of them.
 * Instance blocks pass through the caller's function pointers. A read that returns false leaves in
 * the room what was read up to then.
 */
#include "room/room_save.h"

#include <cstring>

#include "core/memory_manager.h"
#include "object/instance.h"
#include "object/object_table.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "value/typed_buffer.h"
#include "value/typed_items.h"
#include "value/value_conversions.h"

namespace {

// Smallest sizes of the records, for checking counts against the buffer.
constexpr int64_t kTileBytes = 14 * 4;
// A damaged count of 1000 background elements would ask for 52000 bytes and is refused when fewer
// are left. Bool values are counted as four bytes like the others, so a value added to the record
// has to be added here too.
constexpr int64_t kBackgroundElementBytes = 13 * 4;
constexpr int64_t kTilemapBytes = 4 + 1 + 6 * 4 + 4;
constexpr int64_t kSpriteElementBytes = 10 * 4;
constexpr int64_t kTileElementBytes = 13 * 4;
// A lower bound: a layer without elements has twelve plain values and four counts, 64 bytes at
// four each, besides its name. A bound above the real size would refuse good data.
constexpr int64_t kLayerBytes = 1 + 14 * 4;
// Only a floor, since the size of an instance block is known to the instance code alone; its
// reader function has to notice a damaged block.
constexpr int64_t kInstanceBytes = 4;

// A script reference as saved: its index, -1 for a method.
int32_t ScriptIndexOf(const RValue& v)
{
    // A method is an object in memory without an index to look up later, so a layer script that is
    // a method is not carried through a save.
    return KindOf(v) == VALUE_OBJECT ? -1 : RValueToInt32(&v);
}

// Differs from ScriptIndexOf in that undefined also becomes -1. LoadLayer stores the integer as it
// is, so an undefined effect comes back as the number -1.
int32_t EffectOf(const RValue& v)
{
    const uint32_t kind = KindOf(v);
    return kind == VALUE_UNDEFINED || kind == VALUE_OBJECT ? -1 : RValueToInt32(&v);
}

// Must match ReadBackground value for value: two values of one type swapped on one side only would
// load without an error and land in each other's field.
void WriteBackground(TypedWriter& w, const RoomBackground& g)
{
    w.Bool(g.visible);
    w.Bool(g.foreground);
    w.I32(g.index);
    w.F32(g.x);
    w.F32(g.y);
    w.Bool(g.tileH);
    w.Bool(g.tileV);
    w.F32(g.hspeed);
    w.F32(g.vspeed);
    w.F32(g.xscale);
    w.F32(g.yscale);
    // The unsigned colour travels as a signed number. The casts here and in ReadBackground keep
    // the bits, so 0xFFFFFFFF is handed over as -1 and returns unchanged.
    w.I32(static_cast<int32_t>(g.blend));
    w.F32(g.alpha);
}

void ReadBackground(TypedReader& r, RoomBackground& g)
{
    g.visible = r.Bool();
    g.foreground = r.Bool();
    g.index = r.I32();
    g.x = r.F32();
    g.y = r.F32();
    g.tileH = r.Bool();
    g.tileV = r.Bool();
    g.hspeed = r.F32();
    g.vspeed = r.F32();
    g.xscale = r.F32();
    g.yscale = r.F32();
    g.blend = static_cast<uint32_t>(r.I32());
    g.alpha = r.F32();
}

void WriteView(TypedWriter& w, const RoomView& v)
{
    w.Bool(v.visible);
    // Position and size are floats in the room but whole numbers in the save. The fraction is cut
    // toward zero: 10.75 loads as 10, -3.5 as -3.
    w.I32(static_cast<int32_t>(v.viewX));
    w.I32(static_cast<int32_t>(v.viewY));
    w.I32(static_cast<int32_t>(v.viewWidth));
    w.I32(static_cast<int32_t>(v.viewHeight));
    w.I32(v.portX);
    w.I32(v.portY);
    w.I32(v.portWidth);
    w.I32(v.portHeight);
    w.F32(v.angle);
    w.I32(v.borderH);
    w.I32(v.borderV);
    w.I32(v.speedH);
    w.I32(v.speedV);
    w.I32(v.object);
    // Surface and camera are saved as bare ids; nothing of the surface or the camera itself is
    // written here.
    w.I32(v.surfaceId);
    w.I32(v.cameraId);
}

void ReadView(TypedReader& r, RoomView& v)
{
    v.visible = r.Bool();
    v.viewX = static_cast<float>(r.I32());
    v.viewY = static_cast<float>(r.I32());
    v.viewWidth = static_cast<float>(r.I32());
    v.viewHeight = static_cast<float>(r.I32());
    v.portX = r.I32();
    v.portY = r.I32();
    v.portWidth = r.I32();
    v.portHeight = r.I32();
    v.angle = r.F32();
    v.borderH = r.I32();
    v.borderV = r.I32();
    v.speedH = r.I32();
    v.speedV = r.I32();
    v.object = r.I32();
    v.surfaceId = r.I32();
    v.cameraId = r.I32();
}

// SaveLayer writes this number ahead of a group and then filters the same list by the same kind,
// so count and records agree as long as the list does not change in between.
int32_t CountKind(const CLayer* layer, int32_t kind)
{
    int32_t n = 0;
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->kind == kind) ++n;
    return n;
}

// Takes over a filled element: it ends up in the layer, or without a room it is freed together
// with the block it points to, so the caller must not touch it afterwards. Its values have to be
// set before the call, because an element of the running room is instantiated here.
void AddLoadedElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    if (!room) {
        // Without a room the record is read and dropped.
        if (element->kind == ELEMENT_BACKGROUND) MemoryManager::Free(static_cast<CLayerBackgroundElement*>(element)->data);
        if (element->kind == ELEMENT_TILEMAP) MemoryManager::Free(static_cast<CLayerTilemapElement*>(element)->tiles);
        ReleaseElement(element);
        return;
    }
    // The record holds no element id, so a loaded element gets a new one. The layer itself keeps
    // the id it was saved with.
    element->id = LayerManager::NewElementId();
    LayerManager::AddElement(room, layer, element, false);
    // In a room that is not running, elements are linked but not instantiated here. Tile elements
    // are left out in either case.
    if (room == CurrentRoom && element->kind != ELEMENT_TILE) LayerManager::InstantiateElement(room, layer, element);
}

// Makes an instance of the internal object at 0,0 as a shell and lets the caller's reader fill it.
// Null means that no instance could be made, no reader was given or the block is damaged; the
// shell is deleted in the last two cases.
CInstance* ReadInstance(TypedReader& r, InstanceBlockReader readInstance, bool registerInstance)
{
    CInstance* instance = CInstance::Create(0, 0, 0, g_InternalObjectIndex, false);
    if (!instance) return nullptr;
    if (!readInstance || !readInstance(instance, r.b, registerInstance)) {
        delete instance;
        return nullptr;
    }
    // Comes after the block is read, so a damaged instance is deleted without having been added to
    // an object's container.
    AddToObjectContainer(instance);
    return instance;
}

// Makes a loaded instance findable by its id and, with layers in use, places it on one unless its
// flags say it already has one. The save holds the layers before the instances, so there are
// layers to choose from by now.
void RegisterRead(CRoom* room, CInstance* instance)
{
    instance->AddToIdMap();
    if (UseLayersAndCameras && !(instance->m_Instflags & INSTANCE_ON_LAYER))
        LayerManager::AddInstanceToLayer(room, LayerManager::ChooseInstanceLayer(room, instance), instance);
}

} // namespace

namespace LayerManager {

// Writes the elements in four groups, each a count followed by its records. Order within a group
// is kept, order between groups is not: sprite A, background B, sprite C are written as B, A, C.
// Elements of other kinds are neither counted nor written.
void SaveLayer(const CLayer* layer, ITypedBuffer* buffer)
{
    TypedWriter w{buffer};
    w.I32(layer->id);
    w.Text(layer->name);
    w.I32(layer->depth);
    w.F32(layer->x);
    w.F32(layer->y);
    w.F32(layer->hspeed);
    w.F32(layer->vspeed);
    w.Bool(layer->visible);
    w.Bool(layer->dynamic);
    w.I32(ScriptIndexOf(layer->beginScript));
    w.I32(ScriptIndexOf(layer->endScript));
    w.I32(EffectOf(layer->effect));
    w.I32(layer->shader);
    w.I32(CountKind(layer, ELEMENT_BACKGROUND));
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != ELEMENT_BACKGROUND) continue;
        const LayerBackgroundData* d = static_cast<const CLayerBackgroundElement*>(e)->data;
        // An element without data is part of the count already written, so default values stand in
        // for it. Leaving it out would shift everything the reader takes after it.
        const LayerBackgroundData none{};
        if (!d) d = &none;
        w.Bool(d->visible);
        w.Bool(d->foreground);
        w.I32(d->spriteIndex);
        w.Bool(d->htiled);
        w.Bool(d->vtiled);
        w.F32(d->xscale);
        w.F32(d->yscale);
        w.Bool(d->stretch);
        w.I32(static_cast<int32_t>(d->blend));
        w.F32(d->alpha);
        w.F32(d->imageIndex);
        w.F32(d->imageSpeed);
        w.I32(d->speedType);
    }
    w.I32(CountKind(layer, ELEMENT_TILEMAP));
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != ELEMENT_TILEMAP) continue;
        const auto* t = static_cast<const CLayerTilemapElement*>(e);
        w.I32(t->tilesetIndex);
        w.Text(t->name);
        w.F32(t->x);
        w.F32(t->y);
        w.I32(t->width);
        w.I32(t->height);
        w.F32(t->frame);
        // Multiplied in 64 bits: 70000 by 70000 cells make 4900000000, more than an int32 holds.
        const int64_t cells = static_cast<int64_t>(t->width) * t->height;
        // The reader derives the number of cells from width and height, so a map without a tile
        // array still has to write a zero for each cell.
        for (int64_t k = 0; k < cells; ++k) w.U32(t->tiles ? t->tiles[k] : 0);
        w.U32(t->tileMask);
    }
    w.I32(CountKind(layer, ELEMENT_SPRITE));
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != ELEMENT_SPRITE) continue;
        const auto* s = static_cast<const CLayerSpriteElement*>(e);
        w.I32(s->spriteIndex);
        w.F32(s->imageSpeed);
        w.I32(s->speedType);
        w.F32(s->xscale);
        w.F32(s->yscale);
        w.F32(s->angle);
        w.U32(s->blend);
        w.F32(s->alpha);
        w.F32(s->x);
        w.F32(s->y);
    }
    w.I32(CountKind(layer, ELEMENT_TILE));
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != ELEMENT_TILE) continue;
        const auto* t = static_cast<const CLayerTileElement*>(e);
        w.Bool(t->visible);
        w.I32(t->spriteIndex);
        w.F32(t->x);
        w.F32(t->y);
        w.I32(t->left);
        w.I32(t->top);
        w.F32(t->xscale);
        w.F32(t->yscale);
        w.F32(t->angle);
        w.U32(t->blend);
        w.F32(t->alpha);
        w.I32(t->width);
        w.I32(t->height);
    }
}

// Follows SaveLayer's order. The first count or tilemap that does not fit clears `ok`, and later
// groups are skipped because the read position has lost its meaning; the closing steps still run,
// so a layer without a room is released. With a room, the layer stays linked even when the result
// is false.
bool LoadLayer(CRoom* room, ITypedBuffer* buffer)
{
    TypedReader r{buffer};
    CLayer* layer = AllocLayer();
    layer->id = r.I32();
    layer->name = r.Text();
    layer->depth = r.I32();
    layer->x = r.F32();
    layer->y = r.F32();
    layer->hspeed = r.F32();
    layer->vspeed = r.F32();
    layer->visible = r.Bool();
    layer->dynamic = r.Bool();
    InitReal(layer->beginScript, r.I32());
    InitReal(layer->endScript, r.I32());
    InitInt32(layer->effect, r.I32());
    layer->shader = r.I32();
    // The layer's place depends on its depth, which has been read by now. It is linked before its
    // elements, since those are added to a layer of the room and may be instantiated at once.
    if (room) AddLayerAtDepth(room, layer);
    bool ok = true;
    int32_t n = 0;
    // Single reads are not checked inside the loop; `r.failed` in the return statement accounts
    // for them.
    if ((ok = r.Count(&n, kBackgroundElementBytes)))
        for (int32_t k = 0; k < n; ++k) {
            auto* e = static_cast<CLayerBackgroundElement*>(AllocElement(ELEMENT_BACKGROUND));
            // Comes from MemoryManager to match the Free in AddLoadedElement.
            auto* d = static_cast<LayerBackgroundData*>(MemoryManager::Alloc(sizeof(LayerBackgroundData), true));
            *d = LayerBackgroundData{};
            d->visible = r.Bool();
            d->foreground = r.Bool();
            d->spriteIndex = r.I32();
            d->htiled = r.Bool();
            d->vtiled = r.Bool();
            d->xscale = r.F32();
            d->yscale = r.F32();
            d->stretch = r.Bool();
            d->blend = static_cast<uint32_t>(r.I32());
            d->alpha = r.F32();
            d->imageIndex = r.F32();
            d->imageSpeed = r.F32();
            d->speedType = r.I32();
            e->data = d;
            AddLoadedElement(room, layer, e);
        }
    if (ok && (ok = r.Count(&n, kTilemapBytes)))
        for (int32_t k = 0; ok && k < n; ++k) {
            auto* e = static_cast<CLayerTilemapElement*>(AllocElement(ELEMENT_TILEMAP));
            e->tilesetIndex = r.I32();
            // The text from r.Text belongs to this code. The element keeps what
            // LayerElement_KeepName returns, so the temporary text is freed right after.
            char* name = r.Text();
            e->name = LayerElement_KeepName(name);
            MemoryManager::Free(name);
            e->x = r.F32();
            e->y = r.F32();
            e->width = r.I32();
            e->height = r.I32();
            e->frame = r.F32();
            const int64_t cells = static_cast<int64_t>(e->width) * e->height;
            // r.Count looked only at the fixed part of the records, so the cells are checked here
            // before memory is taken: 20 by 15 makes 300 cells and needs 1200 bytes. Negative
            // sides are tested on their own, because -20 by -15 also gives 300.
            if (e->width < 0 || e->height < 0 || cells * 4 > buffer->BytesLeft()) {
                ReleaseElement(e);
                ok = false;
                break;
            }
            if (cells > 0) {
                e->tiles = static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<uint64_t>(cells) * 4, true));
                for (int64_t c = 0; c < cells; ++c) e->tiles[c] = r.U32();
            }
            e->tileMask = r.U32();
            AddLoadedElement(room, layer, e);
        }
    if (ok && (ok = r.Count(&n, kSpriteElementBytes)))
        for (int32_t k = 0; k < n; ++k) {
            auto* e = static_cast<CLayerSpriteElement*>(AllocElement(ELEMENT_SPRITE));
            e->spriteIndex = r.I32();
            e->imageSpeed = r.F32();
            e->speedType = r.I32();
            e->xscale = r.F32();
            e->yscale = r.F32();
            e->angle = r.F32();
            e->blend = static_cast<uint32_t>(r.I32());
            e->alpha = r.F32();
            e->x = r.F32();
            e->y = r.F32();
            AddLoadedElement(room, layer, e);
        }
    if (ok && (ok = r.Count(&n, kTileElementBytes)))
        for (int32_t k = 0; k < n; ++k) {
            auto* e = static_cast<CLayerTileElement*>(AllocElement(ELEMENT_TILE));
            e->visible = r.Bool();
            e->spriteIndex = r.I32();
            e->x = r.F32();
            e->y = r.F32();
            e->left = r.I32();
            e->top = r.I32();
            e->xscale = r.F32();
            e->yscale = r.F32();
            e->angle = r.F32();
            e->blend = r.U32();
            e->alpha = r.F32();
            e->width = r.I32();
            e->height = r.I32();
            AddLoadedElement(room, layer, e);
        }
    // AddLoadedElement has already freed the elements in this case, so only the layer is left to
    // release.
    if (!room) {
        ReleaseLayer(layer);
    } else if (layer->HasBeginScript() || layer->HasEndScript()) {
        // Layer scripts run as the layer system's script instance, made
        // when the first layer gets a script.
        EnsureScriptInstance();
    }
    // `ok` speaks for the counts and tilemap sizes, `r.failed` for the single values; either alone
    // would let some damage through.
    return ok && !r.failed;
}

} // namespace LayerManager

void Room_Serialise(CRoom* room, ITypedBuffer* buffer, InstanceBlockWriter writeInstance)
{
    // Raised ahead of the first write, while the buffer is still as the caller passed it.
    if (room->physicsEnabled) RaiseRuntimeError("ERROR: game_save unavailable for rooms using physics");
    TypedWriter w{buffer};
    w.Text(room->caption);
    w.I32(room->width);
    w.I32(room->height);
    w.I32(room->speed);
    w.Bool(room->persistent);
    w.U32(room->colour);
    w.Bool(room->showColour);
    w.Text("");
    for (const RoomBackground& g : room->backgrounds) WriteBackground(w, g);
    w.Bool(room->viewsEnabled);
    for (const RoomView& v : room->views) WriteView(w, v);
    w.I32(static_cast<int32_t>(room->tiles.size()));
    for (const RoomTile& t : room->tiles) {
        w.F32(t.x);
        w.F32(t.y);
        w.I32(t.background);
        w.I32(t.left);
        w.I32(t.top);
        w.I32(t.width);
        w.I32(t.height);
        w.F32(t.depth);
        w.I32(t.id);
        w.F32(t.xscale);
        w.F32(t.yscale);
        w.I32(t.blend);
        w.F32(t.alpha);
        w.Bool(t.visible);
    }
    // The number comes from the list's own counter while the loop follows the links, so the two
    // have to agree. The same holds for both instance lists below.
    w.I32(room->layers.count);
    for (const CLayer* l = room->layers.first; l; l = l->next) LayerManager::SaveLayer(l, buffer);
    w.I32(room->activeInstances.count);
    for (CInstance* i = room->activeInstances.first; i; i = i->i_roomnext)
        if (writeInstance) writeInstance(i, buffer);
    w.I32(room->deactivatedInstances.count);
    for (CInstance* i = room->deactivatedInstances.first; i; i = i->i_roomnext)
        if (writeInstance) writeInstance(i, buffer);
}

// Overwrites settings, backgrounds, views and tiles, but adds layers and instances to those the
// room already has. Without registerInstances the instances still enter the room's lists and their
// object's container, but RegisterRead is not called for them.
bool Room_Deserialise(CRoom* room, ITypedBuffer* buffer, bool registerInstances, InstanceBlockReader readInstance)
{
    TypedReader r{buffer};
    MemoryManager::Free(room->caption);
    room->caption = r.Text();
    room->width = r.I32();
    room->height = r.I32();
    room->speed = r.I32();
    room->persistent = r.Bool();
    room->colour = r.U32();
    room->showColour = r.Bool();
    // Room_Serialise writes one more text at this place. It is read to get past it and then freed.
    MemoryManager::Free(r.Text());
    room->hasCreationCodeText = true;
    for (RoomBackground& g : room->backgrounds) ReadBackground(r, g);
    room->viewsEnabled = r.Bool();
    for (RoomView& v : room->views) ReadView(r, v);
    int32_t n = 0;
    if (!r.Count(&n, kTileBytes)) return false;
    // The count has passed the check against the buffer, so a damaged one cannot ask for a huge
    // table here.
    room->tiles.resize(static_cast<size_t>(n));
    for (RoomTile& t : room->tiles) {
        t.x = r.F32();
        t.y = r.F32();
        t.background = r.I32();
        t.left = r.I32();
        t.top = r.I32();
        t.width = r.I32();
        t.height = r.I32();
        t.depth = r.F32();
        t.id = r.I32();
        t.xscale = r.F32();
        t.yscale = r.F32();
        t.blend = r.I32();
        t.alpha = r.F32();
        t.visible = r.Bool();
    }
    // Index of the last tile: 249 for 250 tiles, -1 for none.
    room->tileCacheIndex = n - 1;
    if (!r.Count(&n, kLayerBytes)) return false;
    for (int32_t k = 0; k < n; ++k)
        if (!LayerManager::LoadLayer(room, buffer)) return false;
    // Active instances first, then deactivated ones, each list with its own count, as they were
    // written.
    for (bool active : {true, false}) {
        if (!r.Count(&n, kInstanceBytes)) return false;
        for (int32_t k = 0; k < n; ++k) {
            CInstance* instance = ReadInstance(r, readInstance, registerInstances);
            if (!instance) return false;
            if (active) {
                room->activeInstances.InsertByDepth(instance);
            } else {
                // Deactivated instances keep their saved order, while active ones are placed by
                // depth. The flag is set after the block has been read, so flags restored from the
                // block cannot undo it.
                room->deactivatedInstances.Append(instance);
                instance->m_Instflags |= INSTANCE_IN_DEACTIVATED_LIST;
            }
            if (registerInstances) RegisterRead(room, instance);
        }
    }
    return !r.failed;
}
