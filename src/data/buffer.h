// The byte buffer behind script buffers and the engine's binary streams.
//
// A buffer owns a block of `size` bytes (plus room to align `data`), a
// read/write `position`, a high-water mark `usedSize` (never above `size`)
// and an alignment (a power of two, 1 to 1024) that typed reads and writes
// round the position up to. What happens at the end of the block depends on
// the kind: fixed and vbuffer buffers refuse, grow buffers enlarge
// themselves, wrap buffers continue at offset 0. Fast buffers hold bytes
// only (type 1) and skip alignment, growth and wrapping.
//
// Typed values are little-endian; the value types are BufferValueType
// (value/typed_buffer.h). No operation raises a script error: results tell
// the caller (0 done, -1 bad type or read past the end, -2 no room, -4 a type
// the operation does not take), and the built-ins turn them into messages.
// Every offset and count is checked against the block before it is used.
// A buffer is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "value/rvalue.h"
#include "value/typed_buffer.h"

enum BufferKind : int32_t {
    buffer_fixed = 0,
    buffer_grow = 1,
    buffer_wrap = 2,
    buffer_fast = 3,
    buffer_vbuffer = 4,
};

enum BufferSeekBase : int32_t {
    buffer_seek_start = 0,
    buffer_seek_relative = 1,
    buffer_seek_end = 2,
};

constexpr int32_t BUFFER_MAX_ALIGNMENT = 1024;
// The largest size a script may ask a buffer to have.
constexpr int32_t BUFFER_MAX_SCRIPT_SIZE = INT32_MAX - BUFFER_MAX_ALIGNMENT;

// Bytes of a value type; 0 for the two texts and for codes outside 1..13.
int32_t ValueTypeSize(int32_t type);
// IEEE binary16 through single precision (ties of the last bit away from zero).
uint16_t HalfFromReal(double value);
// The exact value of a binary16.
float HalfToFloat(uint16_t half);

class IBuffer : public ITypedBuffer {
public:
    uint8_t* rawBlock = nullptr;
    int32_t allocSize = 0;
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t alignment = 1;
    int32_t kind = buffer_fixed;
    int32_t position = 0;
    int32_t usedSize = 0;
    int32_t wrapOffset = 0;  // alignment phase carried across wraps (wrap kind only)
    RValue scratch;          // undefined between operations
    bool ownsMemory = true;
    int32_t asyncUseCount = 0;  // asynchronous loads pending into this buffer

    // A new zero-filled owned block of `size` bytes; the alignment is rounded
    // up to a power of two (at most 1024; below 2 gives 1). A negative size
    // counts as 0.
    IBuffer(int32_t size, int32_t kind, int32_t alignment);
    // A buffer over existing memory, taken as is (not re-aligned); freed by
    // the destructor only when `owns` is set.
    IBuffer(void* memory, int32_t size, int32_t kind, int32_t alignment, bool owns);
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;
    ~IBuffer() override;

    // Aligned typed write at the position: 0, -1 (type outside 1..13), -2 (no room).
    virtual int32_t Write(int32_t type, const RValue* value);
    // Raw copy of `count` bytes at the position (type must be 1): 0, -4, -2.
    virtual int32_t WriteArray(int32_t type, const void* bytes, int32_t count);
    // Aligned typed read at the position into `out` (which holds nothing
    // counted): 0, or -1 (bad type: out is 0; past the end: out is -3).
    virtual int32_t Read(int32_t type, RValue* out);
    // Moves the position (base 0 start, 1 relative, 2 back from the end);
    // returns the new position.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // Typed read or write at an offset, without alignment; the position stays.
    // Out-of-range offsets do nothing (Peek leaves `out` as it was).
    virtual void Peek(int32_t offset, int32_t type, RValue* out);
    virtual void Poke(int32_t offset, int32_t type, const RValue* value);

