/*
 * Saves an instance to a typed buffer as a fixed run of untagged fields followed by a counted
 * property list, and loads it back. Nothing in the data names a field, so Serialise and
 * Deserialise must stay in step: a field added, dropped or moved in one needs the same change in
 * the other. Only the path and timeline block is optional, announced by a bool. A failed load
 * returns false with the instance already partly overwritten.
 */
#include "object/instance.h"

#include "object/instance_bbox.h"

#include "value/typed_items.h"
#include "value/value_serialise.h"

namespace {

// Smallest size of one saved property: its slot id and a value's kind word.
constexpr int64_t kPropertyBytes = 8;

// The box is saved as left, right, top, bottom (i_bbox holds left, top,
// right, bottom).
constexpr int kSavedBoxOrder[4] = {0, 2, 1, 3};

// The map decides which ids are saved, but the value comes from the slots array when the id fits
// there. With slotCount 4, id 2 is saved from slots[2] and id 9 from the map entry.
void WriteProperties(const CInstance* instance, TypedWriter& w)
{
    const PropertyMap* map = instance->propertyMap;
    w.I32(map ? map->Count() : 0);
    if (!map) return;
    int32_t cursor = 0;
    while (auto* slot = map->Next(cursor)) {
        const int32_t id = slot->key;
        w.I32(id);
        const RValue* value = (instance->slots && static_cast<uint32_t>(id) < instance->slotCount)
                                  ? &instance->slots[id]
                                  : slot->value;
        SerialiseRValue(value, w.b);
    }
}

// Puts each value back by the same rule WriteProperties used to find it. A negative id or a failed
// read stops the loop, and properties already stored stay in place.
bool ReadProperties(CInstance* instance, TypedReader& r)
{
    int32_t count = 0;
    if (!r.Count(&count, kPropertyBytes)) return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = r.I32();
        if (r.failed || id < 0) return false;
        RValue* slot = (instance->slots && static_cast<uint32_t>(id) < instance->slotCount)
                           ? &instance->slots[id]
                           : instance->GetOrCreateProperty(id);
        if (!slot) return false;
        // The slot may already hold a value, which is released before the saved one is written
        // over it.
        FreeRValue(slot);
        DeserialiseRValue(slot, r.b);
    }
    return !r.failed;
}

} // namespace

void CInstance::Serialise(ITypedBuffer* buffer)
{
    // The flags and the box edges are both written below, so a stale box is recomputed first.
    if (m_Instflags & INSTANCE_BBOX_DIRTY) Compute_BoundingBox(this, true);
    TypedWriter w{buffer};
    w.I32(i_id);
    w.U32(m_Instflags);
    w.I32(i_objectindex);
    w.I32(i_spriteindex);
    for (float f : {i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle, i_imagealpha}) w.F32(f);
    w.U32(i_imageblend);
    w.I32(i_maskindex);
    w.F32(i_depth);
    for (float f : {i_x, i_y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction,
                    i_gravitydir, i_gravity, i_hspeed, i_vspeed})
        w.F32(f);
    for (int edge : kSavedBoxOrder) w.F32(i_bbox[edge]);
    w.Bool((m_Instflags & INSTANCE_PERSISTENT) != 0);
    for (int32_t alarm : i_timer) w.I32(alarm);
    w.Bool(pPath != nullptr);
    if (pPath) {
        const PathTimelineState& p = *pPath;
        w.I32(p.i_pathindex);
        for (float f : {p.i_pathposition, p.i_pathpositionprevious, p.i_pathspeed, p.i_pathscale, p.i_pathorientation})
            w.F32(f);
        w.I32(p.i_pathend);
        w.F32(p.i_pathxstart);
        w.F32(p.i_pathystart);
        w.I32(p.i_timelineindex);
        for (float f : {p.i_timelineprevposition, p.i_timelineposition, p.i_timelinespeed}) w.F32(f);
    }
    w.I32(i_layer);
    WriteProperties(this, w);
}

bool CInstance::Deserialise(ITypedBuffer* buffer, bool addToLists)
{
    TypedReader r{buffer};
    i_id = r.I32();
    const uint32_t flags = r.U32();
    // The on-layer bit tells whether this live instance is on a layer now, so it is kept from the
    // instance and not taken from the saved flags.
    m_Instflags = (flags & ~INSTANCE_ON_LAYER) | (m_Instflags & INSTANCE_ON_LAYER);
    SetObject(r.I32(), addToLists && !(flags & INSTANCE_DEACTIVATED));
    i_lastImageNumber = -1;
    i_spriteindex = r.I32();
    for (float* f : {&i_imageindex, &i_imagespeed, &i_imagescalex, &i_imagescaley, &i_imageangle, &i_imagealpha})
        *f = r.F32();
    i_imageblend = r.U32();
    i_maskindex = r.I32();
    i_depth = r.F32();
    for (float* f : {&i_x, &i_y, &i_xstart, &i_ystart, &i_xprevious, &i_yprevious, &i_direction, &i_speed, &i_friction,
                     &i_gravitydir, &i_gravity, &i_hspeed, &i_vspeed})
        *f = r.F32();
    for (int edge : kSavedBoxOrder) i_bbox[edge] = r.F32();
    // The saved flags also carry this bit; the separate bool is read later and has the last word.
    if (r.Bool()) m_Instflags |= INSTANCE_PERSISTENT;
    else m_Instflags &= ~INSTANCE_PERSISTENT;
    for (int32_t& alarm : i_timer) alarm = r.I32();
    if (r.Bool()) {
        SetPathIndex(r.I32());
        SetPathPosition(r.F32());
        SetPathPositionPrevious(r.F32());
        SetPathSpeed(r.F32());
        SetPathScale(r.F32());
        SetPathOrientation(r.F32());
        SetPathEndAction(r.I32());
        SetPathXStart(r.F32());
        SetPathYStart(r.F32());
        SetTimelineIndex(r.I32());
        SetTimelinePrevPosition(r.F32());
        SetTimelinePosition(r.F32());
        SetTimelineSpeed(r.F32());
    }
    i_layer = r.I32();
    // Properties are not attempted once a field read has failed.
    return !r.failed && ReadProperties(this, r);
}
