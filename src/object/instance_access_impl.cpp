// The interpreter's view of instances (with-blocks, self and other variable
// access, instance_exists-style lookups), served from the objects subsystem.
#include "object/instance_access_impl.h"

#include <unordered_set>

#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "vm/instance_access.h"

namespace {

// ForEachActive through the instance iterator, for what the object lists
// alone do not answer.
template <typename Visit>
[[gnu::noinline]] void ForEachActiveIterated(int32_t target, bool mayRepeat, Visit visit)
{
    std::unordered_set<CInstance*> seen;
    InstanceIterator it;
    it.Init(target, nullptr, nullptr, false);
    for (CInstance* inst = it.Get(); inst; it.Next(), inst = it.Get()) {
        if (inst->m_Instflags & INSTANCE_SKIP_MASK)
            continue;
        if (mayRepeat && !seen.insert(inst).second)
            continue;
        if (!visit(inst))
            return;
    }
}

// Walks the active instances of a target in visiting order until `visit`
// returns false. An instance that changed object during the step may be met
// twice (in its old object's list and in the changed-object list); it is
// visited once.
template <typename Visit>
[[gnu::always_inline]] inline void ForEachActive(int32_t target, Visit visit)
{
    const bool mayRepeat = !g_ChangedObjectList.empty() || !g_PendingActivationList.empty();
    if (!mayRepeat && target >= 0 && target < INSTANCE_ID_BASE) {
        // Nothing waits for the next rebuild: the object's own list (its
        // children's instances included) is the whole answer.
        const CObject* object = ObjectTable_Find(target);
        for (auto* node = object ? object->m_instancesRecursive.first : nullptr; node && node->item; node = node->next)
            if (!(node->item->m_Instflags & INSTANCE_SKIP_MASK) && !visit(node->item))
                return;
        return;
    }
    ForEachActiveIterated(target, mayRepeat, visit);
}

void Collect(int32_t target, std::vector<ScriptObject*>& out)
{
    ForEachActive(target, [&](CInstance* inst) {
        out.push_back(AsObject(inst));
        return true;
    });
}

ScriptObject* First(int32_t target)
{
    ScriptObject* first = nullptr;
    ForEachActive(target, [&](CInstance* inst) {
        first = AsObject(inst);
        return false;
    });
    return first;
}

ScriptObject* FirstOfAny(int32_t target)
{
    InstanceIterator it;
    it.Init(target, nullptr, nullptr, false);
    return AsObject(it.Get());
}

ScriptObject* FindById(int32_t id)
{
    return AsObject(InstanceIdMap_Find(id));
}

ScriptObject* FirstForRead(int32_t target)
{
    if (target >= INSTANCE_ID_BASE) {
        CInstance* inst = InstanceIdMap_Find(target);
        return inst && !(inst->m_Instflags & kInstanceUnreachableMask) ? AsObject(inst) : nullptr;
    }
    if (target != -3 && target < 0)
        return nullptr;
    return First(target);
}

uint32_t Flags(ScriptObject* instance)
{
    return Instances_IsInstance(instance) ? AsInstance(instance)->m_Instflags : 0;
}

const char* ObjectName(int32_t objectIndex)
{
    return Object_Exists(objectIndex) ? Object_GetName(objectIndex) : nullptr;
}

int32_t ObjectIndexOf(ScriptObject* instance)
{
    if (!Instances_IsInstance(instance)) return -1;
    const CInstance* inst = AsInstance(instance);
    return inst->i_object ? inst->i_objectindex : -1;
}

bool ObjectRecord(ScriptObject* instance, const char** name, bool* managed)
{
    const CObject* object = Instances_IsInstance(instance) ? AsInstance(instance)->i_object : nullptr;
    if (!object) return false;
    *name = object->m_pName;
    *managed = (object->m_flags & OBJECT_MANAGED) != 0;
    return true;
}

static_assert(kInstanceManaged == INSTANCE_MANAGED, "the interpreter tests the managed flag");

} // namespace

void InstanceAccess_Install()
{
    InstanceAccess access;
    access.collect = Collect;
    access.first = First;
    access.firstOfAny = FirstOfAny;
    access.findById = FindById;
    access.flags = Flags;
    access.firstForRead = FirstForRead;
    access.objectName = ObjectName;
    access.objectIndexOf = ObjectIndexOf;
    access.objectRecord = ObjectRecord;
    InstanceAccess_Set(access);
}
