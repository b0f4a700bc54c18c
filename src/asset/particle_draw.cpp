/*
 * Draws particles by walking a system's array and sending each one to a sprite, an embedded image
 * or a built-in textured quad. The index-based entry points settle which systems are drawn and in
 * which direction, then hand over to ParticleSystem_Draw. Blending is switched only when the
 * additive flag changes between particles, which relies on normal blending being active on entry
 * and is why it is restored at the end. The depth functions form a walk: start at the maximum,
 * draw that depth, ask for the next one down, and stop at kParticleNoDepth.
 */
#include "asset/particle_draw.h"

#include <cmath>
#include <cstring>

#include "asset/particle_shapes.h"
#include "asset/particle_system.h"
#include "asset/particle_type.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "render/draw_state.h"
#include "render/render_state_manager.h"
#include "render/texture_draw.h"
#include "render/texture_page_entry.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Colour and alpha source and destination blend factors.
constexpr int32_t kBlendStates[4] = {6, 7, 34, 35};
constexpr uint32_t kBlendOne = 2, kBlendSourceAlpha = 5, kBlendInverseSourceAlpha = 6;

void SetBlending(bool additive)
{
    // A destination factor of one adds the particle to what is already there instead of covering
    // it.
    const uint32_t destination = additive ? kBlendOne : kBlendInverseSourceAlpha;
    const uint32_t values[4] = {kBlendSourceAlpha, destination, kBlendSourceAlpha, destination};
    for (int i = 0; i < 4; ++i) RenderStateManager::SetRenderState(kBlendStates[i], values[i]);
}

// 0..2..0 over 16 steps: the phase of a wiggle.
float Wiggle(int32_t step)
{
    // The double modulo keeps negative steps in 0..15: step -3 becomes 13, then 3.25, which folds
    // back to 0.75.
    float w = static_cast<float>(((step % 16) + 16) % 16) * 0.25f;
    if (w > 2.0f) w = 4.0f - w;
    return w;
}

// The built-in shape quad: 64 x 64 scaled about the truncated position.
void DrawShapeQuad(D3DTexture* texture, float x, float y, float sx, float sy, float angle, uint32_t colour,
                   float alpha)
{
    const float left = -32.0f * sx, right = left + 64.0f * sx, top = -32.0f * sy, bottom = top + 64.0f * sy;
    // The cast truncates toward zero, so 10.9 becomes 10 and -10.9 becomes -10; the corner offsets
    // keep their fractions.
    const float px = static_cast<float>(static_cast<int32_t>(x)), py = static_cast<float>(static_cast<int32_t>(y));
    float cx[4] = {left, right, right, left}, cy[4] = {top, top, bottom, bottom};
    if (std::fabs(angle) >= 0.0001f) {
        const float r = angle * kDegreesToRadians, c = std::cos(r), n = std::sin(r);
        for (int i = 0; i < 4; ++i) {
            const float dx = cx[i], dy = cy[i];
            // With y pointing down, a positive angle turns the quad counterclockwise. Both lines
            // need the old corner, hence the copies dx and dy.
            cx[i] = c * dx + n * dy;
            cy[i] = -n * dx + c * dy;
        }
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    const uint32_t packed = (GR_AlphaByte(alpha) << 24) | (colour & 0xFFFFFFu);
    const float z = g_CurrentDepth;
    auto* v = static_cast<TexturedVertex*>(BatchAllocVertices(kPrimitiveTriangleList, texture, 24, 6));
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = {kU[k], kV[k], packed, px + cx[k], py + cy[k], z};
    }
}

void DrawAll(int32_t index)
{
    ParticleSystem* system = ParticleSystem_Get(index);
    if (!system) return;
    // The end index is exclusive, so the backward walk ends at -1 in order to include particle 0.
    if (system->drawOldToNew)
        ParticleSystem_Draw(system, 0, system->particleCount, 1);
    else
        ParticleSystem_Draw(system, system->particleCount - 1, -1, -1);
}

} // namespace

