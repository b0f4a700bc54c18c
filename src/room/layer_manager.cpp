/*
 * Keeps the layers of a room in ascending depth order, the elements on each layer, and the link
 * between instances and their elements. Layers and elements sit in a linked list and are also
 * filed by id, so adding or removing one changes both sides together. AddElement links an element
 * and InstantiateElement makes it live; CleanupElement undoes the second step, and DeleteElement
 * undoes both and releases the element. Within a layer, elements of active instances belong at the
 * front and those of deactivated ones at the back. Dynamic layers are made for a depth on demand.
 */
#include "room/layer_manager.h"

#include <cmath>
#include <vector>
#include <strings.h>

#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "room/layer_instance.h"
#include "object/instance.h"
#include "room/room.h"
#include "sequence/sequence_instance.h"

namespace {

CLayerInstanceElement* AsInstanceElement(CLayerElement* e)
{
    return e && e->kind == ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e) : nullptr;
}

// An instance element whose instance is present and not deactivated.
bool IsActiveInstanceElement(CLayerElement* e)
{
    CLayerInstanceElement* ie = AsInstanceElement(e);
    return ie && ie->instance && !LayerInstance_Deactivated(ie->instance);
}

// An instance element whose instance sits in the deactivated list.
bool IsParkedInstanceElement(CLayerElement* e)
{
    // Not the opposite of IsActiveInstanceElement: elements of other kinds, and instance elements
    // with no bound instance, fail both tests.
    CLayerInstanceElement* ie = AsInstanceElement(e);
    return ie && ie->instance && (LayerInstance_Flags(ie->instance) & kInstInDeactivatedList) != 0;
}

// Places the layer after the last one whose depth is not greater, so equal depths keep their order
// of arrival: a new 100 in 0, 100, 200 goes between 100 and 200. Relies on the list being sorted
// and on id and depth being set already.
void LinkLayerByDepth(CRoom* room, CLayer* layer)
{
    CLayer* after = nullptr;
    for (CLayer* l = room->layers.first; l && l->depth <= layer->depth; l = l->next)
        after = l;
    if (after) room->layers.InsertAfter(after, layer);
    else room->layers.PushFront(layer);
    room->layerById.Insert(static_cast<uint32_t>(layer->id), layer);
}

// Takes the layer out of the list and the id map but does not free it; callers follow with
// ReleaseLayer, in this order because the id is read here.
void UnregisterLayer(CRoom* room, CLayer* layer)
{
    room->layers.Unlink(layer);
    room->layerById.Remove(static_cast<uint32_t>(layer->id));
}

