/*
 * Adds the world, joint and particle built-ins in that order, then installs the variables.
 */
#include "physics/physics_registrar.h"

#include "physics/physics_builtin_support.h"
#include "physics/physics_object.h"

void RegisterPhysicsFunctions()
{
    AddPhysicsWorldFunctions();
    AddPhysicsJointFunctions();
    AddPhysicsParticleFunctions();
    PhysicsVariables_Install();
}
