// Animations: a named list of timelines with a duration, owned by the
// skeleton data. A timeline keys one to three properties of one target (a
// bone, slot or constraint, or the whole skeleton for events and draw order)
// with frames: a time and the values at that time. Applying a timeline at a
// time writes its target's properties on a posed skeleton, mixed with the
// current pose by alpha, a blend mode and a mix direction. Curve timelines
// keep per frame a curve type: linear, stepped, or a Bezier sampled at nine
// points.
#pragma once

#include <cstdint>

#include "skeleton/array.h"

struct spSkeleton;
struct spEvent;
struct spTimeline;
struct spVertexAttachment;

using spPropertyId = uint64_t;
using spPropertyIdArray = spArray<spPropertyId>;
using spTimelineArray = spArray<spTimeline*>;

enum spProperty : uint64_t {
    SP_PROPERTY_ROTATE = 1 << 0,
    SP_PROPERTY_X = 1 << 1,
    SP_PROPERTY_Y = 1 << 2,
    SP_PROPERTY_SCALEX = 1 << 3,
    SP_PROPERTY_SCALEY = 1 << 4,
    SP_PROPERTY_SHEARX = 1 << 5,
    SP_PROPERTY_SHEARY = 1 << 6,
    SP_PROPERTY_RGB = 1 << 7,
    SP_PROPERTY_ALPHA = 1 << 8,
    SP_PROPERTY_RGB2 = 1 << 9,
    SP_PROPERTY_ATTACHMENT = 1 << 10,
    SP_PROPERTY_DEFORM = 1 << 11,
    SP_PROPERTY_EVENT = 1 << 12,
    SP_PROPERTY_DRAWORDER = 1 << 13,
    SP_PROPERTY_IKCONSTRAINT = 1 << 14,
    SP_PROPERTY_TRANSFORMCONSTRAINT = 1 << 15,
    SP_PROPERTY_PATHCONSTRAINT_POSITION = 1 << 16,
    SP_PROPERTY_PATHCONSTRAINT_SPACING = 1 << 17,
    SP_PROPERTY_PATHCONSTRAINT_MIX = 1 << 18,
};

// A property bit in the high half, the target index (sign-extended) in the low half.
inline spPropertyId spPropertyId_make(uint64_t property, int index)
{
    return (property << 32) | static_cast<uint32_t>(index);
}

enum spTimelineType {
    SP_TIMELINE_ATTACHMENT = 0,
    SP_TIMELINE_ALPHA = 1,
    SP_TIMELINE_PATHCONSTRAINTPOSITION = 2,
    SP_TIMELINE_PATHCONSTRAINTSPACING = 3,
    SP_TIMELINE_ROTATE = 4,
    SP_TIMELINE_SCALEX = 5,
    SP_TIMELINE_SCALEY = 6,
    SP_TIMELINE_SHEARX = 7,
    SP_TIMELINE_SHEARY = 8,
    SP_TIMELINE_TRANSLATEX = 9,
    SP_TIMELINE_TRANSLATEY = 10,
    SP_TIMELINE_SCALE = 11,
    SP_TIMELINE_SHEAR = 12,
    SP_TIMELINE_TRANSLATE = 13,
    SP_TIMELINE_DEFORM = 14,
    SP_TIMELINE_IKCONSTRAINT = 15,
    SP_TIMELINE_PATHCONSTRAINTMIX = 16,
    SP_TIMELINE_RGB2 = 17,
    SP_TIMELINE_RGBA2 = 18,
    SP_TIMELINE_RGBA = 19,
    SP_TIMELINE_RGB = 20,
    SP_TIMELINE_TRANSFORMCONSTRAINT = 21,
    SP_TIMELINE_DRAWORDER = 22,
    SP_TIMELINE_EVENT = 23,
};

enum spMixBlend { SP_MIX_BLEND_SETUP = 0, SP_MIX_BLEND_FIRST = 1, SP_MIX_BLEND_REPLACE = 2, SP_MIX_BLEND_ADD = 3 };
enum spMixDirection { SP_MIX_DIRECTION_IN = 0, SP_MIX_DIRECTION_OUT = 1 };

using spTimelineApplyFn = void (*)(spTimeline* self, spSkeleton* skeleton, float lastTime, float time,
                                   spEvent** events, int* eventsCount, float alpha, int blend, int direction);
using spTimelineDisposeFn = void (*)(spTimeline* self);
using spTimelineSetBezierFn = void (*)(spTimeline* self, int bezier, int frame, float value, float time1,
                                       float value1, float cx1, float cy1, float cx2, float cy2, float time2,
                                       float value2);

