/*
 * Builds and copies pixel blocks that carry their own header, and keeps each bitmap's cached size,
 * format and pitch in step with them. Blocks come from MemoryManager and have one owner, which
 * frees them; copying an image duplicates the block and reads the geometry back from the header. A
 * bitmap makes its block at the first Lock, so setters only change fields. Pitches and sizes are
 * computed in 64 bits and refused when they exceed an int32_t.
 */
#include "core/bitmap.h"

#include <cstring>
#include <limits>

#include "core/memory_manager.h"

namespace {

// Indexed by format code; codes outside 1 to 7 are turned into 7 before the lookup.
constexpr int32_t kBitsPerPixel[8] = {32, 1, 4, 8, 15, 16, 24, 32};

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Each byte is widened to unsigned before shifting, so a high top byte is not shifted into a sign
// bit.
int32_t GetLE32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int32_t GetLE16(const uint8_t* p) { return p[0] | p[1] << 8; }

// True when the header of a block of `size` bytes describes pixels that lie
// inside it for the given pitch.
bool PixelsInside(const uint8_t* block, int32_t size, int32_t pitch) {
    if (block == nullptr || size < TBitmap::kHeaderBytes) return false;
    // 64-bit values keep pitch * height from overflowing, whatever the header says.
    const int64_t offset = GetLE32(block + 8);
    const int64_t height = GetLE32(block + 20);
    if (offset < TBitmap::kHeaderBytes || height < 0 || pitch < 0) return false;
    return offset + static_cast<int64_t>(pitch) * height <= size;
}

}  // namespace

// A 100 x 50 bitmap at 32 bits has pitch 400 and takes 400 * 50 + 52 = 20052 bytes. On failure
// *blockSize is left untouched. The bit count is stored as given, so 15 and 16 stay distinct when
// FormatForBitCount reads it back.
uint8_t* Bitmap_AllocBlock(int32_t width, int32_t height, int32_t pitch, int32_t bitCount, int32_t* blockSize) {
    if (width <= 0 || height <= 0 || pitch <= 0) return nullptr;
    const int64_t size = static_cast<int64_t>(pitch) * height + TBitmap::kHeaderBytes;
    if (size > std::numeric_limits<int32_t>::max()) return nullptr;
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(size), true));
    if (block == nullptr) return nullptr;
    PutLE32(block + 8, TBitmap::kHeaderBytes);
    PutLE32(block + 12, 40);
    PutLE32(block + 16, static_cast<uint32_t>(width));
    PutLE32(block + 20, static_cast<uint32_t>(height));
    PutLE16(block + 24, 1);
    PutLE16(block + 26, static_cast<uint16_t>(bitCount));
    PutLE32(block + 28, 0);
    if (blockSize != nullptr) *blockSize = static_cast<int32_t>(size);
    return block;
}

int32_t TBitmap::PitchFor(int32_t width, int32_t code) {
    if (width <= 0) return 0;
    const int32_t bits = kBitsPerPixel[(code >= 1 && code <= 7) ? code : 7];
    // 15-bit pixels occupy two bytes, where 15 / 8 would give one.
    const int32_t bytesPerPixel = bits == 15 ? 2 : bits / 8;
    // Rounds up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes.
    if (bits < 8) return static_cast<int32_t>((static_cast<int64_t>(width) * bits + 7) / 8);
    const int64_t pitch = static_cast<int64_t>(width) * bytesPerPixel;
    // A pitch of 0 marks a row that is too long, and Bitmap_AllocBlock refuses it.
    return pitch > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(pitch);
}

int32_t TBitmap::FormatForBitCount(int32_t bits) {
    switch (bits) {
        case 1: return 1;
        case 4: return 2;
        case 8: return 3;
        case 15: return 4;
        case 16: return 5;
        case 24: return 6;
        default: return 7;
    }
}

// The caller owns the result and deletes it.
TBitmap* TBitmap::Create() { return new TBitmap(); }

TBitmap::~TBitmap() { MemoryManager::Free(m_block); }

void TBitmap::Recompute() { m_pitch = PitchFor(m_width, m_format); }

// The pitch follows at once even when a block exists, which is why Lock checks each row against
// the block's real size.
void TBitmap::SetWidth(int32_t width) {
    ++m_changes;
    m_width = width;
    Recompute();
}

void TBitmap::SetHeight(int32_t height) {
    ++m_changes;
    m_height = height;
}

void TBitmap::SetPixelFormat(int32_t code) {
    ++m_changes;
    m_format = (code >= 1 && code <= 7) ? code : 7;
    Recompute();
}

