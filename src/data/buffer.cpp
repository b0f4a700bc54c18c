// The buffer object: construction, typed and raw reads and writes, seeking,
// resizing, copying and filling.
#include "data/buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/memory_manager.h"
#include "data/buffer_values.h"
#include "value/arg_fetchers.h"

namespace {

// The largest capacity: the block (capacity + alignment) must fit in 31 bits.
constexpr int64_t kMaxBufferSize = INT32_MAX - BUFFER_MAX_ALIGNMENT;

// Rounds up to a power of two, which the mask arithmetic on addresses and positions depends on: 5
// becomes 8, while 0 and negative requests become 1. The doubling stops once BUFFER_MAX_ALIGNMENT
// is reached.
int32_t RoundAlignment(int32_t requested)
{
    int32_t a = 1;
    while (a < requested && a < BUFFER_MAX_ALIGNMENT) a <<= 1;
    return a;
}

// The % operator keeps the sign of the dividend, so -3 % 10 is -3 and is lifted to 7 here. The
// modulus must be positive.
int64_t PositiveMod(int64_t value, int64_t modulus)
{
    const int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

int32_t ClampPosition(int64_t p) { return static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX)); }

// The length of the text at `at`: up to its zero byte, or to the end of the
// `size` bytes when there is none.
int32_t TextLength(const uint8_t* data, int32_t at, int32_t size)
{
    const void* zero = std::memchr(data + at, 0, static_cast<size_t>(size - at));
    return zero != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - (data + at)) : size - at;
}

} // namespace

IBuffer::IBuffer(int32_t size_, int32_t kind_, int32_t alignment_)
{
    // The destructor frees scratch, so it needs a valid value from the start.
    InitUndefined(scratch);
    kind = kind_;
    alignment = RoundAlignment(alignment_);
    // Limited before the alignment is added, so allocSize cannot overflow 31 bits.
    size = static_cast<int32_t>(std::clamp<int64_t>(size_, 0, kMaxBufferSize));
    allocSize = size + alignment;
    rawBlock = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(allocSize), true));
    const uintptr_t a = static_cast<uintptr_t>(alignment);
    // Rounds the address up to the alignment: with 16, a block at 0x1008 puts data at 0x1010. At
    // most alignment - 1 bytes are skipped, which the extra bytes in allocSize cover. rawBlock
    // keeps the original address because that is the one to free.
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rawBlock) + a - 1) & ~(a - 1));
    ownsMemory = true;
}

// Wraps memory that already exists. It is used where it lies, without aligning data, and must hold
// at least size_ bytes. With owns false the destructor leaves the block to its owner.
IBuffer::IBuffer(void* memory, int32_t size_, int32_t kind_, int32_t alignment_, bool owns)
{
    InitUndefined(scratch);
    kind = kind_;
    alignment = RoundAlignment(alignment_);
    size = std::max(size_, 0);
    // Here size is not limited to kMaxBufferSize, so the sum is formed in 64 bits and capped.
    allocSize = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(size) + alignment, INT32_MAX));
    rawBlock = static_cast<uint8_t*>(memory);
    data = rawBlock;
    ownsMemory = owns;
}

IBuffer::~IBuffer()
{
    if (ownsMemory) MemoryManager::Free(rawBlock);
    rawBlock = nullptr;
    data = nullptr;
    size = 0;
    allocSize = 0;
    usedSize = 0;
    FreeRValue(&scratch);
}

StandardBuffer::~StandardBuffer() = default;
FastBuffer::~FastBuffer() = default;

// Moves the high-water mark of written bytes up, never down, and never past size. Ends beyond the
// buffer, such as those of a wrapping fill, are therefore accepted.
void IBuffer::RaiseUsed(int64_t end)
{
    if (end > usedSize) usedSize = static_cast<int32_t>(std::min<int64_t>(end, size));
}

void IBuffer::AlignPosition()
{
    const int64_t a = alignment;
    // Aligns the unwrapped position, not the offset in the buffer. With size 10 and alignment 4,
    // one pass over the end leaves wrapOffset 2, so position 0 stands for 10 and moves to 2, which
    // stands for 12.
    const int64_t p = ((static_cast<int64_t>(position) + wrapOffset + a - 1) & ~(a - 1)) - wrapOffset;
    position = ClampPosition(p);
}

