// CInstance: a running instance of an object. It is a garbage-collected
// script object (its instance variables are the object's properties) that
// also carries the engine's built-in state: position and motion, image
// values, alarms, depth, layer, path and timeline state, and a flag word.
//
// Instances join their object's instance lists when bound (SetObject), are
// found by id through the instance-id map, and wait in three process-wide
// lists until the update stage commits them: the changed-object list
// (ChangeObject), the pending activation list (Activate / Deactivate) and the
// depth-changed list. The room code creates and links instances; the
// collector frees them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/chained_hash_table.h"
#include "object/instance_queue.h"
#include "vm/bytecode.h"
#include "value/script_object.h"

class CObject;
class CSkeletonInstance;
class IDebugConsole;
class ITypedBuffer;
struct BBoxQuad;
struct CCode;

// InstanceFlags
inline constexpr uint32_t INSTANCE_DEAD = 0x1;
inline constexpr uint32_t INSTANCE_DEACTIVATED = 0x2;
inline constexpr uint32_t INSTANCE_CREATED = 0x4;
inline constexpr uint32_t INSTANCE_BBOX_DIRTY = 0x8;
inline constexpr uint32_t INSTANCE_VISIBLE = 0x10;
inline constexpr uint32_t INSTANCE_SOLID = 0x20;
inline constexpr uint32_t INSTANCE_PERSISTENT = 0x40;
inline constexpr uint32_t INSTANCE_DESTROY_STARTED = 0x80;
inline constexpr uint32_t INSTANCE_CARRIED_PERSISTENT = 0x100;
inline constexpr uint32_t INSTANCE_PRECISE_MASK = 0x200;
inline constexpr uint32_t INSTANCE_ON_LAYER = 0x400;
inline constexpr uint32_t INSTANCE_TIMELINE_RUNNING = 0x800;
inline constexpr uint32_t INSTANCE_TIMELINE_LOOP = 0x1000;
inline constexpr uint32_t INSTANCE_WAS_OUTSIDE = 0x2000;
inline constexpr uint32_t INSTANCE_SIMPLE_DRAW = 0x4000;
inline constexpr uint32_t INSTANCE_IN_TREE = 0x8000;
inline constexpr uint32_t INSTANCE_SEQUENCE_CREATED = 0x10000;
inline constexpr uint32_t INSTANCE_IN_SEQUENCE = 0x20000;
inline constexpr uint32_t INSTANCE_OBJECT_CHANGED = 0x40000;
inline constexpr uint32_t INSTANCE_IN_DEACTIVATED_LIST = 0x80000;
inline constexpr uint32_t INSTANCE_PENDING_DESTROY = 0x100000;
inline constexpr uint32_t INSTANCE_MANAGED = 0x200000;
inline constexpr uint32_t INSTANCE_DEFERRED_DESTROY_EVENT = 0x400000;
inline constexpr uint32_t INSTANCE_SEQUENCE_TAKEN = 0x800000;
inline constexpr uint32_t INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000;
// Instances every event walk skips.
inline constexpr uint32_t INSTANCE_SKIP_MASK = INSTANCE_DEAD | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY;

inline constexpr int32_t INSTANCE_ALARM_COUNT = 12;

// Path and timeline state, created on first use by a setter.
struct PathTimelineState {
    int32_t i_pathindex = -1;
    float i_pathposition = 0;
    float i_pathpositionprevious = 0;
    float i_pathspeed = 0;
    float i_pathscale = 0;
    float i_pathorientation = 0;
    int32_t i_pathend = 0;
    float i_pathxstart = 0;
    float i_pathystart = 0;
    int32_t i_timelineindex = -1;
    float i_timelineprevposition = 0;
    float i_timelineposition = 0;
    float i_timelinespeed = 1;
};

// The process-wide dispatch counter: each event pass reads it as R and
// stores R + 1; instances record it at creation so that a pass skips the
// instances created during it.
extern int64_t DispatchCounter;