void ParticleSystem_Draw(ParticleSystem* system, int32_t start, int32_t end, int32_t step)
{
    if (!system || step == 0) return;
    const float ox = system->x, oy = system->y;
    bool additive = false;
    // The bounds test stops the walk at the array's edge even if end lies beyond it or is never
    // hit.
    for (int32_t i = start; i != end && i >= 0 && i < system->particleCount; i += step) {
        const Particle& p = system->particles[i];
        // A break still reaches the blending reset after the loop. A particle whose type is
        // missing is merely skipped.
        if (p.life < 1) break;
        const ParticleType* t = ParticleType_Get(p.type);
        if (!t) continue;
        CSprite* sprite = Sprite_Get(t->spriteIndex);
        int64_t frame = 0;
        const uint8_t* embedded = nullptr;
        D3DTexture* texture = nullptr;
        if (sprite) {
            const int64_t n = sprite->num_subimages;
            if (n < 1) break;
            frame = p.frameOffset;
            // Stretching spreads the frames over the lifetime: 4 frames at age 15 of 60 give frame
            // 1. The life test above rules out a division by zero.
            if (t->animate) frame += t->stretch ? n * p.age / p.life : p.age;
        } else {
            if (t->shape < 0 || t->shape >= kParticleShapeCount) break;
            embedded = ParticleShapes_Embedded(t->shape);
            if (!embedded) texture = ParticleShapes_Texture(t->shape);
            if (!embedded && !texture) continue;
        }
        float angle = p.angle;
        if (t->orientationRelative) angle += p.direction;
        // Subtracting 1 centres the wiggle on -1..1. Doubling the seed here puts angle and size
        // out of step: at age 0 with seed 4 the angle is at its peak while the size is unchanged.
        angle += (Wiggle(p.age + 2 * p.wiggleSeed) - 1.0f) * t->orientationWiggle;
        const float size = p.size + (Wiggle(p.age + p.wiggleSeed) - 1.0f) * t->sizeWiggle;
        const float sx = size * t->xscale, sy = size * t->yscale;
        if (t->additive != additive) {
            additive = t->additive;
            SetBlending(additive);
        }
        const float x = ox + p.x, y = oy + p.y;
        if (sprite) {
            sprite->Draw(static_cast<float>(frame), x, y, sx, sy, angle, p.colour, p.alpha);
        } else if (embedded) {
            TexturePageEntry entry;
            // Copied into a local because a byte pointer does not promise the alignment the struct
            // needs.
            std::memcpy(&entry, embedded, sizeof entry);
            // This call is given radians, whereas the sprite and the shape quad are passed
            // degrees.
            GR_Texture_DrawEntryExt(&entry, 32, 32, x, y, sx, sy, angle * kDegreesToRadians, p.colour, p.alpha);
        } else {
            DrawShapeQuad(texture, x, y, sx, sy, angle, p.colour, p.alpha);
        }
    }
    SetBlending(false);
}

void ParticleSystem_DrawIt(int32_t index) { DrawAll(index); }

void ParticleSystem_DrawIfAutomatic(int32_t index)
{
    const ParticleSystem* system = ParticleSystem_Get(index);
    if (system && system->automaticDraw) DrawAll(index);
}

float ParticleSystem_GetMaxDepth()
{
    float best = kParticleNoDepth;
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        // The strict comparison means a depth at or below kParticleNoDepth is not found.
        if (s && s->automaticDraw && s->depth > best) best = s->depth;
    }
    return best;
}

float ParticleSystem_GetNextDepth(float depth)
{
    float best = kParticleNoDepth;
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        // Strictly below, so the walk always moves on: depths 100, 50, 50, -10 are visited as 100,
        // 50, -10, and both systems at 50 are drawn in one step.
        if (s && s->automaticDraw && s->depth < depth && s->depth > best) best = s->depth;
    }
    return best;
}

void ParticleSystem_DrawAtDepth(float depth)
{
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        if (s && s->automaticDraw && std::fabs(s->depth - depth) < 0.01f) DrawAll(i);
    }
}
