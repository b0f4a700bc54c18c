// In-memory device-independent bitmaps.
//
// A TBitmap owns one block: a 52-byte header in the layout of a Windows
// bitmap information header (pixel offset at 8, header size 40 at 12, width
// at 16, height at 20, planes 1 at 24, bits per pixel at 26, compression 0
// at 28) followed by the pixel rows, first row first, unpadded. Every block
// this unit makes carries the full header and pixel offset 52, so copies
// (Assign, GetFrame) read the same pixels as their source.
//
// Pixel formats (code: bits per pixel): 1: 1, 2: 4, 3: 8, 4: 15, 5: 16,
// 6: 24, 7: 32. A row takes ceil(width * bits / 8) bytes.
// Width, height and format must be set before the first Lock; changing
// them later does not resize an existing block. The change counter starts
// at -1 and counts every change of size, format or pixels.
// TBitmapImage is a read-only 32-bit image whose frames are handed out as
// new TBitmap objects.
#pragma once

#include <cstdint>

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetPixelFormat(int32_t code) = 0;
    virtual int32_t GetPixelFormat() const = 0;
    // Allocates the block on first use; returns the pixel start (null for an
    // empty size) and reports the address of `row` and the pitch when asked.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* pitch) = 0;
    virtual void Unlock() = 0;
    virtual void FreeImage() = 0;
};

class TBitmap final : public IBitmap {
public:
    static constexpr int32_t kHeaderBytes = 52;

    static TBitmap* Create();
    ~TBitmap() override;

    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetPixelFormat(int32_t code) override;
    int32_t GetPixelFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowAddress, int32_t* pitch) override;
    void Unlock() override {}
    void FreeImage() override;

    // Makes this bitmap a copy of other (size, format and pixels).
    void Assign(const TBitmap& other);
    // Takes ownership of a 32-bit block made by this unit. A block whose
    // header does not describe pixels inside `size` bytes is released and
    // false returned.
    bool Attach(uint8_t* block, int32_t size);

    int32_t Pitch() const { return m_pitch; }
    int32_t ChangeCount() const { return m_changes; }
    const uint8_t* Block() const { return m_block; }
    int32_t BlockSize() const { return m_blockSize; }
    uint8_t* Pixels() const { return m_pixels; }

    // Bytes per row for a width and format code.
    static int32_t PitchFor(int32_t width, int32_t code);
    // Format code of a header bit count.
    static int32_t FormatForBitCount(int32_t bits);

private:
    TBitmap() = default;
    void Recompute();

    uint8_t* m_block = nullptr;
    uint8_t* m_pixels = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_format = 7;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pitch = 0;
    int32_t m_changes = -1;
};

class IBitmapImage {
public:
    virtual ~IBitmapImage() = default;
    virtual int32_t FrameCount() const = 0;
    // A new bitmap holding a copy of frame index, or null.
    virtual TBitmap* GetFrame(int32_t index) const = 0;
};

class TBitmapImage final : public IBitmapImage {
public:
    // A one-frame image holding a copy of width x height 4-byte pixels; null
    // for an empty or oversized image.
    static TBitmapImage* CreateFromRGBA(const void* pixels, int32_t width, int32_t height);
    ~TBitmapImage() override;

    int32_t FrameCount() const override { return m_frames; }
    TBitmap* GetFrame(int32_t index) const override;

private:
    TBitmapImage() = default;

    uint8_t* m_block = nullptr;
    int32_t m_blockSize = 0;
    int32_t m_frames = 0;
};

// Allocates a zeroed block with a full 32-bit (or given bit count) header
// for width x height pixels of `pitch` bytes per row; null when the size is
// empty or does not fit in 32 bits.
uint8_t* Bitmap_AllocBlock(int32_t width, int32_t height, int32_t pitch, int32_t bitCount, int32_t* blockSize);
