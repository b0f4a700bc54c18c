// options.ini beside the game file: orientation hints, the debugger link, a
// library to run before graphics start and a few timing switches. Read after
// the command line and before the game data's own options; it overrides
// "-debug" and "-trace" and yields to "-manualvsync", "-multivb"/"-novb" and
// "-sleepmargin".
#pragma once

#include <cstdint>
#include <string>

class IniFile;

struct IniOptions {
    bool orientLandscape = false;
    bool orientLandscapeFlipped = false;
    bool orientPortrait = false;
    bool orientPortraitFlipped = false;
    bool newDebugger = false;
    std::string debugIP;
    int32_t debugPort = 0;
};

extern IniOptions g_IniOptions;

// Pre-graphics libraries and the "Windows" section; nothing for a null file.
void ReadOptionsIniWindows(const IniFile* ini);
// Everything: ReadOptionsIniWindows, then the "DEFAULT" keys.
void ReadOptionsIni(const IniFile* ini);

// The full path of a "PreGraphicsInitFile" value: only a file inside the
// game's folder is accepted; empty otherwise.
std::string OptionsIni_LibraryInGameFolder(const std::string& gameDirectory, const std::string& value);