// Moves every element of `from` into the dynamic layer `to`, keeping the
// element order rule of both layers, then releases `from`.
void MergeLayer(CRoom* room, CLayer* from, CLayer* to)
{
    ElementList& src = from->elements;
    // Owner and layer id are rewritten while the source list is still whole. The id maps of
    // elements need no change, since elements keep their ids and addresses.
    for (CLayerElement* e = src.first; e; e = e->next) {
        e->layer = to;
        if (CLayerInstanceElement* ie = AsInstanceElement(e); ie && ie->instance)
            LayerInstance_SetLayerId(ie->instance, to->id);
    }
    // Runs: A up to the last active instance element, C from the first parked one.
    CLayerElement* lastActive = nullptr;
    // What lies between the two is run B. For active a1, a2, a tile t and a parked p, A is a1 to
    // a2, B is t and C is p.
    CLayerElement* firstParked = nullptr;
    for (CLayerElement* e = src.first; e; e = e->next) {
        if (IsParkedInstanceElement(e)) {
            firstParked = e;
            break;
        }
        if (IsActiveInstanceElement(e)) lastActive = e;
    }
    auto countRun = [](CLayerElement* a, CLayerElement* b) {
        int32_t n = 0;
        for (CLayerElement* e = a; e; e = e->next) {
            ++n;
            if (e == b) break;
        }
        return n;
    };
    ElementList& dst = to->elements;
    // Insertion points in the target, found before anything moves.
    CLayerElement* targetFirst = dst.first;
    CLayerElement* targetLastActive = nullptr;
    CLayerElement* targetFirstParked = nullptr;
    for (CLayerElement* e = dst.first; e; e = e->next) {
        if (IsParkedInstanceElement(e)) {
            targetFirstParked = e;
            break;
        }
        if (IsActiveInstanceElement(e)) targetLastActive = e;
    }

    CLayerElement* aFirst = lastActive ? src.first : nullptr;
    CLayerElement* aLast = lastActive;
    // B starts right after A, or at the head if there is no active element. If that spot is the
    // first parked element, B is empty.
    CLayerElement* bFirst = lastActive ? lastActive->next : src.first;
    if (bFirst == firstParked) bFirst = nullptr;
    CLayerElement* bLast = bFirst ? (firstParked ? firstParked->prev : src.last) : nullptr;
    CLayerElement* cFirst = firstParked;
    CLayerElement* cLast = firstParked ? src.last : nullptr;

    if (aFirst && !bFirst && !cFirst) {
        dst.PushFrontChain(src.first, src.last, src.count);
    } else {
        // Source a1, t1, p1 and target a2, t2, p2 end as a1, a2, t1, t2, p1, p2. B goes behind the
        // target's active run, C ahead of its parked run, and A to the very front.
        if (bFirst) {
            const int32_t n = countRun(bFirst, bLast);
            // Cuts the run loose at both ends. Neighbouring runs may still point into it until
            // their own ends are cut, which is why the ends were all noted beforehand.
            bFirst->prev = nullptr;
            bLast->next = nullptr;
            if (targetLastActive) dst.InsertChainAfter(targetLastActive, bFirst, bLast, n);
            else if (targetFirst) dst.InsertChainBefore(targetFirst, bFirst, bLast, n);
            else dst.PushBackChain(bFirst, bLast, n);
        }
        if (cFirst) {
            const int32_t n = countRun(cFirst, cLast);
            cFirst->prev = nullptr;
            cLast->next = nullptr;
            if (targetFirstParked) dst.InsertChainBefore(targetFirstParked, cFirst, cLast, n);
            else dst.PushBackChain(cFirst, cLast, n);
        }
        if (aFirst) {
            const int32_t n = countRun(aFirst, aLast);
            aFirst->prev = nullptr;
            aLast->next = nullptr;
            dst.PushFrontChain(aFirst, aLast, n);
        }
    }
    // The source still names the moved elements as its own, so it is emptied before the layer is
    // released.
    src.Reset();
    UnregisterLayer(room, from);
    ReleaseLayer(from);
}

// The room's instance element for an instance id, or null.
CLayerInstanceElement* InstanceElementOf(CRoom* room, int32_t instanceId)
{
    auto* slot = room->instanceElementById.Find(static_cast<uint32_t>(instanceId));
    return slot ? slot->value : nullptr;
}

// GetElementFromID uses lastElement without asking the map, so the pointer must be dropped before
// the element is released.
void ForgetCachedElement(CRoom* room, CLayerElement* element)
{
    if (room->lastElement == element) room->lastElement = nullptr;
}

