/*
 * Builds instances, binds them to objects and keeps their flags, lists and collision entries in
 * step with their state. Creation binds an object at once, while a later object change or
 * activation change sets fields and flags immediately and leaves the list moves to a later commit
 * through process-wide pending lists. Setters that affect the shape mark the bounding box dirty
 * and queue a tree update instead of recomputing. Teardown runs in two stages: PreFree cuts the
 * links to objects, lists and the tree, then the destructor releases what the instance still owns.
 */
#include "object/instance.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/debug_console.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "value/method_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"

int64_t DispatchCounter = 0;
ChainedHashTable<CInstance>* InstanceIdMap = nullptr;
std::vector<CInstance*> g_ChangedObjectList;
std::vector<CInstance*> g_PendingActivationList;
std::vector<CInstance*> g_DepthChangedList;
bool g_ActiveListDirty = false;
bool g_DeactivatedListDirty = false;

namespace {

ScriptObject* g_InstancePrototype = nullptr;

// Keeps the order of first insertion. The scan is linear, so the cost of a call grows with the
// length of the list.
void AddUnique(std::vector<CInstance*>& list, CInstance* instance)
{
    if (std::find(list.begin(), list.end(), instance) == list.end())
        list.push_back(instance);
}

void RemoveAll(std::vector<CInstance*>& list, CInstance* instance)
{
    list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

} // namespace

ScriptObject* Instance_Prototype()
{
    if (!g_InstancePrototype) {
        g_InstancePrototype = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        g_InstancePrototype->className = "[[Instance]]";
        AddToObjectContainer(g_InstancePrototype);
        // The address of the pointer is handed over, not its value, so that forgetting the
        // prototype can reset it and the null test above builds a new one.
        StructTypes_RememberPrototypeCache(&g_InstancePrototype);
    }
    return g_InstancePrototype;
}

void RemoveFromActiveLists(CInstance* instance)
{
    RemoveAll(g_ChangedObjectList, instance);
    RemoveAll(g_PendingActivationList, instance);
    RemoveAll(g_DepthChangedList, instance);
}

CInstance* CInstance::Create(float x, float y, int32_t id, int32_t objectIndex, bool addToLists)
{
    // Out of memory, the allocator's report raises the error the game sees.
    void* memory = ::operator new(sizeof(CInstance));
    return new (memory) CInstance(x, y, id, objectIndex, addToLists);
}

InstanceLifecycleHooks g_InstanceLifecycleHooks;

// SetObject runs before the position is stored: it only marks the box dirty and queues the tree
// update, so the box can be worked out from the final position. The created hook comes last and
// sees the id, position and prototype in place.
CInstance::CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists)
    : ScriptObject(VariSlotCount, VALUE_UNSET), i_creationstamp(DispatchCounter)
{
    // The alarm array has no initialiser of its own; -1 is also what GetAlarm gives for an index
    // out of range.
    std::fill(std::begin(i_timer), std::end(i_timer), -1);
    SetObject(objectIndex, addToLists);
    i_x = i_xstart = i_xprevious = x;
    i_y = i_ystart = i_yprevious = y;
    i_id = id;
    RegisterNewObject(this);
    objectKind = OBJECT_KIND_INSTANCE;
    prototype = Instance_Prototype();
    if (addToLists && g_InstanceLifecycleHooks.created) g_InstanceLifecycleHooks.created(this);
}

// Owned path state is deleted here and the pointer cleared, so a second call does no harm. After
// PreFree, i_object is already null and the object is not touched.
void CInstance::Unbind()
{
    RemoveFromActiveLists(this);
    delete pPath;
    pPath = nullptr;
    RemoveFromCollisionTree();
    if (i_object)
        i_object->RemoveInstance(this);
    i_object = nullptr;
    i_sequenceinstance = nullptr;
}

CInstance::~CInstance()
{
    Unbind();
    // A negative handle means no slot is held; only a held one is released.
    if (handle >= 0) {
        ObjectSlotTable_Release(this);
        handle = -1;
    }
}

// Properties go first, while the object is whole. The delete ends the instance, so nothing may use
// it after this call.
void CInstance::Free(bool deferred)
{
    FreeProperties(deferred, nullptr);
    delete this;
}

void CInstance::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

