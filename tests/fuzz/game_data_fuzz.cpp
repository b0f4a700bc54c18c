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
#include "audio/sound_load.h"
#include "core/game_header_info.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "object/path_table.h"
#include "render/effect_types.h"
#include "render/shader_table.h"
#include "render/texture_loader.h"
#include "render/texture_pages.h"
#include "resource/tag_manager.h"
#include "sequence/animcurve.h"
#include "sequence/animcurve_load.h"
#include "sequence/sequence.h"
#include "sequence/timeline.h"
#include "sequence/timeline_load.h"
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
        // The resource chunks the runner reads through installed readers.
        GameData_SetChunkReader(ChunkTag("PATH"), [](const GameChunk& chunk, std::string& error) {
            return Path_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("SPRT"), [](const GameChunk& chunk, std::string& error) {
            const SpriteDataSource source{g_pWadBase, g_WadSize, true};
            return SPRT_Load(source, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("BGND"), [](const GameChunk& chunk, std::string& error) {
            return Background_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, true, &error);
        });
        GameData_SetChunkReader(ChunkTag("SHDR"), [](const GameChunk& chunk, std::string& error) {
            return LoadShaders(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("FEDS"), [](const GameChunk& chunk, std::string& error) {
            return FEDS_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("EMBI"), [](const GameChunk& chunk, std::string& error) {
            return EMBI_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("TPAG"), [](const GameChunk& chunk, std::string& error) {
            return TPAG_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("TGIN"), [](const GameChunk& chunk, std::string& error) {
            return TGIN_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error) || error.empty();
        });
        GameData_SetChunkReader(ChunkTag("FONT"), [](const GameChunk& chunk, std::string& error) {
            return Font_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, g_GameHeader.dataVersion, &error);
        });
        GameData_SetChunkReader(ChunkTag("SOND"), [](const GameChunk& chunk, std::string& error) {
            return Sound_LoadSOND(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("AGRP"), [](const GameChunk& chunk, std::string& error) {
            return Sound_LoadAGRP(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("AUDO"), [](const GameChunk& chunk, std::string& error) {
            return Sound_LoadAUDO(g_pWadBase, g_WadSize, chunk.offset, chunk.length, 0, &error);
        });
        GameData_SetChunkReader(ChunkTag("ACRV"), [](const GameChunk& chunk, std::string& error) {
            return AnimationCurve_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
        GameData_SetChunkReader(ChunkTag("TMLN"), [](const GameChunk& chunk, std::string& error) {
            const TimelineChunkSource source{g_pWadBase, g_WadSize, chunk.offset, chunk.length};
            return TimeLine_Load(source, &error);
        });
        GameData_SetChunkReader(ChunkTag("TAGS"), [](const GameChunk& chunk, std::string& error) {
            return LoadTags(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
        });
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