// One pass over the end of a wrap buffer: back to 0, carrying the phase.
void IBuffer::WrapStep()
{
    position = 0;
    wrapOffset = static_cast<int32_t>((static_cast<int64_t>(wrapOffset) + size) % alignment);
}

// Brings a position at or past the end of a wrap buffer (size > 0) back into
// it, as many passes over the end at once as it takes.
void IBuffer::WrapPosition()
{
    if (position < size) return;
    const int64_t passes = position / size;
    position = static_cast<int32_t>(position - passes * size);
    // Both factors are reduced by the alignment before multiplying, which keeps the product small.
    // With size 10 and alignment 4, position 15 becomes 5 with wrapOffset 2, and 5 + 2 leaves the
    // same remainder as 15.
    wrapOffset = static_cast<int32_t>((wrapOffset + passes % alignment * (size % alignment)) % alignment);
}

// Aligns the position, encodes the value and stores its bytes. Returns 0 on success, -1 when the
// value cannot be encoded and -2 when there is no room. The position is aligned first, so it may
// have moved even when -1 comes back.
int32_t IBuffer::Write(int32_t type, const RValue* value)
{
    AlignPosition();
    // A growing buffer may start past its end because it is enlarged below. A wrap buffer of size
    // 0 is refused along with the fixed ones, since there is nothing to divide by.
    if (position >= size) {
        if (kind == buffer_wrap && size > 0) WrapPosition();
        else if (kind != buffer_grow) return -2;
    }
    EncodedValue v;
    if (!EncodeBufferValue(type, value, false, &v)) return -1;
    const int64_t end = static_cast<int64_t>(position) + v.length;
    if (end > size) {
        if (kind == buffer_grow) {
            // Doubling keeps repeated small writes from copying the block each time. With size 10,
            // position 10 and 8 bytes to store, end is 18 and the new size 20; an empty buffer
            // starts at 4.
            int64_t newSize = size > 0 ? static_cast<int64_t>(size) * 2 : 4;
            while (newSize < end) newSize *= 2;
            if (newSize > kMaxBufferSize) return -2;
            Resize(static_cast<int32_t>(newSize));
        } else if (kind == buffer_wrap) {
            // Byte by byte, continuing at 0 at the end; a text longer than the
            // buffer only leaves its last `size` bytes behind.
            const uint8_t* bytes = v.Data();
            for (int32_t i = 0; i < v.length; ++i) {
                data[position] = bytes[i];
                RaiseUsed(static_cast<int64_t>(position) + 1);
                if (++position == size) WrapStep();
            }
            return 0;
        } else {
            return -2;
        }
    }
    std::memcpy(data + position, v.Data(), static_cast<size_t>(v.length));
    // In a wrap buffer a write that ends exactly at size leaves position equal to size. The next
    // Read or Write folds it back through WrapPosition.
    position += v.length;
    RaiseUsed(position);
    return 0;
}

// Appends raw bytes without aligning the position and without wrapping: -4 for any type but
// BUFFER_U8, -2 when the bytes do not fit and the buffer cannot grow. Nothing is stored in part.
int32_t IBuffer::WriteArray(int32_t type, const void* bytes, int32_t count)
{
    if (type != BUFFER_U8) return -4;
    if (bytes == nullptr || count <= 0) return 0;
    const int64_t end = static_cast<int64_t>(position) + count;
    if (end > size) {
        if (kind != buffer_grow) return -2;
        const int64_t newSize = std::max(static_cast<int64_t>(size) * 2, end);
        if (end > kMaxBufferSize) return -2;
        // Doubling may pass the largest capacity while end still fits, so the new size is capped
        // instead of the write being refused.
        Resize(static_cast<int32_t>(std::min(newSize, kMaxBufferSize)));
    }
    std::memcpy(data + position, bytes, static_cast<size_t>(count));
    position += count;
    RaiseUsed(position);
    return 0;
}

