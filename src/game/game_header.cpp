/*
 * Turns the configuration chunks into the runner's global settings. GameHeader_Prescan reads the
 * header first and sets the data version, the layer model switch and the bytecode version;
 * GEN8_Load later reads the header again and adds the room order, which depends on that switch.
 * The other readers fill the options, the code index lists and the feature names. Some results are
 * copies while others point into the image, so GameHeader_Free has to drop the latter before the
 * image goes away.
 */
#include "game/game_header.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/command_line.h"
#include "core/debug_console.h"
#include "core/debug_events.h"
#include "core/load_save.h"
#include "core/timing.h"
#include "game/header_layout.h"
#include "game/run_globals.h"
#include "vm/code.h"
#include "vm/script.h"

GameOptions g_GameOptions;
CodeIndexList g_GameEndCodes;

namespace {

std::vector<const char*> g_FeatureNames;

// Runs in the pre-scan and again in GEN8_Load. Each run starts from the stored options word, so
// bit 0 must be cleared again here or the second run would undo the in-a-window choice.
void ApplyWindowOptions(const ChunkReader& r)
{
    g_GameHeader.defaultWindowWidth = r.U32(60);
    g_GameHeader.defaultWindowHeight = r.U32(64);
    uint32_t options = r.U32(68);
    if (g_RunnerOptions.inAWindow)
        options &= ~1u;
    g_GameHeader.windowOptions = options;
    g_GameHeader.windowSizeSet = true;
}

// Room order and, for data version 14 and later with the layer model, the game speed.
void ReadRoomOrder(const ChunkReader& r)
{
    const uint32_t at = GEN8_RoomOrderOffset(g_GameHeader.dataVersion);
    const uint32_t count = r.U32(at);
    // Checked before the resize, so a damaged count fails with a message instead of asking for a
    // huge allocation.
    r.Need(at + 4, static_cast<uint64_t>(count) * 4, "the room order");
    g_GameHeader.roomOrder.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        g_GameHeader.roomOrder[i] = r.I32(at + 4 + 4ull * i);
    g_GameHeader.gameSpeedSet = false;
    if (g_GameHeader.dataVersion >= 14 && UseLayerModel) {
        // The speed follows the room list after 40 more bytes: with 3 rooms it lies 4 + 12 + 40 =
        // 56 bytes after the count's own offset.
        g_GameHeader.gameSpeed = r.F32(at + 4 + 4ull * count + 40);
        g_GameHeader.gameSpeedSet = true;
    }
}

int32_t DecimalValue(const char* text)
{
    return text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
}

bool NameIs(const char* name, const char* wanted)
{
    return name && std::strcmp(name, wanted) == 0;
}

} // namespace

void GameHeader_Prescan(const GameChunk& chunk)
{
    NullConsole->Output("Get Header Information\n");
    const ChunkReader r{chunk};
    // 48 bytes cover the two raw byte reads below and the fields up to the major version at 44.
    // Later fields are read only for versions or lengths that have them, and each read checks its
    // own range.
    r.Need(0, 48, "the header");
    g_GameHeader.header = r.Payload();
    g_GameHeader.debugOff = r.Payload()[0] != 0;
    g_GameHeader.dataVersion = r.Payload()[1];
    const int version = g_GameHeader.dataVersion;
    const char* config = r.Name(8, "configuration name");
    g_GameHeader.configName = config ? config : "Default";
    const char* name = r.Name(40, "game name");
    g_GameHeader.gameName = name ? name : "";
    const bool roaming = version >= 8 && (r.U32(68) & (1u << 13)) != 0;
    LoadSave_SetGameName(g_GameHeader.gameName.c_str(), roaming);
    g_GameHeader.gameId = r.I32(20);
    g_RunGlobals.gameId = g_GameHeader.gameId;
    if (version >= 8) {
        const uint32_t options = r.U32(68);
        // The bit can only switch the option on; when it is clear, a value set earlier stays.
        if (options & (1u << 12))
            g_RunnerOptions.steam = true;
        g_GameHeader.extensionHeaderFlag = (options & (1u << 16)) != 0;
    }
    // Two words, low half first, form the 64-bit flags. Older data has no such field and gets all
    // bits set.
    if (version >= 12)
        g_GameHeader.featureFlags = static_cast<uint64_t>(r.U32(112)) | (static_cast<uint64_t>(r.U32(116)) << 32);
    else
        g_GameHeader.featureFlags = ~0ull;
    g_GameHeader.debuggerPortSet = version >= 14;
    if (version >= 14)
        g_GameHeader.debuggerPort = r.U32(124);
    if (version >= 8)
        ApplyWindowOptions(r);
    g_CodeChunk.bytecodeVersion = version;
    NullConsole->Output("InitQESFunctions\n");
    g_GameHeader.majorVersion = r.U32(44);
    // This word ends at byte 52, beyond the 48 bytes checked above, so a shorter header leaves the
    // minor version as it was.
    if (chunk.length >= 52) g_GameHeader.minorVersion = r.U32(48);
    // Has to be set before GEN8_Load, because ReadRoomOrder uses it to decide whether a game speed
    // is present.
    UseLayerModel = g_GameHeader.majorVersion > 1;
    // Games of the layer model write their console lines with their line
    // endings reduced to line feeds.
    DebugConsole_SetLineEndingConversion(g_GameHeader.majorVersion >= 2);
    Debug_SetEventsPosted(UseLayerModel && !g_GameHeader.debugOff);
}

