#pragma once
// Whole programs for the interpreter benchmark, each written twice: as the
// code a compiled game has (scripts with arguments and locals, doubles,
// integer division and remainder, built-in calls inside loops, structs of
// several members, arrays of structs) and as a plain Lua 5.4 program. Both
// compute the same figures in the same order and print the same result.

#include <cstdint>
#include <string>
#include <vector>

struct ProgramScript {
    std::string name;
    std::string code;
    uint16_t locals = 0;
    uint16_t arguments = 0;
};

struct WholeProgram {
    std::string name;
    std::vector<ProgramScript> scripts;
    // Code of the bench object's create event that leaves the result in
    // the local r; it uses at most `workLocals` locals of its own.
    std::string work;
    uint16_t workLocals = 0;
    // Prints its processor time, a tab and the result.
    std::string lua;
    std::string expected;
};

WholeProgram Program_BinaryTrees();
WholeProgram Program_SpectralNorm();
WholeProgram Program_NBody();
WholeProgram Program_Fannkuch();
WholeProgram Program_MapKeys();
WholeProgram Program_BuiltinLoops();
