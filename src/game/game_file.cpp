/*
 * Owns the one game data image in memory and checks references into it before they are followed.
 * GameFile_SetImage installs the image, GameFile_ScanChunks turns its headers into chunk bounds,
 * and ChunkReader and GameFile_Name then read fields and names against those bounds. Bad data ends
 * in GameData_Fail, which throws the finished message; keeping that message for GameData_LastError
 * is a separate step through GameData_SetLastError.
 */
#include "game/game_file.h"

#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"

uint8_t* g_pWadBase = nullptr;
uint32_t g_WadSize = 0;
uint8_t* g_pWadEnd = nullptr;
uint32_t g_WadSizePlus128 = 0;

namespace {

bool g_ImageOwned = false;
std::string g_LastError;

} // namespace

std::string ChunkTagText(uint32_t tag)
{
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        if (c >= 0x20 && c < 0x7F)
            s[static_cast<size_t>(i)] = c;
    }
    return s;
}

void GameFile_SetImage(uint8_t* data, uint32_t size, bool owned)
{
    // The old image goes first, while g_ImageOwned still describes it and not the new block.
    GameFile_Free();
    g_pWadBase = data;
    g_WadSize = data ? size : 0;
    g_pWadEnd = data ? data + size : nullptr;
    g_WadSizePlus128 = g_WadSize + 128;
    g_ImageOwned = owned;
}

void GameFile_Free()
{
    if (g_ImageOwned && g_pWadBase)
        MemoryManager::Free(g_pWadBase);
    g_pWadBase = nullptr;
    g_pWadEnd = nullptr;
    g_WadSize = 0;
    g_WadSizePlus128 = 0;
    g_ImageOwned = false;
}

uint32_t GameFile_U32(uint32_t offset)
{
    uint32_t v;
    // Copied bytewise because payload offsets need not be multiples of four.
    std::memcpy(&v, g_pWadBase + offset, 4);
    return v;
}

void GameData_Fail(uint32_t tag, const char* fmt, ...)
{
    char what[1024];
    va_list args;
    va_start(args, fmt);
    // Text beyond 1023 characters is cut, so long names cannot overrun the buffer.
    vsnprintf(what, sizeof what, fmt, args);
    va_end(args);
    throw GameDataError{"Error in the game data, chunk " + ChunkTagText(tag) + ": " + what};
}

const std::string& GameData_LastError()
{
    return g_LastError;
}

void GameData_ClearError()
{
    g_LastError.clear();
}

void GameData_SetLastError(const std::string& message)
{
    g_LastError = message;
}

std::vector<GameChunk> GameFile_ScanChunks()
{
    constexpr uint32_t form = ChunkTag("FORM");
    if (!g_pWadBase || g_WadSize < 8)
        GameData_Fail(form, "the file is %u bytes long, too short for a game data file", g_WadSize);
    const uint32_t stored = GameFile_U32(4);
    // The size field leaves out the 8-byte FORM header: a file of 108 bytes must store 100. The
    // length test above keeps this subtraction from wrapping.
    if (stored != g_WadSize - 8)
        GameData_Fail(form, "Error attempting to load wad file with unexpected size %d szFORM %d",
                      static_cast<int32_t>(g_WadSize), static_cast<int32_t>(stored));
    std::vector<GameChunk> chunks;
    // Kept in 64 bits so that adding a huge length cannot wrap before the range check sees it.
    uint64_t offset = 8;
    while (offset < g_WadSize) {
        if (!GameFile_InRange(offset, 8))
            GameData_Fail(form, "chunk header at offset %llu is cut off by the end of the file",
                          static_cast<unsigned long long>(offset));
        const uint32_t tag = GameFile_U32(static_cast<uint32_t>(offset));
        const uint32_t length = GameFile_U32(static_cast<uint32_t>(offset + 4));
        if (!GameFile_InRange(offset + 8, length))
            GameData_Fail(tag, "length %u at offset %llu runs past the end of the file", length,
                          static_cast<unsigned long long>(offset));
        chunks.push_back({tag, static_cast<uint32_t>(offset + 8), length});
        // A chunk at offset 8 with length 20 has its payload at 16 to 35 and the next header at
        // 36.
        offset += 8 + static_cast<uint64_t>(length);
    }
    return chunks;
}

const char* GameFile_Name(uint32_t tag, uint32_t offset, const char* what)
{
    if (offset == 0)
        return nullptr;
    // An offset below 4 has no room for the length word that sits in front of the characters.
    if (offset < 4 || !GameFile_InRange(offset, 0))
        GameData_Fail(tag, "%s: name offset %u is outside the file", what, offset);
    const uint32_t length = GameFile_U32(offset - 4);
    // The sum is widened first; in 32 bits a length of 0xFFFFFFFF plus the terminator would wrap
    // to 0 and pass.
    if (!GameFile_InRange(offset, static_cast<uint64_t>(length) + 1) || g_pWadBase[offset + length] != 0)
        GameData_Fail(tag, "%s: name at offset %u is not a valid string", what, offset);
    const char* text = reinterpret_cast<const char*>(g_pWadBase + offset);
    // A zero inside the text would make C string functions see a shorter name than the stored
    // length.
    if (std::memchr(text, 0, length) != nullptr)
        GameData_Fail(tag, "%s: name at offset %u is not a valid string", what, offset);
    return text;
}

void ChunkReader::Need(uint64_t rel, uint64_t bytes, const char* what) const
{
    // Subtracting instead of adding avoids overflow, and the first test keeps the subtraction from
    // going below zero. With length 48, rel 44 and 4 bytes pass, rel 45 fails.
    if (rel > chunk.length || bytes > chunk.length - rel)
        GameData_Fail(chunk.tag, "%s runs past the end of the chunk (offset %llu, %llu bytes, chunk length %u)", what,
                      static_cast<unsigned long long>(rel), static_cast<unsigned long long>(bytes), chunk.length);
}

uint32_t ChunkReader::U32(uint64_t rel) const
{
    Need(rel, 4, "a field");
    return GameFile_U32(chunk.offset + static_cast<uint32_t>(rel));
}

float ChunkReader::F32(uint64_t rel) const
{
    const uint32_t bits = U32(rel);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

const char* ChunkReader::Name(uint64_t rel, const char* what) const
{
    return GameFile_Name(chunk.tag, U32(rel), what);
}
