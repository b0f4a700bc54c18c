/*
 * Builds the timelines that key a slot's colour, dark colour and attachment, and applies them to a
 * skeleton. The create functions store an apply function in the timeline; when called, it finds
 * the slot, handles times before the first frame by blend mode, and otherwise reads the frame's
 * values and writes or mixes them into the slot. Frames must be set before a timeline is applied,
 * because the time is compared with the first frame's. They lie in one flat float array, each
 * starting with its time.
 */
#include <cstring>
#include <initializer_list>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

// Gives null for an index outside the skeleton or a slot whose bone is inactive; the apply
// functions then leave the slot as it is.
spSlot* ActiveSlot(spSkeleton* skeleton, int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= skeleton->slotsCount) return nullptr;
    spSlot* slot = skeleton->slots[slotIndex];
    return slot->bone->active ? slot : nullptr;
}

// Moves components [0, count) of `color` towards `target` by alpha.
void MixTowards(spColor* color, const float* target, int count, float alpha)
{
    // Treats the colour as an array, which relies on r, g, b and a being consecutive floats in
    // that order.
    float* c = &color->r;
    for (int i = 0; i < count; ++i) c[i] += (target[i] - c[i]) * alpha;
}

void SetComponents(spColor* color, const float* values, int count)
{
    float* c = &color->r;
    for (int i = 0; i < count; ++i) c[i] = values[i];
}

void CopyComponents(spColor* color, const spColor* from, int count)
{
    SetComponents(color, &from->r, count);
}

// Before a colour timeline's first frame the colour returns to, or towards, the
// setup colour; true when the time is there.
bool ColorBeforeFirstFrame(const spTimeline* timeline, spColor* color, const spColor* setup, float time, float alpha,
                           int blend)
{
    if (!(time < timeline->frames->items[0])) return false;
    if (blend == SP_MIX_BLEND_SETUP) {
        *color = *setup;
    } else if (blend == SP_MIX_BLEND_FIRST) {
        // Alpha is the share of the way back to setup: a red of 0.2 with setup 1 and alpha 0.5
        // becomes 0.6.
        MixTowards(color, &setup->r, 4, alpha);
        spColor_clamp(color);
    }
    // Also true for the other blend modes, which leave the colour alone, so the caller reads no
    // frame.
    return true;
}

// The values of a colour frame at `time`, offsets 1 .. count.
void ReadValues(const spSlotCurveTimeline* self, float time, int count, float* values)
{
    // Offset 0 of a frame holds its time, so value i is found at offset i + 1.
    for (int i = 0; i < count; ++i) values[i] = spCurveTimeline_getValue(&self->super, time, i + 1);
}

// Sets components [0, count) of the colour to the frame's values, or mixes
// them in by alpha (from the setup colour when blending from the setup pose).
void ApplyFrameColor(const spSlotCurveTimeline* self, spColor* color, const spColor* setup, float time, int count,
                     float alpha, int blend)
{
    // Room for the larger one-colour kind; count is 3 or 4.
    float values[4];
    ReadValues(self, time, count, values);
    if (alpha == 1) {
        SetComponents(color, values, count);
    } else {
        // Restarting from setup keeps repeated partial mixes from adding up: setup 1, frame value
        // 0.5 and alpha 0.25 give 0.875 each time.
        if (blend == SP_MIX_BLEND_SETUP) CopyComponents(color, setup, count);
        MixTowards(color, values, count, alpha);
    }
}

// One-colour kinds; RGBA clamps the colour after a frame's values, RGB does not.
void ApplyColor(spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, int blend, int count)
{
    // The cast holds because CreateColor installs this path only in spSlotCurveTimeline objects,
    // whose base timeline comes first.
    spSlotCurveTimeline* self = reinterpret_cast<spSlotCurveTimeline*>(timeline);
    spSlot* slot = ActiveSlot(skeleton, self->slotIndex);
    if (!slot) return;
    spColor* color = &slot->color;
    const spColor* setup = &slot->data->color;
    if (ColorBeforeFirstFrame(timeline, color, setup, time, alpha, blend)) return;
    ApplyFrameColor(self, color, setup, time, count, alpha, blend);
    if (count == 4) spColor_clamp(color);
}

void ApplyRGBA(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha, int blend,
               int)
{
    ApplyColor(timeline, skeleton, time, alpha, blend, 4);
}

void ApplyRGB(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha, int blend,
              int)
{
    ApplyColor(timeline, skeleton, time, alpha, blend, 3);
}

