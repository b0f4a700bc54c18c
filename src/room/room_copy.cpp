/*
 * Fills a room from another one, for play or as a plain duplicate. Room_AssignCopy first copies
 * settings, views, layers and records, then builds the placed instances and tiles from the records
 * when asked to, and last clones the instances running in the source. Layers have to come before
 * instances, because Room_CreateFromRecord looks up each instance's layer in the destination's own
 * maps.
 */
#include "room/room_copy.h"

#include "core/memory_manager.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object_table.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "value/method_object.h"
#include "value/rvalue.h"
#include "vm/code.h"

namespace {

// Entries outside the code table, such as the default -1, give null, meaning no code.
CCode* RoomCode(int32_t entry)
{
    return entry >= 0 && entry < g_CodeTableCount ? g_ppCodeTable[entry] : nullptr;
}

RoomTile TileFromRecord(const RoomTileRecord& r)
{
    RoomTile t;
    t.x = static_cast<float>(r.x);
    t.y = static_cast<float>(r.y);
    t.background = r.background;
    t.left = r.left;
    t.top = r.top;
    t.width = r.width;
    t.height = r.height;
    t.depth = static_cast<float>(r.depth);
    t.id = r.id;
    t.xscale = r.xscale;
    t.yscale = r.yscale;
    t.blend = static_cast<int32_t>(r.colour & 0xFFFFFF);
    // The top byte of the colour is alpha, the low 24 bits the blend: 0x80FF0000 gives blend
    // 0xFF0000 and alpha 128/255, about 0.5.
    t.alpha = static_cast<float>(r.colour >> 24) / 255.0f;
    t.visible = true;
    return t;
}

CInstance* CopyInstance(const CInstance* source, bool joinLists)
{
    // The copy is created with the source's id under the internal object index, then CopyFrom
    // fills it from the source.
    CInstance* copy = CInstance::Create(0, 0, source->i_id, g_InternalObjectIndex, false);
    if (!copy) return nullptr;
    copy->CopyFrom(source, joinLists);
    AddToObjectContainer(copy);
    return copy;
}

} // namespace

CInstance* Room_CreateFromRecord(CRoom* d, const RoomInstanceRecord& r)
{
    CInstance* instance =
        CInstance::Create(static_cast<float>(r.x), static_cast<float>(r.y), r.id, r.objectIndex, true);
    if (!instance) return nullptr;
    instance->i_creationcode = RoomCode(r.creationCode);
    instance->i_precreationcode = RoomCode(r.preCreationCode);
    if (instance->i_imagescalex != r.xscale) instance->SetImageXScale(r.xscale);
    if (instance->i_imagescaley != r.yscale) instance->SetImageYScale(r.yscale);
    instance->i_imagespeed = r.imageSpeed;
    instance->i_imageindex = static_cast<float>(r.imageIndex);
    // Both positions start at the same value, so no stretch of the sequence lies between them.
    instance->i_sequencePos = instance->i_lastSequencePos = static_cast<float>(r.imageIndex);
    instance->i_imageblend = r.colour & 0xFFFFFF;
    instance->i_imagealpha = static_cast<float>(r.colour >> 24) / 255.0f;
    if (instance->i_imageangle != r.angle) instance->SetImageAngle(r.angle);
    instance->UpdateDrawSimpleFlag();
    Current_Event_Object = r.objectIndex;
    // The element is found by the record's id. Without one, or when it has no layer, the instance
    // is still built but is put on no layer here.
    if (auto* slot = d->instanceElementById.Find(static_cast<uint32_t>(r.id)))
        if (slot->value->layer)
            LayerManager::AddInstanceToLayer(d, LayerManager::GetLayerFromID(d, slot->value->layer->id), instance);
    AddToObjectContainer(instance);
    d->activeInstances.InsertByDepth(instance);
    instance->AddToIdMap();
    instance->RefreshCollision();
    return instance;
}

void Room_AssignCopy(CRoom* d, const CRoom* s, bool create)
{
    if (!d || !s) return;
    MemoryManager::Free(d->caption);
    d->caption = StrDup(s->caption);
    d->width = s->width;
    d->height = s->height;
    d->speed = s->speed;
    d->persistent = s->persistent;
    d->colour = s->colour;
    d->showColour = s->showColour;
    d->hasCreationCodeText = s->hasCreationCodeText;
    d->creationCode = s->creationCode;
    d->physicsEnabled = s->physicsEnabled;
    d->gravityX = s->gravityX;
    d->gravityY = s->gravityY;
    d->pixelsToMetres = s->pixelsToMetres;
    for (int i = 0; i < 8; ++i) d->backgrounds[i] = s->backgrounds[i];
    d->viewsEnabled = s->viewsEnabled;
    d->clearViewBackground = s->clearViewBackground;
    d->clearDisplayBuffer = s->clearDisplayBuffer;
    for (int i = 0; i < 8; ++i) {
        // The destination keeps its own surface id. With layers each view gets its own clone of
        // the source's camera, or -1 when there is none; without layers the camera id is copied as
        // it is.
        const int32_t surface = d->views[i].surfaceId;
        d->views[i] = s->views[i];
        d->views[i].surfaceId = surface;
        if (UseLayersAndCameras) {
            const CCamera* clone = g_CameraManager.CloneCamera(s->views[i].cameraId);
            d->views[i].cameraId = clone ? clone->id : -1;
        }
    }
    LayerManager::CopyLayers(d, s);

    d->hasRecord = s->hasRecord;
    d->fileInstances = s->fileInstances;
    d->fileTiles = s->fileTiles;
    d->tileRecordCount = s->tileRecordCount;

    if (create && g_RoomLifecycleHooks.started) g_RoomLifecycleHooks.started(d);
    if (create && s->hasRecord) {
        d->createdInstanceIds.clear();
        d->createdInstanceIds.reserve(s->fileInstances.size());
        for (const RoomInstanceRecord& r : s->fileInstances) {
            // For object indices 4, -1 and 7 only the first and third records are built. The id
            // list holds just the instances that were really created, in record order.
            if (r.objectIndex < 0 || Room_IsCarriedId(r.id)) continue;
            if (Room_CreateFromRecord(d, r)) d->createdInstanceIds.push_back(r.id);
        }
        d->tiles.clear();
        d->tiles.reserve(s->fileTiles.size());
        for (const RoomTileRecord& r : s->fileTiles) d->tiles.push_back(TileFromRecord(r));
    } else if (!create && !d->ownsRecordCopy) {
        // With create set but no record in the source, neither branch runs and the destination's
        // tiles stay as they were.
        d->tiles = s->tiles;
    }

    for (CInstance* i = s->activeInstances.first; i; i = i->i_roomnext)
        if (CInstance* copy = CopyInstance(i, true)) {
            d->activeInstances.InsertByDepth(copy);
            copy->AddToIdMap();
        }
    for (CInstance* i = s->deactivatedInstances.first; i; i = i->i_roomnext)
        if (CInstance* copy = CopyInstance(i, false)) {
            // Deactivated copies are appended, which keeps the source's order, while active ones
            // are sorted in by depth.
            d->deactivatedInstances.Append(copy);
            copy->m_Instflags |= INSTANCE_IN_DEACTIVATED_LIST;
            copy->AddToIdMap();
        }
}