class CInstance : public ScriptObject {
public:
    // Allocates and constructs; null when memory runs out.
    static CInstance* Create(float x, float y, int32_t id, int32_t objectIndex, bool addToLists);
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToLists);
    ~CInstance() override;

    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    void PreFree() override;

    // Leaves the pending lists and the object's lists; i_object null.
    void Detach();
    void SetObject(int32_t objectIndex, bool addToLists);
    void ChangeObject(int32_t objectIndex);
    void CommitObjectChange();
    void Activate();
    void Deactivate();
    void SetDeactivated(bool deactivated);
    void AddToIdMap();
    void RemoveFromIdMap();
    void SetId(int32_t id, bool updateMap);
    void CopyFrom(const CInstance* source, bool addToLists);
    int32_t GetAlarm(int32_t index) const;
    void SetAlarm(int32_t index, int32_t value);
    // Writes every built-in field and every set variable, one per line.
    void DebugDump(IDebugConsole* console) const;
    // The instance block of game saves; reading fills this instance from a
    // block and is false when the block is damaged or cut short.
    void Serialise(ITypedBuffer* buffer);
    bool Deserialise(ITypedBuffer* buffer, bool addToLists);

    // Motion: setting either velocity pair recomputes the other and marks
    // the bounding box out of date; a speed setter that is given the value
    // already held changes nothing (NaN always counts as a change).
    void ComputeDirectionAndSpeed();
    void ComputeHVSpeed();
    void SetDirection(float degrees);
    void SetSpeed(float speed);
    void SetHSpeed(float speed);
    void SetVSpeed(float speed);
    void AddMotion(float degrees, float length);
    // Friction slows the speed towards 0 without passing it; gravity adds
    // its vector.
    void ApplyFrictionAndGravity();
    // Starts following a path (an index naming no path of positive length,
    // or a negative scale, ends it at once); relative paths start where the
    // instance is. AdvancePath moves one step along the path and is true when
    // an end was reached; the end action decides what follows (0 stop,
    // 1 restart, 2 continue from the end, 3 reverse).
    void StartPath(int32_t index, float speed, float scale, float orientation, bool relative, int32_t endAction);
    bool AdvancePath();

    // A change of sprite drops the skeleton animation state; the new
    // sprite's state is made at once when it is a skeleton sprite.
    void SetSpriteIndex(int32_t sprite);
    // The skeleton animation state of an instance whose sprite is a
    // skeleton sprite, made on first use; null for other sprites.
    CSkeletonInstance* GetSkeletonInstance();
    void SetImageIndex(float value) { i_imageindex = value; }
    float GetImageIndex() const { return i_imageindex; }
    void SetMaskIndex(int32_t mask);
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void SetImageAngle(float value);
    void UpdateDrawSimpleFlag();

    // Moves the instance; a change marks its bounding box out of date. A
    // skeleton's box moves with its animation, so it is refreshed even when
    // the position stays.
    void SetPosition(float x, float y)
    {
        if (x == i_x && y == i_y && !i_skeleton)
            return;
        Reposition(x, y);
    }
    // SetPosition's move: the position, the box's dirty mark and the
    // collision tree's queue.
    void Reposition(float x, float y);
    // The bounding box {left, top, right, bottom}, recomputed when out of date.
    const float* GetBoundingBox();
    void GetBBoxQuad(BBoxQuad* quad) const;
    // Whether a point, a rectangle, an ellipse (given by its rectangle) or a
    // segment touches the instance; precise asks for the sprite's mask.
    bool CollisionPoint(float x, float y, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);

    // Collision-tree upkeep: QueueTreeUpdate queues the instance for a
    // refresh of its tree entry (and a collision check) when its object
    // takes part in collisions or it is solid; UpdateTreeEntry re-places its
    // entry after a box change (old box given); RemoveFromCollisionTree takes
    // it out of the tree and both queues; LeaveTreeUnlessHeld does that
    // when it no longer takes part in collisions and the tree does not hold
    // every instance; RefreshCollision recomputes its box into the tree and
    // queues the check.
    void QueueTreeUpdate();
    void QueueCollisionCheck();
    void UpdateTreeEntry(const float oldBox[4]);
    void RemoveFromCollisionTree();
    void LeaveTreeUnlessHeld();
    void RefreshCollision();

    PathTimelineState* GetPathState();
    void SetPathIndex(int32_t value) { GetPathState()->i_pathindex = value; }
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);
    void SetPathPositionPreviousIfPresent(float value);
    void SetPathSpeed(float value) { GetPathState()->i_pathspeed = value; }
    void SetPathScale(float value) { GetPathState()->i_pathscale = value; }
    void SetPathOrientation(float value) { GetPathState()->i_pathorientation = value; }
    void SetPathEndAction(int32_t value) { GetPathState()->i_pathend = value; }
    void SetPathXStart(float value) { GetPathState()->i_pathxstart = value; }
    void SetPathYStart(float value) { GetPathState()->i_pathystart = value; }
    void SetTimelineIndex(int32_t value) { GetPathState()->i_timelineindex = value; }
    void SetTimelinePrevPosition(float value) { GetPathState()->i_timelineprevposition = value; }
    void SetTimelinePosition(float value) { GetPathState()->i_timelineposition = value; }
    void SetTimelineSpeed(float value) { GetPathState()->i_timelinespeed = value; }
    float GetTimelinePrevPosition() const { return pPath ? pPath->i_timelineprevposition : -1.0f; }

    // The fields that every frame's stages read of every instance come
    // first, so that a stage's walk over the instances touches few cache
    // lines of each.
    int64_t i_creationstamp;
    CInstance* i_roomnext = nullptr;
    PathTimelineState* pPath = nullptr;
    CObject* i_object = nullptr;
    uint32_t m_Instflags = INSTANCE_DRAWN_BY_SEQUENCE;
    int32_t i_objectindex = 0;
    int32_t i_spriteindex = -1;
    float i_imageindex = 0;
    float i_imagespeed = 1;
    float i_x = 0;
    float i_y = 0;
    float i_xprevious = 0;
    float i_yprevious = 0;
    float i_friction = 0;
    float i_gravity = 0;
    float i_hspeed = 0;
    float i_vspeed = 0;
    std::shared_ptr<CSkeletonInstance> i_skeleton;
    ScriptObject* i_sequenceinstance = nullptr;
    int32_t i_id = 0;
    float i_sequencePos = 0;
    float i_lastSequencePos = 0;
    float i_sequenceDir = 1;
    float i_imagescalex = 1;
    float i_imagescaley = 1;
    float i_imageangle = 0;
    float i_imagealpha = 1;
    uint32_t i_imageblend = 0xFFFFFF;
    float i_xstart = 0;
    float i_ystart = 0;
    float i_direction = 0;
    float i_speed = 0;
    float i_gravitydir = 270;
    float i_bbox[4] = {0, 0, 0, 0};
    int32_t i_timer[INSTANCE_ALARM_COUNT];
    int64_t i_destroyframe = -1;
    CCode* i_creationcode = nullptr;
    CCode* i_precreationcode = nullptr;
    CObject* i_previousobject = nullptr;
    int32_t i_layer = -1;
    int32_t i_maskindex = -1;
    uint16_t m_nMouseOver = 2;
    CInstance* i_roomprev = nullptr;
    float i_depth = 0;
    float i_currentdepth = 0;
    float i_lastImageNumber = -1;
    int32_t i_collisionstamp = -1;
    InstanceQueueLink i_treelink;
    InstanceQueueLink i_collisionlink;

