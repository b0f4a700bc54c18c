/*
 * Applies the settings of a parsed ini file to the global runner options and to g_IniOptions.
 * ReadOptionsIni first runs ReadOptionsIniWindows, which starts the libraries named for the time
 * before graphics and reads the timing keys, and then takes the keys of DEFAULT. An absent key
 * leaves the earlier value in place. An alternate sync or sleep margin that is already set wins
 * over the file.
 */
#include "game/options_ini.h"

#include <cstdlib>
#include <set>

#include "core/command_line.h"
#include "core/debug_console.h"
#include "core/ini_file.h"
#include "core/load_save.h"
#include "core/timing.h"
#include "vm/external_library.h"

IniOptions g_IniOptions;

namespace {

// Text without leading digits reads as 0 and trailing text is ignored, so "12abc" gives 12, and
// "true" for a flag such as Debug turns it off.
int32_t ReadNumber(const char* text)
{
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// "True" is on, "False" is off, anything else is on when its number is not 0;
// an absent key leaves the flag as it was.
void ReadOrientation(const IniFile* ini, const char* key, bool& flag)
{
    const IniKey* k = ini->FindKey("DEFAULT", key);
    if (!k) return;
    if (k->value == "True") flag = true;
    else if (k->value == "False") flag = false;
    else flag = ReadNumber(k->value.c_str()) != 0;
}

// Null covers both a missing section and a missing key, so callers need only one test.
const IniKey* FindInFirstSection(const IniFile* ini, const std::string& section, const char* key)
{
    const IniSection* s = ini->FindSection(section.c_str());
    if (!s) return nullptr;
    for (const IniKey* k = s->keys; k; k = k->next)
        if (k->name == key) return k;
    return nullptr;
}

} // namespace

// Returns the full path of a library inside the game folder, or an empty string. The folder must
// end in a slash because value is appended directly: "/games/demo/" with "ext\start.dll" becomes
// "/games/demo/ext/start.dll" before the full path is taken.
std::string OptionsIni_LibraryInGameFolder(const std::string& gameDirectory, const std::string& value)
{
    if (gameDirectory.empty() || value.empty()) return {};
    std::string candidate = value;
    for (char& c : candidate)
        if (c == '\\') c = '/';
    const std::string full = LoadSave_FullPath(candidate[0] == '/' ? candidate : gameDirectory + candidate);
    // The path must begin with the folder and be longer than it, so the folder itself is refused
    // as well.
    if (full.size() <= gameDirectory.size() || full.compare(0, gameDirectory.size(), gameDirectory) != 0) return {};
    return full;
}

void ReadOptionsIniWindows(const IniFile* ini)
{
    if (!ini) return;
    RunnerOptions& o = g_RunnerOptions;

    // Each library runs once, however many sections name it.
    std::set<std::string> started;
    for (const IniSection* s = ini->Sections(); s; s = s->next) {
        const IniKey* file = FindInFirstSection(ini, s->name, "PreGraphicsInitFile");
        if (!file) continue;
        const std::string path = OptionsIni_LibraryInGameFolder(GetGameDirectory(), file->value);
        if (path.empty()) {
            MainConsole->Output("PreGraphicsInitFile '%s' is not in the game's folder: not loaded\n", file->value.c_str());
            continue;
        }
        // Full paths are compared, so "ext\a.dll" and "ext/a.dll" count as the same library.
        if (!started.insert(path).second) continue;
        const IniKey* arg = FindInFirstSection(ini, s->name, "PreGraphicsInitArg");
        Extension_PreGraphicsInit(path.c_str(), arg ? arg->value.c_str() : "");
    }

    // The file can turn this on but not off: once it is true, the key is not read.
    if (!o.alternateSync) {
        if (const IniKey* k = FindInFirstSection(ini, "Windows", "AlternateSyncMethod"))
            o.alternateSync = ReadNumber(k->value.c_str()) != 0;
    }
    if (!o.sleepMarginSet) {
        if (const IniKey* k = FindInFirstSection(ini, "Windows", "SleepMargin")) {
            const int32_t margin = ReadNumber(k->value.c_str());
            // Values below 1 become 0 before the cast; otherwise -5 would turn into 4294967291.
            Timing_SetSleepMargin(margin < 1 ? 0u : static_cast<uint32_t>(margin));
        }
    }
}

void ReadOptionsIni(const IniFile* ini)
{
    if (!ini) return;
    ReadOptionsIniWindows(ini);
    RunnerOptions& o = g_RunnerOptions;
    IniOptions& io = g_IniOptions;

    ReadOrientation(ini, "OrientLandscape", io.orientLandscape);
    ReadOrientation(ini, "OrientLandscapeFlipped", io.orientLandscapeFlipped);
    ReadOrientation(ini, "OrientPortrait", io.orientPortrait);
    ReadOrientation(ini, "OrientPortraitFlipped", io.orientPortraitFlipped);

    if (const IniKey* k = ini->FindKey("DEFAULT", "Debug")) {
        o.debug = ReadNumber(k->value.c_str()) != 0;
        if (o.debug) o.debugOutputMask = 2;
    }
    if (const IniKey* k = ini->FindKey("DEFAULT", "Trace")) o.trace = ReadNumber(k->value.c_str()) != 0;
    if (const IniKey* k = ini->FindKey("DEFAULT", "NewDebugger")) io.newDebugger = ReadNumber(k->value.c_str()) != 0;
    if (const IniKey* k = ini->FindKey("DEFAULT", "debugIP")) {
        io.debugIP = k->value;
        const size_t colon = io.debugIP.find(':');
        if (colon != std::string::npos) {
            // "host:6510" gives port 6510 and then "host". The port must be read before resize
            // cuts it off. A port also turns the new debugger on, even after NewDebugger=0;
            // without a colon both settings stay as they were.
            io.debugPort = ReadNumber(io.debugIP.c_str() + colon + 1);
            io.debugIP.resize(colon);
            io.newDebugger = true;
        }
        MainConsole->Output("debugIP=%s Port=%d\n", io.debugIP.c_str(), io.debugPort);
    }
}
