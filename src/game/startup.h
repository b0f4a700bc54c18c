// Start-up, frame loop pass and shutdown of one pass of the restart loop.
#pragma once

// Process services that must exist before anything else; false ends the process.
bool RunnerEarlyInit();
// Loads the game file and starts the game.
void RunnerInit();
// One pass of the main loop: input copy, frame tick, host events.
void RunMainLoopPass();
// Room end and game end events once the game has stopped.
void EndGame();
// Releases everything the pass loaded.
void ShutdownRunner();
