/*
 * Compares a walk's depth with the shared limit and raises the script error there.
 */
#include "value/value_nesting.h"

#include "value/runtime_error.h"

bool ValueNesting_Allows(int32_t depth, const char* walk)
{
    if (depth < VALUE_MAX_NESTING) return true;
    RaiseRuntimeError("%s :: value nested deeper than %d levels", walk, VALUE_MAX_NESTING);
    return false;
}
