/*
 * Holds the current drawing colour and alpha, computes corner colours for quads and owns the 1x1
 * white texture that untextured batches bind. g_DrawAlpha mirrors the top byte of g_DrawColour:
 * GR_SetAlpha writes both, while GR_SetColour keeps that byte. GR_CreateWhiteTexture has to run
 * before the reserve functions can bind a texture; until then they pass null.
 */
#include "render/draw_state.h"

#include <algorithm>
#include <cmath>

#include "platform/gpu/gpu_device.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"

uint32_t g_DrawColour = 0xFF000000u;
int32_t g_DrawAlpha = 255;
bool g_CornerIdMode = false;
int32_t g_WhiteTextureId = -1;

namespace {

CTexture* whiteEntry = nullptr;
float lastWhiteAlpha = 1.0f;
// Cached results for white; both arrays must match lastWhiteAlpha, which starts at 1.
uint32_t whiteNormal[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
uint32_t whiteCorner[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
uint32_t shared[4];

} // namespace

void GR_SetColour(uint32_t colour)
{
    g_DrawColour = (colour & 0xFFFFFFu) | (g_DrawColour & 0xFF000000u);
}

void GR_SetAlpha(double alpha)
{
    // The product is truncated, so 0.5 gives 127 and GR_GetAlpha then returns about 0.498.
    g_DrawAlpha = static_cast<int32_t>(std::clamp(alpha, 0.0, 1.0) * 255.0);
    g_DrawColour = (g_DrawColour & 0xFFFFFFu) | static_cast<uint32_t>(g_DrawAlpha) << 24;
}

uint32_t GR_GetColour()
{
    return g_DrawColour;
}

double GR_GetAlpha()
{
    return g_DrawAlpha / 255.0;
}

uint32_t GR_WithAlpha(uint32_t colour)
{
    return (colour & 0xFFFFFFu) | static_cast<uint32_t>(g_DrawAlpha) << 24;
}

uint32_t GR_AlphaByte(float alpha)
{
    const float scaled = alpha * 255.0f;
    // Written as a negated test so that NaN also yields 0 instead of reaching the integer cast.
    if (!(scaled >= 0.0f)) return 0;
    if (scaled >= 256.0f) return 0xFF;
    return std::min(static_cast<uint32_t>(scaled), 0xFFu);
}

const uint32_t* GR_GetQuadColours(uint32_t colour, float alpha)
{
    const uint32_t a = GR_AlphaByte(alpha);
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        // Both arrays are rebuilt together, so a change of g_CornerIdMode alone needs no rebuild.
        if (std::fabs(alpha - lastWhiteAlpha) > 0.0001f) {
            const uint32_t c = a << 24 | 0xFFFFFFu;
            for (uint32_t& w : whiteNormal) w = c;
            whiteCorner[0] = c & 0xFFFEFFFEu;
            whiteCorner[1] = (c & 0xFFFEFFFEu) | 1u;
            whiteCorner[2] = (c & 0xFFFEFFFEu) | 0x10000u;
            whiteCorner[3] = c;
            lastWhiteAlpha = alpha;
        }
        return g_CornerIdMode ? whiteCorner : whiteNormal;
    }
    const uint32_t c = a << 24 | (colour & 0xFFFFFFu);
    if (g_CornerIdMode) {
        shared[0] = c & 0xFFFEFFFEu;
        // Bits 0 and 16 number the corners: 0xFF102030 gives 0xFF102030, 0xFF102031, 0xFF112030
        // and 0xFF112031.
        shared[1] = shared[0] | 1u;
        shared[2] = shared[0] | 0x10000u;
        shared[3] = c | 0x10001u;
    } else {
        shared[0] = shared[1] = shared[2] = shared[3] = c;
    }
    return shared;
}

void GR_CreateWhiteTexture()
{
    if (g_WhiteTextureId != -1) return;
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    g_WhiteTextureId = GR_Texture_Create(1, 1, white, 4);
    whiteEntry = GR_Texture_Get(g_WhiteTextureId, false, false, false, true);
}

void GR_FreeWhiteTexture()
{
    if (g_WhiteTextureId == -1) return;
    GR_Texture_Free(g_WhiteTextureId);
    g_WhiteTextureId = -1;
    // A pointer kept here would let GR_WhiteTexture read a freed entry.
    whiteEntry = nullptr;
}

D3DTexture* GR_WhiteTexture()
{
    return whiteEntry ? whiteEntry->texture : nullptr;
}

PlainVertex* GR_ReservePlain(int32_t primitive, int32_t count)
{
    if (!Gpu_HasDevice() || count <= 0) return nullptr;
    // The stride must equal the size of PlainVertex: three floats and a colour make 16 bytes.
    return static_cast<PlainVertex*>(BatchAllocVertices(primitive, GR_WhiteTexture(), 16, count));
}

TexturedVertex* GR_ReserveWhiteTextured(int32_t primitive, int32_t count)
{
    if (!Gpu_HasDevice() || count <= 0) return nullptr;
    return static_cast<TexturedVertex*>(BatchAllocVertices(primitive, GR_WhiteTexture(), 24, count));
}
