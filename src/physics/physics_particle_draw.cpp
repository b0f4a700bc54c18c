// Drawing the world's particles with a sprite frame: one quad per matching
// particle on the frame's texture at the current drawing depth, in the
// particle's own colour or, for the extended form, one colour with scale
// and rotation.
#include <algorithm>
#include <cmath>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "physics/physics_world.h"
#include "render/draw_state.h"
#include "render/texture_draw.h"
#include "render/texture_page_entry.h"
#include "render/view_state.h"

namespace {

// At most this many vertices go into one reservation of the plain form.
constexpr int32_t kBatchVertices = 16384;
constexpr int32_t kFullBatchVertices = 16380;

// A frame of the sprite ready to draw: its texture, the quad's offsets from
// the particle and the texture coordinates.
struct ParticleQuad {
    D3DTexture* texture = nullptr;
    float left = 0, top = 0, right = 0, bottom = 0;
    float uv[4] = {};
};

bool FrameQuad(int32_t sprite, int32_t frame, float xScale, float yScale, ParticleQuad& quad)
{
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr || s->num_subimages <= 0) return false;
    frame %= s->num_subimages;
    if (frame < 0) frame += s->num_subimages;
    TexturePageEntry entry;
    if (!s->FrameEntry(frame, &entry) || !GR_Texture_EntrySource(&entry, &quad.texture, quad.uv)) return false;
    quad.left = (entry.x_offset - s->xoffset) * xScale;
    quad.top = (entry.y_offset - s->yoffset) * yScale;
    quad.right = quad.left + entry.crop_width * xScale;
    quad.bottom = quad.top + entry.crop_height * yScale;
    return true;
}

bool Matches(const PhysicsParticle& p, uint32_t typeMask, int32_t category)
{
    return (p.flags == 0 || (typeMask & p.flags) != 0) && (category == 0 || p.category == category);
}

uint32_t ParticleColour(const PhysicsParticle& p)
{
    return static_cast<uint32_t>(p.colour[3]) << 24 | static_cast<uint32_t>(p.colour[2]) << 16 |
           static_cast<uint32_t>(p.colour[1]) << 8 | p.colour[0];
}

// Writes the six vertices of one particle's quad; corners are the offsets
// (dx, dy) of top-left, top-right, bottom-right and bottom-left.
void WriteQuad(TexturedVertex* v, const b2Vec2& p, const float dx[4], const float dy[4], const float uv[4],
               uint32_t colour)
{
    const float z = g_CurrentDepth;
    const int corner[6] = {0, 1, 2, 2, 3, 0};
    const float u[4] = {uv[0], uv[2], uv[2], uv[0]}, w[4] = {uv[1], uv[1], uv[3], uv[3]};
    for (int k = 0; k < 6; ++k) {
        const int c = corner[k];
        v[k] = {u[c], w[c], colour, p.x + dx[c], p.y + dy[c], z};
    }
}

} // namespace

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame)
{
    ParticleQuad quad;
    if (!FrameQuad(sprite, frame, 1.0f, 1.0f, quad)) return;
    int32_t matching = 0;
    for (int32_t i = 0; i < particles.Count(); ++i) matching += Matches(particles.Particle(i), typeMask, category);
    const float dx[4] = {quad.left, quad.right, quad.right, quad.left};
    const float dy[4] = {quad.top, quad.top, quad.bottom, quad.bottom};
    const float k = 1.0f / scale;
    int32_t next = 0;
    while (matching > 0) {
        const int32_t vertices = matching * 6 <= kBatchVertices ? matching * 6 : kFullBatchVertices;
        TexturedVertex* v = GR_Texture_ReserveTriangles(quad.texture, vertices);
        if (v == nullptr) return;
        for (int32_t written = 0; written < vertices; written += 6, --matching) {
            while (!Matches(particles.Particle(next), typeMask, category)) ++next;
            const PhysicsParticle& p = particles.Particle(next++);
            WriteQuad(v + written, k * p.position, dx, dy, quad.uv, ParticleColour(p));
        }
    }
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xScale,
                                     float yScale, float angle, uint32_t colour, float alpha)
{
    ParticleQuad quad;
    if (!FrameQuad(sprite, frame, xScale, yScale, quad)) return;
    int32_t matching = 0;
    for (int32_t i = 0; i < particles.Count(); ++i) matching += Matches(particles.Particle(i), typeMask, category);
    if (matching == 0) return;
    float dx[4] = {quad.left, quad.right, quad.right, quad.left};
    float dy[4] = {quad.top, quad.top, quad.bottom, quad.bottom};
    if (std::fabs(angle) >= 0.001f) {
        const float c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < 4; ++i) {
            const float x = dx[i], y = dy[i];
            dx[i] = x * c + y * s;
            dy[i] = -x * s + y * c;
        }
    }
    const uint32_t vertexColour = GR_AlphaByte(alpha) << 24 | (colour & 0xFFFFFFu);
    TexturedVertex* v = GR_Texture_ReserveTriangles(quad.texture, matching * 6);
    if (v == nullptr) return;
    const float k = 1.0f / scale;
    for (int32_t i = 0; i < particles.Count(); ++i) {
        const PhysicsParticle& p = particles.Particle(i);
        if (!Matches(p, typeMask, category)) continue;
        WriteQuad(v, k * p.position, dx, dy, quad.uv, vertexColour);
        v += 6;
    }
}
