// Vertex effects: distortions a drawer may apply to every vertex of a
// skeleton draw (begin once per draw, transform per vertex, end after).
// Jitter moves each point by random offsets; swirl turns points around a
// centre by an angle that eases out to nothing at the radius.
#pragma once

struct spSkeleton;
struct spColor;
struct spVertexEffect;

using spVertexEffectBeginFn = void (*)(spVertexEffect* self, spSkeleton* skeleton);
using spVertexEffectTransformFn = void (*)(spVertexEffect* self, float* x, float* y, float* u, float* v,
                                           spColor* light, spColor* dark);
using spVertexEffectEndFn = void (*)(spVertexEffect* self);

struct spVertexEffect {
    spVertexEffectBeginFn begin;
    spVertexEffectTransformFn transform;
    spVertexEffectEndFn end;
};

struct spJitterVertexEffect {
    spVertexEffect super;
    float jitterX;
    float jitterY;
};

spJitterVertexEffect* spJitterVertexEffect_create(float jitterX, float jitterY);
void spJitterVertexEffect_dispose(spJitterVertexEffect* effect);

struct spSwirlVertexEffect {
    spVertexEffect super;
    float centerX;
    float centerY;
    float radius;
    float angle;
    float worldX;
    float worldY;
};

spSwirlVertexEffect* spSwirlVertexEffect_create(float radius);
void spSwirlVertexEffect_dispose(spSwirlVertexEffect* effect);