// Aligns like Write, then decodes one value and moves past it. The result is set to 0 before
// anything can fail; running out of data returns -1 and leaves -3 in it.
int32_t IBuffer::Read(int32_t type, RValue* out)
{
    InitReal(*out, 0.0);
    AlignPosition();
    if (position >= size) {
        if (kind == buffer_wrap && size > 0) {
            WrapPosition();
        } else {
            InitReal(*out, -3.0);
            return -1;
        }
    }
    if (type < 1 || type > 13) return -1;
    if (type == BUFFER_STRING || type == BUFFER_TEXT) {
        const int32_t length = TextLength(data, position, size);
        SetTextValue(out, data + position, length);
        // The extra 1 steps over the zero byte, so the next read begins after it.
        position += length + 1;
        return 0;
    }
    const int32_t length = ValueTypeSize(type);
    // Holds one value of a fixed-size type, so ValueTypeSize must not exceed 8 for any type that
    // gets here.
    uint8_t bytes[8];
    if (static_cast<int64_t>(position) + length > size) {
        if (kind != buffer_wrap) {
            InitReal(*out, -3.0);
            return -1;
        }
        // Gathers a value that straddles the end of a wrap buffer. With size 10, a 4-byte value at
        // 8 takes bytes 8, 9, 0 and 1, and WrapStep carries the alignment phase.
        for (int32_t i = 0; i < length; ++i) {
            bytes[i] = data[position];
            if (++position == size) WrapStep();
        }
    } else {
        std::memcpy(bytes, data + position, static_cast<size_t>(length));
        position += length;
    }
    DecodeBufferValue(type, bytes, out);
    return 0;
}

// Moves the position and returns the new one. Start and end seeks are absolute and reset the
// alignment phase; an unknown base changes nothing. Outside wrap buffers a seek may land past the
// end, and the next access decides what that means.
int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case buffer_seek_start:
        position = std::max(offset, 0);
        wrapOffset = 0;
        break;
    case buffer_seek_relative: {
        int64_t p = static_cast<int64_t>(position) + offset;
        if (kind == buffer_wrap && size > 0) {
            const int64_t step = size % alignment;
            if (p < 0) {
                // Rounds up to the number of passes that makes p non-negative. With size 10,
                // alignment 4, position 3 and offset -5, p is -2, one pass gives 8, and wrapOffset
                // goes from 0 to 2, so 8 + 2 has the same remainder as -2.
                const int64_t passes = (-p + size - 1) / size;
                p += passes * size;
                wrapOffset = static_cast<int32_t>(PositiveMod(wrapOffset - passes % alignment * step, alignment));
            } else if (p >= size) {
                const int64_t passes = p / size;
                p -= passes * size;
                wrapOffset = static_cast<int32_t>((wrapOffset + passes % alignment * step) % alignment);
            }
        }
        position = ClampPosition(p);
        break;
    }
    case buffer_seek_end:
        // The offset counts backwards from the end: 0 gives size, and anything larger than size
        // gives 0.
        position = size - std::min(std::max(offset, 0), size);
        wrapOffset = 0;
        break;
    default:
        break;
    }
    return position;
}

// Reads at an absolute offset without alignment and without moving the position. A negative or
// out-of-range offset leaves the result untouched, so the caller must have set it beforehand.
void IBuffer::Peek(int32_t offset, int32_t type, RValue* out)
{
    if (offset < 0) return;
    const int32_t length = ValueTypeSize(type);
    if (kind == buffer_wrap) {
        if (size <= 0) return;
        offset = static_cast<int32_t>(offset % size);
    } else if (static_cast<int64_t>(offset) > static_cast<int64_t>(size) - length) {
        return;
    }
    if (type == BUFFER_STRING || type == BUFFER_TEXT) {
        SetTextValue(out, data + offset, TextLength(data, offset, size));
        return;
    }
    if (length == 0) {
        InitReal(*out, 0.0);
        return;
    }
    uint8_t bytes[8];
    // The modulo only matters for wrap buffers; for the others the range test above has kept
    // offset + i below size.
    for (int32_t i = 0; i < length; ++i) bytes[i] = data[(offset + i) % size];
    DecodeBufferValue(type, bytes, out);
}

