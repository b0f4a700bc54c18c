// Deactivating and activating the instances of the current room. These
// commands only flip each instance's deactivated flag (recording it in the
// pending activation list); the update stage later moves the instances
// between the room's active and deactivated lists. "Live" means neither
// dead, deactivated nor pending deletion.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// The live instances of the room: its active list, then, while activation
// changes are pending, the live instances still in its deactivated list.
std::vector<CInstance*> Activation_LiveInstances();
// The deactivated instances that are neither dead nor pending deletion:
// while activation changes are pending those still in the active list,
// then those of the deactivated list.
std::vector<CInstance*> Activation_DeactivatedInstances();

void Run_DeactivateAll();
// Every live instance of a target (-1 self, -2 other, -3 all, an id, an
// object with its descendants).
void Run_DeactivateObject(CInstance* self, CInstance* other, int32_t target);
// Inside: the live instances whose boxes overlap the region (edges
// included); outside: those entirely beside it. With notme a deactivated
// self is activated again afterwards.
void Run_DeactivateRegion(CInstance* self, float left, float top, float right, float bottom, bool inside, bool notme);
void Run_ActivateAll();
void Run_ActivateObject(CInstance* self, CInstance* other, int32_t target);
// As the region deactivation, but instances without sprite and mask are
// tested by their position.
void Run_ActivateRegion(float left, float top, float right, float bottom, bool inside);
// Activates self again when it is a deactivated instance that is neither
// dead nor pending deletion.
void Run_ReactivateSelf(CInstance* self);
