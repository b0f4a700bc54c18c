// Run commands for the game as a whole: the end of the game (running the
// game-end code list once) and its restart. Both only request the change;
// the frame loop carries it out between frames.
#pragma once

// Set while Run_GameEnd runs the game-end code list.
extern bool GameEndScriptsRunning;

void Run_GameEnd();
void Run_GameRestart();
// Forgets that the game-end code list ran (a new game was loaded).
void GameCommands_Reset();
