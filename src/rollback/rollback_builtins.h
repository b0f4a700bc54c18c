// The rollback script functions. Set-up functions record their settings in
// the game manager before rollback_create_game, which starts a single-player
// or local sync-test session; online play and joining are refused in this
// runner. The read-only rollback variables are registered with the other
// built-in variables and read the values this subsystem keeps up to date.
#pragma once

void RegisterRollbackFunctions();