private:
    void ApplyObjectSettings(const CObject* object);
    void Unbind();
};

// What other subsystems are told of instances bound to an object as they
// are made (before their create event) and as they are freed (on the main
// thread); null members are not called.
struct InstanceLifecycleHooks {
    void (*created)(CInstance* instance) = nullptr;
    void (*freed)(CInstance* instance) = nullptr;
    // After instance_change has given the instance its new object.
    void (*objectChanged)(CInstance* instance) = nullptr;
};
extern InstanceLifecycleHooks g_InstanceLifecycleHooks;

// How instances make skeleton animation states and ask them collision
// questions, installed by the skeleton subsystem. create: a new state for a
// sprite (null when the sprite is not a skeleton sprite with skeleton data);
// copy: a copy of another instance's. The tests pose the instance's skeleton
// for its image index, position, scale and angle and answer from the
// bounding-box polygons: bounds writes their box (false when there is
// none); collidesWith tests a's skeleton against b's skeleton or, when b has
// none, b's collision mask.
struct InstanceSkeletonHooks {
    std::shared_ptr<CSkeletonInstance> (*create)(int32_t sprite) = nullptr;
    std::shared_ptr<CSkeletonInstance> (*copy)(const CSkeletonInstance& source) = nullptr;
    bool (*bounds)(CInstance* instance, float box[4]) = nullptr;
    bool (*containsPoint)(CInstance* instance, float px, float py) = nullptr;
    bool (*crossesSegment)(CInstance* instance, float x1, float y1, float x2, float y2) = nullptr;
    bool (*crossesRectangle)(CInstance* instance, float x1, float y1, float x2, float y2) = nullptr;
    bool (*touchesEllipse)(CInstance* instance, const float rect[4]) = nullptr;
    bool (*collidesWith)(CInstance* a, CInstance* b) = nullptr;
};
extern InstanceSkeletonHooks g_InstanceSkeletonHooks;

// The instance-id map, a growing table: the dense ids rooms and the
// creation built-ins hand out keep one instance to a bucket.
extern ChainedHashTable<CInstance>* InstanceIdMap;
// Null for negative ids and ids not in the map.
inline CInstance* InstanceIdMap_Find(int32_t id)
{
    if (id < 0 || !InstanceIdMap)
        return nullptr;
    return InstanceIdMap->Find(id);
}

// Instances changed by ChangeObject since the last commit, instances whose
// activation changed, instances whose depth changed (each held once).
extern std::vector<CInstance*> g_ChangedObjectList;
extern std::vector<CInstance*> g_PendingActivationList;
extern std::vector<CInstance*> g_DepthChangedList;
// Set when an activation change means the room's active (first) or
// deactivated (second) list must be rebuilt.
extern bool g_ActiveListDirty;
extern bool g_DeactivatedListDirty;

// Removes an instance from the three pending lists.
void RemoveFromActiveLists(CInstance* instance);

// The shared prototype of every instance ("[[Instance]]"), made at first
// use and kept by the object container of that moment; forgotten with that
// container (StructTypes_ForgetPrototypes), the next instance makes a new one.
ScriptObject* Instance_Prototype();
