// Whether a game is running, whether the host asked it to quit, the code the
// process exits with, and ending the process from inside a running frame.
#pragma once

#include <cstdint>

// Exit code returned by the process; game_end sets it.
extern int32_t g_ExitCode;

// Set by StartGame, cleared when the game ends or the window is closed; the
// main loop runs while it is set.
extern bool g_GameStarted;

// Set when the host asked the game to quit (window closed).
extern bool g_QuitReceived;

// Ends the process at once with an exit code from inside a running frame (a
// fatal interpreter error, an exception nothing caught): stores the code,
// flushes the console and the game's open files, and leaves the window, the
// graphics and audio devices, worker threads and every table to the OS.
// Static destructors do not run: they would free those in no safe order.
[[noreturn]] void Runner_EndProcess(int32_t code);