    // Whole-buffer operations. Save, ToBase64 and Compress see the used
    // range (the first usedSize bytes); the hashes see the capacity range
    // (wrapping past the end in a wrap buffer). A negative count means all.
    // Writes the range to a file in the save area; true when written.
    virtual bool Save(const char* fileName, int32_t offset, int32_t count);
    // Reads a file (save area first, then the game's files) into the buffer
    // at destOffset: 0 when the file cannot be read, else 1.
    virtual int32_t Load(const char* fileName, int32_t sourceOffset, int32_t count, int32_t destOffset);
    virtual void ToBase64(RValue* out, int32_t offset, int32_t count);
    // Decodes base64 text into the buffer at destOffset: 1 when something
    // was decoded and copied in, else 0.
    virtual int32_t FromBase64(const char* text, int32_t destOffset, int32_t count);
    virtual void Md5(RValue* out, int32_t offset, int32_t count);
    virtual void Sha1(RValue* out, int32_t offset, int32_t count);
    // The engine's CRC-32 (no final inversion) as a number.
    virtual void Crc32(RValue* out, int32_t offset, int32_t count);
    // Reallocates to `newSize` bytes (a negative size is refused), keeping
    // the common bytes and zero-filling the rest.
    virtual void Resize(int32_t newSize);
    // Copies a range of this buffer into another buffer.
    virtual void Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destOffset);
    // Repeats one value over a range (stride <= 0: at the alignment steps).
    virtual void Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride,
                      bool zeroGaps);
    // Appends a surface's pixels at the position, row by row.
    virtual void GetSurface(int32_t surface);
    // Uploads bytes from `offset` into a surface; returns the size needed
    // (width * height * 4 + offset), or 0 when the surface does not exist.
    virtual int64_t SetSurface(int32_t surface, int32_t offset);
    // A new memory-manager block holding a zlib stream of the used range (its
    // length in `outSize`), or null.
    virtual uint8_t* Compress(int32_t offset, int32_t count, int32_t* outSize);
    // A new block holding the inflated used bytes (length in `outSize`), or null.
    virtual uint8_t* Decompress(int32_t* outSize);

    // The typed write of type 11 (a null text is written as the text "\x04").
    int32_t WriteString(const char* text);
    // The typed read of type 11: a new memory-manager copy of the text, or null.
    char* ReadString();
    // The typed read of type 6, as an integer (0 when the read failed).
    int32_t ReadInt32();
    // Raw bytes at the position, without alignment; return the bytes moved.
    int32_t WriteBytes(const void* source, int32_t elementSize, int32_t count);
    int32_t ReadBytes(void* destination, int32_t length);

    // Value serialisation through the typed operations; the bytes left are
    // the used bytes after the position.
    void WriteItem(int32_t type, const RValue* value) override;
    void ReadItem(int32_t type, RValue* out) override;
    int64_t BytesLeft() const override;

protected:
    void RaiseUsed(int64_t end);
    void AlignPosition();
    void WrapPosition();
    void WrapStep();
};

// Kinds 0, 1, 2 and 4.
class StandardBuffer final : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~StandardBuffer() override;
};

// Kind 3: a byte stream (type 1 only) that never aligns, grows or wraps.
class FastBuffer final : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~FastBuffer() override;

    int32_t Write(int32_t type, const RValue* value) override;
    int32_t Read(int32_t type, RValue* out) override;
    void Peek(int32_t offset, int32_t type, RValue* out) override;
    void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// Copies `count` bytes (negative: sourceLength) of `source` from
// sourceOffset into the buffer at destOffset. `grow` lets a grow buffer
// enlarge to fit; the wrap flags continue at offset 0 at the end of either
// side. Returns the destination offset after the last byte (modulo the size
// after a wrapping copy), or -1 for a null or empty side or a destination
// offset outside a buffer that neither grows nor wraps.
int32_t CopyFromMemory(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset, int32_t count,
                       int32_t destOffset, bool grow, bool wrapDestination, bool wrapSource);
// Copies out of buffer memory into plain memory (at most destLength bytes);
// returns the bytes copied, or -1 for bad arguments.
int32_t CopyToMemory(void* destination, int32_t destLength, const void* source, int32_t sourceLength,
                     int32_t sourceOffset, int32_t count, bool wrapSource);

// The renderer's side of the surface transfers, installed by the renderer;
// without it no surface exists. Pixels are 4 bytes, rows top to bottom.
struct BufferSurfaceServices {
    bool (*exists)(int32_t surface) = nullptr;
    bool (*getSize)(int32_t surface, int32_t* width, int32_t* height) = nullptr;
    // Reads width * height * 4 bytes into `pixels`; false when it failed.
    bool (*readPixels)(int32_t surface, uint8_t* pixels) = nullptr;
    void (*writePixels)(int32_t surface, const uint8_t* pixels) = nullptr;
};
void Buffer_SetSurfaceServices(const BufferSurfaceServices& services);
bool Buffer_SurfaceExists(int32_t surface);
// The whole surface read back: width * height pixels, rows top to bottom,
// red in the lowest byte, then green, blue and alpha. False when the surface
// does not exist or cannot be read.
bool Buffer_ReadSurface(int32_t surface, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels);
