// Finds and reads the game data file named by the command line.
#pragma once

// Ends the process with exit code 1 when no game file can be found.
void RunnerLoadGame();
