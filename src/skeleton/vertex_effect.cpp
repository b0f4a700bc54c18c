/*
 * Builds two effect objects whose callbacks are the static functions here. Each callback receives
 * the spVertexEffect pointer and casts it back to its own struct, which works because super is the
 * first member. SwirlBegin must run before SwirlTransform, which measures from the world centre it
 * stores; jitter keeps no state between calls.
 */
#include "skeleton/vertex_effect.h"

#include <cmath>

#include "skeleton/extension.h"
#include "skeleton/skeleton.h"

namespace {

void NoBegin(spVertexEffect*, spSkeleton*) {}

void NoEnd(spVertexEffect*) {}

void JitterTransform(spVertexEffect* self, float* x, float* y, float*, float*, spColor*, spColor*)
{
    const auto* jitter = reinterpret_cast<spJitterVertexEffect*>(self);
    *x += spMath_randomTriangular(-jitter->jitterX, jitter->jitterY);
    *y += spMath_randomTriangular(-jitter->jitterX, jitter->jitterY);
}

void SwirlBegin(spVertexEffect* self, spSkeleton* skeleton)
{
    auto* swirl = reinterpret_cast<spSwirlVertexEffect*>(self);
    // The centre is an offset from the skeleton's position, so a skeleton that moves between draws
    // carries it along.
    swirl->worldX = skeleton->x + swirl->centerX;
    swirl->worldY = skeleton->y + swirl->centerY;
}

void SwirlTransform(spVertexEffect* self, float* x, float* y, float*, float*, spColor*, spColor*)
{
    const auto* swirl = reinterpret_cast<spSwirlVertexEffect*>(self);
    const float dx = *x - swirl->worldX, dy = *y - swirl->worldY;
    const float dist = std::sqrt(dx * dx + dy * dy);
    // This also returns for a radius of zero or less, so the division below never sees one.
    if (dist >= swirl->radius)
        return;
    // With radius 100, a point 25 from the centre gives t = 0.75, u = -0.5 and eased = 0.875; one
    // 75 away gives t = 0.25 and eased = 0.125.
    const float t = (swirl->radius - dist) / swirl->radius;
    float eased;
    if (t <= 0.5f) {
        eased = (2 * t) * (2 * t) / 2;
    } else {
        const float u = 2 * (t - 1);
        eased = 1 - u * u / 2;
    }
    const float theta = swirl->angle * SP_DEG_RAD * eased;
    const float c = std::cos(theta), s = std::sin(theta);
    *x = c * dx - s * dy + swirl->worldX;
    *y = c * dy + s * dx + swirl->worldY;
}

} // namespace

spJitterVertexEffect* spJitterVertexEffect_create(float jitterX, float jitterY)
{
    spJitterVertexEffect* effect = SP_NEW(spJitterVertexEffect);
    effect->super = {NoBegin, JitterTransform, NoEnd};
    effect->jitterX = jitterX;
    effect->jitterY = jitterY;
    return effect;
}

void spJitterVertexEffect_dispose(spJitterVertexEffect* effect)
{
    SP_FREE(effect);
}

spSwirlVertexEffect* spSwirlVertexEffect_create(float radius)
{
    spSwirlVertexEffect* effect = SP_NEW(spSwirlVertexEffect);
    effect->super = {SwirlBegin, SwirlTransform, NoEnd};
    effect->radius = radius;
    return effect;
}

void spSwirlVertexEffect_dispose(spSwirlVertexEffect* effect)
{
    SP_FREE(effect);
}
