// A slot of a posed skeleton: the attachment it shows (not counted), its
// tint, the optional dark tint and the deformed vertices deform timelines
// write.
#pragma once

#include "skeleton/extension.h"

struct spSlotData;
struct spBone;
struct spAttachment;

struct spSlot {
    spSlotData* data;
    spBone* bone;
    spColor color;
    spColor* darkColor;
    spAttachment* attachment;
    int attachmentState;
    int deformCapacity;
    int deformCount;
    float* deform;
    float attachmentTime;
};

spSlot* spSlot_create(spSlotData* data, spBone* bone);
void spSlot_dispose(spSlot* self);
// Shows an attachment; the deform survives only a switch between vertex
// attachments that share their timeline attachment.
void spSlot_setAttachment(spSlot* self, spAttachment* attachment);
void spSlot_setAttachmentTime(spSlot* self, float time);
float spSlot_getAttachmentTime(const spSlot* self);
void spSlot_setToSetupPose(spSlot* self);