// Unpacks the source records into blocks of 32 run-time tiles.
void InstantiateLegacyTiles(CLayerLegacyTilesElement* element)
{
    const int32_t n = element->source ? element->source->count : 0;
    element->tileCount = n;
    for (int32_t i = 0; i < n; ++i) {
        // A new block opens at i = 0, 32, 64 and so on: 70 tiles fill blocks of 32, 32 and 6, and
        // tile 40 lands in slot 8 of the second.
        if (i % LegacyTileBlock::kSlots == 0) element->blocks.PushBack(AllocLegacyTileBlock());
        const LegacyTileRecord& r = element->source->records[i];
        LegacyTileBlock* block = element->blocks.last;
        LegacyTile& t = block->slots[i % LegacyTileBlock::kSlots];
        t.x = static_cast<float>(r.x);
        t.y = static_cast<float>(r.y);
        t.index = r.index;
        t.left = r.left;
        t.top = r.top;
        t.width = r.width;
        t.height = r.height;
        t.depth = static_cast<float>(r.depth);
        t.id = r.id;
        t.xscale = r.xscale;
        t.yscale = r.yscale;
        t.blend = r.colour & 0xFFFFFF;
        t.alpha = static_cast<float>(r.colour >> 24) / 255.0f;
        t.visible = true;
        ++block->count;
    }
    element->instantiated = true;
}

void ReleaseLegacyTileBlocks(CLayerLegacyTilesElement* element)
{
    while (LegacyTileBlock* block = element->blocks.first) {
        element->blocks.Unlink(block);
        ReleaseLegacyTileBlock(block);
    }
}

} // namespace

namespace LayerManager {

// Without a room the layer is returned unlinked and belongs to the caller. Id and depth are set
// before linking because the map and the sort need them.
CLayer* AddLayer(CRoom* room, int32_t depth, const char* name)
{
    CLayer* layer = AllocLayer();
    layer->id = NewLayerId();
    layer->depth = depth;
    layer->dynamic = false;
    layer->SetName(name);
    if (room) LinkLayerByDepth(room, layer);
    return layer;
}

CLayer* AddDynamicLayer(CRoom* room, int32_t depth)
{
    CLayer* layer = AddLayer(room, depth, nullptr);
    layer->dynamic = true;
    return layer;
}

void AddLayerAtDepth(CRoom* room, CLayer* layer)
{
    if (room && layer) LinkLayerByDepth(room, layer);
}

// Moves the layer within the list from where it stands, in the direction of the change, so the
// list must be sorted on entry. With merge set, the layer may be absorbed by another dynamic layer
// and released, after which the caller's pointer is no longer valid.
void SetLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    if (!room || !layer || layer->depth == depth) return;
    const int32_t old = layer->depth;
    layer->depth = depth;
    const bool canMerge = merge && layer->dynamic;
    LayerList& list = room->layers;
    // Setting 200 to 50 in 0, 100, 200 passes 100, stops at 0 and relinks behind it. Layers of
    // equal depth are passed too unless merged with, so the layer ends up ahead of them.
    if (depth < old) {
        for (CLayer* l = layer->prev; l; l = l->prev) {
            if (l->depth < depth) {
                if (l->next == layer) return;
                list.Unlink(layer);
                list.InsertAfter(l, layer);
                return;
            }
            if (l->depth == depth && l->dynamic && canMerge) {
                MergeLayer(room, layer, l);
                return;
            }
        }
        list.Unlink(layer);
        list.PushFront(layer);
    } else {
        // Mirror image of the loop above: the layer ends up behind others of equal depth and ahead
        // of the first deeper one.
        for (CLayer* l = layer->next; l; l = l->next) {
            if (l->depth > depth) {
                if (l->prev == layer) return;
                list.Unlink(layer);
                list.InsertBefore(l, layer);
                return;
            }
            if (l->depth == depth && l->dynamic && canMerge) {
                MergeLayer(room, layer, l);
                return;
            }
        }
        list.Unlink(layer);
        list.PushBack(layer);
    }
}

void DestroyLayer(CRoom* room, int32_t layerId)
{
    CLayer* layer = GetLayerFromID(room, layerId);
    if (!layer || layer->destroying) return;
    // Set before the elements go, because destroying an instance runs its events, and a call for
    // the same layer from there must return at once.
    layer->destroying = true;
    while (layer->elements.first)
        DeleteElement(room, layer, layer->elements.first, true);
    UnregisterLayer(room, layer);
    ReleaseLayer(layer);
}

