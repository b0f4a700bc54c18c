/*
 * Turns a line of code points into coloured, textured quads and hands them to the vertex batch.
 * The public draw calls fill a FontLine and pass it to Draw, which sends sprite fonts to
 * DrawSpriteLine and lays out other fonts with Font_LayoutLine before Emit writes the vertices.
 * Layout moves a pen along the baseline, one glyph at a time, and touches no shader or filter
 * itself. For SDF fonts, SDFBegin and SDFEnd bracket Emit and share sdfDraw, so what the first
 * replaces the second puts back. Font_FindSDFShader has to run before that shader can be used.
 */
#include "asset/font_draw.h"

#include <cmath>
#include <cstring>

#include "asset/font.h"
#include "asset/particle_colour.h"
#include "asset/sprite_table.h"
#include "render/draw_state.h"
#include "render/graphics_device.h"
#include "render/render_state_manager.h"
#include "render/shader_table.h"
#include "render/texture_draw.h"
#include "render/texture_table.h"
#include "render/view_state.h"
#include "render/vertex_batch.h"

namespace {

constexpr int32_t kTriangleList = 4;
constexpr float kDegreesToRadians = 0.017453292f;
// In degrees: a Transformed line turned by less than this is laid out as upright rectangles.
constexpr float kUnrotated = 0.001f;
constexpr int32_t kMinFilter = 0, kMagFilter = 1, kLinear = 1;

// The SDF draw state: the shader found at load and, while a line of an SDF
// font draws, the texture filters it replaced.
struct SdfState {
    int32_t shader = -1;
    // Set only once the shader and filters have been replaced, so SDFEnd does nothing after an
    // SDFBegin that returned early.
    bool active = false;
    int32_t stage = 0;
    uint32_t filters[2] = {};
};
SdfState sdfDraw;

void SDFBegin()
{
    GameShader* shader = Shader_Get(sdfDraw.shader);
    if (sdfDraw.active || !shader || Shader_Pending()) return;
    Shader_SetPending(shader);
    Shader_Apply();
    // A slot outside the valid stages falls back to stage 0. The choice is stored so that SDFEnd
    // restores the same stage.
    const int32_t slot = shader->baseTextureSlot;
    sdfDraw.stage = slot >= 0 && slot < RenderStateManager::kStages ? slot : 0;
    for (int32_t state : {kMinFilter, kMagFilter}) {
        // The old filter is read before it is overwritten; the state numbers 0 and 1 double as
        // indices into filters.
        sdfDraw.filters[state] = RenderStateManager::GetSamplerState(sdfDraw.stage, state);
        RenderStateManager::SetSamplerState(sdfDraw.stage, state, kLinear);
    }
    sdfDraw.active = true;
}

void SDFEnd()
{
    if (!sdfDraw.active) return;
    // The pending shader is cleared only while it is still the SDF one, so a shader set in the
    // meantime stays.
    if (Shader_Pending() == Shader_Get(sdfDraw.shader)) Shader_SetPending(nullptr);
    Shader_Apply();
    for (int32_t state : {kMinFilter, kMagFilter})
        RenderStateManager::SetSamplerState(sdfDraw.stage, state, sdfDraw.filters[state]);
    sdfDraw.active = false;
}

// Both id bits are cleared before the corner's are set, which costs the lowest bit of two colour
// channels: 0xFFFFFFFF at corner 1 becomes 0xFFFEFFFF.
uint32_t WithCornerId(uint32_t colour, int corner)
{
    static const uint32_t kBits[4] = {0, 0x1, 0x10000, 0x10001};
    return (colour & ~0x10001u) | kBits[corner];
}

// The texel rectangle of a glyph with its one-texel border and a margin.
void TexelRect(const CFont& font, const FontGlyph& g, float margin, FontQuad* q)
{
    const float px = font.pageEntry ? font.pageEntry->x : 0.0f;
    const float py = font.pageEntry ? font.pageEntry->y : 0.0f;
    // On a page at 0, a glyph at x = 10, 8 wide, with margin 0.5 spans 8.5 to 19.5: 8 texels, 2 of
    // border and 1 of margin.
    q->texLeft = px + g.x - 1 - margin;
    q->texTop = py + g.y - 1 - margin;
    q->texRight = px + g.x - 1 + g.w + 2 + margin;
    q->texBottom = py + g.y - 1 + g.h + 2 + margin;
}

void SetCorners(FontQuad* q, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    q->x[0] = x0, q->y[0] = y0;
    q->x[1] = x1, q->y[1] = y1;
    q->x[2] = x2, q->y[2] = y2;
    q->x[3] = x3, q->y[3] = y3;
}

bool Transformed(FontLineStyle s)
{
    return s == FontLineStyle::Transformed || s == FontLineStyle::TransformedColour;
}

bool Blended(FontLineStyle s)
{
    return s == FontLineStyle::Colour || s == FontLineStyle::TransformedColour;
}

// Total advance of a line for the colour blend: the sum of shift x scale x,
// truncated after every addition.
float BlendTotal(CFont* font, const uint32_t* text)
{
    int32_t total = 0;
    for (const uint32_t* p = text; *p; ++p) {
        const FontGlyph* g = font->GetGlyph(*p);
        // The cast drops the fraction at each glyph: three shifts of 5 at scale 1.5 give 7, 14, 21
        // and not 22.5. The running sum of the callers keeps its fractions, so its share of the
        // total can end slightly above 1.
        if (g) total = static_cast<int32_t>(static_cast<float>(total) + g->shift * font->scaleX);
    }
    return static_cast<float>(total);
}

// Hands the quads to the batch with the font's texture: its page entry's,
// else its own (a FreeType font's glyph cache). Nothing without a device or
// when the texture cannot be obtained.
void Emit(const CFont& font, const std::vector<FontQuad>& quads)
{
    if (quads.empty() || !GR_D3D_HasDevice()) return;
    const int32_t textureId = font.pageEntry ? font.pageEntry->texture : font.texture;
    if (textureId < 0) return;
    const CTexture* entry = GR_Texture_Get(textureId, false, false, false, true);
    if (!entry || !entry->texture) return;
    // Quads are measured in texels; these factors turn them into texture coordinates.
    const float tw = entry->texelWidth, th = entry->texelHeight;
    // Two triangles, 0-1-2 and 2-3-0, sharing the diagonal between corners 0 and 2.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (const FontQuad& q : quads) {
        auto* v = static_cast<SVertex*>(BatchAllocVertices(kTriangleList, entry->texture, 24, 6));
        const float u[4] = {q.texLeft * tw, q.texRight * tw, q.texRight * tw, q.texLeft * tw};
        const float t[4] = {q.texTop * th, q.texTop * th, q.texBottom * th, q.texBottom * th};
        for (int i = 0; i < 6; ++i) {
            const int c = kOrder[i];
            v[i] = SVertex(q.x[c], q.y[c], g_CurrentDepth, q.colour[c], u[c], t[c]);
        }
    }
}

