/*
 * Animates the vertices of a mesh-like attachment by writing a deformed copy into the slot that
 * shows it. The frames array holds times alone, and the vertices of each key are kept in a
 * separate array owned by the timeline. Applying finds the keys around the time, turns the curve
 * into a percentage between them, interpolates the vertices and hands the result to Blend. A
 * slot's deformCount of 0 means that it has no deform, which is how the setup shape is restored.
 */
#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"

namespace {

void SetDeformBezier(spTimeline* timeline, int bezier, int frame, float value, float time1, float, float cx1,
                     float cy1, float cx2, float cy2, float time2, float)
{
    // Steps along the cubic by forward differences at intervals of 0.1, so that the points need
    // additions alone. The y axis is a percentage from 0 to 1, which is why the keyed values are
    // ignored. Control heights of 1/3 and 2/3 give a dy of 0.1 and no higher differences, a
    // straight line.
    float tmpx = (time1 - cx1 * 2 + cx2) * 0.03f, tmpy = cy2 * 0.03f - cy1 * 0.06f;
    float dddx = ((cx1 - cx2) * 3 - time1 + time2) * 0.006f, dddy = (cy1 - cy2 + 0.33333333f) * 0.018f;
    float ddx = tmpx * 2 + dddx, ddy = tmpy * 2 + dddy;
    float dx = (cx1 - time1) * 0.3f + tmpx + dddx * 0.16666667f, dy = cy1 * 0.3f + tmpy + dddy * 0.16666667f;
    spCurveTimeline_storeBezier(timeline, bezier, frame, value, {time1 + dx, dy, dx, dy, ddx, ddy, dddx, dddy});
}

// Returns how far to go from this key to the next. A curve entry of 0 is linear, 1 holds the key,
// and anything larger is 2 plus the offset of the stored curve points.
float GetCurvePercent(const spDeformTimeline* self, float time, int frame)
{
    const float* curves = self->super.curves->items;
    const float* frames = self->super.super.frames->items;
    int type = static_cast<int>(curves[frame]);
    switch (type) {
    case 0: {
        float x = frames[frame];
        // With keys at 1 and 3, a time of 1.5 gives 0.25.
        return (time - x) / (frames[frame + 1] - x);
    }
    case 1:
        return 0;
    default:
        break;
    }
    int i = type - 2;
    // A curve is 18 floats, nine pairs of time and percentage; if they don't fit in the array, the
    // earlier key is held.
    if (i < 0 || i + 18 > self->super.curves->size) return 0;
    // The start point (key time, 0) isn't stored, so the first segment is built from it here.
    if (curves[i] > time) {
        float x = frames[frame];
        return curves[i + 1] * (time - x) / (curves[i] - x);
    }
    int n = i + 18;
    for (i += 2; i < n; i += 2) {
        if (curves[i] >= time) {
            float x = curves[i - 2], y = curves[i - 1];
            return y + (time - x) / (curves[i] - x) * (curves[i + 1] - y);
        }
    }
    // The end point isn't stored either: the last segment runs to 1 at the next key's time.
    float x = curves[n - 2], y = curves[n - 1];
    return y + (1 - y) * (time - x) / (frames[frame + 1] - x);
}

// Writes the keyed vertices v into the deform by blend and alpha.
void Blend(float* deform, const float* v, const float* setup, int n, bool weighted, float alpha, int blend)
{
    // Weighted values are offsets and unweighted ones are positions, so adding must first subtract
    // setup from the latter. Unweighted, with setup 10, v 14, deform 11 and alpha 0.5, the setup
    // blend gives 12, replace 12.5 and add 13. At full alpha all blends but add come down to a
    // copy.
    if (alpha == 1) {
        if (blend == SP_MIX_BLEND_ADD) {
            for (int i = 0; i < n; ++i) deform[i] += weighted ? v[i] : v[i] - setup[i];
        } else {
            memcpy(deform, v, sizeof(float) * static_cast<size_t>(n));
        }
        return;
    }
    switch (blend) {
    case SP_MIX_BLEND_SETUP:
        for (int i = 0; i < n; ++i) deform[i] = weighted ? v[i] * alpha : setup[i] + (v[i] - setup[i]) * alpha;
        break;
    case SP_MIX_BLEND_FIRST:
    case SP_MIX_BLEND_REPLACE:
        for (int i = 0; i < n; ++i) deform[i] += (v[i] - deform[i]) * alpha;
        break;
    case SP_MIX_BLEND_ADD:
        for (int i = 0; i < n; ++i) deform[i] += (weighted ? v[i] : v[i] - setup[i]) * alpha;
        break;
    default:
        break;
    }
}

void ApplyDeform(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha,
                 int blend, int)
{
    spDeformTimeline* self = reinterpret_cast<spDeformTimeline*>(timeline);
    if (self->slotIndex < 0 || self->slotIndex >= skeleton->slotsCount) return;
    spSlot* slot = skeleton->slots[self->slotIndex];
    if (!slot->bone->active) return;
    spAttachment* shown = slot->attachment;
    // The test is on timelineAttachment, so another attachment that shares this one's timelines is
    // deformed as well.
    if (!spAttachment_isVertex(shown) ||
        reinterpret_cast<spVertexAttachment*>(shown)->timelineAttachment != self->attachment)
        return;
    int n = self->frameVertexCount;
    if (slot->deformCount < n && slot->deformCapacity < n) {
        SP_FREE(slot->deform);
        slot->deform = SP_MALLOC(float, n);
        slot->deformCapacity = n;
    }
    // With no deform present the buffer holds nothing meaningful, so a blend that reads it can't
    // be used.
    if (slot->deformCount == 0) blend = SP_MIX_BLEND_SETUP;
    float* deform = slot->deform;
    const float* setup = self->attachment->vertices;
    bool weighted = self->attachment->bones != nullptr;
    // The setup vertices must cover the keyed values when they are read.
    if (!weighted && self->attachment->verticesCount < n) return;
    const float* frames = timeline->frames->items;

    if (time < frames[0]) {
        switch (blend) {
        case SP_MIX_BLEND_SETUP:
            slot->deformCount = 0;
            break;
        case SP_MIX_BLEND_FIRST:
            if (alpha == 1) {
                slot->deformCount = 0;
                break;
            }
            slot->deformCount = n;
            // Weighted offsets fade toward zero and positions toward setup: a weighted 8 at alpha
            // 0.25 becomes 6.
            for (int i = 0; i < n; ++i) deform[i] = weighted ? deform[i] * (1 - alpha) : deform[i] + (setup[i] - deform[i]) * alpha;
            break;
        default:
            break;
        }
        return;
    }
    slot->deformCount = n;
    int frameCount = timeline->frameCount;
    // The last key is held from its time on, which also ensures that the search below finds a
    // frame with a successor.
    if (time >= frames[frameCount - 1]) {
        const float* last = self->frameVertices[frameCount - 1];
        if (last) Blend(deform, last, setup, n, weighted, alpha, blend);
        return;
    }
    int frame = spTimeline_search(timeline->frames, time);
    float percent = GetCurvePercent(self, time, frame);
    const float* prev = self->frameVertices[frame];
    const float* next = self->frameVertices[frame + 1];
    if (!prev || !next) return;
    float* v = SP_MALLOC(float, n);
    for (int i = 0; i < n; ++i) v[i] = prev[i] + (next[i] - prev[i]) * percent;
    Blend(deform, v, setup, n, weighted, alpha, blend);
    SP_FREE(v);
}

void DisposeDeform(spTimeline* timeline)
{
    spDeformTimeline* self = reinterpret_cast<spDeformTimeline*>(timeline);
    // The keyed arrays go first, while the frame count can still be read from the timeline.
    for (int i = 0; i < timeline->frameCount; ++i) SP_FREE(self->frameVertices[i]);
    SP_FREE(self->frameVertices);
    spCurveTimeline_dispose(timeline);
}

}  // namespace

