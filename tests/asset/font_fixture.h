// Hand-built game data images for the font tests: string records, glyph
// records with kerning pairs, texture-page entries, FONT records of both
// layouts and a small SPRT chunk whose frames carry page entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestGlyph {
    uint16_t character;
    int16_t x, y, w, h, shift, offset;
    std::vector<std::pair<uint16_t, int16_t>> pairs;
};

struct TestFont {
    std::string resourceName = "font_test";
    std::string fontName = "Sans";
    float size = 12.0f;
    bool bold = false, italic = false;
    uint32_t firstWord = 32;
    uint32_t last = 127;
    bool pageEntry = true;
    int16_t entryX = 0, entryY = 0;   // where the page entry's rectangle lies on its page
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0;
    std::vector<TestGlyph> glyphs;
};

struct TestFrame {
    int16_t xOffset = 0, cropWidth = 0;   // target x and width of the frame's page entry
};

class FontImage {
public:
    FontImage() { bytes.resize(8, 0); }

    uint32_t Pos() const { return static_cast<uint32_t>(bytes.size()); }
    void U32(uint32_t v) { Append(&v, 4); }
    void I32(int32_t v) { Append(&v, 4); }
    void F32(float v) { Append(&v, 4); }
    void I16(int16_t v) { Append(&v, 2); }
    void Align4()
    {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    void Put(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    uint32_t Word(uint32_t at) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }

    // A string record; the offset of its characters.
    uint32_t String(const std::string& text)
    {
        Align4();
        U32(static_cast<uint32_t>(text.size()));
        const uint32_t at = Pos();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        Align4();
        return at;
    }

    uint32_t Entry(int16_t x, int16_t y, int16_t w, int16_t h, int16_t xOffset, int16_t cropWidth, int16_t texture)
    {
        Align4();
        const uint32_t at = Pos();
        for (int16_t v : {x, y, w, h, xOffset, int16_t{0}, cropWidth, h, w, h, texture}) I16(v);
        Align4();
        return at;
    }

    uint32_t Glyph(const TestGlyph& g)
    {
        Align4();
        const uint32_t at = Pos();
        I16(static_cast<int16_t>(g.character));
        for (int16_t v : {g.x, g.y, g.w, g.h, g.shift, g.offset, static_cast<int16_t>(g.pairs.size())}) I16(v);
        for (const auto& p : g.pairs) {
            I16(static_cast<int16_t>(p.first));
            I16(p.second);
        }
        return at;
    }

    // A FONT record of the layout of `version`; its offset.
    uint32_t FontRecord(const TestFont& f, int32_t version)
    {
        std::vector<uint32_t> glyphOffsets;
        for (const TestGlyph& g : f.glyphs) glyphOffsets.push_back(Glyph(g));
        const uint32_t entry = f.pageEntry ? Entry(f.entryX, f.entryY, 128, 64, 0, 128, 0) : 0;
        const uint32_t resource = String(f.resourceName), font = String(f.fontName);
        const uint32_t at = Pos();
        U32(resource);
        U32(font);
        if (version >= 17)
            F32(f.size);
        else
            I32(static_cast<int32_t>(f.size));
        U32(f.bold);
        U32(f.italic);
        U32(f.firstWord);
        U32(f.last);
        U32(entry);
        F32(f.scaleX);
        F32(f.scaleY);
        if (version >= 17) {
            I32(f.ascenderOffset);
            I32(f.ascender);
        }
        U32(static_cast<uint32_t>(glyphOffsets.size()));
        for (uint32_t g : glyphOffsets) U32(g);
        return at;
    }

    // The FONT payload listing `records` (0: empty index); its offset.
    uint32_t FontChunk(const std::vector<uint32_t>& records)
    {
        Align4();
        payload = Pos();
        U32(static_cast<uint32_t>(records.size()));
        for (uint32_t r : records) U32(r);
        length = Pos() - payload;
        return payload;
    }

    // A SPRT payload of old-layout bitmap sprites, one per frame list; each
    // frame gets a page entry on `texture` unless `noEntries`.
    uint32_t SpriteChunk(const std::vector<std::pair<std::string, std::vector<TestFrame>>>& sprites, int32_t width,
                         int32_t height, bool noEntries = false, int16_t texture = 0)
    {
        std::vector<uint32_t> records;
        for (const auto& [name, frames] : sprites) {
            std::vector<uint32_t> entries;
            for (const TestFrame& f : frames)
                entries.push_back(noEntries ? 0 : Entry(0, 0, f.cropWidth, static_cast<int16_t>(height), f.xOffset,
                                                        f.cropWidth, texture));
            const uint32_t text = String(name);
            records.push_back(Pos());
            U32(text);
            for (int32_t v : {width, height, 0, width - 1, height - 1, 0, 1, 0, 1, 0, 0, 0, 0}) I32(v);
            U32(static_cast<uint32_t>(frames.size()));
            for (uint32_t e : entries) U32(e);
            U32(0);   // no masks
        }
        spritePayload = Pos();
        U32(static_cast<uint32_t>(records.size()));
        for (uint32_t r : records) U32(r);
        spriteLength = Pos() - spritePayload;
        return spritePayload;
    }

    std::vector<uint8_t> bytes;
    uint32_t payload = 0, length = 0;
    uint32_t spritePayload = 0, spriteLength = 0;

private:
    void Append(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};
