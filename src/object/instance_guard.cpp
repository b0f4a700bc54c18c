/*
 * Tells real instances from other script objects by null and kind; the two raising forms share
 * Instance_Of and still return null if the raise returns, so callers must check.
 */
#include "object/instance_guard.h"

#include "object/instance.h"
#include "value/runtime_error.h"

CInstance* Instance_Of(CInstance* who)
{
    return who != nullptr && who->objectKind == OBJECT_KIND_INSTANCE ? who : nullptr;
}

CInstance* Instance_OrRaise(CInstance* who, const char* message)
{
    CInstance* instance = Instance_Of(who);
    if (instance == nullptr)
        RaiseRuntimeError("%s", message);
    return instance;
}

CInstance* Instance_SelfOf(CInstance* self, const char* builtin)
{
    CInstance* instance = Instance_Of(self);
    if (instance == nullptr)
        RaiseRuntimeError("%s :: self is not an instance", builtin);
    return instance;
}