spDeformTimeline* spDeformTimeline_create(int frameCount, int frameVertexCount, int bezierCount, int slotIndex,
                                          spVertexAttachment* attachment)
{
    spDeformTimeline* self = SP_NEW(spDeformTimeline);
    // Packs the slot into the high 16 bits and the attachment id into the low ones: slot 2 with id
    // 5 gives 131077. The halves stay separate while the id is below 65536.
    int low = static_cast<int>((static_cast<uint32_t>(slotIndex) << 16) | static_cast<uint32_t>(attachment->id));
    spPropertyId id = spPropertyId_make(SP_PROPERTY_DEFORM, low);
    spCurveTimeline_init(&self->super, frameCount, 1, bezierCount, &id, 1, SP_TIMELINE_DEFORM, DisposeDeform,
                         ApplyDeform, SetDeformBezier);
    self->frameVertexCount = frameVertexCount;
    self->frameVertices = SP_CALLOC(float*, frameCount);
    self->slotIndex = slotIndex;
    self->attachment = attachment;
    return self;
}

// Copies frameVertexCount floats, so the caller keeps its own array. Null leaves the key without
// vertices, and setting a key again frees the earlier copy.
void spDeformTimeline_setFrame(spDeformTimeline* self, int frame, float time, const float* vertices)
{
    self->super.super.frames->items[frame] = time;
    SP_FREE(self->frameVertices[frame]);
    self->frameVertices[frame] = nullptr;
    if (!vertices) return;
    self->frameVertices[frame] = SP_MALLOC(float, self->frameVertexCount);
    memcpy(self->frameVertices[frame], vertices, sizeof(float) * static_cast<size_t>(self->frameVertexCount));
}
