// The runner's entry: prepares the process once, then runs the restart loop
// (parse the command line, start up, play, shut down) until no game asks to
// be followed by another, and ends the process with the exit code.
#pragma once

#include <cstdint>
#include <string>

int Runner_Main(int argc, const char* const* argv);

// Exit code returned by the process; game_end sets it.
extern int32_t g_ExitCode;

// Ends the process at once with an exit code from inside a running frame (a
// fatal interpreter error, an exception nothing caught): stores the code,
// flushes the console and the game's open files, and leaves the window, the
// graphics and audio devices, worker threads and every table to the OS.
// Static destructors do not run: they would free those in no safe order.
[[noreturn]] void Runner_EndProcess(int32_t code);

// Set by StartGame, cleared when the game ends or the window is closed; the
// main loop runs while it is set.
extern bool g_GameStarted;

// Set when the host asked the game to quit (window closed).
extern bool g_QuitReceived;

// Once the game's header has named the game: crash reports without
// "-minidumpdir" go to its save area.
void CrashReports_FollowSaveArea();

// Moves every file of the current directory whose name holds '@' to the path
// that reads each '@' as a directory separator, creating the folders.
void MoveAtSignFiles();
// The same rule for one file name; returns whether the file was moved.
bool MoveAtSignFile(const std::string& name);

// Timer resolution of the process in milliseconds: the precise sleep's margin
// is lowered to the period while one is set. A period of 0 or below only
// ends the current one. The host's timers allow 1 to 1,000,000 ms.
void SetSchedulerResolution(int32_t period);
// The period now set, or -1.
int32_t GetSchedulerResolution();