// When the allocation fails, m_block stays null and the next call tries again. An existing block
// is reused whatever the current size fields say.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowAddress, int32_t* pitch) {
    if (m_block == nullptr) {
        m_block = Bitmap_AllocBlock(m_width, m_height, m_pitch, kBitsPerPixel[m_format], &m_blockSize);
        m_pixels = m_block == nullptr ? nullptr : m_block + kHeaderBytes;
        if (m_block == nullptr) m_blockSize = 0;
    }
    if (pitch != nullptr) *pitch = m_pitch;
    if (rowAddress != nullptr) {
        // The size may have changed since the block was made: only rows that
        // lie inside the block are handed out.
        const int64_t end = (m_pixels - m_block) + static_cast<int64_t>(row + 1) * m_pitch;
        const bool inside = m_pixels != nullptr && row >= 0 && row < m_height && end <= m_blockSize;
        *rowAddress = inside ? m_pixels + static_cast<int64_t>(row) * m_pitch : nullptr;
    }
    return m_pixels;
}

// Size, format and pitch survive, so the next Lock makes a fresh zeroed block of the same shape.
void TBitmap::FreeImage() {
    MemoryManager::Free(m_block);
    m_block = m_pixels = nullptr;
    m_blockSize = 0;
    ++m_changes;
}

void TBitmap::Assign(const TBitmap& other) {
    // Without this test FreeImage would release the very block that is to be copied.
    if (&other == this) return;
    FreeImage();
    m_width = other.GetWidth();
    m_height = other.GetHeight();
    if (other.m_block == nullptr || other.m_blockSize <= 0) {
        m_format = other.m_format;
        Recompute();
        ++m_changes;
        return;
    }
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(other.m_blockSize), false));
    if (copy == nullptr) return;
    std::memcpy(copy, other.m_block, static_cast<size_t>(other.m_blockSize));
    // The header describes the block as it was made, while the source's own fields may have been
    // changed since, so the geometry is taken from the copy.
    m_width = GetLE32(copy + 16);
    m_height = GetLE32(copy + 20);
    m_format = FormatForBitCount(GetLE16(copy + 26));
    Recompute();
    ++m_changes;
    if (!PixelsInside(copy, other.m_blockSize, m_pitch)) {
        MemoryManager::Free(copy);
        return;
    }
    m_block = copy;
    m_blockSize = other.m_blockSize;
    m_pixels = copy + GetLE32(copy + 8);
}

// Ownership passes in either case: on false the block is already freed and the old image is gone.
// The block must come from MemoryManager and must not be this bitmap's own, which FreeImage
// releases first.
bool TBitmap::Attach(uint8_t* block, int32_t size) {
    FreeImage();
    // The width is read only once the block is known to be long enough for a header.
    const int32_t width = block != nullptr && size >= kHeaderBytes ? GetLE32(block + 16) : 0;
    const int32_t pitch = PitchFor(width, 7);
    if (width <= 0 || !PixelsInside(block, size, pitch)) {
        MemoryManager::Free(block);
        return false;
    }
    m_block = block;
    m_blockSize = size;
    m_pixels = block + GetLE32(block + 8);
    m_width = width;
    m_height = GetLE32(block + 20);
    m_format = 7;
    m_pitch = pitch;
    return true;
}

// Null pixels leave the image zeroed. The source rows must be packed at width * 4 bytes, because
// they are copied in one piece.
TBitmapImage* TBitmapImage::CreateFromRGBA(const void* pixels, int32_t width, int32_t height) {
    const int32_t pitch = TBitmap::PitchFor(width, 7);
    int32_t size = 0;
    uint8_t* block = Bitmap_AllocBlock(width, height, pitch, 32, &size);
    if (block == nullptr) return nullptr;
    if (pixels != nullptr)
        std::memcpy(block + TBitmap::kHeaderBytes, pixels, static_cast<size_t>(pitch) * static_cast<size_t>(height));
    auto* image = new TBitmapImage();
    image->m_block = block;
    image->m_blockSize = size;
    image->m_frames = 1;
    return image;
}

TBitmapImage::~TBitmapImage() { MemoryManager::Free(m_block); }

TBitmap* TBitmapImage::GetFrame(int32_t index) const {
    if (index < 0 || index >= m_frames || m_block == nullptr) return nullptr;
    auto* copy = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(m_blockSize), false));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, m_block, static_cast<size_t>(m_blockSize));
    TBitmap* frame = TBitmap::Create();
    // Attach takes over the copy, so only the frame frees it. The caller owns the frame, and
    // changes to it do not reach the image.
    frame->Attach(copy, m_blockSize);
    return frame;
}
