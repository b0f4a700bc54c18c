// A plain 32-bit image in main memory between image loading and texture
// creation: pixels row by row in the row order of the TBitmap they came
// from, 4 bytes each (blue, green, red, alpha), a pixel being transparent
// when its alpha is 0. Loading may key out the background colour (the
// bottom-left pixel), bleed colour into the keyed-out pixels and soften the
// edges next to them.
#pragma once

#include <cstdint>

class TBitmap;

class CBitmap32 {
public:
    CBitmap32() = default;
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    void CreateCopy(const CBitmap32& other);
    void Assign(const CBitmap32& other);
    // Sizes below 1 become 1; colour is a script colour (red in the low byte).
    void CreateFilled(int32_t width, int32_t height, uint32_t colour);
    // convert: read 32-bit pixels with their alpha; otherwise colours only.
    void CreateFromTBitmap(TBitmap* bitmap, bool removeBackground, bool smooth, bool convert);
    void InitFromTBitmap(TBitmap* bitmap, bool removeBackground, bool smooth);
    void InitFromTBitmap32(TBitmap* bitmap, bool removeBackground, bool smooth);
    // Nearest neighbour.
    void Resize(int32_t width, int32_t height);
    // left, top, right, bottom of the pixels that are not transparent; the
    // caller frees the array (delete[]). Without such pixels left > right.
    float* GetOpaqueBounds() const;
    TBitmap* ToTBitmap() const;

    bool valid = false;
    int32_t width = 0, height = 0;
    int32_t byteSize = 0;
    uint32_t* pixels = nullptr;

private:
    void Release();
    void Allocate(int32_t w, int32_t h);
    void ApplyOptions(bool removeBackground, bool smooth);
};
