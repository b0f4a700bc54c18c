// The gamepad built-ins and their registrar. RegisterGamepadFunctions adds
// the gamepad functions to the built-in table, then loads the controller
// mappings (the built-in database, "gamecontrollerdb.txt", the variable
// SDL_GAMECONTROLLERCONFIG) and starts the device layer.
#pragma once

void RegisterGamepadFunctions();
