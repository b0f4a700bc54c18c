// Feeds arbitrary bytes as the debug side file read beside a game file: the
// loader reads its chunks, then the first code indices take their source
// text and line table as a code object does, and every pc their table names
// (and one past each) is looked up as script errors and call stacks look
// up lines; the instances' names are read as the debugger reads them. No
// file may crash the lookups or make them read outside its bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/load_save.h"
#include "core/memory_manager.h"
#include "game/debug_side_file.h"
#include "vm/code.h"
#include "vm/debug_lines.h"

namespace {

std::string GamePath()
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("debug_side_file_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string game = (dir / "game.win").string();
    std::ofstream(game) << "game";
    LoadSave_SetGameFile(game.c_str());
    return game;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string game = GamePath();
    const std::string side = game.substr(0, game.size() - 4) + ".hvdebug";
    std::ofstream(side, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    GameData_LoadDebugSideFile(game);
    for (int32_t code = 0; code < 8; ++code) {
        const char* source = DebugInfo_Source(code);
        const uint8_t* words = nullptr;
        uint32_t count = 0;
        if (!DebugInfo_LineTable(code, &words, &count)) continue;
        VMBuffer table;
        table.m_size = static_cast<int32_t>(count * 4);
        table.m_pBuffer = const_cast<uint8_t*>(words);
        for (uint32_t pair = 0; pair < count / 2 && pair < 64; ++pair) {
            uint32_t pc = 0;
            std::memcpy(&pc, words + 8 * pair, 4);
            for (const int32_t at : {static_cast<int32_t>(pc), static_cast<int32_t>(pc + 1u)}) {
                LineEntry entry;
                LineOfPc(&table, source, at);
                if (!FindLineEntry(&table, at, &entry)) continue;
                char* file = nullptr;
                LookupSourceLine(&entry, source, &file);
                MemoryManager::Free(file);
                GetSourceLineText(&entry, source);
            }
        }
    }
    for (uint32_t n = 0; n < 8; ++n) DebugInfo_InstanceName(n);
    DebugInfo_Free();
    return 0;
}
