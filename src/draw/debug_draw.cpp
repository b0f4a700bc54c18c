/*
 * Draws rectangles and bitmap-font text straight in back buffer pixels by queueing coloured
 * vertices in the shared vertex batch. DebugDraw_Init fills the glyph table and font texture that
 * the text functions read from the one static state, so it has to run before them. DebugDraw_Begin
 * saves the game's settings in that same state and sets up a pixel projection; DebugDraw_End draws
 * what is queued and puts the settings back. The formatted text functions expand their arguments
 * first and then all pass through DebugDraw_Text.
 */
#include "draw/debug_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "asset/font_builtin_data.h"
#include "render/d3d_display.h"
#include "render/d3d_functions.h"
#include "render/graphics_device.h"
#include "render/render_state_manager.h"
#include "render/shader_table.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"

namespace {

// The font texture's size in pixels, which turns glyph cells into texture coordinates: x 128
// becomes 0.5.
constexpr float kTextureWidth = 256.0f, kTextureHeight = 128.0f;
// The table covers the character codes 32 to 136.
constexpr int32_t kFirstGlyph = 32, kGlyphCount = 105;
constexpr float kTextDepth = 0.7f;

// A character's cell in the font texture, in pixels. The width is also the advance; codes without
// a cell keep zeros and so take no room.
struct Glyph {
    uint8_t x = 0, y = 0, width = 0, height = 0;
};

// There is one set of saved values, so Begin and End pairs must not nest: a second Begin would
// overwrite the game's settings with the layer's own.
struct DebugDrawState {
    // Negative until the font texture has been created.
    int32_t texture = -1;
    std::array<Glyph, 256> glyphs{};
    float lineHeight = 0;
    // What Begin saved.
    Matrix44 matrices[5];
    D3DViewport viewport{};
    GameShader* shader = nullptr;
};
DebugDrawState g_Draw;

std::array<Glyph, 256> BuildGlyphs()
{
    std::array<Glyph, 256> glyphs{};
    for (int32_t i = 0; i < kGlyphCount; ++i) {
        const uint8_t* cell = kLegacyFontCells[i];
        // Entry 0 of the cell table belongs to code 32, the space.
        glyphs[static_cast<size_t>(kFirstGlyph + i)] = Glyph{cell[0], cell[1], cell[2], cell[3]};
    }
    return glyphs;
}

std::string Format(const char* format, va_list args)
{
    // Longer texts are cut to 1023 characters and the terminating NUL.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

} // namespace

void DebugDraw_Init()
{
    g_Draw.glyphs = BuildGlyphs();
    g_Draw.lineHeight = static_cast<float>(g_Draw.glyphs['@'].height + 2);
    // A texture is made only when the old one is gone and a device exists, so Init can be called
    // again after either changes.
    if ((g_Draw.texture < 0 || !GR_Texture_Entry(g_Draw.texture)) && GR_D3D_HasDevice())
        g_Draw.texture = GR_D3D_CreateTextureFromImage(kLegacyFontPng, kLegacyFontPngSize);
}

float DebugDraw_LineHeight()
{
    return g_Draw.lineHeight;
}

int32_t DebugDraw_TextWidth(const char* text)
{
    int32_t width = 0;
    // The cast keeps codes from 128 up from becoming negative indexes where char is signed.
    for (const char* c = text; *c; ++c)
        if (*c != '\t') width += g_Draw.glyphs[static_cast<uint8_t>(*c)].width;
    return width;
}

void DebugDraw_Begin()
{
    // What the game has queued must be drawn before its matrices, shader and states are replaced.
    BatchFlush();
    std::memcpy(g_Draw.matrices, g_D3DMatrices, sizeof g_Draw.matrices);
    g_Draw.viewport = g_D3DViewport;
    g_Draw.shader = Shader_Pending();
    Shader_Reset();
    // The matching PopStates is in DebugDraw_End.
    RenderStateManager::PushStates();
    RenderStateManager::SetDefaults();
    const D3DDisplayState& d = g_D3DDisplay;
    GR_D3D_SetViewport(0, 0, d.backBufferWidth, d.backBufferHeight);
    Matrix44 identity;
    Matrix_Identity(identity);
    GR_D3D_SetMatrix(kMatrixWorld, identity);
    // The negated height turns the y axis so that it runs downwards.
    GR_D3D_SetOrthoProjection(static_cast<float>(d.backBufferWidth), -static_cast<float>(d.backBufferHeight), 1.0f,
                              32000.0f);
}

void DebugDraw_End()
{
    // The layer's own geometry has to go out while its projection and states still apply.
    BatchFlush();
    RenderStateManager::PopStates();
    Shader_SetPending(g_Draw.shader);
    if (Shader_ChangePending()) Shader_Apply();
    const D3DViewport& v = g_Draw.viewport;
    GR_D3D_SetViewport(v.x, v.y, v.width, v.height);
    for (int32_t slot : {kMatrixView, kMatrixProjection, kMatrixWorld}) GR_D3D_SetMatrix(slot, g_Draw.matrices[slot]);
}

void DebugDraw_Rect(float x, float y, float width, float height, uint32_t colour)
{
    SVertex* v = BatchAllocVertices(kPrimitiveTriangleStrip, -1, 4);
    if (!v) return;
    // The strip order is bottom left, top left, bottom right, top right, so the two triangles
    // share the diagonal between the middle two.
    v[0] = SVertex(x, y + height, 0.0f, colour, 0.0f, 0.0f);
    v[1] = SVertex(x, y, 0.0f, colour, 0.0f, 0.0f);
    v[2] = SVertex(x + width, y + height, 0.0f, colour, 0.0f, 0.0f);
    v[3] = SVertex(x + width, y, 0.0f, colour, 0.0f, 0.0f);
}

float DebugDraw_Text(float x, float y, float scaleX, float scaleY, uint32_t colour, const char* text,
                     int32_t maxCharacters)
{
    // A negative maxCharacters becomes a huge size_t, so the whole text is drawn.
    const auto length = static_cast<int32_t>(std::min<size_t>(std::strlen(text), static_cast<size_t>(maxCharacters)));
    // Starting on whole pixels keeps glyphs aligned with the pixel grid at scale 1.
    const float startX = std::round(x), top = std::round(y);
    float pen = startX;
    if (length <= 0) return 0.0f;
    // Room is taken for six vertices per character before it is known which ones draw anything;
    // the surplus is handed back after the loop.
    SVertex* v = BatchAllocVertices(kPrimitiveTriangleList, g_Draw.texture, 6 * length);
    if (!v) return 0.0f;
    int32_t unused = 0;
    for (int32_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\t') {
            // Tab stops count from the window's left edge and not from startX: a pen at 10 goes to
            // 64, and one at 64 goes to 128.
            pen = std::floor(pen / 64.0f + 1.0f) * 64.0f;
            ++unused;
            continue;
        }
        const Glyph& g = g_Draw.glyphs[c];
        const float left = pen, right = pen + g.width * scaleX, bottom = top + g.height * scaleY;
        pen = right;
        // The pen has already moved past the character, so a space still takes its width.
        if (c == ' ' || c >= kFirstGlyph + kGlyphCount) {
            ++unused;
            continue;
        }
        const float u0 = g.x / kTextureWidth, v0 = g.y / kTextureHeight;
        const float u1 = (g.x + g.width) / kTextureWidth, v1 = (g.y + g.height) / kTextureHeight;
        *v++ = SVertex(left, top, kTextDepth, colour, u0, v0);
        *v++ = SVertex(right, top, kTextDepth, colour, u1, v0);
        *v++ = SVertex(right, bottom, kTextDepth, colour, u1, v1);
        *v++ = SVertex(right, bottom, kTextDepth, colour, u1, v1);
        *v++ = SVertex(left, bottom, kTextDepth, colour, u0, v1);
        *v++ = SVertex(left, top, kTextDepth, colour, u0, v0);
    }
    // Skipped characters leave no gaps, since v moves only for drawn ones, so the spare vertices
    // all lie at the end. Ten characters with two spaces return 12.
    BatchReturnVertices(6 * unused);
    return pen - startX;
}

float DebugDraw_TextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    const auto all = static_cast<int32_t>(text.size());
    // The four outline copies go first so that the text proper lies over them.
    for (const float dy : {-1.0f, 1.0f})
        for (const float dx : {-1.0f, 1.0f}) DebugDraw_Text(x + dx, y + dy, 1.0f, 1.0f, outline, text.c_str(), all);
    // The 2 covers the outline's one pixel on either side.
    return DebugDraw_Text(x, y, 1.0f, 1.0f, colour, text.c_str(), all) + 2.0f;
}

void DebugDraw_TextPrintf(float x, float y, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    DebugDraw_Text(x, y, 1.0f, 1.0f, colour, text.c_str(), static_cast<int32_t>(text.size()));
}

void DebugDraw_TextCentredIn(float y, float width, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    // A text 41 wide in a width of 100 starts at 30; one wider than the space starts left of 0.
    const float x = (width + 1.0f - static_cast<float>(DebugDraw_TextWidth(text.c_str()))) * 0.5f;
    DebugDraw_Text(x, y, 1.0f, 1.0f, colour, text.c_str(), static_cast<int32_t>(text.size()));
}
