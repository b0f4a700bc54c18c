// Feeds arbitrary bytes to FreeType fonts as the font file a game adds from
// its files. The first three bytes choose how the font is added: its size
// (1 to 128), the glyph cache page size (1 to 4096 by powers of two, or 0)
// and the switches (bit 0 antialias, bit 1 bold); the rest is the file. A
// font that is built has a few of its glyphs rendered into its glyph cache
// texture with their kerning looked up, once plainly and once as distance
// fields. The cache texture's texels live in memory, so no render device is
// needed. None of it may crash, read or write outside the texture or the
// bitmaps, or keep memory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "asset/font.h"
#include "asset/font_table.h"
#include "core/load_save.h"
#include "fuzz_guard.h"

namespace {

constexpr size_t kOptionBytes = 3;
constexpr size_t kGlyphsDrawn = 24;

// The file the bytes are written to, which the game may read.
std::string FontPath()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string path = (dir / ("fonts_fuzz." + std::to_string(getpid()) + ".ttf")).string();
    LoadSave_AddReadableLocation(path.c_str(), false);
    return path;
}

// The first glyphs of the table, then the last: a character and the one
// before it, as a line of text would have them.
void DrawGlyphs(CFont* font)
{
    const size_t count = font->glyphs.size();
    uint32_t previous = 'A';
    for (size_t i = 0; i < count && i < kGlyphsDrawn; ++i) {
        const size_t at = i < kGlyphsDrawn / 2 ? i : count - 1 - (i - kGlyphsDrawn / 2);
        const uint32_t character = font->glyphs[at]->character;
        if (const FontGlyph* glyph = font->GetGlyph(character)) FontGlyph_FindKerning(glyph, previous);
        previous = character;
    }
    font->GetGlyph('A');
    font->GetGlyph(0x10000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FontPath();
    if (size < kOptionBytes) return 0;
    const float fontSize = static_cast<float>(1 + data[0] % 128);
    g_FontTexturePageSize = data[1] < 0xF0 ? 1 << (data[1] % 13) : 0;
    const uint8_t switches = data[2];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + kOptionBytes), static_cast<std::streamsize>(size - kOptionBytes));
    }
    Font_Init();
    Font_SetAddAntialias(switches & 1);
    int32_t index = -1;
    FuzzGuarded([&] { index = Font_Add(path.c_str(), fontSize, switches & 2, false, 32, 127); });
    if (CFont* font = Font_Get(index)) {
        DrawGlyphs(font);
        font->SetSDF(true);
        DrawGlyphs(font);
    }
    Font_Init();
    return 0;
}
