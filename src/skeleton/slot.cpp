/*
 * Creates, resets and frees slots and switches what they show. Attachment times are kept against
 * the skeleton's clock, which is reached through the slot's bone, so the bone must belong to a
 * skeleton before the slot is created.
 */
#include "skeleton/slot.h"

#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

spSlot* spSlot_create(spSlotData* data, spBone* bone)
{
    spSlot* self = SP_NEW(spSlot);
    self->data = data;
    self->bone = bone;
    spColor_setFromFloats(&self->color, 1, 1, 1, 1);
    // Made before the setup pose is applied, since that step fills it in.
    if (data->darkColor) self->darkColor = spColor_create();
    spSlot_setToSetupPose(self);
    return self;
}

void spSlot_dispose(spSlot* self)
{
    SP_FREE(self->deform);
    spColor_dispose(self->darkColor);
    SP_FREE(self);
}

void spSlot_setAttachment(spSlot* self, spAttachment* attachment)
{
    if (attachment == self->attachment) return;
    // Both kinds are checked before the casts, as only vertex attachments have a timeline
    // attachment to compare.
    bool keepDeform = spAttachment_isVertex(attachment) && spAttachment_isVertex(self->attachment) &&
                      reinterpret_cast<spVertexAttachment*>(attachment)->timelineAttachment ==
                          reinterpret_cast<spVertexAttachment*>(self->attachment)->timelineAttachment;
    if (!keepDeform) self->deformCount = 0;
    self->attachment = attachment;
    self->attachmentTime = self->bone->skeleton->time;
}

void spSlot_setAttachmentTime(spSlot* self, float time)
{
    // With the clock at 5, a time of 2 stores 3; at clock 6 the getter then answers 3.
    self->attachmentTime = self->bone->skeleton->time - time;
}

float spSlot_getAttachmentTime(const spSlot* self)
{
    return self->bone->skeleton->time - self->attachmentTime;
}

void spSlot_setToSetupPose(spSlot* self)
{
    spColor_setFromColor(&self->color, &self->data->color);
    if (self->darkColor) spColor_setFromColor(self->darkColor, self->data->darkColor);
    if (!self->data->attachmentName) {
        spSlot_setAttachment(self, nullptr);
        return;
    }
    // Cleared first so that spSlot_setAttachment cannot return early for the same attachment: the
    // deform is dropped and the attachment time restarts.
    self->attachment = nullptr;
    spAttachment* attachment =
        spSkeleton_getAttachmentForSlotIndex(self->bone->skeleton, self->data->index, self->data->attachmentName);
    if (attachment) spSlot_setAttachment(self, attachment);
}
