// The interpreter's runtime-error presenter: composes the full error text
// (where the error happened, the source line, the script call stack, the
// action number) and throws it as an exception object once the game's
// variable names exist; before that, and for exceptions no script caught,
// ShowRuntimeError logs it, shows the error dialog and ends the game.
//
// The presenter is installed when this unit is linked (every program that
// runs script code links it). The game wires the services that reach the
// room, timeline and shader tables, the window and the exit path; the
// objects subsystem tells which event runs.
#pragma once

#include <cstdint>
#include <string>

struct RefString;

// The flag and the last text of the errors the presenter threw into script
// (error_occurred, error_last).
struct ErrorVariableState {
    bool occurred = false;
    RefString* last = nullptr;
};
extern ErrorVariableState g_ErrorVariables;

struct RuntimeErrorServices {
    // Whether the game's variable names exist (errors are thrown from then
    // on; before, they are shown as fatal). Null: errors are always thrown.
    bool (*variablesLoaded)() = nullptr;
    // Names of table entries (null for an invalid index or an empty slot).
    const char* (*roomName)(int32_t index) = nullptr;
    const char* (*timelineName)(int32_t index) = nullptr;
    int32_t (*currentRoom)() = nullptr;
    // The shader whose compile error is being raised (null otherwise); its
    // report is headed as event type -1.
    const char* (*shaderName)(bool* vertexStage) = nullptr;
    bool headless = false;
    bool errorDialogs = true;      // cleared by "-noerrors"
    bool allErrorsFatal = false;   // the game option that makes every error fatal
    // Shows the error dialog (text already formatted for it); true when the
    // player chose Abort. Null: the headless back-end.
    bool (*showDialog)(const char* text, bool canIgnore) = nullptr;
    // Hands the text to a connected remote debugger; true when it took it.
    bool (*debuggerTakesError)(const char* text) = nullptr;
    void (*clearInput)() = nullptr;
    // Ends the game at the next main-loop check (pending room change -400 and a quit message).
    void (*endGame)() = nullptr;
    // Ends the process with an exit code (default: std::exit).
    void (*endProcess)(int32_t code) = nullptr;
};

void RuntimeError_SetServices(const RuntimeErrorServices& services);
const RuntimeErrorServices& RuntimeError_Services();

// The event that runs, as an error's header names it: installed by the
// objects subsystem. Without it the header names no event and no object.
struct RuntimeErrorEventSource {
    // The running event's type and number, and the index of its object (of
    // its time line for a time-line moment).
    void (*current)(int32_t* type, int32_t* number, int32_t* object) = nullptr;
    // The running event's display name.
    const char* (*eventName)() = nullptr;
    // The name of an object index (null when it names none).
    const char* (*objectName)(int32_t index) = nullptr;
};
void RuntimeError_SetEventSource(const RuntimeErrorEventSource& source);

// Logs and shows an error text; ends the game when fatal or on Abort.
void ShowRuntimeError(const char* text, bool fatal);
// debug_event("BreakOnError"): the error dialog first stops in a native
// debugger attached to the process (nothing happens without one).
extern bool g_BreakOnError;
// Set once an error has ended the game; ShowRuntimeError does nothing afterwards.
extern bool RuntimeErrorQuit;
// The error text as the dialog displays it.
std::string FormatErrorDialogText(const char* text);
// Stores the exit code and ends the process through the services.
void RuntimeError_EndProcess(int32_t code);
// The game's exit code as the last uncaught exception set it.
extern int32_t RuntimeErrorExitCode;
