// The per-frame collision pass and the upkeep of the current room's
// collision tree.
//
// Instances that move or change shape are queued (CInstance::QueueTreeUpdate)
// on TreeUpdateList, to have their tree entry refreshed before the tree is
// next used, and on CollisionCheckList, to be queried by the next pass. The
// pass refreshes the tree, asks it for the instances overlapping each queued
// instance, collects the pairs whose objects have a collision event with
// each other (each pair once, thanks to the pass stamp), and only then runs
// the events of each pair in both directions, with the solid rule: when
// either is solid both go back to where they were before their last move,
// the events run, and they are moved on by their speed and path again and
// put back once more if they still touch.
//
// Which instances the tree holds: those of objects with collision events or
// marked by a collision query (ObjectFlags 0x28), solid instances, and every
// instance once a query has asked for all of them (TreeHoldsAllObjects).
//
// Rollback games keep managed instances out of the tree: a rollback state
// load changes them wholesale, so their collisions are found each pass by
// walking the instance lists of every colliding object pair that involves a
// managed object (the managed pass), in the same order on every machine.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "object/collision_tree.h"
#include "object/instance_queue.h"

class CInstance;

// The tree of the current room; null until first needed.
extern CollisionTree* ActiveCollisionTree;
extern InstanceQueue TreeUpdateList;
extern InstanceQueue CollisionCheckList;
extern int32_t CollisionPassCount;
// Candidate pairs (querying instance, other) of the current pass.
extern std::vector<std::pair<CInstance*, CInstance*>> CollisionPairBuffer;
// Set once a query has put every object's instances into the tree.
extern bool TreeHoldsAllObjects;
// Instances with any of these flags are not placed by a rebuild or by
// query preparation: dead, deactivated, already in the tree, deferred
// destroy pending.
extern uint32_t TreeExclusionMask;
inline constexpr uint32_t kDefaultTreeExclusionMask = 0x108003;
// Set while a rollback game keeps managed instances out of the tree.
extern bool RollbackCollisionMode;

// The instance's box with min and max in order.
CollisionRect Instance_TreeRect(const CInstance* instance);
// Creates the tree when there is none.
CollisionTree* CollisionTree_Get();
// Puts an instance into the tree as a query does: its box recomputed
// (without a tree update) when out of date, inserted, flag 0x8000 set.
void CollisionTree_PlaceInstance(CInstance* instance);

// Refreshes every instance on TreeUpdateList and empties it.
void UpdateCollisionTree();
// A new empty tree and empty queues (room end, game end).
void ResetCollisionTree();
// A new tree of the current room's active instances; with clear, the
// objects' query marks (and with them the all-instances state) are dropped.
void RebuildCollisionTree(bool clear);
// Switch the rollback mode on or off; each rebuilds the tree.
void CollisionTree_ExcludeManaged();
void CollisionTree_IncludeManaged();
void HandleCollision();
// Tests one candidate pair and runs its collision events.
void ResolveCollisionPair(CInstance* a, CInstance* b);
