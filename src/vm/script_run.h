// Running scripts: Script_Prepare makes the code object of every script
// and then runs the game's global-initialiser code; Script_Run runs one
// script with arguments.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Reports that the game has been asked to end; global-initialiser code stops then.
extern bool (*g_ScriptGameEnding)();
// Holds the start until a waited-for debugger is ready, once the scripts'
// code exists and before the global initialisers run (null: no debugger).
extern void (*g_ScriptDebuggerWait)();

// Makes the scripts' code objects and runs the global initialisers; false
// when a script has only text to compile.
bool Script_Prepare();
// Runs a script with argc arguments, which it consumes (each left undefined).
bool Script_Run(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