struct spTimeline {
    spTimelineApplyFn apply;
    spTimelineDisposeFn dispose;
    spTimelineSetBezierFn setBezier;
    spPropertyId propertyIds[3];
    int propertyIdsCount;
    spFloatArray* frames;
    int frameCount;
    int frameEntries;
    int type;
};

void spTimeline_init(spTimeline* self, int frameCount, int frameEntries, const spPropertyId* propertyIds,
                     int propertyIdsCount, int type, spTimelineDisposeFn dispose, spTimelineApplyFn apply,
                     spTimelineSetBezierFn setBezier);
void spTimeline_apply(spTimeline* self, spSkeleton* skeleton, float lastTime, float time, spEvent** events,
                      int* eventsCount, float alpha, int blend, int direction);
void spTimeline_setBezier(spTimeline* self, int bezier, int frame, float value, float time1, float value1,
                          float cx1, float cy1, float cx2, float cy2, float time2, float value2);
float spTimeline_getDuration(const spTimeline* self);
void spTimeline_dispose(spTimeline* self);
int spTimeline_search(const spFloatArray* frames, float time);
int spTimeline_searchEntries(const spFloatArray* frames, float time, int entries);

struct spCurveTimeline {
    spTimeline super;
    spFloatArray* curves;
};
using spCurveTimeline1 = spCurveTimeline;
using spCurveTimeline2 = spCurveTimeline;

void spCurveTimeline_init(spCurveTimeline* self, int frameCount, int frameEntries, int bezierCount,
                          const spPropertyId* propertyIds, int propertyIdsCount, int type,
                          spTimelineDisposeFn dispose, spTimelineApplyFn apply, spTimelineSetBezierFn setBezier);
void spCurveTimeline_dispose(spTimeline* self);
void spCurveTimeline_setLinear(spCurveTimeline* self, int frame);
void spCurveTimeline_setStepped(spCurveTimeline* self, int frame);
void spCurveTimeline_setBezier(spTimeline* self, int bezier, int frame, float value, float time1, float value1,
                               float cx1, float cy1, float cx2, float cy2, float time2, float value2);
// A bezier's first sample (x time, y value) and its forward differences.
struct spBezierSteps {
    float x, y, dx, dy, ddx, ddy, dddx, dddy;
};
// Writes the nine samples of bezier `bezier` from its steps and, when `value`
// is 0, points the frame at it; a bezier outside the reserved space or for a
// frame that does not exist is not recorded.
void spCurveTimeline_storeBezier(spTimeline* self, int bezier, int frame, float value, spBezierSteps steps);
float spCurveTimeline_getBezierValue(const spCurveTimeline* self, float time, int frame, int valueOffset, int i);
void spCurveTimeline1_setFrame(spCurveTimeline* self, int frame, float time, float value);
float spCurveTimeline1_getCurveValue(const spCurveTimeline* self, float time);
void spCurveTimeline2_setFrame(spCurveTimeline* self, int frame, float time, float value1, float value2);
// Value `offset` (from 1) of a multi-value frame at `time`, which is not before the first frame.
float spCurveTimeline_getValue(const spCurveTimeline* self, float time, int offset);

// Bone timelines: rotate, translate (x, y or both), scale and shear.
struct spBoneTimeline {
    spCurveTimeline super;
    int boneIndex;
};
using spRotateTimeline = spBoneTimeline;
using spTranslateTimeline = spBoneTimeline;
using spTranslateXTimeline = spBoneTimeline;
using spTranslateYTimeline = spBoneTimeline;
using spScaleTimeline = spBoneTimeline;
using spScaleXTimeline = spBoneTimeline;
using spScaleYTimeline = spBoneTimeline;
using spShearTimeline = spBoneTimeline;
using spShearXTimeline = spBoneTimeline;
using spShearYTimeline = spBoneTimeline;

// Creates the bone timeline of a kind (rotate, translate ..., codes 4 to 13).
spBoneTimeline* spBoneTimeline_create(int type, int frameCount, int bezierCount, int boneIndex);
spRotateTimeline* spRotateTimeline_create(int frameCount, int bezierCount, int boneIndex);
spTranslateTimeline* spTranslateTimeline_create(int frameCount, int bezierCount, int boneIndex);
spScaleTimeline* spScaleTimeline_create(int frameCount, int bezierCount, int boneIndex);
spShearTimeline* spShearTimeline_create(int frameCount, int bezierCount, int boneIndex);

// Slot colour timelines (RGBA, RGB, alpha, and the two-colour RGBA2, RGB2).
struct spSlotCurveTimeline {
    spCurveTimeline super;
    int slotIndex;
};
using spRGBATimeline = spSlotCurveTimeline;
using spRGBTimeline = spSlotCurveTimeline;
using spAlphaTimeline = spSlotCurveTimeline;
using spRGBA2Timeline = spSlotCurveTimeline;
using spRGB2Timeline = spSlotCurveTimeline;

