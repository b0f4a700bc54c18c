// Feeds arbitrary bytes to the game data loader as a game file: the
// pre-scan and the chunk processing must either load it or fail with a
// message, never crash or read outside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/game_data.h"
#include "game/game_file.h"
#include "value/builtin_function_table.h"

namespace {

void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        AddBuiltinFunction("show_debug_message", NoOp, 1);
        AddBuiltinFunction("string", NoOp, -1);
        return true;
    }();
    (void)registered;
    if (size > UINT32_MAX)
        return 0;
    std::vector<uint8_t> image(data, data + size);
    GameFile_SetImage(image.data(), static_cast<uint32_t>(image.size()), false);
    if (WadPrescan())
        ProcessChunks(g_pWadBase, g_WadSize);
    FreeGameData();
    return 0;
}