bool GEN8_Load(const GameChunk& chunk)
{
    const ChunkReader r{chunk};
    r.Need(0, 48, "the header");
    g_GameHeader.dataVersion = r.Payload()[1];
    g_GameHeader.gameId = r.I32(20);
    for (int i = 0; i < 4; ++i)
        g_GameHeader.words24[i] = r.U32(24 + 4 * i);
    g_GameHeader.lastInstanceId = r.I32(12);
    g_GameHeader.lastTileId = r.I32(16);
    if (g_GameHeader.dataVersion >= 8)
        ApplyWindowOptions(r);
    // The four words occupy bytes 76 to 91, hence the length test of 92.
    if (chunk.length >= 92)
        for (int i = 0; i < 4; ++i)
            g_GameHeader.words76[i] = r.U32(76 + 4 * i);
    ReadRoomOrder(r);
    return true;
}

void OPTN_Reset()
{
    GameOptions& o = g_GameOptions;
    o.flagBit1 = false;
    o.showCursor = true;
    o.freezeOnLostFocus = false;
    o.altEnterFullscreen = true;
    o.abortOnError = false;
    o.windowColour = 0xFFFFFF;
    o.roomClearColour = 0xFFFFFFFF;
    o.constantNames.clear();
    o.constantValues.clear();
}

