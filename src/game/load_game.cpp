/*
 * Finds the game file, reads the options and debug file that go with it, and makes its bytes the
 * current game image. The path is looked up first in the read location and then in the save
 * location, and the result is stored back in g_RunnerOptions so later code sees the resolved path.
 * Options are read before the image is loaded. A missing file ends the process.
 */
#include "game/load_game.h"

#include <cstdio>
#include <cstring>

#include <memory>

#include "core/command_line.h"
#include "core/debug_console.h"
#include "core/ini_file.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "game/debug_side_file.h"
#include "game/game_file.h"
#include "game/options_ini.h"
#include "game/run_state.h"

namespace {

// Does not return, so callers need no error path after it.
[[noreturn]] void GameNotFound(const std::string& file)
{
    char message[1024];
    std::snprintf(message, sizeof message, "Unable to find game!!: %s", file.c_str());
    std::fprintf(stderr, "Usage: runner [-game <game file>] [options]\n");
    ShowMessageBox(message);
    Runner_EndProcess(1);
}

// options.ini beside the game file is read as soon as the game file is
// known; a path without a folder reads none.
void ReadOptionsBesideGame(const std::string& gamePath)
{
    // A backslash is looked for only when there is no forward slash. "games/a.win" leads to
    // "games/options.ini".
    size_t separator = gamePath.rfind('/');
    if (separator == std::string::npos) separator = gamePath.rfind('\\');
    if (separator == std::string::npos) return;
    const std::string options = gamePath.substr(0, separator) + "/options.ini";
    NullConsole->Output("HVK Game launching. Game file: %s\n", gamePath.c_str());
    NullConsole->Output("Checking if INIFile exists at %s\n", options.c_str());
    const std::string path = LoadSave_ReadPath(options.c_str());
    if (path.empty() || !LoadSave_Exists(path.c_str())) return;
    NullConsole->Output("INIFile %s Exists, loading....\n", options.c_str());
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadFile(path.c_str(), &size);
    if (!bytes) return;
    // The copy takes exactly size bytes and adds the closing zero that FromText relies on, which
    // the raw file bytes need not have. The buffer can then be freed at once.
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    MemoryManager::Free(bytes);
    const std::unique_ptr<IniFile> ini(IniFile::FromText(text.c_str()));
    ReadOptionsIni(ini.get());
}

} // namespace

void RunnerLoadGame()
{
    std::string file = g_RunnerOptions.gameFile;
    NullConsole->Output("RunnerLoadGame: %s\n", file.c_str());
    if (file.empty()) {
        // A headless run ends without the message box, which would wait for someone to close it.
        if (g_RunnerOptions.headless)
            Runner_EndProcess(1);
        GameNotFound(file);
    }
    LoadSave_SetGameFile(file.c_str());
    std::string path = LoadSave_ReadPath(file.c_str());
    if (path.empty() || !LoadSave_Exists(path.c_str())) {
        // This path is not tested for existence here; a missing file shows up when the read below
        // fails.
        path = LoadSave_SavePath(file.c_str());
        NullConsole->Output("not in bundle\n");
    }
    NullConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    if (path.empty())
        GameNotFound(file);
    g_RunnerOptions.gameFile = path;
    LoadSave_SetGameFile(path.c_str());

    ReadOptionsBesideGame(path);
    GameData_LoadDebugSideFile(path);

    NullConsole->Output("Reading File %s\n", path.c_str());
    // An image that is already set is kept, and the file is not read.
    if (!g_pWadBase) {
        int32_t size = 0;
        uint8_t* image = LoadSave_ReadFile(path.c_str(), &size);
        if (!image) {
            OutputConsole->Output("FAILED to load File %s\n", path.c_str());
            GameNotFound(file);
        }
        // The buffer is handed over and not freed here.
        GameFile_SetImage(image, static_cast<uint32_t>(size), true);
    }
    NullConsole->Output("Loaded File %s(%d)\n", path.c_str(), static_cast<int32_t>(g_WadSize));
    // The size is tested first so memcmp stays inside the image. The outcome affects only the log.
    if (g_WadSize >= 4 && (std::memcmp(g_pWadBase, "FORM", 4) == 0 || std::memcmp(g_pWadBase, "MROF", 4) == 0))
        NullConsole->Output("IFF wad found\n");
}