CLayer* GetLayerFromID(CRoom* room, int32_t layerId)
{
    if (!room) return nullptr;
    auto* slot = room->layerById.Find(static_cast<uint32_t>(layerId));
    return slot ? slot->value : nullptr;
}

// Unnamed layers are skipped, case is ignored, and of several matches the one with the lowest
// depth wins.
CLayer* GetLayerFromName(CRoom* room, const char* name)
{
    if (!room || !name) return nullptr;
    for (CLayer* l = room->layers.first; l; l = l->next)
        if (l->name && strcasecmp(l->name, name) == 0) return l;
    return nullptr;
}

CLayer* FindDynamicLayerAtDepth(CRoom* room, int32_t depth)
{
    if (!room) return nullptr;
    // The sorted list lets the search end at the first deeper layer; fixed layers of the same
    // depth are passed over.
    for (CLayer* l = room->layers.first; l && l->depth <= depth; l = l->next)
        if (l->depth == depth && l->dynamic) return l;
    return nullptr;
}

CLayer* GetLayerByIndex(CRoom* room, int32_t n)
{
    if (!room || n < 0) return nullptr;
    CLayer* l = room->layers.first;
    while (l && n-- > 0) l = l->next;
    return l;
}

bool IsLayerListSorted(const CRoom* room)
{
    for (const CLayer* l = room->layers.first; l && l->next; l = l->next)
        if (l->next->depth < l->depth) return false;
    return true;
}

// The element's id, and the instance id of an instance element, must be set beforehand, as they
// are the map keys.
void AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool atEnd)
{
    if (!room || !layer || !element) return;
    ElementList& list = layer->elements;
    if (atEnd) {
        list.PushBack(element);
    } else if (element->kind == ELEMENT_INSTANCE) {
        list.PushFront(element);
    } else {
        CLayerElement* anchor = nullptr;
        // Other kinds go behind the leading run of active instances: adding t2 to i1, i2, t1 gives
        // i1, i2, t2, t1.
        for (CLayerElement* e = list.first; e && IsActiveInstanceElement(e); e = e->next)
            anchor = e;
        if (anchor) list.InsertAfter(anchor, element);
        else list.PushFront(element);
    }
    element->layer = layer;
    room->elementById.Insert(static_cast<uint32_t>(element->id), element);
    if (CLayerInstanceElement* ie = AsInstanceElement(element))
        room->instanceElementById.Insert(static_cast<uint32_t>(ie->instanceId), ie);
}

// Returns the new id even if InstantiateElement could not finish; -1 means nothing was linked and
// the caller keeps the element.
int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element, bool instantiate)
{
    if (!room || !layer || !element) return -1;
    element->id = NewElementId();
    AddElement(room, layer, element, false);
    if (instantiate) InstantiateElement(room, layer, element);
    return element->id;
}

// Tries the last element found before the map. A failed lookup leaves the cache and outLayer as
// they were.
CLayerElement* GetElementFromID(CRoom* room, int32_t elementId, CLayer** outLayer)
{
    if (!room) return nullptr;
    CLayerElement* element = room->lastElement;
    if (!element || element->id != elementId) {
        auto* slot = room->elementById.Find(static_cast<uint32_t>(elementId));
        if (!slot) return nullptr;
        element = slot->value;
        room->lastElement = element;
    }
    if (outLayer) *outLayer = element->layer;
    return element;
}

void RemoveElement(CRoom* room, int32_t elementId, bool destroyEmptiedDynamicLayer, bool destroyInstance)
{
    CLayerElement* element = GetElementFromID(room, elementId);
    if (!element) return;
    CLayer* layer = element->layer;
    DeleteElement(room, layer, element, destroyInstance);
    if (destroyEmptiedDynamicLayer && layer && layer->dynamic && layer->elements.count == 0)
        DestroyLayer(room, layer->id);
}

void DeleteElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance)
{
    if (!layer || !element) return;
    // Destruction waits until the element is unlinked and released, so that the instance's events
    // do not meet a half-deleted element.
    CInstance* toDestroy = nullptr;
    if (room) {
        room->elementById.Remove(static_cast<uint32_t>(element->id));
        ForgetCachedElement(room, element);
    }
    CleanupElement(room, element);
    switch (element->kind) {
    case ELEMENT_BACKGROUND: {
        auto* be = static_cast<CLayerBackgroundElement*>(element);
        MemoryManager::Free(be->data);
        be->data = nullptr;
        break;
    }
    case ELEMENT_INSTANCE: {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        // The entry is dropped just when it points at this element; another element may have been
        // filed under the same instance id.
        if (room && InstanceElementOf(room, ie->instanceId) == ie)
            room->instanceElementById.Remove(static_cast<uint32_t>(ie->instanceId));
        // Looked up by id because CleanupElement clears the instance pointer of a live element.
        CInstance* instance = LayerInstance_Find(ie->instanceId);
        // An instance already recorded on another layer keeps that record.
        if (instance && LayerInstance_LayerId(instance) == layer->id)
            LayerInstance_SetOnLayer(instance, false, -1);
        if (destroyInstance && ie->instanceId != -14) toDestroy = instance;
        break;
    }
    case ELEMENT_TILEMAP: {
        auto* te = static_cast<CLayerTilemapElement*>(element);
        MemoryManager::Free(te->tiles);
        te->tiles = nullptr;
        break;
    }
    case ELEMENT_LEGACY_TILES: {
        auto* le = static_cast<CLayerLegacyTilesElement*>(element);
        LegacyTileSource::Destroy(le->source);
        le->source = nullptr;
        ReleaseLegacyTileBlocks(le);
        break;
    }
    default:
        break;
    }
    layer->elements.Unlink(element);
    ReleaseElement(element);
    if (toDestroy) LayerInstance_Destroy(toDestroy);
}

// Does nothing for an element already live. If an instance or sequence cannot be had, instantiated
// stays false and a later call tries again.
void InstantiateElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    if (!room || !layer || !element || element->instantiated) return;
    switch (element->kind) {
    case ELEMENT_BACKGROUND:
    case ELEMENT_SPRITE:
    case ELEMENT_TILEMAP:
    case ELEMENT_PARTICLES:
    case ELEMENT_TILE:
        element->instantiated = true;
        break;
    case ELEMENT_LEGACY_TILES:
        InstantiateLegacyTiles(static_cast<CLayerLegacyTilesElement*>(element));
        break;
    case ELEMENT_INSTANCE: {
        auto* ie = static_cast<CLayerInstanceElement*>(element);
        if (ie->instanceId < 0) return;
        CInstance* instance = LayerInstance_Find(ie->instanceId);
        if (!instance) return;
        if (LayerInstance_OnLayer(instance) && LayerInstance_LayerId(instance) != -1) {
            // Taken from its previous layer: that element goes back to its pool
            // and its id no longer resolves.
            if (CLayer* old = GetLayerFromID(room, LayerInstance_LayerId(instance))) {
                for (CLayerElement* e = old->elements.first; e; e = e->next) {
                    CLayerInstanceElement* oe = AsInstanceElement(e);
                    if (!oe || oe == ie || oe->instance != instance) continue;
                    old->elements.Unlink(oe);
                    room->elementById.Remove(static_cast<uint32_t>(oe->id));
                    ForgetCachedElement(room, oe);
                    ReleaseElement(oe);
                    break;
                }
            }
        }
        ie->instance = instance;
        LayerInstance_SetOnLayer(instance, true, layer->id);
        ie->instantiated = true;
        break;
    }
    case ELEMENT_SEQUENCE: {
        auto* se = static_cast<CLayerSequenceElement*>(element);
        se->instanceSlot = SequenceInstance_CreateForElement(se->sequenceIndex, se->headPosition, se->speedScale);
        if (se->instanceSlot < 0) {
            MainConsole->Output("Couldn't create new sequence instance for layer element\n");
            break;
        }
        if (room) room->activeSequenceElements.push_back(element->id);
        element->instantiated = true;
        break;
    }
    default:
        break;
    }
}