// Writes at an absolute offset without moving the position or aligning. Outside wrap buffers the
// value is stored whole or not at all, and even a growing buffer is not enlarged.
void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (offset < 0 || type < 1 || type > 13) return;
    EncodedValue v;
    EncodeBufferValue(type, value, false, &v);
    const uint8_t* bytes = v.Data();
    if (kind == buffer_wrap) {
        if (size <= 0) return;
        // Only the last `size` bytes of a longer text survive the wrapping.
        const int32_t skip = std::max(v.length - size, 0);
        // With size 4, offset 1 and 6 bytes, skip is 2 and writing starts at 3: bytes 2 to 5 land
        // at 3, 0, 1 and 2, just as if all six had been written in turn.
        int32_t at = static_cast<int32_t>((static_cast<int64_t>(offset) + skip) % size);
        for (int32_t i = skip; i < v.length; ++i) {
            data[at] = bytes[i];
            RaiseUsed(static_cast<int64_t>(at) + 1);
            if (++at == size) at = 0;
        }
        return;
    }
    if (static_cast<int64_t>(offset) + v.length > size) return;
    std::memcpy(data + offset, bytes, static_cast<size_t>(v.length));
    RaiseUsed(static_cast<int64_t>(offset) + v.length);
}

// Moves the contents to a new aligned block, so pointers into data taken earlier are no longer
// valid. A size outside the allowed range is ignored and everything stays as it was.
void IBuffer::Resize(int32_t newSize)
{
    if (newSize < 0 || newSize > kMaxBufferSize) return;
    const int32_t newAlloc = newSize + alignment;
    uint8_t* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(newAlloc), true));
    const uintptr_t a = static_cast<uintptr_t>(alignment);
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + a - 1) & ~(a - 1));
    if (data != nullptr) std::memcpy(aligned, data, static_cast<size_t>(std::min(size, newSize)));
    // Memory that was only borrowed is left to its owner; from here on the buffer owns the new
    // block.
    if (ownsMemory) MemoryManager::Free(rawBlock);
    rawBlock = block;
    data = aligned;
    ownsMemory = true;
    size = newSize;
    allocSize = newAlloc;
    // A position that no longer lies inside goes back to the start. The writing methods ask for a
    // size above their current position, so growing does not move them.
    if (position >= newSize) {
        position = 0;
        wrapOffset = 0;
    }
    // When growing, bytes skipped by a seek past the old mark count as used.
    usedSize = std::min(std::max(usedSize, position), newSize);
}

// Stores raw bytes at the position without aligning and returns how many it took. A growing buffer
// is enlarged to exactly the needed end, a wrap buffer accepts all of them, and any other kind
// takes what fits: 5 bytes at position 8 of 10 store 2.
int32_t IBuffer::WriteBytes(const void* source, int32_t elementSize, int32_t count)
{
    if (source == nullptr) return 0;
    const int64_t n = static_cast<int64_t>(elementSize) * count;
    if (n <= 0) {
        RaiseUsed(position);
        return 0;
    }
    if (n > kMaxBufferSize) return 0;
    if (position < 0) position = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    if (kind == buffer_grow) {
        const int64_t end = position + n;
        if (end > kMaxBufferSize) return 0;
        if (end > size) Resize(static_cast<int32_t>(end));
    } else if (size <= 0) {
        return 0;
    } else if (kind == buffer_wrap) {
        WrapPosition();
        const int32_t start = position;
        // Bytes written over again within one call: only the last `size` stay.
        const int64_t skip = std::max<int64_t>(n - size, 0);
        int64_t at = (start + skip) % size;
        for (int64_t i = skip; i < n;) {
            // Each piece runs to the end of the buffer at most. With size 4, start 1 and n 6, skip
            // is 2, so one byte goes to 3 and three go to 0, and position ends at (1 + 6) % 4 = 3.
            const int64_t piece = std::min(n - i, size - at);
            std::memcpy(data + at, bytes + i, static_cast<size_t>(piece));
            RaiseUsed(at + piece);
            i += piece;
            at = (at + piece) % size;
        }
        position = static_cast<int32_t>((start + n) % size);
        return static_cast<int32_t>(n);
    } else {
        if (position >= size) return 0;
    }
    const int32_t written = static_cast<int32_t>(std::min<int64_t>(n, size - position));
    std::memcpy(data + position, bytes, static_cast<size_t>(written));
    position += written;
    RaiseUsed(position);
    return written;
}

