// Runs a generated program in this process as the runner runs a game's
// first room: the game is built with the game-data builder, loaded, and its
// room started, which runs the tester's create event. What the program
// prints (show_debug_message) and the text of every error that ends a
// script come back as one transcript, "error: <text>" lines among the
// printed ones. The game is then ended as the runner ends one, its global
// roots dropped and everything it made collected, and what is left in use
// beyond what the run began with comes back beside the transcript.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "program_generator.h"

// The game of a generated program (see program_generator.h).
GameBuilder Program_Game(const GeneratedProgram& program);

// A program's game file, built once for all the runs of the program; when
// the builder refused the game, why.
struct ProgramImage {
    std::vector<uint8_t> bytes;
    std::string error;
};
ProgramImage Program_Build(const GeneratedProgram& program);

struct ProgramRun {
    std::string transcript;
    // Bytes the allocator has handed out and objects the collector holds
    // after the run, less those before it. The holders of the game's
    // constant texts, which outlast their game by design, are not counted;
    // tables that grow once for good (names seen for the first time) are.
    int64_t bytesLeft = 0;
    int32_t objectsLeft = 0;
    // Where the build counts heap blocks (block_trace.h): the bytes of all
    // of them in use after the run less before, those of the engine's
    // allocator (with their headers) and those taken from the C heap
    // directly (predecoded code), the same holders aside.
    int64_t heapBytesLeft = 0;
    // An error nothing caught ended the program. The runner would end
    // there; the game is ended as after a normal end all the same.
    bool uncaught = false;
    // For a traced run: the blocks it took and left in use, each with
    // where it was taken (see block_trace.h).
    std::string blocksLeft;
};

// Runs the program with the interpreter's fast paths on or off; with
// errorsSuppressed its room starts while runtime errors are suppressed, as a
// debugger's code block runs: an error stops the code it arises in.
// Each run loads a copy of the image, which the loader may write to. A
// traced run also tells which blocks it left in use.
ProgramRun Program_Run(const ProgramImage& image, bool fastPathsOff, bool errorsSuppressed = false,
                       bool traced = false);
