// The instance built-ins that find, count, create, copy, destroy and change
// instances of the current room; instances are named to scripts by instance
// reference values, the absence of one by the number -4 (noone).
#pragma once

#include <cstdint>

class CInstance;

// Destroys every instance of a target (with the destroy event, or only the
// clean-up event); instances already dead or deactivated are skipped.
void DestroyInstancesOf(CInstance* self, CInstance* other, int32_t target, bool events);
// Live instances of a target (counting those that changed into it or were
// activated during this step).
int32_t Run_InstanceNumber(int32_t target);
// Whether a target yields a live instance.
bool Instance_Exists(CInstance* self, CInstance* other, int32_t target);

void RegisterInstanceFunctions();