spRGBATimeline* spRGBATimeline_create(int frameCount, int bezierCount, int slotIndex);
spRGBTimeline* spRGBTimeline_create(int frameCount, int bezierCount, int slotIndex);
spAlphaTimeline* spAlphaTimeline_create(int frameCount, int bezierCount, int slotIndex);
spRGBA2Timeline* spRGBA2Timeline_create(int frameCount, int bezierCount, int slotIndex);
spRGB2Timeline* spRGB2Timeline_create(int frameCount, int bezierCount, int slotIndex);
// Writes a colour frame: the time, then the kind's values in frame order.
void spSlotCurveTimeline_setFrame(spSlotCurveTimeline* self, int frame, float time, const float* values);

struct spAttachmentTimeline {
    spTimeline super;
    int slotIndex;
    char** attachmentNames;
};

spAttachmentTimeline* spAttachmentTimeline_create(int frameCount, int slotIndex);
void spAttachmentTimeline_setFrame(spAttachmentTimeline* self, int frame, float time, const char* attachmentName);

struct spDeformTimeline {
    spCurveTimeline super;
    int frameVertexCount;
    float** frameVertices;
    int slotIndex;
    spVertexAttachment* attachment;
};

spDeformTimeline* spDeformTimeline_create(int frameCount, int frameVertexCount, int bezierCount, int slotIndex,
                                          spVertexAttachment* attachment);
void spDeformTimeline_setFrame(spDeformTimeline* self, int frame, float time, const float* vertices);

struct spEventTimeline {
    spTimeline super;
    spEvent** events;
};

spEventTimeline* spEventTimeline_create(int frameCount);
// Takes ownership of the event.
void spEventTimeline_setFrame(spEventTimeline* self, int frame, spEvent* event);

struct spDrawOrderTimeline {
    spTimeline super;
    int** drawOrders;
    int slotsCount;
};

spDrawOrderTimeline* spDrawOrderTimeline_create(int frameCount, int slotsCount);
// Copies slotsCount setup indices, or stores null for the setup order.
void spDrawOrderTimeline_setFrame(spDrawOrderTimeline* self, int frame, float time, const int* drawOrder);

// Constraint timelines: IK, transform and the path position, spacing and mixes.
struct spConstraintTimeline {
    spCurveTimeline super;
    int constraintIndex;
};
using spIkConstraintTimeline = spConstraintTimeline;
using spTransformConstraintTimeline = spConstraintTimeline;
using spPathConstraintPositionTimeline = spConstraintTimeline;
using spPathConstraintSpacingTimeline = spConstraintTimeline;
using spPathConstraintMixTimeline = spConstraintTimeline;

spIkConstraintTimeline* spIkConstraintTimeline_create(int frameCount, int bezierCount, int constraintIndex);
void spIkConstraintTimeline_setFrame(spIkConstraintTimeline* self, int frame, float time, float mix, float softness,
                                     int bendDirection, int compress, int stretch);
spTransformConstraintTimeline* spTransformConstraintTimeline_create(int frameCount, int bezierCount,
                                                                    int constraintIndex);
void spTransformConstraintTimeline_setFrame(spTransformConstraintTimeline* self, int frame, float time,
                                            float mixRotate, float mixX, float mixY, float mixScaleX,
                                            float mixScaleY, float mixShearY);
spPathConstraintPositionTimeline* spPathConstraintPositionTimeline_create(int frameCount, int bezierCount,
                                                                          int constraintIndex);
spPathConstraintSpacingTimeline* spPathConstraintSpacingTimeline_create(int frameCount, int bezierCount,
                                                                        int constraintIndex);
spPathConstraintMixTimeline* spPathConstraintMixTimeline_create(int frameCount, int bezierCount,
                                                                int constraintIndex);
void spPathConstraintMixTimeline_setFrame(spPathConstraintMixTimeline* self, int frame, float time,
                                          float mixRotate, float mixX, float mixY);

struct spAnimation {
    char* name;
    spTimelineArray* timelines;
    spPropertyIdArray* timelineIds;
    float duration;
};

// Takes ownership of the timeline array (null gives an empty one).
spAnimation* spAnimation_create(const char* name, spTimelineArray* timelines, float duration);
void spAnimation_dispose(spAnimation* self);
int spAnimation_hasTimeline(const spAnimation* self, const spPropertyId* ids, int idsCount);
void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                       spEvent** events, int* eventsCount, float alpha, int blend, int direction);
