// Connects the built-in variables and the collector to the running game: the
// current room and its instance list, room changes, the room order, event
// dispatch, layers, the instance operations of the objects subsystem, frame
// timing and the game header. Start-up calls it once, after the built-in
// variable table is filled and before the first room starts.
#pragma once

void InstallBuiltinVariableServices();
