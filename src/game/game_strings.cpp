/*
 * Checks the string table once at load and then serves strings as pointers straight into the
 * loaded game file, so that file must stay in memory while the table or any returned text is in
 * use.
 */
#include "game/game_strings.h"

#include <cstring>

#include "vm/vm_services.h"

namespace {

uint32_t g_StringCount = 0;
const uint8_t* g_StringBase = nullptr;   // the offsets, after the count

} // namespace

void GameStrings_Load(const GameChunk& chunk)
{
    const ChunkReader r{chunk};
    const uint32_t count = r.U32(0);
    r.Need(4, static_cast<uint64_t>(count) * 4, "the string offsets");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = r.U32(4 + 4ull * i);
        // The first test keeps record + 4 from wrapping past 32 bits.
        if (record > UINT32_MAX - 4 || !GameFile_InRange(record, 4))
            GameData_Fail(chunk.tag, "string %u: record offset %u is outside the file", i, record);
        GameFile_Name(chunk.tag, record + 4, "string record");
    }
    VM_ForgetGameStrings();
    g_StringCount = count;
    g_StringBase = r.Payload() + 4;
}

void GameStrings_Free()
{
    VM_ForgetGameStrings();
    g_StringCount = 0;
    g_StringBase = nullptr;
}

uint32_t GameStrings_Count()
{
    return g_StringCount;
}

const char* GameStrings_Get(uint32_t index)
{
    if (index >= g_StringCount)
        return nullptr;
    uint32_t record;
    // Copied as bytes because the offset need not be aligned for a uint32_t.
    std::memcpy(&record, g_StringBase + 4 * static_cast<size_t>(index), 4);
    return reinterpret_cast<const char*>(g_pWadBase + record + 4);
}
