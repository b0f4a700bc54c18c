#include "room/run_collision.h"

#include "object/collision_test.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "value/runtime_error.h"

namespace {

// Walks the live instances of a target in its order and offers each to
// `hit`; the first hit is returned, or with a list every hit is appended.
template <typename Hit>
CInstance* FindInTarget(int32_t target, std::vector<CInstance*>* list, Hit hit)
{
    if (!Room_Exists())
        return nullptr;
    auto consider = [&](CInstance* i) {
        if ((i->m_Instflags & INSTANCE_SKIP_MASK) || !hit(i))
            return false;
        if (list == nullptr)
            return true;
        list->push_back(i);
        return false;
    };
    if (target == TARGET_ALL) {
        for (CInstance* i = Room_FirstActive(); i; i = i->i_roomnext)
            if (consider(i))
                return i;
    } else if (target >= INSTANCE_ID_BASE) {
        CInstance* i = InstanceIdMap_Find(target);
        if (i && consider(i))
            return i;
    } else if (const CObject* o = target >= 0 ? ObjectTable_Find(target) : nullptr) {
        for (auto* n = o->m_instancesRecursive.first; n; n = n->next)
            if (consider(n->item))
                return n->item;
    }
    return nullptr;
}

} // namespace

CInstance* Run_InstancePosition(float x, float y, int32_t target, std::vector<CInstance*>* list)
{
    return FindInTarget(target, list, [x, y](CInstance* i) { return i->CollisionPoint(x, y, true); });
}

bool Run_PositionMeeting(float x, float y, int32_t target)
{
    return Run_InstancePosition(x, y, target, nullptr) != nullptr;
}

CInstance* Run_PlaceMeeting(CInstance* self, float x, float y, int32_t target, std::vector<CInstance*>* list)
{
    if (!Room_Exists())
        return nullptr;
    if (self == nullptr || self->objectKind != OBJECT_KIND_INSTANCE) {
        RaiseRuntimeError("current self is not an instance");
        return nullptr;
    }
    const float keptX = self->i_x, keptY = self->i_y;
    self->SetPosition(x, y);
    CInstance* found = FindInTarget(target, list, [self](CInstance* i) { return Collision_Instance(i, self, true); });
    self->SetPosition(keptX, keptY);
    return found;
}