// Follows the same cases as the colour kinds for the alpha component alone, and does not clamp the
// result.
void ApplyAlpha(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
                int blend, int)
{
    spSlotCurveTimeline* self = reinterpret_cast<spSlotCurveTimeline*>(timeline);
    spSlot* slot = ActiveSlot(skeleton, self->slotIndex);
    if (!slot) return;
    spColor* color = &slot->color;
    float setup = slot->data->color.a;
    if (time < timeline->frames->items[0]) {
        if (blend == SP_MIX_BLEND_SETUP) color->a = setup;
        else if (blend == SP_MIX_BLEND_FIRST) color->a += (setup - color->a) * alpha;
        return;
    }
    float v = spCurveTimeline1_getCurveValue(&self->super, time);
    if (alpha == 1) {
        color->a = v;
    } else {
        // With setup 1, a current alpha of 0.4, a frame value of 0 and a mix of 0.5, a setup blend
        // gives 0.5 and the other modes 0.2.
        float base = blend == SP_MIX_BLEND_SETUP ? setup : color->a;
        color->a = base + (v - base) * alpha;
    }
}

// Two-colour kinds; the dark part is written only when the slot has a dark colour.
void ApplyTwoColor(spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, int blend, int lightCount)
{
    spSlotCurveTimeline* self = reinterpret_cast<spSlotCurveTimeline*>(timeline);
    spSlot* slot = ActiveSlot(skeleton, self->slotIndex);
    if (!slot) return;
    spColor* light = &slot->color;
    spColor* dark = slot->darkColor;
    const spColor* setupLight = &slot->data->color;
    const spColor* setupDark = slot->data->darkColor;
    // Both are checked because the dark colour of the slot is written and that of the data is read
    // below.
    bool hasDark = dark && setupDark;
    bool rgba = lightCount == 4;
    if (time < timeline->frames->items[0]) {
        if (blend == SP_MIX_BLEND_SETUP) {
            CopyComponents(light, setupLight, rgba ? 4 : 3);
            if (hasDark) {
                CopyComponents(dark, setupDark, 3);
                if (rgba) spColor_clamp(dark);
            }
        } else if (blend == SP_MIX_BLEND_FIRST) {
            MixTowards(light, &setupLight->r, lightCount, alpha);
            spColor_clamp(light);
            if (hasDark) MixTowards(dark, &setupDark->r, 3, alpha);
        }
        return;
    }
    // The largest case is four light and three dark components. The dark ones follow the light
    // ones, so they start at index 4 for RGBA2 and at 3 for RGB2.
    float values[7];
    ReadValues(self, time, lightCount + 3, values);
    // Full alpha needs no base colour, so the blend mode does not matter here: the frame's values
    // replace the old ones.
    if (alpha == 1) {
        SetComponents(light, values, lightCount);
        spColor_clamp(light);
        if (hasDark) {
            SetComponents(dark, values + lightCount, 3);
            spColor_clamp(dark);
        }
        return;
    }
    // A partial mix under a setup blend must start from the setup colours; the other modes go on
    // from what is already in the slot.
    if (blend == SP_MIX_BLEND_SETUP) {
        CopyComponents(light, setupLight, rgba ? 4 : 3);
        if (hasDark) CopyComponents(dark, setupDark, rgba ? 4 : 3);
    }
    MixTowards(light, values, lightCount, alpha);
    spColor_clamp(light);
    if (hasDark) MixTowards(dark, values + lightCount, 3, alpha);
}

void ApplyRGBA2(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
                int blend, int)
{
    ApplyTwoColor(timeline, skeleton, time, alpha, blend, 4);
}

void ApplyRGB2(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
               int blend, int)
{
    ApplyTwoColor(timeline, skeleton, time, alpha, blend, 3);
}

// The entries are the floats per frame, the time plus one per value, and must match what the apply
// function reads: RGBA2 uses 8, for the time, four light and three dark values. The properties
// tell which parts of the slot the timeline changes.
spSlotCurveTimeline* CreateColor(int type, int entries, int frameCount, int bezierCount, int slotIndex,
                                 std::initializer_list<uint64_t> properties, spTimelineApplyFn apply)
{
    spSlotCurveTimeline* self = SP_NEW(spSlotCurveTimeline);
    // Sized for RGBA2, which lists the most properties; a kind with more needs a larger array.
    spPropertyId ids[3];
    int count = 0;
    for (uint64_t property : properties) ids[count++] = spPropertyId_make(property, slotIndex);
    spCurveTimeline_init(&self->super, frameCount, entries, bezierCount, ids, count, type, spCurveTimeline_dispose,
                         apply, spCurveTimeline_setBezier);
    self->slotIndex = slotIndex;
    return self;
}

// A null name empties the slot, and this is how a frame hides an attachment.
void SetSlotAttachment(spSkeleton* skeleton, spSlot* slot, int slotIndex, const char* name)
{
    spSlot_setAttachment(slot, name ? spSkeleton_getAttachmentForSlotIndex(skeleton, slotIndex, name) : nullptr);
}

