// The runner's entry: prepares the process once, then runs the restart loop
// (parse the command line, start up, play, shut down) until no game asks to
// be followed by another, and ends the process with the exit code.
#pragma once

#include <string>

int Runner_Main(int argc, const char* const* argv);

// Moves every file of the current directory whose name holds '@' to the path
// that reads each '@' as a directory separator, creating the folders.
void MoveAtSignFiles();
// The same rule for one file name; returns whether the file was moved.
bool MoveAtSignFile(const std::string& name);
