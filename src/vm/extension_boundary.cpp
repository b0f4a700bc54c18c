/*
 * Keeps a nesting depth and at most one script error for each thread: the first error held wins,
 * later ones are dropped, and the outermost RaiseHeld throws it.
 */
#include "vm/extension_boundary.h"

#include <optional>

#include "core/debug_console.h"

namespace {

thread_local int g_depth = 0;
thread_local std::optional<HVQESException> g_held;

} // namespace

ExtensionCallScope::ExtensionCallScope()
{
    // Drops an error left behind by a scope that unwound without RaiseHeld.
    if (g_depth++ == 0) g_held.reset();
}

ExtensionCallScope::~ExtensionCallScope()
{
    if (open_) --g_depth;
}

void ExtensionCallScope::RaiseHeld()
{
    if (!open_) return;
    open_ = false;
    if (--g_depth != 0 || !g_held) return;
    const HVQESException error = *g_held;
    g_held.reset();
    throw error;
}

void ExtensionBoundary_Hold(const HVQESException& error)
{
    if (g_depth == 0) {
        MainConsole->Output("Error raised by a runner service outside an extension call: %s\n", error.message);
        return;
    }
    if (!g_held) g_held = error;
}