namespace {

// The collector may free an instance after its objects have gone (the
// objects are freed before the last collection at shutdown), so only live
// objects are touched.
bool IsLiveObject(const CObject* object)
{
    // Compares addresses without reading through the pointer, which may name an object already
    // freed. The walk visits the whole table even after a match.
    bool live = false;
    ObjectTable_ForEach([&](CObject* o) { live = live || o == object; });
    return live;
}

} // namespace

// The freed hook runs first, while the instance still has its object and skeleton. Path state is
// left for the destructor.
void CInstance::PreFree()
{
    if (g_InstanceLifecycleHooks.freed) g_InstanceLifecycleHooks.freed(this);
    RemoveFromActiveLists(this);
    RemoveFromCollisionTree();
    // The index is looked up again and must give the same pointer; an object already gone from the
    // table, or replaced under its index, is left alone. The previous object has no stored index,
    // hence the full search below.
    if (i_object && ObjectTable_Find(i_objectindex) == i_object)
        i_object->RemoveInstance(this);
    // An object change not yet carried out leaves the instance in the lists
    // of its previous object.
    if (i_previousobject && i_previousobject != i_object && IsLiveObject(i_previousobject))
        i_previousobject->RemoveInstance(this);
    i_previousobject = nullptr;
    i_object = nullptr;
    i_sequenceinstance = nullptr;
    i_skeleton.reset();
    ClearWeakRefs();
}

// Lighter than Unbind: the path state and the sequence reference stay, so the instance can be
// bound again with them.
void CInstance::Detach()
{
    RemoveFromActiveLists(this);
    RemoveFromCollisionTree();
    if (i_object)
        i_object->RemoveInstance(this);
    i_object = nullptr;
}

// i_object must be set before this runs, since the tree calls decide by whether the object takes
// part in collisions.
void CInstance::ApplyObjectSettings(const CObject* object)
{
    if (object->m_flags & OBJECT_SOLID) {
        m_Instflags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        QueueTreeUpdate();
    } else {
        m_Instflags &= ~INSTANCE_SOLID;
        LeaveTreeUnlessHeld();
    }
    m_Instflags = (object->m_flags & OBJECT_VISIBLE) ? (m_Instflags | INSTANCE_VISIBLE) : (m_Instflags & ~INSTANCE_VISIBLE);
    m_Instflags =
        (object->m_flags & OBJECT_PERSISTENT) ? (m_Instflags | INSTANCE_PERSISTENT) : (m_Instflags & ~INSTANCE_PERSISTENT);
    // Does nothing when the sprite is unchanged, so callers mark the box and queue the tree
    // themselves afterwards.
    SetSpriteIndex(object->m_spriteIndex);
}

