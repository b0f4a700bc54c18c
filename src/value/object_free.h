// Freeing a script object the game no longer reaches: a plain struct's
// "dispose" method runs first (found through its own members and its
// prototypes), then the object leaves the slot table and its storage is
// released, pooled kinds going back to their pool.
#pragma once

class ScriptObject;

void FreeScriptObject(ScriptObject* object, bool deferred);
