#pragma once
// The loaded game data file: one image in memory for the whole run, a FORM
// container of tagged chunks {u32 tag, u32 length, payload}. Every reference
// inside a payload is a u32 offset from the start of the image (0 = none);
// names point at the characters of STRG records {u32 length, characters, 0}.
//
// Nothing read from the image is trusted: the chunk directory is checked
// against the image size before any chunk is read, and readers go through
// the bounded accessors here. A reader that meets bad data calls
// GameData_Fail, which ends the load with one message naming the chunk and
// what is wrong (GameData_LastError); the load then reports failure.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Chunk tags compare as little-endian u32 of their four characters.
constexpr uint32_t ChunkTag(const char (&t)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24);
}
// Four printable characters of a tag (non-printable bytes as '?').
std::string ChunkTagText(uint32_t tag);

struct GameChunk {
    uint32_t tag;
    uint32_t offset;   // file offset of the payload
    uint32_t length;   // payload bytes
};

// The image and its bounds.
extern uint8_t* g_pWadBase;
extern uint32_t g_WadSize;
extern uint8_t* g_pWadEnd;
extern uint32_t g_WadSizePlus128;   // kept for the texture loader

// Installs an image. With `owned` the image is a MemoryManager block that
// GameFile_Free releases; otherwise the caller keeps it alive.
void GameFile_SetImage(uint8_t* data, uint32_t size, bool owned);
// Releases the image (when owned) and forgets everything that points into it.
void GameFile_Free();

// Checks the container (size field) and every chunk header against the
// image, and returns the chunks in file order. Fails through GameData_Fail.
std::vector<GameChunk> GameFile_ScanChunks();

// Bounds of the image.
inline bool GameFile_InRange(uint64_t offset, uint64_t length)
{
    return offset <= g_WadSize && length <= g_WadSize - offset;
}

uint32_t GameFile_U32(uint32_t offset);   // caller has checked the range

// Reads payload words of one chunk with bounds checks against the chunk.
struct ChunkReader {
    GameChunk chunk;

    uint32_t U32(uint64_t rel) const;            // fails when rel + 4 passes the chunk end
    int32_t I32(uint64_t rel) const { return static_cast<int32_t>(U32(rel)); }
    float F32(uint64_t rel) const;
    void Need(uint64_t rel, uint64_t bytes, const char* what) const;
    // A name offset read at rel: null for 0, else the validated text.
    const char* Name(uint64_t rel, const char* what) const;
    const uint8_t* Payload() const { return g_pWadBase + chunk.offset; }
};

// Text of a name offset: null for 0; otherwise the offset must name the
// characters of a string record ({u32 length, characters, 0} inside the
// image), or the load fails with `what` in the message.
const char* GameFile_Name(uint32_t tag, uint32_t offset, const char* what);

// Ends the current load step with a message naming the chunk.
[[noreturn]] void GameData_Fail(uint32_t tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The message of the last failed load ("" when none).
const std::string& GameData_LastError();
void GameData_ClearError();
void GameData_SetLastError(const std::string& message);

// Thrown by GameData_Fail; caught by WadPrescan and ProcessChunks.
struct GameDataError {
    std::string message;
};
