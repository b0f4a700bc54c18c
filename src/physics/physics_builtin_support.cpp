/*
 * Turns failed preconditions of the physics built-ins into script errors, naming the running
 * built-in where one is known. The lookups return null after raising, so a caller must test the
 * pointer and stop.
 */
#include "physics/physics_builtin_support.h"

#include "object/instance.h"
#include "object/instance_guard.h"
#include "physics/physics_assert.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "value/runtime_error.h"

void PhysicsResult(RValue& result, double value)
{
    // The old value is released first, because InitReal overwrites it.
    FreeRValue(&result);
    InitReal(result, value);
}

CPhysicsWorld* PhysicsWorldOrRaise(const char* text)
{
    CPhysicsWorld* world = PhysicsWorld_Current();
    if (world == nullptr) RaiseRuntimeError("%s", text);
    return world;
}

CPhysicsObject* PhysicsSelfOrRaise(CInstance* self)
{
    // This check comes first, so the object lookup below runs only for an accepted self.
    if (!Instance_SelfOf(self, CurrentBuiltinName != nullptr ? CurrentBuiltinName : "physics built-in"))
        return nullptr;
    CPhysicsObject* object = PhysicsObject_Of(self);
    if (object == nullptr) RaiseRuntimeError("The instance does not have an associated physics representation");
    return object;
}

bool PhysicsSkipsInstance(const CInstance* instance)
{
    // One of the three flags is enough to skip the instance.
    return (instance->m_Instflags & (INSTANCE_DEAD | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY)) != 0;
}

void PhysicsSetCheckContext()
{
    SetPhysicsAssertContext(CurrentBuiltinName != nullptr ? CurrentBuiltinName : "");
}

void PhysicsTooFewArguments()
{
    RaiseRuntimeError("%s: too few arguments", CurrentBuiltinName != nullptr ? CurrentBuiltinName : "physics built-in");
}