bool OPTN_Load(const GameChunk& chunk)
{
    const ChunkReader r{chunk};
    GameOptions& o = g_GameOptions;
    uint32_t countAt;
    // A negative first word marks the layout with packed option bits; otherwise that layout's
    // fields are separate words. The packed form is accepted only with 2 in its second word, and a
    // refusal leaves the options untouched.
    if (r.I32(0) < 0) {
        if (r.U32(4) != 2)
            return false;
        const uint64_t bits = static_cast<uint64_t>(r.U32(8)) | (static_cast<uint64_t>(r.U32(12)) << 32);
        auto bit = [bits](int n) { return ((bits >> n) & 1) != 0; };
        o.flagBit1 = bit(1);
        o.audioSystem = bit(2);
        o.showCursor = bit(4);
        o.altEnterFullscreen = bit(9);
        o.freezeOnLostFocus = bit(15);
        o.abortOnError = bit(21);
        o.integerBBox = bit(27);
        o.sandboxOff = bit(28);
        o.copyOnWrite = bit(29);
        o.windowColour = r.U32(20);
        countAt = 60;
    } else {
        // This layout carries no integerBBox, sandboxOff or copyOnWrite, so those three keep their
        // earlier values.
        o.flagBit1 = r.U32(4) != 0;
        o.audioSystem = r.U32(8) != 0;
        o.showCursor = r.U32(16) != 0;
        o.windowColour = r.U32(32);
        o.altEnterFullscreen = r.U32(60) != 0;
        o.freezeOnLostFocus = r.U32(88) != 0;
        o.abortOnError = r.U32(128) != 0;
        countAt = 140;
    }
    // Fills the top byte: a window colour of 0x00112233 gives 0xFF112233.
    o.roomClearColour = o.windowColour | 0xFF000000u;
    LoadSave_SetSandboxDisabled(o.sandboxOff);

    const uint32_t count = r.U32(countAt);
    r.Need(countAt + 4, static_cast<uint64_t>(count) * 8, "the option constants");
    // All names and values are validated before the old constants are cleared, so a bad string
    // leaves the previous lists whole.
    std::vector<const char*> names(count), values(count);
    for (uint32_t i = 0; i < count; ++i) {
        names[i] = r.Name(countAt + 4 + 8ull * i, "option constant name");
        values[i] = r.Name(countAt + 8 + 8ull * i, "option constant value");
    }

    o.constantNames.clear();
    o.constantValues.clear();
    for (uint32_t i = 0; i < count; ++i) {
        // The two names starting with @@ are settings for the runner and are not added to the
        // game's constants.
        if (NameIs(names[i], "@@SleepMargin")) {
            o.sleepMarginSet = true;
            o.sleepMargin = DecimalValue(values[i]);
            // A negative margin stays in the options as read, but the timing code gets 0.
            Timing_SetSleepMargin(static_cast<uint32_t>(std::max(o.sleepMargin, 0)));
        } else if (NameIs(names[i], "@@DrawColour")) {
            o.drawColourSet = true;
            // Base 0 lets the prefix choose the number system: "0x10" gives 16, "010" gives 8 and
            // "10" gives 10.
            o.drawColour = values[i] ? static_cast<uint32_t>(std::strtoul(values[i], nullptr, 0)) : 0;
        } else {
            // Names and values are added in pairs, with empty text for a missing one, so equal
            // indices in both vectors belong together.
            o.constantNames.emplace_back(names[i] ? names[i] : "");
            o.constantValues.emplace_back(values[i] ? values[i] : "");
            if (NameIs(names[i], "VersionMajor"))
                o.versionMajor = DecimalValue(values[i]);
            else if (NameIs(names[i], "VersionMinor"))
                o.versionMinor = DecimalValue(values[i]);
        }
    }
    return true;
}

int32_t CodeIndexList::At(uint32_t i) const
{
    int32_t v;
    std::memcpy(&v, indices + 4 * static_cast<size_t>(i), 4);
    return v;
}

namespace {

// Copies nothing: the list points into the image and is valid only while the image is. It is
// filled after the range check, so a bad count leaves the caller's list unchanged.
void LoadCodeIndexList(const GameChunk& chunk, CodeIndexList& list)
{
    const ChunkReader r{chunk};
    const uint32_t count = r.U32(0);
    r.Need(4, static_cast<uint64_t>(count) * 4, "the code index list");
    list.count = count;
    list.indices = r.Payload() + 4;
}

} // namespace

void GLOB_Load(const GameChunk& chunk)
{
    CodeIndexList list;
    LoadCodeIndexList(chunk, list);
    // Unlike the game-end list, these indices are copied out and do not depend on the image
    // afterwards.
    g_GlobalInitList.resize(list.count);
    for (uint32_t i = 0; i < list.count; ++i)
        g_GlobalInitList[i] = list.At(i);
}

void ZKEN_Load(const GameChunk& chunk)
{
    LoadCodeIndexList(chunk, g_GameEndCodes);
}

void FEAT_Load(const GameChunk& chunk)
{
    const ChunkReader r{chunk};
    const uint32_t count = r.U32(0);
    r.Need(4, static_cast<uint64_t>(count) * 4, "the feature list");
    // Starts with null entries; if a name fails the load halfway, the rest stay null and
    // FeatureEnabled skips them.
    g_FeatureNames.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        g_FeatureNames[i] = r.Name(4 + 4ull * i, "feature name");
}

bool FeatureEnabled(const char* name)
{
    if (!name)
        return false;
    for (const char* f : g_FeatureNames)
        if (f && std::strcmp(f, name) == 0)
            return true;
    return false;
}

void GameHeader_Free()
{
    // The header info, the game-end list and the feature names hold pointers into the image, so
    // this must run before the image is released. The options are left alone, as their strings are
    // copies.
    g_GameHeader = GameHeaderInfo{};
    g_GlobalInitList.clear();
    g_GameEndCodes = CodeIndexList{};
    g_FeatureNames.clear();
}
