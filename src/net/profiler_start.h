// Starts the profiler for the game: the "-profiledump" report file and its
// period in seconds, per-frame records for the debugger in older games, and
// the names of built-in and code probes from the game's tables.
#pragma once

#include <cstdint>
#include <string>

void Profiler_Start(const std::string& reportFile, int32_t seconds);
