// Runs the runner binary on a game file built by the game-data builder and
// collects its exit code and everything it printed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"

struct RunnerResult {
    int exitCode = -1;
    std::string output;
    // The PNG files the game left in its folder (its save area included),
    // by file name.
    std::map<std::string, std::vector<uint8_t>> images;
    // Every other file in the game's folder after the run (its save area
    // and side files included), by its path there.
    std::map<std::string, std::string> files;
};

// Writes the built game to a fresh temporary folder and runs the runner on
// it (headless video and audio drivers, which `environment`, a list of
// NAME=value words, may override); a run longer than 30 seconds is stopped
// and reports exit code 124.
RunnerResult RunGame(GameBuilder& builder, const std::string& extraArguments = "",
                     const std::string& environment = "");

// A file put in the game's folder before the run, at a path relative to it
// (the save area of a game named N is the folder N there). The run is
// stopped after `limitSeconds`.
struct SideFile {
    std::string path;
    std::string bytes;
};
RunnerResult RunGameWithFiles(GameBuilder& builder, const std::string& extraArguments,
                              const std::vector<SideFile>& files, const std::string& environment = "",
                              int limitSeconds = 30);
// The environment words that run the runner with its address space cut to
// 512 MiB (its graphics drawing on one thread and one malloc arena, so what
// is left for the game does not depend on the machine). A sanitizer's shadow
// memory does not fit in that, so such runs are left to the plain build.
inline constexpr const char* kLimitedMemory = "LP_NUM_THREADS=0 MALLOC_ARENA_MAX=1 prlimit --as=536870912";

// The bytes of a file (empty when it cannot be read).
std::string FileBytes(const std::string& path);

// The lines printed between a line "<<" and a line ">>" (each with its line end).
std::string Between(const std::string& output);
// The lines without the banner the runner prints as it enters its main loop.
std::string WithoutLoopBanner(const std::string& lines);
// The lines that start with a prefix, in order (each with its line end).
std::string LinesStartingWith(const std::string& output, const std::string& prefix);
// The lines that equal one of `wanted`, in order (each with its line end).
std::string LinesAmong(const std::string& output, const std::set<std::string>& wanted);