// A sprite font: each glyph other than a space draws its frame (the glyph's
// w) with its top-left at the pen plus the glyph offset along the baseline;
// the pen advances by the glyph's shift. The frame is placed where drawing
// it at its origin after moving the pen by that origin puts it.
void DrawSpriteLine(CFont* font, const FontLine& line)
{
    const CSprite* sprite = Sprite_Get(font->spriteIndex);
    if (!sprite) return;
    const FontLineStyle style = line.style;
    const bool transformed = Transformed(style), blended = Blended(style);
    const float sx = transformed ? line.xscale : font->scaleX;
    const float sy = transformed ? line.yscale : font->scaleY;
    const float radians = transformed ? line.angle * kDegreesToRadians : 0.0f;
    const float s = std::sin(radians), c = std::cos(radians);
    float X = line.x, Y = line.y;
    if (style == FontLineStyle::Spaced) Y += static_cast<float>(font->lineHeight - font->ascender - font->ascenderOffset) * sy;
    const float total = blended ? BlendTotal(font, line.text) : 0.0f;
    float sum = 0.0f;
    for (const uint32_t* p = line.text; *p; ++p) {
        const FontGlyph* g = font->GetGlyph(*p);
        if (!g) continue;
        const float advance = g->shift * sx;
        if (g->character != 32) {
            TexturePageEntry entry;
            // When the sprite is not a bitmap or the frame has no entry, nothing is drawn, but the
            // pen still advances below.
            if (sprite->type == SPRITE_BITMAP && sprite->FrameEntry(g->w, &entry)) {
                uint32_t k[4];
                if (blended) {
                    const float e = total != 0.0f ? sum / total : 0.0f;
                    const float f = total != 0.0f ? (sum + advance) / total : 0.0f;
                    k[0] = MergeColour(line.colours[0], line.colours[1], e);
                    k[1] = MergeColour(line.colours[0], line.colours[1], f);
                    k[2] = MergeColour(line.colours[3], line.colours[2], f);
                    k[3] = MergeColour(line.colours[3], line.colours[2], e);
                } else {
                    k[0] = k[1] = k[2] = k[3] = line.colours[0];
                }
                // The glyph offset runs along the turned baseline: cosine to X, and sine taken
                // from Y because screen y grows downwards.
                GR_Texture_DrawEntryGeneral(&entry, 0, 0, static_cast<float>(sprite->width),
                                            static_cast<float>(sprite->height), X + g->offset * c * sx,
                                            Y - g->offset * s * sx, sx, sy, radians, k[0], k[1], k[2], k[3], line.alpha);
            }
        }
        sum += advance;
        X += advance * c;
        Y -= advance * s;
        if (style == FontLineStyle::Spaced) X += line.characterSpacing;
    }
}