// Copies raw bytes out and advances. A wrap buffer delivers the full length, repeating its
// contents if necessary: size 4, position 3 and length 6 give pieces of 1, 4 and 1. Other kinds
// stop at size, not at usedSize, and return the shorter count.
int32_t IBuffer::ReadBytes(void* destination, int32_t length)
{
    if (destination == nullptr || length <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (kind == buffer_wrap) {
        if (size <= 0) return 0;
        if (position < 0) position = static_cast<int32_t>(PositiveMod(position, size));
        WrapPosition();
        for (int32_t done = 0; done < length;) {
            const int32_t piece = std::min(length - done, size - position);
            std::memcpy(out + done, data + position, static_cast<size_t>(piece));
            done += piece;
            position += piece;
            if (position == size) position = 0;
        }
        return length;
    }
    if (position < 0) position = 0;
    if (position >= size) return 0;
    const int32_t n = std::min(length, size - position);
    std::memcpy(out, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int32_t IBuffer::WriteString(const char* text)
{
    static const char kNullText[] = "\x04";
    // A null pointer is stored as a text of the single byte 4, which keeps it distinct from an
    // empty text.
    SetStringRValue(&scratch, text != nullptr ? text : kNullText);
    const int32_t result = Write(BUFFER_STRING, &scratch);
    FreeRValue(&scratch);
    // Reset after freeing, because the destructor frees scratch once more.
    InitUndefined(scratch);
    return result;
}

// Returns a copy allocated with MemoryManager that the caller has to free, or null when Read
// produced no text, as at the end of the data.
char* IBuffer::ReadString()
{
    Read(BUFFER_STRING, &scratch);
    char* copy = nullptr;
    if (KindOf(scratch) == VALUE_STRING) {
        const char* text = GetStringOrEmpty(&scratch);
        const size_t n = std::strlen(text);
        copy = static_cast<char*>(MemoryManager::Alloc(n + 1, false));
        std::memcpy(copy, text, n + 1);
    }
    FreeRValue(&scratch);
    InitUndefined(scratch);
    return copy;
}

int32_t IBuffer::ReadInt32()
{
    RValue item;
    Read(BUFFER_S32, &item);
    // A failed read leaves a real in item, so this yields 0 and cannot be told from a stored 0.
    const int32_t value = KindOf(item) == VALUE_INT32 ? item.v32 : 0;
    FreeRValue(&item);
    return value;
}

void IBuffer::WriteItem(int32_t type, const RValue* value) { Write(type, value); }

void IBuffer::ReadItem(int32_t type, RValue* out) { Read(type, out); }

int64_t IBuffer::BytesLeft() const { return std::max<int64_t>(static_cast<int64_t>(usedSize) - position, 0); }

void IBuffer::Copy(int32_t sourceOffset, int32_t count, IBuffer* destination, int32_t destOffset)
{
    if (destination == nullptr) return;
    // An offset at or past usedSize leaves nothing available. The test below only stops a result
    // of zero; a negative count passes it and means the whole source in SourceSpan.
    const int64_t available = static_cast<int64_t>(usedSize) - std::min(sourceOffset, usedSize);
    if (std::min<int64_t>(count, available) == 0) return;
    CopyFromMemory(destination, data, size, sourceOffset, count, destOffset,
                   destination->kind == buffer_grow || destination->size == 0, destination->kind == buffer_wrap,
                   kind == buffer_wrap);
}

namespace {

// Writes `n` bytes at an unwrapped offset of a wrap-aware range.
void PutRange(uint8_t* data, int32_t size, int64_t at, const uint8_t* bytes, int64_t n, bool wrap)
{
    // A null bytes pointer means zeros. Without wrapping, the caller must have checked that the
    // range lies inside the buffer.
    if (!wrap) {
        if (bytes != nullptr) std::memcpy(data + at, bytes, static_cast<size_t>(n));
        else std::memset(data + at, 0, static_cast<size_t>(n));
        return;
    }
    at %= size;
    for (int64_t done = 0; done < n;) {
        const int64_t piece = std::min(n - done, size - at);
        if (bytes != nullptr) std::memcpy(data + at, bytes + done, static_cast<size_t>(piece));
        else std::memset(data + at, 0, static_cast<size_t>(piece));
        done += piece;
        at = (at + piece) % size;
    }
}

// Where a copy out of a source of `sourceLength` bytes starts and how many
// bytes it takes: all of them for a negative count; a wrapping source starts
// at the offset taken modulo its length, any other at the offset clamped
// into it and takes no more than remain.
std::pair<int64_t, int64_t> SourceSpan(int32_t sourceLength, int32_t sourceOffset, int32_t count, bool wrapSource)
{
    const int64_t n = count < 0 ? sourceLength : count;
    if (wrapSource) return {PositiveMod(sourceOffset, sourceLength), n};
    // Needs a sourceLength above 0, which both callers check. With length 10, offset 12 and count
    // 5, a plain source is clamped to 9 and gives 1 byte, while a wrapping one starts at 2 and
    // gives 5.
    const int64_t s = std::clamp<int64_t>(sourceOffset, 0, sourceLength - 1);
    return {s, std::min<int64_t>(n, sourceLength - s)};
}

} // namespace

// Repeats one encoded value over a range. A positive stride sets the distance between copies and
// ignores alignment; otherwise each copy starts at the next aligned offset. Gaps keep their old
// bytes unless zeroGaps is set.
void IBuffer::Fill(int32_t offset, int32_t count, int32_t type, const RValue* value, int32_t stride, bool zeroGaps)
{
    if (size <= 0 || type < 1 || type > 13) return;
    EncodedValue v;
    EncodeBufferValue(type, value, true, &v);
    int64_t length = v.length;
    int64_t n = count < 0 ? size : count;
    const bool wrap = kind == buffer_wrap;
    int64_t start = offset;
    if (wrap) {
        start = PositiveMod(offset, size);
    } else {
        if (offset < 0 || offset >= size) return;
        n = std::min<int64_t>(n, size - start);
    }
    // A value longer than the stride is cut, so copies never overlap: 4 bytes at stride 3 keep
    // their first 3.
    if (stride > 0) length = std::min<int64_t>(length, stride);
    const int64_t end = start + n;
    const int64_t a = alignment;
    auto next = [&](int64_t from) { return stride > 0 ? from : (from + a - 1) & ~(a - 1); };
    int64_t cursor = start;
    // A value of no bytes places nothing: the whole range is gap.
    if (length > 0) {
        // Only whole values are placed. With alignment 4, a 2-byte value and a range of 0 to 10,
        // copies go to 0, 4 and 8, and bytes 2, 3, 6 and 7 are gaps. A tail too short for another
        // copy is handled as a gap after the loop.
        for (int64_t p = next(start); p + length <= end;) {
            if (zeroGaps && p > cursor) PutRange(data, size, cursor, nullptr, p - cursor, wrap);
            PutRange(data, size, p, v.Data(), length, wrap);
            cursor = p + length;
            p = stride > 0 ? p + stride : next(cursor);
        }
    }
    if (zeroGaps && end > cursor) PutRange(data, size, cursor, nullptr, end - cursor, wrap);
    RaiseUsed(end);
}

// Copies memory into a buffer at an offset and returns the offset just after the last byte, or -1
// when nothing could be copied. In a wrapping destination the returned offset is wrapped too, so
// ending exactly at the end gives 0.
int32_t CopyFromMemory(IBuffer* buffer, const void* source, int32_t sourceLength, int32_t sourceOffset, int32_t count,
                       int32_t destOffset, bool grow, bool wrapDestination, bool wrapSource)
{
    if (buffer == nullptr || source == nullptr || sourceLength <= 0) return -1;
    auto [s, n] = SourceSpan(sourceLength, sourceOffset, count, wrapSource);
    int64_t d = destOffset;
    bool wrapDest = false;
    // The grow flag works only together with a growing buffer; for any other kind the copy is cut
    // or wrapped to the size it has.
    if (grow && buffer->kind == buffer_grow) {
        if (d < 0) d = 0;
        if (d + n > kMaxBufferSize) return -1;
        if (d + n > buffer->size) buffer->Resize(static_cast<int32_t>(d + n));
    } else {
        if (buffer->size <= 0) return -1;
        if (wrapDestination) {
            d = PositiveMod(d, buffer->size);
            wrapDest = true;
        } else {
            if (d < 0) d = 0;
            if (d >= buffer->size) return -1;
            n = std::min<int64_t>(n, buffer->size - d);
        }
    }
    const uint8_t* src = static_cast<const uint8_t*>(source);
    const int64_t bufferSize = buffer->size;
    if (!wrapDest && !wrapSource) {
        std::memmove(buffer->data + d, src + s, static_cast<size_t>(n));
        if (d + n > buffer->usedSize) buffer->usedSize = static_cast<int32_t>(std::min(d + n, bufferSize));
        return static_cast<int32_t>(d + n);
    }
    if (wrapDest && n > bufferSize) {
        // Bytes written over again within one copy: only the last `size` stay.
        const int64_t skip = n - bufferSize;
        // The source advances by the same amount as the destination, so the surviving bytes keep
        // their places. With size 4, d 1, s 0 and n 6, the copy becomes 4 bytes from s 2 to d 3.
        s = (s + skip) % sourceLength;
        d = (d + skip) % bufferSize;
        n = bufferSize;
    }
    while (n > 0) {
        // A piece ends at whichever comes first: the end of the request, of the buffer or of the
        // source.
        const int64_t piece = std::min({n, bufferSize - d, static_cast<int64_t>(sourceLength) - s});
        std::memmove(buffer->data + d, src + s, static_cast<size_t>(piece));
        if (d + piece > buffer->usedSize) buffer->usedSize = static_cast<int32_t>(std::min(d + piece, bufferSize));
        n -= piece;
        d += piece;
        s += piece;
        if (d == bufferSize && wrapDest) d = 0;
        if (s == sourceLength) s = 0;
    }
    return static_cast<int32_t>(d);
}

// Copies into plain memory, limited to destLength, and returns the number of bytes rather than an
// offset. A wrapping source repeats: 4 bytes from offset 3 into 5 come as pieces of 1 and 4.
int32_t CopyToMemory(void* destination, int32_t destLength, const void* source, int32_t sourceLength,
                     int32_t sourceOffset, int32_t count, bool wrapSource)
{
    if (destination == nullptr || source == nullptr || destLength <= 0 || sourceLength <= 0) return -1;
    auto [s, n] = SourceSpan(sourceLength, sourceOffset, count, wrapSource);
    n = std::min<int64_t>(n, destLength);
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    int64_t done = 0;
    while (done < n) {
        const int64_t piece = std::min(n - done, sourceLength - s);
        std::memcpy(out + done, src + s, static_cast<size_t>(piece));
        done += piece;
        s += piece;
        if (s == sourceLength) s = 0;
    }
    return static_cast<int32_t>(done);
}

// Handles single bytes only, with no alignment, wrapping or growth. Returns -4 for any other type
// and -2 at the end.
int32_t FastBuffer::Write(int32_t type, const RValue* value)
{
    if (type != BUFFER_U8) return -4;
    if (position >= size) return -2;
    // Only the low 8 bits are kept, so 300 is stored as 44.
    data[position] = static_cast<uint8_t>(HVGetInt32(const_cast<RValue*>(value), 0));
    if (position >= usedSize) usedSize = position + 1;
    ++position;
    return 0;
}

int32_t FastBuffer::Read(int32_t type, RValue* out)
{
    InitReal(*out, 0.0);
    if (type != BUFFER_U8) return -4;
    if (position >= size) return -2;
    InitReal(*out, data[position]);
    ++position;
    return 0;
}

// Sets the result in every case: a wrong type or an offset outside the buffer gives 0, whereas
// IBuffer::Peek leaves the result alone for a bad offset.
void FastBuffer::Peek(int32_t offset, int32_t type, RValue* out)
{
    InitReal(*out, (type == BUFFER_U8 && offset >= 0 && offset < size) ? data[offset] : 0.0);
}

void FastBuffer::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (type != BUFFER_U8 || offset < 0 || offset >= size) return;
    data[offset] = static_cast<uint8_t>(HVGetInt32(const_cast<RValue*>(value), 0));
    // Keeps the high-water mark correct for BytesLeft and Copy, which measure against usedSize.
    if (offset >= usedSize) usedSize = offset + 1;
}
