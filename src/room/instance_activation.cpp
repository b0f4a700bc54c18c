/*
 * Switches instances of the current room on and off, by target or by region. The commands for all
 * instances and for regions first collect the matching instances into a vector and then call
 * Activate or Deactivate on them, so the walk over the room's linked lists is finished before any
 * state changes. Because flags change before instances move between lists, the collectors look in
 * both lists while changes are pending. Without a room they return nothing, and those commands do
 * nothing.
 */
#include "room/instance_activation.h"

#include "asset/sprite_table.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/object_table.h"
#include "object/room_services.h"

namespace {

bool Live(const CInstance* i)
{
    return !(i->m_Instflags & INSTANCE_SKIP_MASK);
}

// Deactivated and neither dead nor pending deletion.
bool Dormant(const CInstance* i)
{
    // Compares the whole mask and not just one bit, so an instance that is also dead or pending
    // deletion does not match.
    return (i->m_Instflags & INSTANCE_SKIP_MASK) == INSTANCE_DEACTIVATED;
}

// The box is left, top, right, bottom. The comparisons are strict, so a box starting at x 100
// still touches a region ending at 100.
bool BoxOutside(CInstance* i, float left, float top, float right, float bottom)
{
    const float* box = i->GetBoundingBox();
    return box[1] > bottom || top > box[3] || box[0] > right || left > box[2];
}

} // namespace

std::vector<CInstance*> Activation_LiveInstances()
{
    std::vector<CInstance*> out;
    if (!Room_Exists())
        return out;
    for (CInstance* i = Room_FirstActive(); i; i = i->i_roomnext)
        if (Live(i))
            out.push_back(i);
    // An instance activated since the last update has its flag cleared but still sits in the
    // deactivated list.
    if (!g_PendingActivationList.empty())
        for (CInstance* i = Room_FirstDeactivated(); i; i = i->i_roomnext)
            if (Live(i))
                out.push_back(i);
    return out;
}

std::vector<CInstance*> Activation_DeactivatedInstances()
{
    std::vector<CInstance*> out;
    if (!Room_Exists())
        return out;
    // The reverse case: instances deactivated since the last update are still linked in the active
    // list.
    if (!g_PendingActivationList.empty())
        for (CInstance* i = Room_FirstActive(); i; i = i->i_roomnext)
            if (Dormant(i))
                out.push_back(i);
    for (CInstance* i = Room_FirstDeactivated(); i; i = i->i_roomnext)
        if (Dormant(i))
            out.push_back(i);
    return out;
}

void Run_ReactivateSelf(CInstance* self)
{
    if (Instance_Of(self) && Dormant(self))
        self->Activate();
}

void Run_DeactivateAll()
{
    for (CInstance* i : Activation_LiveInstances())
        i->Deactivate();
}

void Run_DeactivateObject(CInstance* self, CInstance* other, int32_t target)
{
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i = it.Get(); i; it.Next(), i = it.Get())
        if (Live(i))
            i->Deactivate();
}

void Run_DeactivateRegion(CInstance* self, float left, float top, float right, float bottom, bool inside, bool notme)
{
    // One test serves both modes: with inside true it picks boxes that are not outside, with
    // inside false those that are.
    for (CInstance* i : Activation_LiveInstances())
        if (BoxOutside(i, left, top, right, bottom) != inside)
            i->Deactivate();
    // Self may have been caught by the loop above, so its deactivation is undone afterwards.
    if (notme)
        Run_ReactivateSelf(self);
}

void Run_ActivateAll()
{
    for (CInstance* i : Activation_DeactivatedInstances())
        i->Activate();
}

void Run_ActivateObject(CInstance* self, CInstance* other, int32_t target)
{
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        Run_ReactivateSelf(target == TARGET_SELF ? self : other);
        return;
    }
    // Targets from this base upwards are instance ids and concern one instance, so no list is
    // collected.
    if (target >= INSTANCE_ID_BASE) {
        Run_ReactivateSelf(InstanceIdMap_Find(target));
        return;
    }
    // Other negative targets name nothing; what passes is all, or an object index matched together
    // with its descendants.
    if (target != TARGET_ALL && target < 0)
        return;
    for (CInstance* i : Activation_DeactivatedInstances())
        if (target == TARGET_ALL || Object_IsOrDescends(i->i_objectindex, target))
            i->Activate();
}

void Run_ActivateRegion(float left, float top, float right, float bottom, bool inside)
{
    for (CInstance* i : Activation_DeactivatedInstances()) {
        bool outside;
        // Either a sprite or a mask is enough for the box test; the position test below treats the
        // edges the same way.
        if (Sprite_Exists(i->i_spriteindex) || Sprite_Exists(i->i_maskindex))
            outside = BoxOutside(i, left, top, right, bottom);
        else
            outside = i->i_y > bottom || top > i->i_y || i->i_x > right || i->i_x < left;
        if (outside != inside)
            i->Activate();
    }
}
