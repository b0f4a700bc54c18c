/*
 * Loads the optional debug file that sits beside the game file and answers lookups of sources,
 * line tables and instance names from it. The file stays in memory as one image; loading only
 * notes where three chunks lie, and each lookup checks the offsets it follows. Returned pointers
 * lead into that image, so they end with DebugInfo_Free or the next successful load. With a
 * missing or damaged file the lookups report nothing, and loading does not fail.
 */
#include "game/debug_side_file.h"

#include <algorithm>
#include <cstring>

#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "game/game_file.h"
#include "vm/debug_lines.h"

namespace {

struct DebugSideFile {
    uint8_t* image = nullptr;
    uint32_t size = 0;
    const uint8_t* dbgi = nullptr;
    uint32_t dbgiLength = 0;
    const uint8_t* scpt = nullptr;     // past the count
    uint32_t scptCount = 0;
    const uint8_t* inst = nullptr;     // past the count
    uint32_t instCount = 0;
};
DebugSideFile g_Side;

// Copies the bytes because a word in the file need not be aligned in memory.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The sources point into the image: the line indexes made of them go with it.
void ReleaseImage()
{
    // Leaves the stale pointers in g_Side, so a caller must overwrite it straight away, as both
    // do.
    if (!g_Side.image)
        return;
    DebugLines_ForgetSources();
    MemoryManager::Free(g_Side.image);
}

} // namespace

void GameData_LoadDebugSideFile(const std::string& gamePath)
{
    const size_t dot = gamePath.rfind('.');
    if (dot == std::string::npos)
        return;
    // Swaps the last extension: "game.win" leads to "game.hvdebug".
    const std::string path = LoadSave_ReadPath((gamePath.substr(0, dot) + ".hvdebug").c_str());
    if (path.empty() || !LoadSave_Exists(path.c_str()))
        return;
    int32_t size = 0;
    uint8_t* image = LoadSave_ReadFile(path.c_str(), &size);
    if (!image)
        return;
    // Built up on the side so that a file rejected below leaves the current one in place.
    DebugSideFile side;
    side.image = image;
    side.size = static_cast<uint32_t>(size);
    // The second word must give the size behind the 8-byte head: a file of 1000 bytes stores 992.
    if (side.size < 8 || ReadU32(image + 4) != side.size - 8) {
        MemoryManager::Free(image);
        return;
    }
    for (uint64_t at = 8; at + 8 <= side.size;) {
        const uint32_t tag = ReadU32(image + at);
        const uint32_t length = ReadU32(image + at + 4);
        // The loop condition keeps this subtraction from wrapping. A chunk that runs past the end
        // stops the scan, but those found before it are kept.
        if (length > side.size - at - 8)
            break;
        NullConsole->Output("Process Chunk: %s   %d\n", ChunkTagText(tag).c_str(), static_cast<int32_t>(length));
        const uint8_t* payload = image + at + 8;
        if (length >= 4) {
            if (tag == ChunkTag("DBGI")) {
                side.dbgi = payload;
                side.dbgiLength = length;
            } else if (tag == ChunkTag("SCPT")) {
                // The count is cut to the offsets that fit: a chunk of 20 bytes has room for (20 -
                // 4) / 4 = 4.
                side.scptCount = std::min<uint32_t>(ReadU32(payload), (length - 4) / 4);
                side.scpt = payload + 4;
            } else if (tag == ChunkTag("INST")) {
                side.instCount = std::min<uint32_t>(ReadU32(payload), (length - 4) / 4);
                side.inst = payload + 4;
            }
        }
        at += 8 + static_cast<uint64_t>(length);
    }
    ReleaseImage();
    g_Side = side;
}

bool DebugInfo_Image(const uint8_t** bytes, uint32_t* size)
{
    if (!g_Side.image)
        return false;
    *bytes = g_Side.image;
    *size = g_Side.size;
    return true;
}

// Follows two offsets from the start of the file: the table gives a record, and the record's first
// word gives the text.
const char* DebugInfo_InstanceName(uint32_t n)
{
    if (!g_Side.inst || n >= g_Side.instCount)
        return nullptr;
    const uint32_t entry = ReadU32(g_Side.inst + 4 * static_cast<uint64_t>(n));
    if (entry == 0 || uint64_t(entry) + 4 > g_Side.size)
        return nullptr;
    const uint32_t text = ReadU32(g_Side.image + entry);
    if (text == 0 || text >= g_Side.size)
        return nullptr;
    const auto* name = reinterpret_cast<const char*>(g_Side.image + text);
    // The name must end inside the file.
    if (std::memchr(name, 0, g_Side.size - text) == nullptr)
        return nullptr;
    return name;
}

// The chunk holds a count n, n record numbers, a count m and m file offsets. With n = 3 and m = 2,
// the numbers start at 4, m is at 16, the offsets start at 20 and 28 bytes are needed. A negative
// number means the code has no record.
const uint8_t* DebugInfo_Find(int32_t codeIndex)
{
    if (!g_Side.dbgi || codeIndex < 0)
        return nullptr;
    const uint64_t length = g_Side.dbgiLength;
    const uint32_t n = ReadU32(g_Side.dbgi);
    if (static_cast<uint32_t>(codeIndex) >= n || 4 + 4ull * n + 4 > length)
        return nullptr;
    const int32_t j = static_cast<int32_t>(ReadU32(g_Side.dbgi + 4 + 4ull * static_cast<uint32_t>(codeIndex)));
    const uint32_t m = ReadU32(g_Side.dbgi + 4 + 4ull * n);
    if (j < 0 || static_cast<uint32_t>(j) >= m || 8 + 4ull * n + 4ull * m > length)
        return nullptr;
    const uint32_t offset = ReadU32(g_Side.dbgi + 8 + 4ull * n + 4ull * static_cast<uint32_t>(j));
    if (offset == 0 || offset >= g_Side.size)
        return nullptr;
    // Only the record's first byte is known to lie in the file; DebugInfo_LineTable checks the
    // rest itself.
    return g_Side.image + offset;
}

const char* DebugInfo_Source(int32_t codeIndex)
{
    if (!g_Side.scpt || codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= g_Side.scptCount)
        return nullptr;
    const uint32_t record = ReadU32(g_Side.scpt + 4 * static_cast<size_t>(codeIndex));
    // The subtraction cannot wrap, as loading rejects files under 8 bytes.
    if (record == 0 || record > g_Side.size - 4)
        return nullptr;
    const uint32_t text = ReadU32(g_Side.image + record);
    if (text == 0 || text >= g_Side.size || !std::memchr(g_Side.image + text, 0, g_Side.size - text))
        return nullptr;
    return reinterpret_cast<const char*>(g_Side.image + text);
}

bool DebugInfo_LineTable(int32_t codeIndex, const uint8_t** words, uint32_t* count)
{
    const uint8_t* record = DebugInfo_Find(codeIndex);
    if (!record || static_cast<uint64_t>(record - g_Side.image) + 4 > g_Side.size)
        return false;
    const uint32_t n = ReadU32(record);
    // The record is its count and that many words, so 10 words need 44 bytes up to the end of the
    // file. The outputs are written only once this holds.
    if (4 + 4ull * n > g_Side.size - static_cast<uint64_t>(record - g_Side.image))
        return false;
    *words = record + 4;
    *count = n;
    return true;
}

void DebugInfo_Free()
{
    ReleaseImage();
    // Clears the chunk pointers too, so later lookups find nothing and a second call is harmless.
    g_Side = DebugSideFile{};
}