// One vector is reused from line to line, and clearing it keeps its memory, so most lines need no
// allocation. The reference is good only until the next call, which empties it.
std::vector<FontQuad>& Scratch()
{
    static std::vector<FontQuad> quads;
    quads.clear();
    return quads;
}

void Draw(CFont* font, const FontLine& line)
{
    if (!font || !line.text || !line.text[0]) return;
    if (font->spriteIndex >= 0) {
        DrawSpriteLine(font, line);
        return;
    }
    std::vector<FontQuad>& quads = Scratch();
    Font_LayoutLine(font, line, &quads);
    // The cache's flag is asked only of FreeType fonts; other texture fonts go to Emit with shader
    // and filters untouched.
    const bool sdf = font->IsFreeType() && font->cache.sdf;
    if (sdf) SDFBegin();
    Emit(*font, quads);
    if (sdf) SDFEnd();
}

} // namespace

void Font_FindSDFShader()
{
    // The fresh state also forgets any saved filters, so this must not run between SDFBegin and
    // SDFEnd, or the replaced filters would never be put back.
    sdfDraw = SdfState{};
    sdfDraw.shader = Shader_Find("__hv_sdf_shader");
}

// Truncates instead of rounding, so 0.5 gives 127 and 0x7F000000; values above 1 or below 0 end at
// full or zero alpha.
uint32_t Font_AlphaByte(float alpha)
{
    const auto a = static_cast<int32_t>(alpha * 255.0f);
    if (a >= 255) return 0xFF000000u;
    if (a <= 0) return 0;
    return static_cast<uint32_t>(a) << 24;
}

