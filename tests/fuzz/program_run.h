// Runs a generated program in this process as the runner runs a game's
// first room: the game is built with the game-data builder, loaded, and its
// room started, which runs the tester's create event. What the program
// prints (show_debug_message) and the text of every error that ends a
// script come back as one transcript, "error: <text>" lines among the
// printed ones.
#pragma once

#include <string>

#include "gamebuild/game_builder.h"
#include "program_generator.h"

// The game of a generated program (see program_generator.h).
GameBuilder Program_Game(const GeneratedProgram& program);

// Runs the program with the interpreter's fast paths on or off.
std::string Program_Run(const GeneratedProgram& program, bool fastPathsOff);
