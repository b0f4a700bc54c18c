// Feeds arbitrary bytes to the game data loader as a game file: the
// pre-scan and the chunk processing (with every chunk reader the runner
// installs: paths, sprites, backgrounds, shaders, effects, embedded images,
// texture pages and groups, fonts, sounds, audio groups and entries,
// timelines, curves, sequences and tags) must either load it or fail with a
// message, never crash or read outside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asset/background.h"
#include "asset/font_table.h"
#include "asset/particle_shapes.h"
#include "asset/sprite_table.h"
#include "audio/audio_sound.h"
#include "core/game_header_info.h"
#include "game/chunk_readers.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "object/path_table.h"
#include "render/effect_types.h"
#include "render/shader_table.h"
#include "resource/tag_manager.h"
#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/timeline.h"
#include "value/builtin_function_table.h"

namespace {

void NoOp(RValue&, CInstance*, CInstance*, int, RValue*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        AddBuiltinFunction("show_debug_message", NoOp, 1);
        AddBuiltinFunction("string", NoOp, -1);
        Font_Init();
        GameData_InstallChunkReaders();
        return true;
    }();
    (void)registered;
    if (size > UINT32_MAX)
        return 0;
    std::vector<uint8_t> image(data, data + size);
    GameFile_SetImage(image.data(), static_cast<uint32_t>(image.size()), false);
    if (WadPrescan())
        ProcessChunks(g_pWadBase, g_WadSize);
    Path_FreeAll();
    Sequence_ClearTable();
    AnimationCurve_ClearTable();
    Sprite_ResetTable();
    TimeLine_Free();
    TagManager::Release();
    Background_FreeAll();
    Shader_ClearTable();
    EffectsManager::ClearTypes();
    Audio_FreeSoundTables();
    Font_Init();
    FreeGameData();
    return 0;
}
