// The boundary between runner code and native extension code. Library code
// is C (or C++ built without our exceptions), so a script error must never
// unwind through its frames: every runner service a library can call
// catches the error and holds it here, and the runner raises the held error
// once the outermost library call on this thread has returned.
#pragma once

#include "value/runtime_error.h"

// Marks a call into library code for its lifetime. When the outermost scope
// ends normally, RaiseHeld raises the first error a service held during it.
class ExtensionCallScope {
public:
    ExtensionCallScope();
    ~ExtensionCallScope();
    ExtensionCallScope(const ExtensionCallScope&) = delete;
    ExtensionCallScope& operator=(const ExtensionCallScope&) = delete;
    // Ends the scope; raises the held error (the caller's frames are runner code).
    void RaiseHeld();

private:
    bool open_ = true;
};

// Called by a service that caught a script error. Inside a call scope the
// first error is held for RaiseHeld; outside any (a library's own thread or
// a stored callback) it cannot be raised safely and is written to the log.
void ExtensionBoundary_Hold(const HVQESException& error);
// Runs `body` and holds whatever script error it raises.
template <typename F>
void ExtensionBoundary_Guard(F&& body)
{
    try {
        body();
    } catch (const HVQESException& error) {
        ExtensionBoundary_Hold(error);
    }
}
