// What the physics built-ins share: real results, the argument-count guard,
// the checks every physics built-in runs (current room, its world, self's
// body) with their texts, and the instance targets.
#pragma once

#include <cstdint>

#include "value/builtin_function_table.h"
#include "value/rvalue.h"

class CInstance;
class CPhysicsWorld;
class CPhysicsObject;

inline constexpr const char* kNoWorldText = "The current room does not have a physics world representation";

void PhysicsResult(RValue& result, double value);

// The current room's world; null after raising `text` when there is none.
CPhysicsWorld* PhysicsWorldOrRaise(const char* text = kNoWorldText);
// Self's physics object; null after raising the text of a missing body.
CPhysicsObject* PhysicsSelfOrRaise(CInstance* self);
// Whether the instance is dead, deactivated or waiting for destruction.
bool PhysicsSkipsInstance(const CInstance* instance);

void PhysicsTooFewArguments();
// Names the running built-in in the reports of the assertion hook.
void PhysicsSetCheckContext();

// A built-in that reads `Reads` arguments: a call with fewer is refused with
// a script error instead of reading past the arguments passed.
template <TRoutine Routine, int Reads>
void PhysicsGuarded(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (argc < Reads) {
        PhysicsTooFewArguments();
        return;
    }
    PhysicsSetCheckContext();
    Routine(result, self, other, argc, args);
}

// The three registration blocks, in registration order.
void AddPhysicsWorldFunctions();
void AddPhysicsJointFunctions();
void AddPhysicsParticleFunctions();
