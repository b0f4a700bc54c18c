// Start-up and shutdown of one pass of the restart loop. Every step logs its
// name on its console: the verbose start-up log (NullConsole, silent unless
// "-debugoutput"), the main log (MainConsole) or the debug console
// (OutputConsole); the authoring tool reads these lines.
#pragma once

// Starts what start-up waits on longest, as soon as the command line is
// read: the job workers and, when the game file is there to be shown, the
// graphics driver's load with the video system. The workers go first: no
// thread can start while the driver's libraries are being mapped. Before
// any thread starts, the C library's heap is made one for all threads, and
// while the driver loads, a start-up's worth of it is touched ahead.
void RunnerStartEarly();
// Process services that need no game data. Returns true.
bool RunnerEarlyInit();
// Loads the game file, pre-scans it and starts the game; stops early when
// the game cannot be loaded (the exit code is then non-zero).
void RunnerInit();
// Builds every resource from the game data and starts the first room.
// False when loading or preparing failed.
bool StartGame();
// Fills the built-in function table, group by group.
void RegisterAllFunctions();
// One pass of the main loop: input copy, frame tick, host events.
void RunMainLoopPass();
// Releases everything the pass loaded.
void ShutdownRunner();
// The end of the last pass: what the game leaves behind is written (the
// profiler's report, the highscores, its open binary files) and the sound and
// gamepad devices close with their log lines; the tables, the window and the
// graphics device are left for the process exit to drop.
void FinishRunner();
