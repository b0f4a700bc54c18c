/*
 * Ties each chunk tag of the game file to the loader that understands it. Installing only stores
 * the readers; a chunk is parsed when its reader is called with that chunk's offset and length.
 * The readers capture nothing and take the file's base and size from globals at that moment, so
 * the file must be in memory by then. Each one reports success by its result and passes the error
 * string on to its loader.
 */
#include "game/chunk_readers.h"

#include <string>

#include "asset/background.h"
#include "asset/font_table.h"
#include "asset/particle_shapes.h"
#include "asset/sprite_table.h"
#include "audio/sound_load.h"
#include "core/game_header_info.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_header.h"
#include "object/path_table.h"
#include "render/effect_types.h"
#include "render/shader_table.h"
#include "render/texture_loader.h"
#include "render/texture_pages.h"
#include "resource/tag_manager.h"
#include "sequence/animcurve_load.h"
#include "sequence/timeline.h"
#include "sequence/timeline_load.h"

void GameData_InstallChunkReaders()
{
    // Runs before the timeline reader is installed, so the timelines are initialised before
    // TimeLine_Load can be reached through it.
    TimeLine_Init();
    GameData_SetChunkReader(ChunkTag("TMLN"), [](const GameChunk& chunk, std::string& error) {
        const TimelineChunkSource source{g_pWadBase, g_WadSize, chunk.offset, chunk.length};
        return TimeLine_Load(source, &error);
    });
    GameData_SetChunkReader(ChunkTag("ACRV"), [](const GameChunk& chunk, std::string& error) {
        return AnimationCurve_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
    });
    GameData_SetChunkReader(ChunkTag("PATH"), [](const GameChunk& chunk, std::string& error) {
        return Path_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
    });
    GameData_SetChunkReader(ChunkTag("SPRT"), [](const GameChunk& chunk, std::string& error) {
        // UseLayerModel is read when the chunk arrives, not at installation, so it must already be
        // settled; the BGND reader depends on it in the same way.
        const SpriteDataSource source{g_pWadBase, g_WadSize, UseLayerModel};
        return SPRT_Load(source, chunk.offset, chunk.length, &error);
    });
    GameData_SetChunkReader(ChunkTag("BGND"), [](const GameChunk& chunk, std::string& error) {
        return Background_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, UseLayerModel, &error);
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
        // A texture-group chunk of a newer layout is skipped, not refused.
        return TGIN_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error) || error.empty();
    });
    GameData_SetChunkReader(ChunkTag("FONT"), [](const GameChunk& chunk, std::string& error) {
        // The font loader is told the data version, so the game header must be filled in before
        // this chunk is read.
        return Font_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, g_GameHeader.dataVersion, &error);
    });
    GameData_SetChunkReader(ChunkTag("SOND"), [](const GameChunk& chunk, std::string& error) {
        return Sound_LoadSOND(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
    });
    // The audio switch is tested when the chunk is read, so the game options must be loaded before
    // it. Returning true makes the skipped chunk count as read.
    GameData_SetChunkReader(ChunkTag("AGRP"), [](const GameChunk& chunk, std::string& error) {
        // The group chunk is skipped while the audio system is off.
        if (!g_GameOptions.audioSystem) return true;
        return Sound_LoadAGRP(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
    });
    // Unlike the AGRP reader, this one and the SOND reader do not test the audio switch and call
    // their loaders either way.
    GameData_SetChunkReader(ChunkTag("AUDO"), [](const GameChunk& chunk, std::string& error) {
        return Sound_LoadAUDO(g_pWadBase, g_WadSize, chunk.offset, chunk.length, 0, &error);
    });
    GameData_SetChunkReader(ChunkTag("TAGS"), [](const GameChunk& chunk, std::string& error) {
        return LoadTags(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error);
    });
}

