// Game-wide values of the classic game model (score, lives, health and their
// captions, the room transition, the cursor sprite, the current view, the
// game id) live in the record the built-in variables read (RunGlobals);
// InitRunGlobals gives them, and the main loop's flags, their defaults.
#pragma once

#include "vm/builtin_var_host.h"

void InitRunGlobals();