// Rebinds at once, leaving the old object's lists before the new one is looked up. If the index
// names no object, the instance stays unbound with its earlier depth, mask and sprite.
void CInstance::SetObject(int32_t objectIndex, bool addToLists)
{
    i_objectindex = objectIndex;
    if (i_object) {
        i_object->RemoveInstance(this);
        i_object = nullptr;
    }
    // Only the stored index becomes 0; the lookup below still uses -1.
    if (objectIndex == -1)
        i_objectindex = 0;
    CObject* object = ObjectTable_Find(objectIndex);
    if (!object)
        return;
    i_object = object;
    if (addToLists)
        object->AddInstance(this);
    i_maskindex = object->m_maskIndex;
    i_depth = static_cast<float>(object->m_depth);
    ApplyObjectSettings(object);
    m_Instflags = (object->m_flags & OBJECT_MANAGED) ? (m_Instflags | INSTANCE_MANAGED) : (m_Instflags & ~INSTANCE_MANAGED);
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

// First half of an object change: the instance behaves as the new object from here on but stays in
// the old object's lists until CommitObjectChange, so walks over those lists are not disturbed.
void CInstance::ChangeObject(int32_t objectIndex)
{
    AddUnique(g_ChangedObjectList, this);
    m_Instflags |= INSTANCE_OBJECT_CHANGED;
    // Only the first change before a commit records the old object. After A to B to C this still
    // holds A, whose lists the instance is really in.
    if (!i_previousobject)
        i_previousobject = i_object;
    i_objectindex = objectIndex;
    CObject* object = ObjectTable_Find(objectIndex);
    i_object = object;
    if (!object)
        return;
    i_maskindex = object->m_maskIndex;
    // Under the layer model the instance keeps its depth; otherwise it takes the object's and is
    // queued as depth-changed.
    const bool layers = ObjectServices_Get().useLayerModel;
    if (!layers)
        i_depth = static_cast<float>(object->m_depth);
    ApplyObjectSettings(object);
    if (!layers)
        AddUnique(g_DepthChangedList, this);
    if (g_InstanceLifecycleHooks.objectChanged)
        g_InstanceLifecycleHooks.objectChanged(this);
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

// Second half of an object change. Leaving comes before joining because after A to B to A both
// pointers name the same object. The instance is not taken out of g_ChangedObjectList here.
void CInstance::CommitObjectChange()
{
    if (i_previousobject)
        i_previousobject->RemoveInstance(this);
    i_previousobject = nullptr;
    if (i_object)
        i_object->AddInstance(this);
    m_Instflags &= ~INSTANCE_OBJECT_CHANGED;
    // A deactivated instance is not relinked by depth.
    if (!(m_Instflags & INSTANCE_DEACTIVATED) && ObjectServices_Get().relinkByDepth)
        ObjectServices_Get().relinkByDepth(this);
}

// INSTANCE_DEACTIVATED holds the wanted state and INSTANCE_IN_DEACTIVATED_LIST where the instance
// is now; it is queued when it must leave that list. Deactivating and reactivating before the
// commit leaves it queued with the flag clear, so the commit must go by the flags.
void CInstance::Activate()
{
    const uint32_t before = m_Instflags;
    if (m_Instflags & INSTANCE_IN_DEACTIVATED_LIST)
        AddUnique(g_PendingActivationList, this);
    if (m_Instflags & INSTANCE_DEACTIVATED)
        QueueTreeUpdate();
    m_Instflags &= ~INSTANCE_DEACTIVATED;
    if (m_Instflags != before)
        g_ActiveListDirty = g_DeactivatedListDirty = true;
}

void CInstance::Deactivate()
{
    const uint32_t before = m_Instflags;
    if (!(m_Instflags & INSTANCE_IN_DEACTIVATED_LIST))
        AddUnique(g_PendingActivationList, this);
    m_Instflags |= INSTANCE_DEACTIVATED;
    if (m_Instflags != before)
        g_ActiveListDirty = g_DeactivatedListDirty = true;
}

// Sets the flag without queuing a list move, unlike Activate and Deactivate.
void CInstance::SetDeactivated(bool deactivated)
{
    const uint32_t before = m_Instflags;
    if (!deactivated && (m_Instflags & INSTANCE_DEACTIVATED))
        QueueTreeUpdate();
    m_Instflags = deactivated ? (m_Instflags | INSTANCE_DEACTIVATED) : (m_Instflags & ~INSTANCE_DEACTIVATED);
    if (m_Instflags != before)
        g_ActiveListDirty = g_DeactivatedListDirty = true;
}

void CInstance::AddToIdMap()
{
    if (!InstanceIdMap)
        InstanceIdMap = new ChainedHashTable<CInstance>(true);
    InstanceIdMap->Insert(i_id, this);
}

void CInstance::RemoveFromIdMap()
{
    if (InstanceIdMap)
        InstanceIdMap->Remove(i_id, 0);
}

void CInstance::SetId(int32_t id, bool updateMap)
{
    // The old entry must go before i_id changes, because removal looks it up by the current id.
    if (updateMap)
        RemoveFromIdMap();
    i_id = id;
    if (updateMap)
        AddToIdMap();
}

// Makes this a copy of source, its id included, without updating the id map. With addToLists
// false, i_object is set but the instance is in none of its lists.
void CInstance::CopyFrom(const CInstance* source, bool addToLists)
{
    if (i_object)
        i_object->RemoveInstance(this);
    i_lastImageNumber = -1;
    i_skeleton.reset();
    // The hook makes a separate state, so the two instances animate independently. Without it the
    // skeleton stays empty until GetSkeletonInstance is called.
    if (source->i_skeleton && g_InstanceSkeletonHooks.copy)
        i_skeleton = g_InstanceSkeletonHooks.copy(*source->i_skeleton);
    i_id = source->i_id;
    i_spriteindex = source->i_spriteindex;
    i_sequencePos = source->i_sequencePos;
    i_lastSequencePos = source->i_lastSequencePos;
    i_sequenceDir = source->i_sequenceDir;
    i_imageindex = source->i_imageindex;
    i_imagespeed = source->i_imagespeed;
    i_imagescalex = source->i_imagescalex;
    i_imagescaley = source->i_imagescaley;
    i_imageangle = source->i_imageangle;
    i_imagealpha = source->i_imagealpha;
    i_imageblend = source->i_imageblend;
    i_maskindex = source->i_maskindex;
    i_depth = source->i_depth;
    i_x = source->i_x;
    i_y = source->i_y;
    i_xstart = source->i_xstart;
    i_ystart = source->i_ystart;
    i_xprevious = source->i_xprevious;
    i_yprevious = source->i_yprevious;
    i_direction = source->i_direction;
    i_speed = source->i_speed;
    i_friction = source->i_friction;
    i_gravitydir = source->i_gravitydir;
    i_gravity = source->i_gravity;
    i_hspeed = source->i_hspeed;
    i_vspeed = source->i_vspeed;
    std::copy(std::begin(source->i_bbox), std::end(source->i_bbox), std::begin(i_bbox));
    i_objectindex = source->i_objectindex;
    i_object = source->i_object;
    if (addToLists && i_object)
        i_object->AddInstance(this);
    std::copy(std::begin(source->i_timer), std::end(source->i_timer), std::begin(i_timer));
    CopyPropertiesFrom(source);
    m_Instflags = source->m_Instflags | INSTANCE_BBOX_DIRTY;
    // Copied by value: each instance deletes its own path state, so sharing the pointer would free
    // it twice.
    if (source->pPath)
        *GetPathState() = *source->pPath;
    i_creationcode = source->i_creationcode;
    i_precreationcode = source->i_precreationcode;
    i_layer = source->i_layer;
}

int32_t CInstance::GetAlarm(int32_t index) const
{
    // The cast turns negative indexes into huge values, so one comparison checks both ends: -1
    // becomes 4294967295 and fails.
    return static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT ? i_timer[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value)
{
    if (static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT)
        i_timer[index] = value;
}

void CInstance::SetSpriteIndex(int32_t sprite)
{
    if (sprite == i_spriteindex)
        return;
    i_lastImageNumber = -1;
    i_spriteindex = sprite;
    i_skeleton.reset();
    // Must follow the new i_spriteindex and the reset, since the state is created for the current
    // sprite and only when none is held.
    GetSkeletonInstance();
    const int32_t frames = std::max(Sprite_FrameCount(sprite), 0);
    // With 4 frames, index 3.9 truncates to 3 and is kept, while 4.2 truncates to 4 and restarts
    // at 0. A count of 0 or less restarts any index above -1.
    if (static_cast<int64_t>(std::trunc(i_imageindex)) >= frames) {
        // The animation starts again: a sprite built on a sequence also
        // moves its head to the first keyframe.
        Sprite_SequenceHead(sprite, 0, &i_sequencePos);
        i_imageindex = 0;
    }
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

InstanceSkeletonHooks g_InstanceSkeletonHooks;

CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    // For a sprite without a skeleton the hook gives null, which is not remembered, so the next
    // call asks again.
    if (!i_skeleton && g_InstanceSkeletonHooks.create)
        i_skeleton = g_InstanceSkeletonHooks.create(i_spriteindex);
    return i_skeleton.get();
}

void CInstance::SetMaskIndex(int32_t mask)
{
    if (mask == i_maskindex)
        return;
    i_maskindex = mask;
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

// The comparisons are exact. Image alpha and blend have no setter that calls this, so code writing
// those fields must call it afterwards.
void CInstance::UpdateDrawSimpleFlag()
{
    const bool simple = i_imagescalex == 1.0f && i_imagescaley == 1.0f && i_imageangle == 0.0f &&
                        i_imageblend == 0xFFFFFF && i_imagealpha == 1.0f;
    m_Instflags = simple ? (m_Instflags | INSTANCE_SIMPLE_DRAW) : (m_Instflags & ~INSTANCE_SIMPLE_DRAW);
}

namespace {
// NaN counts as a change.
bool Differs(float a, float b) { return !(a == b); }
} // namespace

void CInstance::SetImageXScale(float value)
{
    // Equal values return early to spare a box and tree refresh; storing NaN repeats the refresh
    // on every call.
    if (!Differs(value, i_imagescalex))
        return;
    i_imagescalex = value;
    UpdateDrawSimpleFlag();
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetImageYScale(float value)
{
    if (!Differs(value, i_imagescaley))
        return;
    i_imagescaley = value;
    UpdateDrawSimpleFlag();
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetImageAngle(float value)
{
    if (!Differs(value, i_imageangle))
        return;
    i_imageangle = value;
    UpdateDrawSimpleFlag();
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

// The instance owns the state until Unbind deletes it. Even a setter storing a default value
// allocates it.
PathTimelineState* CInstance::GetPathState()
{
    if (!pPath)
        pPath = new PathTimelineState;
    return pPath;
}

void CInstance::SetPathPosition(float value)
{
    // Out-of-range positions are pinned to the ends: 1.3 is stored as 1 and -0.2 as 0.
    GetPathState()->i_pathposition = std::clamp(value, 0.0f, 1.0f);
}

void CInstance::SetPathPositionPrevious(float value)
{
    GetPathState()->i_pathpositionprevious = std::clamp(value, 0.0f, 1.0f);
}

void CInstance::SetPathPositionPreviousIfPresent(float value)
{
    // Instances without path state stay without it.
    if (pPath)
        pPath->i_pathpositionprevious = std::clamp(value, 0.0f, 1.0f);
}

// Prints stored fields as they are; the box is not recomputed first, so it may be out of date when
// its dirty flag is set.
void CInstance::DebugDump(IDebugConsole* console) const
{
    const char* sprite = Sprite_Name(i_spriteindex);
    console->Output("i_id                   = %d\n", i_id);
    console->Output("i_spriteindex          = %d(%s)\n", i_spriteindex, sprite ? sprite : "<undefined>");
    const std::pair<const char*, float> reals[] = {
        {"i_imageindex           = %f\n", i_imageindex}, {"i_imagespeed           = %f\n", i_imagespeed},
        {"i_imagescalex          = %f\n", i_imagescalex}, {"i_imagescaley          = %f\n", i_imagescaley},
        {"i_imageangle           = %f\n", i_imageangle}, {"i_imagealpha           = %f\n", i_imagealpha},
    };
    for (const auto& [format, value] : reals)
        console->Output(format, static_cast<double>(value));
    console->Output("i_imageblend           = %d\n", static_cast<int32_t>(i_imageblend));
    console->Output("i_maskindex            = %d\n", i_maskindex);
    const std::pair<const char*, float> motion[] = {
        {"i_depth                = %f\n", i_depth},      {"i_x                    = %f\n", i_x},
        {"i_y                    = %f\n", i_y},          {"i_xstart               = %f\n", i_xstart},
        {"i_ystart               = %f\n", i_ystart},     {"i_xprevious            = %f\n", i_xprevious},
        {"i_yprevious            = %f\n", i_yprevious},  {"i_direction            = %f\n", i_direction},
        {"i_speed                = %f\n", i_speed},      {"i_friction             = %f\n", i_friction},
        {"i_gravitydir           = %f\n", i_gravitydir}, {"i_gravity              = %f\n", i_gravity},
        {"i_hspeed               = %f\n", i_hspeed},     {"i_vspeed               = %f\n", i_vspeed},
    };
    for (const auto& [format, value] : motion)
        console->Output(format, static_cast<double>(value));
    // The array is ordered left, top, right, bottom but printed left, right, top, bottom, hence
    // indexes 0, 2, 1, 3. Fractions are cut off: 10.7 prints as 10.
    console->Output("i_bbox.left            = %d\n", static_cast<int32_t>(i_bbox[0]));
    console->Output("i_bbox.right           = %d\n", static_cast<int32_t>(i_bbox[2]));
    console->Output("i_bbox.top             = %d\n", static_cast<int32_t>(i_bbox[1]));
    console->Output("i_bbox.bottom          = %d\n", static_cast<int32_t>(i_bbox[3]));
    console->Output("i_objindex             = %d\n", i_objectindex);
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a)
        console->Output("i_timer[%d]           = %d\n", a, i_timer[a]);
    // An instance with no property map has no variables to list.
    if (!propertyMap)
        return;
    int32_t cursor = 0;
    while (auto* slot = propertyMap->Next(cursor)) {
        if (!slot->value || KindOf(*slot->value) == VALUE_UNSET)
            continue;
        const char* name = Variable_GetName(static_cast<int32_t>(slot->key));
        ValueText text;
        console->Output("%s = %s\n", name ? name : "<unknown>", text.Append(slot->value));
    }
}
