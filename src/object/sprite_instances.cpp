/*
 * Walks both instance lists of the running room and flags those that use a changed sprite.
 */
#include "object/sprite_instances.h"

#include "object/instance.h"
#include "object/room_services.h"

namespace {

void MarkList(CInstance* instance, int32_t sprite)
{
    while (instance != nullptr) {
        // Read before the calls on the instance, so the walk does not depend on its link
        // afterwards.
        CInstance* next = instance->i_roomnext;
        if (instance->i_spriteindex == sprite || instance->i_maskindex == sprite) {
            instance->m_Instflags |= INSTANCE_BBOX_DIRTY;
            instance->QueueTreeUpdate();
        }
        instance = next;
    }
}

} // namespace

void MarkSpriteInstancesDirty(int32_t sprite)
{
    if (!Room_Exists())
        return;
    MarkList(Room_FirstActive(), sprite);
    MarkList(Room_FirstDeactivated(), sprite);
}