// Reverses InstantiateElement but leaves the element linked and filed, so it can be instantiated
// again.
void CleanupElement(CRoom* room, CLayerElement* element)
{
    if (!element || !element->instantiated) return;
    if (CLayerInstanceElement* ie = AsInstanceElement(element)) {
        if (ie->instanceId >= 0)
            if (CInstance* instance = LayerInstance_Find(ie->instanceId))
                LayerInstance_SetOnLayer(instance, false, -1);
        ie->instance = nullptr;
    } else if (element->kind == ELEMENT_LEGACY_TILES) {
        ReleaseLegacyTileBlocks(static_cast<CLayerLegacyTilesElement*>(element));
    } else if (element->kind == ELEMENT_SEQUENCE) {
        auto* se = static_cast<CLayerSequenceElement*>(element);
        SequenceInstance_DestroyForElement(se->instanceSlot);
        se->instanceSlot = -1;
    }
    if (element->kind == ELEMENT_SEQUENCE && room) {
        std::vector<int32_t>& list = room->activeSequenceElements;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == element->id) {
                // The last id fills the gap, so order is not kept: removing 5 from 5, 8, 9 leaves
                // 9, 8.
                list[i] = list.back();
                list.pop_back();
                break;
            }
    }
    element->instantiated = false;
}

// A recorded layer that still exists wins, then a dynamic layer at the instance's depth, then a
// new dynamic one made on the spot.
CLayer* ChooseInstanceLayer(CRoom* room, CInstance* instance)
{
    const int32_t layerId = LayerInstance_LayerId(instance);
    if (layerId != -1)
        if (CLayer* layer = GetLayerFromID(room, layerId)) return layer;
    // The cast cuts towards zero: 99.7 becomes 99 and -0.5 becomes 0.
    const int32_t d = static_cast<int32_t>(LayerInstance_Depth(instance));
    if (CLayer* layer = FindDynamicLayerAtDepth(room, d)) return layer;
    return AddDynamicLayer(room, d);
}

void PlaceAllInstances()
{
    CRoom* room = CurrentRoom;
    if (!UseLayersAndCameras || !room) return;
    // Recorded elements claim their instances first, so that the passes below place just the
    // instances left over.
    for (CLayer* l = room->layers.first; l; l = l->next)
        for (CLayerElement* e = l->elements.first; e;) {
            CLayerElement* next = e->next;
            InstantiateElement(room, l, e);
            e = next;
        }
    auto place = [room](CInstance* instance) {
        if (!LayerInstance_OnLayer(instance)) AddInstanceToLayer(room, ChooseInstanceLayer(room, instance), instance);
    };
    for (CInstance* i = room->activeInstances.first; i;) {
        CInstance* next = i->i_roomnext;
        place(i);
        i = next;
    }
    for (CInstance* i = room->deactivatedInstances.first; i;) {
        CInstance* next = i->i_roomnext;
        place(i);
        i = next;
    }
    // Moves deactivated instances to the back in a single pass that ends at the element that was
    // last at the start, so moved ones are not met again: d1, a1, d2 becomes a1, d1, d2.
    for (CLayer* l = room->layers.first; l; l = l->next) {
        CLayerElement* stop = l->elements.last;
        for (CLayerElement* e = l->elements.first; e;) {
            CLayerElement* next = e->next;
            CLayerInstanceElement* ie = AsInstanceElement(e);
            if (ie && ie->instance && LayerInstance_Deactivated(ie->instance) && e != l->elements.last) {
                l->elements.Unlink(e);
                l->elements.PushBack(e);
            }
            if (e == stop) break;
            e = next;
        }
    }
}

