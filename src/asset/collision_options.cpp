/*
 * Holds the integer-box switch and reads the script epsilon on each call.
 */
#include "asset/collision_options.h"

#include "vm/vm_context.h"

bool UseIntegerBBox = false;

double CollisionEpsilon()
{
    return g_CompareEpsilon;
}
