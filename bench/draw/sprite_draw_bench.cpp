// Drawing 10,000 sprites of one texture page per frame, as a game does with
// draw_sprite_ext, on the offscreen device: nanoseconds per sprite and draw
// calls per frame. The reference writes the same 10,000 textured quads
// straight into the vertex batch, the floor that sprite drawing builds on.
//
// Run: SDL_VIDEODRIVER=offscreen build/release/bench/draw/bench_draw
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "platform/window/gl_window.h"
#include "render/d3d_frame.h"
#include "render/graphics_device.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"

namespace {

// Draws the same number of quads per frame by two routes, through the sprite's Draw and by writing
// vertices directly, both using one small white texture. The window, the device and the sprite are
// created on first use and shared, and a benchmark is skipped if that failed. Each iteration is
// one frame, and the growth of the batch's draw call counter across it is added up for the report.
constexpr int kSprites = 10000;

CSprite* TheSprite()
{
    // The outcome is kept even when it is null, so a failed set-up is not tried again by the
    // second benchmark.
    static CSprite* sprite = [] {
        // The last argument of 0 leaves a driver already chosen in the environment alone. It has
        // to be set before the window opens.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The window comes first, and the device is not initialised if it fails. The cast gives
        // this return the same type as the others, which the lambda's deduced return type
        // requires.
        if (!GLWindow_Open(640, 480) || !GR_D3D_Init(0)) return static_cast<CSprite*>(nullptr);
        std::vector<uint8_t> pixels(8 * 8 * 4, 0xFF);
        CSprite* s = Sprite_Get(Sprite_AddNew());
        if (!s || !s->LoadFromImage(pixels.data(), 8, 8, 1, false, false, false, 4, 4)) return s = nullptr;
        return s;
    }();
    return sprite;
}

// Spreads the sprites over 0 to 631: sprite 17 is at 629 and sprite 18 wraps round to 34. Together
// with Y, no two of the 10000 share a position.
float X(int i)
{
    return static_cast<float>((i * 37) % 632);
}

float Y(int i)
{
    return static_cast<float>((i * 53) % 472);
}

void Report(benchmark::State& state, uint32_t drawCalls)
{
    state.SetItemsProcessed(state.iterations() * kSprites);
    // The rate is items per second and the inversion turns it into seconds per sprite: 10 frames
    // in 0.02 s give 2e-7, shown as 200n.
    state.counters["ns_per_sprite"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSprites,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["draw_calls_per_frame"] = static_cast<double>(drawCalls) / static_cast<double>(state.iterations());
}

void BM_DrawSpriteExt10k(benchmark::State& state)
{
    CSprite* sprite = TheSprite();
    if (!sprite) {
        state.SkipWithError("no graphics device");
        return;
    }
    uint32_t drawCalls = 0;
    for (auto _ : state) {
        // Read before the frame begins and again after it ends, so draw calls issued by EndFrame
        // are counted too.
        const uint32_t before = g_BatchStats.drawCalls;
        GR_D3D_BeginFrame();
        for (int i = 0; i < kSprites; ++i)
            sprite->Draw(0.0f, X(i), Y(i), 1.0f, 1.0f, static_cast<float>(i % 360), 0xFFFFFF, 1.0f);
        GR_D3D_EndFrame();
        drawCalls += g_BatchStats.drawCalls - before;
    }
    Report(state, drawCalls);
}
BENCHMARK(BM_DrawSpriteExt10k)->Unit(benchmark::kMillisecond);

void BM_ReferenceBatchQuads10k(benchmark::State& state)
{
    CSprite* sprite = TheSprite();
    if (!sprite) {
        state.SkipWithError("no graphics device");
        return;
    }
    // Uses the sprite's own texture, so both benchmarks draw from the same one.
    const int32_t texture = sprite->owned_entries.front().texture;
    uint32_t drawCalls = 0;
    for (auto _ : state) {
        const uint32_t before = g_BatchStats.drawCalls;
        GR_D3D_BeginFrame();
        for (int i = 0; i < kSprites; ++i) {
            // Centres the 8 by 8 quad on the point, so at X = 34 it covers 30 to 38.
            const float x = X(i) - 4, y = Y(i) - 4;
            SVertex* v = BatchAllocVertices(kPrimitiveTriangleList, texture, 6);
            v[0] = SVertex(x, y, 0, 0xFFFFFFFFu, 0, 0);
            v[1] = SVertex(x + 8, y, 0, 0xFFFFFFFFu, 1, 0);
            v[2] = SVertex(x + 8, y + 8, 0, 0xFFFFFFFFu, 1, 1);
            // Two triangles share the diagonal from v[0] to v[2], so these corners are copied,
            // which must come after they have been written.
            v[3] = v[2];
            v[4] = SVertex(x, y + 8, 0, 0xFFFFFFFFu, 0, 1);
            v[5] = v[0];
        }
        GR_D3D_EndFrame();
        drawCalls += g_BatchStats.drawCalls - before;
    }
    Report(state, drawCalls);
}
BENCHMARK(BM_ReferenceBatchQuads10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