// Elements stay on their layers and in the maps; just their live side is undone.
void ReleaseAllElements()
{
    CRoom* room = CurrentRoom;
    if (!room) return;
    for (CLayer* l = room->layers.first; l; l = l->next)
        for (CLayerElement* e = l->elements.first; e; e = e->next)
            CleanupElement(room, e);
    ForgetScriptInstance();
}

void AddInstance(CRoom* room, CInstance* instance)
{
    if (!UseLayersAndCameras || !room || !instance || LayerInstance_OnLayer(instance)) return;
    AddInstanceToLayer(room, ChooseInstanceLayer(room, instance), instance);
}

void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (!room || !layer || !instance || LayerInstance_OnLayer(instance)) return;
    const int32_t id = LayerInstance_Id(instance);
    // An element without a bound instance under this id is taken over where it stands; one with an
    // instance means a double add, which is refused.
    CLayerInstanceElement* element = InstanceElementOf(room, id);
    bool reused = false;
    if (element) {
        if (element->instance) {
            MainConsole->Output("Attempting to add instance %d multiple times to a layer\n", id);
            return;
        }
        reused = true;
    } else {
        element = static_cast<CLayerInstanceElement*>(AllocElement(ELEMENT_INSTANCE));
        element->id = NewElementId();
        element->instanceId = id;
    }
    element->instance = instance;
    LayerInstance_SetOnLayer(instance, true, layer->id);
    LayerInstance_SetDepth(instance, static_cast<float>(layer->depth));
    element->instantiated = true;
    if (!reused) {
        AddElement(room, layer, element, (LayerInstance_Flags(instance) & kInstInDeactivatedList) != 0);
    } else if (LayerInstance_Deactivated(instance) && UseLayersAndCameras && element->layer) {
        if (CLayer* own = GetLayerFromID(room, LayerInstance_LayerId(instance)); own && element->layer == own) {
            own->elements.Unlink(element);
            own->elements.PushBack(element);
        }
    }
}

// The instance itself lives on. The layer may not: an emptied dynamic layer is destroyed, so
// callers must not use the pointer afterwards.
void RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (!room || !layer || !instance || !LayerInstance_OnLayer(instance)) return;
    const int32_t id = LayerInstance_Id(instance);
    CLayerInstanceElement* element = InstanceElementOf(room, id);
    if (!element || !element->layer) return;
    // On a mismatch nothing is changed, not even the instance's on-layer flag.
    if (element->layer != layer) {
        MainConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", id,
                            layer->id);
        return;
    }
    room->elementById.Remove(static_cast<uint32_t>(element->id));
    room->instanceElementById.Remove(static_cast<uint32_t>(id));
    layer->elements.Unlink(element);
    ForgetCachedElement(room, element);
    ReleaseElement(element);
    LayerInstance_SetOnLayer(instance, false, -1);
    if (layer->dynamic && layer->elements.count == 0) DestroyLayer(room, layer->id);
}

// Works from the id alone: the instance's own flag and layer id are not touched, and an emptied
// dynamic layer stays.
void RemoveInstanceIdFromLayer(CRoom* room, int32_t instanceId)
{
    if (!room) return;
    CLayerInstanceElement* element = InstanceElementOf(room, instanceId);
    if (!element || !element->layer) return;
    CLayer* layer = GetLayerFromID(room, element->layer->id);
    if (layer != element->layer) {
        MainConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                            layer ? layer->id : -1);
        return;
    }
    room->elementById.Remove(static_cast<uint32_t>(element->id));
    room->instanceElementById.Remove(static_cast<uint32_t>(instanceId));
    layer->elements.Unlink(element);
    ForgetCachedElement(room, element);
    ReleaseElement(element);
}

