/*
 * Adapts sprite table look-ups and instance calls to the function tables that instances and their
 * variables use. SpriteServices_Install copies each table, replaces its own entries and stores the
 * copy back.
 */
#include "object/sprite_services.h"

#include "asset/sprite_table.h"
#include "object/collision_pass.h"
#include "object/instance.h"
#include "object/instance_bbox.h"
#include "object/instance_variables.h"
#include "object/room_services.h"

namespace {

int32_t FrameCount(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    return s ? s->num_subimages : -1;
}

const char* Name(int32_t index)
{
    return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
}

bool SequenceHead(int32_t index, float image, float* position)
{
    const CSprite* s = Sprite_Get(index);
    float wrapped = 0;
    // The wrapped image index is required by the call but not passed on; only the position and the
    // success flag reach the caller.
    return s && s->SequenceFramePosition(image, &wrapped, position);
}

bool Info(int32_t index, int32_t* width, int32_t* height, int32_t* xOrigin, int32_t* yOrigin)
{
    const CSprite* s = Sprite_Get(index);
    // The four outputs stay unwritten when there is no such sprite.
    if (s == nullptr)
        return false;
    *width = s->width;
    *height = s->height;
    *xOrigin = s->xoffset;
    *yOrigin = s->yoffset;
    return true;
}

} // namespace

void SpriteServices_Install()
{
    // Starting from the installed set keeps the functions that the room code may already have put
    // there.
    ObjectServices services = ObjectServices_Get();
    services.spriteFrameCount = FrameCount;
    services.spriteName = Name;
    services.spriteSequenceHead = SequenceHead;
    ObjectServices_Set(services);
    InstanceVariableHost host = InstanceVariableHost_Get();
    host.spriteInfo = Info;
    host.computeBoundingBox = [](CInstance* instance) { Compute_BoundingBox(instance, false); };
    host.queueTreeUpdate = [](CInstance* instance) { instance->QueueTreeUpdate(); };
    host.removeFromCollisionTree = [](CInstance* instance) { instance->RemoveFromCollisionTree(); };
    // Reads the flag at each call, so later changes to it are seen.
    host.collisionTreeAllInstances = [] { return TreeHoldsAllObjects; };
    InstanceVariableHost_Set(host);
}
