// Connects the built-in variables and the collector to the running game:
// the instance operations of the objects subsystem, and the collector's root
// source and game speed. (The room, its
// instance list and layers are installed with the room services.) Start-up
// calls it once, after the built-in variable table is filled and before the
// first room starts.
#pragma once

void InstallBuiltinVariableServices();