void MoveElement(CRoom* room, CLayerElement* element, CLayer* target)
{
    if (!room || !element || !target || element->layer == target) return;
    if (element->layer) element->layer->elements.Unlink(element);
    CLayerInstanceElement* ie = AsInstanceElement(element);
    // Needed before RepositionInstanceElement, which finds the layer through the instance.
    if (ie && ie->instance) LayerInstance_SetOnLayer(ie->instance, true, target->id);
    AddElement(room, target, element, false);
    // AddElement put the element in front; this sends it to the back if the instance is
    // deactivated.
    if (ie && ie->instance) RepositionInstanceElement(room, ie->instance);
}

void RemoveInstance(CRoom* room, CInstance* instance)
{
    if (!room || !instance || !LayerInstance_OnLayer(instance)) return;
    if (CLayer* layer = GetLayerFromID(room, LayerInstance_LayerId(instance)))
        RemoveInstanceFromLayer(room, layer, instance);
    else
        LayerInstance_SetOnLayer(instance, false, -1);
}

void RepositionInstanceElement(CRoom* room, CInstance* instance)
{
    if (!UseLayersAndCameras || !room || !instance || !LayerInstance_OnLayer(instance)) return;
    CLayer* layer = GetLayerFromID(room, LayerInstance_LayerId(instance));
    CLayerInstanceElement* element = InstanceElementOf(room, LayerInstance_Id(instance));
    if (!layer || !element || !element->layer) return;
    element->layer->elements.Unlink(element);
    if (LayerInstance_Deactivated(instance)) element->layer->elements.PushBack(element);
    else element->layer->elements.PushFront(element);
}

// The element's layer is taken as right: the instance's layer id and depth are changed to match
// it, and the element stays where it is.
void MoveInstanceToRecordedLayer(CRoom* room, CInstance* instance)
{
    if (!room || !instance || LayerInstance_LayerId(instance) == -1) return;
    const CLayerInstanceElement* element = InstanceElementOf(room, LayerInstance_Id(instance));
    if (!element || !element->layer || element->layer->id == LayerInstance_LayerId(instance)) return;
    LayerInstance_SetOnLayer(instance, true, element->layer->id);
    LayerInstance_SetDepth(instance, static_cast<float>(element->layer->depth));
}

void UpdateInstanceDepth(CInstance* instance)
{
    CRoom* room = CurrentRoom;
    if (!room || !instance || !LayerInstance_OnLayer(instance)) return;
    CLayer* layer = GetLayerFromID(room, LayerInstance_LayerId(instance));
    if (!layer) return;
    const float depth = LayerInstance_Depth(instance);
    const int32_t d = static_cast<int32_t>(depth);
    // The fraction is gone by now, so a change from 100 to 100.6 moves nothing.
    if (d == layer->depth) return;
    // A lone instance on a dynamic layer takes the layer with it when the step is below 20: 100 to
    // 110 moves the layer, 100 to 130 goes on to remove and add.
    if (std::fabs(depth - static_cast<float>(layer->depth)) < 20.0f && layer->dynamic && layer->elements.count == 1) {
        CLayerInstanceElement* only = AsInstanceElement(layer->elements.first);
        if (only && only->instanceId == LayerInstance_Id(instance)) SetLayerDepth(room, layer, d, true);
        return;
    }
    // This may destroy the layer, so layer is not used below.
    RemoveInstanceFromLayer(room, layer, instance);
    // The call above returns without clearing the record on a mismatch. With the flag still set
    // AddInstance would return at once; with the layer id at -1 the new layer is chosen by depth.
    LayerInstance_SetOnLayer(instance, false, -1);
    AddInstance(room, instance);
}

// Detaches instances without destroying them, and leaves effectLayerIds to the caller.
void ClearLayers(CRoom* room)
{
    if (!room) return;
    while (CLayer* layer = room->layers.first) {
        while (layer->elements.first)
            DeleteElement(room, layer, layer->elements.first, false);
        room->layers.Unlink(layer);
        ReleaseLayer(layer);
    }
    room->layerById.Clear();
    room->elementById.Clear();
    room->instanceElementById.Clear();
    room->lastElement = nullptr;
}

} // namespace LayerManager
