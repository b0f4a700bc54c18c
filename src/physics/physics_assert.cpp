/*
 * Sends check outcomes through one replaceable hook; the context is accepted only after the
 * reporting hook is installed, because installing clears it.
 */
#include "physics/physics_assert.h"

#include <cstring>

#include "value/runtime_error.h"

namespace {

constexpr size_t kContextSize = 512;
char g_Context[kContextSize];

void SilentHook(bool, const wchar_t*) {}

void ReportingHook(bool ok, const wchar_t* expression)
{
    if (!ok) RaiseRuntimeError("%ls %s", expression, g_Context);
}

} // namespace

PhysicsAssertHookFn PhysicsAssertHook = SilentHook;

bool PhysicsCheck(bool ok, const wchar_t* expression)
{
    PhysicsAssertHook(ok, expression);
    return ok;
}

void InstallPhysicsAssertHook()
{
    g_Context[0] = '\0';
    PhysicsAssertHook = ReportingHook;
}

void SetPhysicsAssertContext(const char* text)
{
    if (PhysicsAssertHook != ReportingHook || text == nullptr) return;
    std::strncpy(g_Context, text, kContextSize - 1);
    // strncpy writes no terminator when the text fills all 511 characters, so the last byte is set
    // here.
    g_Context[kContextSize - 1] = '\0';
}