// Attachments cannot be mixed, so alpha is ignored and the slot switches outright, as direction,
// blend mode and time decide.
void ApplyAttachment(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float, int blend,
                     int direction)
{
    spAttachmentTimeline* self = reinterpret_cast<spAttachmentTimeline*>(timeline);
    spSlot* slot = ActiveSlot(skeleton, self->slotIndex);
    if (!slot) return;
    const char* setupName = slot->data->attachmentName;
    // While mixing out no frame is read: a setup blend puts the setup attachment back, and the
    // other modes keep what is shown.
    if (direction == SP_MIX_DIRECTION_OUT) {
        if (blend == SP_MIX_BLEND_SETUP) SetSlotAttachment(skeleton, slot, self->slotIndex, setupName);
        return;
    }
    if (time < timeline->frames->items[0]) {
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST)
            SetSlotAttachment(skeleton, slot, self->slotIndex, setupName);
        return;
    }
    // The time is at or past the first frame here, so the search has a frame to find.
    SetSlotAttachment(skeleton, slot, self->slotIndex,
                      self->attachmentNames[spTimeline_search(timeline->frames, time)]);
}

void DisposeAttachment(spTimeline* timeline)
{
    spAttachmentTimeline* self = reinterpret_cast<spAttachmentTimeline*>(timeline);
    // The strings go first, because the array freed next is the only way to reach them.
    for (int i = 0; i < timeline->frameCount; ++i) SP_FREE(self->attachmentNames[i]);
    SP_FREE(self->attachmentNames);
}

}  // namespace

spRGBATimeline* spRGBATimeline_create(int frameCount, int bezierCount, int slotIndex)
{
    return CreateColor(SP_TIMELINE_RGBA, 5, frameCount, bezierCount, slotIndex, {SP_PROPERTY_RGB, SP_PROPERTY_ALPHA},
                       ApplyRGBA);
}

spRGBTimeline* spRGBTimeline_create(int frameCount, int bezierCount, int slotIndex)
{
    return CreateColor(SP_TIMELINE_RGB, 4, frameCount, bezierCount, slotIndex, {SP_PROPERTY_RGB}, ApplyRGB);
}

spAlphaTimeline* spAlphaTimeline_create(int frameCount, int bezierCount, int slotIndex)
{
    return CreateColor(SP_TIMELINE_ALPHA, 2, frameCount, bezierCount, slotIndex, {SP_PROPERTY_ALPHA}, ApplyAlpha);
}

spRGBA2Timeline* spRGBA2Timeline_create(int frameCount, int bezierCount, int slotIndex)
{
    return CreateColor(SP_TIMELINE_RGBA2, 8, frameCount, bezierCount, slotIndex,
                       {SP_PROPERTY_RGB, SP_PROPERTY_ALPHA, SP_PROPERTY_RGB2}, ApplyRGBA2);
}

spRGB2Timeline* spRGB2Timeline_create(int frameCount, int bezierCount, int slotIndex)
{
    return CreateColor(SP_TIMELINE_RGB2, 7, frameCount, bezierCount, slotIndex, {SP_PROPERTY_RGB, SP_PROPERTY_RGB2},
                       ApplyRGB2);
}

// The values hold one float less than a frame, as the time is passed separately. For RGBA with 5
// entries, frame 2 starts at float 10 and its values fill 11 to 14. The frame number must be below
// the count given at creation.
void spSlotCurveTimeline_setFrame(spSlotCurveTimeline* self, int frame, float time, const float* values)
{
    int entries = self->super.super.frameEntries;
    float* frames = self->super.super.frames->items + frame * entries;
    frames[0] = time;
    for (int i = 1; i < entries; ++i) frames[i] = values[i - 1];
}

spAttachmentTimeline* spAttachmentTimeline_create(int frameCount, int slotIndex)
{
    spAttachmentTimeline* self = SP_NEW(spAttachmentTimeline);
    spPropertyId id = spPropertyId_make(SP_PROPERTY_ATTACHMENT, slotIndex);
    spTimeline_init(&self->super, frameCount, 1, &id, 1, SP_TIMELINE_ATTACHMENT, DisposeAttachment, ApplyAttachment,
                    nullptr);
    self->slotIndex = slotIndex;
    // Zero-filled, so a frame whose name is not set reads as null and empties the slot.
    self->attachmentNames = SP_CALLOC(char*, frameCount);
    return self;
}

void spAttachmentTimeline_setFrame(spAttachmentTimeline* self, int frame, float time, const char* attachmentName)
{
    // Frames of this kind are one float each, so the frame number indexes the time directly.
    self->super.frames->items[frame] = time;
    spSetString(&self->attachmentNames[frame], attachmentName);
}