// Appends to quads without clearing it; Draw passes the emptied scratch vector. The pen X, Y
// starts at the line's position, is corrected for the font's ascender, then moves by kerning
// before each glyph and by the advance after it.
void Font_LayoutLine(CFont* font, const FontLine& line, std::vector<FontQuad>* quads)
{
    if (!font || !line.text) return;
    const FontLineStyle style = line.style;
    const bool transformed = Transformed(style), blended = Blended(style);
    const float sx = transformed ? line.xscale : font->scaleX;
    const float sy = transformed ? line.yscale : font->scaleY;
    // TransformedColour takes the rotated path even at angle 0, because that path holds its own
    // corner placement. Transformed takes it only past the threshold.
    const bool rotated = transformed && (style == FontLineStyle::TransformedColour || std::fabs(line.angle) >= kUnrotated);
    const float r = line.angle * kDegreesToRadians;
    const float s = rotated ? std::sin(r) : 0.0f, c = rotated ? std::cos(r) : 1.0f;
    // Blended styles ignore the font's margin and keep just the one-texel border.
    const float pad = blended ? 0.0f : font->quadMargin;
    const uint32_t alphaByte = Font_AlphaByte(line.alpha);

    float X = line.x, Y = line.y;
    if (style == FontLineStyle::Spaced) {
        // With line height 20, ascender 14, ascender offset 2 and scale 1, spaced text starts 4
        // pixels lower, while the other styles start 2 pixels higher.
        Y += static_cast<float>(font->lineHeight - font->ascender - font->ascenderOffset) * sy;
    } else if (rotated) {
        // The upward move by the ascender offset is turned with the text. At angle 0 it changes
        // only Y, like the branch below; at 90 degrees it moves the pen left.
        X -= s * sy * static_cast<float>(font->ascenderOffset);
        Y -= c * sy * static_cast<float>(font->ascenderOffset);
    } else {
        Y -= static_cast<float>(font->ascenderOffset) * sy;
    }

    const float total = blended ? BlendTotal(font, line.text) : 0.0f;
    float sum = 0.0f;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* p = line.text; *p; ++p) {
        const FontGlyph* g = font->GetGlyph(*p);
        if (!g) {
            // In these two styles a missing glyph breaks the kerning chain. The others keep the
            // earlier glyph, so the next one is kerned against it across the gap.
            if (style == FontLineStyle::Plain || style == FontLineStyle::Spaced) previous = nullptr;
            if (style == FontLineStyle::Spaced) X += line.characterSpacing + (*p == 32 ? line.wordSpacing : 0.0f);
            continue;
        }
        // Pairs are stored with the right-hand glyph and keyed by the character on its left. The
        // shift comes before the quad is placed, so it moves this glyph and those after it.
        if (previous && g->kerningCount > 0) {
            if (const KerningPair* pair = FontGlyph_FindKerning(g, previous->character)) {
                X += pair->amount * c * sx;
                Y -= pair->amount * s * sx;
            }
        }
        previous = g;

        FontQuad q;
        TexelRect(*font, *g, pad, &q);
        // The 2 extra match the border in TexelRect, so that each texel covers sx by sy pixels.
        const float gw = static_cast<float>(g->w + 2), gh = static_cast<float>(g->h + 2);
        if (rotated) {
            float p0x, p0y;
            // TransformedColour scales the border with the glyph, the other style steps back one
            // fixed pixel. At angle 0, offset 2 and scale 3, the quad starts at X + 3, Y - 3 here
            // and at X + 5, Y - 1 below.
            if (style == FontLineStyle::TransformedColour) {
                p0x = X + (g->offset - 1) * c * sx - s * sx;
                p0y = Y - c * sx - (g->offset - 1) * s * sx;
            } else {
                p0x = X + g->offset * c * sx - 1;
                p0y = Y - g->offset * s * sx - 1;
            }
            // (ax, ay) runs along the top edge and (dx, dy) down the left edge; the corners are p0
            // plus one, both or the other. The pad is added along the screen axes, not along the
            // turned ones.
            const float ax = gw * sx * c, ay = -gw * sx * s;
            const float dx = gh * sy * s, dy = gh * sy * c;
            SetCorners(&q, p0x - pad, p0y - pad, p0x + ax - pad, p0y + ay - pad, p0x + ax + dx + pad,
                       p0y + ay + dy + pad, p0x + dx + pad, p0y + dy + pad);
        } else {
            float left, top;
            // Transformed moves back by one scaled texel, the remaining styles by one pixel
            // whatever the scale.
            if (style == FontLineStyle::Transformed) {
                left = (g->offset - 1) * sx + X - pad;
                top = Y - sy - pad;
            } else {
                left = g->offset * sx + X - 1 - pad;
                top = Y - 1 - pad;
            }
            // At scale 1 a glyph 8 wide with pad 0.5 becomes 8 + 2 + 1 = 11 pixels, equal to its
            // 11 texels, so the image is neither stretched nor shrunk.
            const float right = left + 2 * pad + gw * sx, bottom = top + 2 * pad + gh * sy;
            SetCorners(&q, left, top, right, top, right, bottom, left, bottom);
        }

        const float advance = g->shift * sx;
        if (blended) {
            // e and f are the shares of the line before and after this glyph. In the Colour style,
            // 10 of 40 already passed and an advance of 10 give 0.25 for the left corners and 0.5
            // for the right, where the next glyph starts. A zero total gives 0 and avoids the
            // division.
            const float e = total != 0.0f ? sum / total : 0.0f;
            const float f = total != 0.0f ? (sum + advance) / total : 0.0f;
            const uint32_t* k = line.colours;
            q.colour[0] = MergeColour(k[0], k[1], e) | alphaByte;
            q.colour[1] = MergeColour(k[0], k[1], f) | alphaByte;
            q.colour[2] = MergeColour(k[3], k[2], f) | alphaByte;
            q.colour[3] = MergeColour(k[3], k[2], e) | alphaByte;
            sum += font->scaleX * g->shift;
        } else {
            // The top byte of the given colour is dropped; opacity comes from line.alpha alone.
            const uint32_t colour = (line.colours[0] & 0xFFFFFFu) | alphaByte;
            for (int corner = 0; corner < 4; ++corner)
                q.colour[corner] = g_CornerIdMode ? WithCornerId(colour, corner) : colour;
        }
        quads->push_back(q);

        // At 90 degrees the cosine is 0 and the sine 1, so the pen climbs the screen by the whole
        // advance.
        X += advance * c;
        Y -= advance * s;
        if (style == FontLineStyle::Spaced) X += line.characterSpacing + (*p == 32 ? line.wordSpacing : 0.0f);
    }
}

