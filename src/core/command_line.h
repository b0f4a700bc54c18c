// Runner command line: tokenizer, option globals and the restart command line.
//
// ParseCommandLine reads one UTF-8 command line (the first token is the
// executable) and sets g_RunnerOptions; every token, option or value, is kept
// in order for parameter_count/parameter_string. BuildRestartCommandLine turns
// an "-exit" game into the next pass's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunnerOptions {
    std::string gameFile;        // "-game" or the default data.win
    bool newExecutor = true;     // cleared by "-oldexec"
    bool debug = false;
    bool trace = false;
    bool vmTrace = false;
    bool noFastPaths = false;    // "-nofastpaths": every instruction runs through its general handler
    bool extBypass = false;      // "-ext": external functions are not called
    bool errorDialog = true;     // cleared by "-noerrors" for the whole run
    bool noAudio = false;
    bool inAWindow = false;
    bool miniDump = false;
    bool fullMiniDump = false;   // full crash dump: the last of "-fullminidump", "-minidump" and "-headless" decides
    std::string miniDumpDir;
    bool outputDebugString = false;
    std::string exitGame;        // "-exit": game to run when this one ends
    std::string dir;
    std::string hvDebugPath;
    bool recording = false;
    std::string recordFile;
    bool playback = false;
    std::string playbackFile;
    std::string outputFile;      // "-output": kind-0 console file
    std::string debugOutputFile; // "-debugoutput": verbose start-up log file
    bool headless = false;
    std::string profileDumpFile;
    int32_t profileDumpFrames = 0;
    bool sleepMarginSet = false;
    int32_t sleepMargin = 0;
    bool ignoreVertexBufferMethod = false; // "-multivb" / "-novb"
    bool alternateSync = false;            // "-manualvsync"
    bool noDirectInput = false;
    bool wallpaper = false;
    bool steam = false;
    bool networkDebug = false;
    uint32_t debugOutputMask = 0;
};

extern RunnerOptions g_RunnerOptions;

// The UTF-8 command line of the current pass (rebuilt for a restart).
extern std::string g_CommandLine;

// Joins argv into one command line, quoting arguments that hold spaces or
// control characters so that the tokenizer gives them back unchanged.
std::string CommandLine_FromArgv(int argc, const char* const* argv);

// Reads the token starting at or after `pos`; appends it to the argument list
// and stores it in `token`. Returns the position after the token.
size_t CommandLine_NextToken(size_t pos, const std::string& text, std::string& token);

void ParseCommandLine(const char* text);

// Tokens of the last parse, in order (the executable first).
const std::vector<std::string>& CommandLine_Arguments();

// Builds the next pass's command line when "-exit" named a game; returns
// whether the restart loop runs again.
bool BuildRestartCommandLine();