void Font_DrawLine(CFont* font, float x, float y, const uint32_t* text, uint32_t colour,
                   float alpha)
{
    FontLine line;
    line.x = x, line.y = y, line.text = text, line.colours[0] = colour, line.alpha = alpha;
    Draw(font, line);
}

// Uses one colour in spite of its name: it draws the Spaced style, scaled by the font's own scale.
void Font_DrawLineBlend(CFont* font, float x, float y, const uint32_t* text,
                        uint32_t colour, float alpha, float characterSpacing, float wordSpacing)
{
    FontLine line;
    line.style = FontLineStyle::Spaced;
    line.x = x, line.y = y, line.text = text, line.colours[0] = colour, line.alpha = alpha;
    line.characterSpacing = characterSpacing, line.wordSpacing = wordSpacing;
    Draw(font, line);
}

// The scales given here replace the font's own during layout and are not multiplied by it.
void Font_DrawLineTransformed(CFont* font, float x, float y, const uint32_t* text,
                              float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    FontLine line;
    line.style = FontLineStyle::Transformed;
    line.x = x, line.y = y, line.text = text, line.colours[0] = colour, line.alpha = alpha;
    line.xscale = xscale, line.yscale = yscale, line.angle = angle;
    Draw(font, line);
}

// The colours go clockwise from the top left: top-left, top-right, bottom-right, bottom-left of
// the whole line.
void Font_DrawLineColour(CFont* font, float x, float y, const uint32_t* text,
                         uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4, float alpha)
{
    FontLine line;
    line.style = FontLineStyle::Colour;
    line.x = x, line.y = y, line.text = text, line.alpha = alpha;
    line.colours[0] = colour1, line.colours[1] = colour2, line.colours[2] = colour3, line.colours[3] = colour4;
    Draw(font, line);
}

void Font_DrawLineTransformedColour(CFont* font, float x, float y, const uint32_t* text,
                                    float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                                    uint32_t colour3, uint32_t colour4, float alpha)
{
    FontLine line;
    line.style = FontLineStyle::TransformedColour;
    line.x = x, line.y = y, line.text = text, line.alpha = alpha;
    line.xscale = xscale, line.yscale = yscale, line.angle = angle;
    line.colours[0] = colour1, line.colours[1] = colour2, line.colours[2] = colour3, line.colours[3] = colour4;
    Draw(font, line);
}
