#include "render/view_state.h"

#include <algorithm>
#include <cmath>

#include "platform/gpu/gpu_device.h"
#include "render/d3d_functions.h"
#include "render/vertex_batch.h"

ViewRect g_CurrentView;
ViewBounds g_ViewBounds;
float g_CurrentDepth = 0.0f;
bool g_FrustumStale = true;
bool g_CullOff = false;

namespace {

constexpr float kDegToRad = 0.017453292f;

Frustum MakeInitialFrustum()
{
    Frustum f;
    for (auto& p : f.planes) {
        p[0] = 0.0f;
        p[1] = 0.0f;
        p[2] = 1.0f;
        p[3] = 0.0f;
    }
    return f;
}

Frustum frustum = MakeInitialFrustum();

} // namespace

void GR_ComputeViewBounds(float x, float y, float w, float h, float angle)
{
    if (std::fabs(angle) < 0.001f) {
        g_ViewBounds = {x - 0.999f, y - 0.999f, x + w + 0.999f, y + h + 0.999f};
        return;
    }
    const float s = std::fabs(std::sin(angle * kDegToRad)), c = std::fabs(std::cos(angle * kDegToRad));
    const float rw = c * w + s * h, rh = s * w + c * h;
    g_ViewBounds = {x + (w - rw) * 0.5f, y + (h - rh) * 0.5f, x + (w + rw) * 0.5f, y + (h + rh) * 0.5f};
}

void GR_SetView(float x, float y, float w, float h, float angle)
{
    g_CurrentView = {x, y, w, h, angle};
    GR_ComputeViewBounds(x, y, w, h, angle);
    const float cx = x + w * 0.5f, cy = y + h * 0.5f, a = -angle * kDegToRad;
    Matrix44 view, projection;
    Matrix_LookAt(view, Vec3{cx, cy, -16000.0f}, Vec3{cx, cy, 0.0f}, Vec3{std::sin(a), std::cos(a), 0.0f});
    Matrix_Orthographic(projection, w, -h, 1.0f, 32000.0f);
    if (!Gpu_HasDevice()) return;
    GR_D3D_SetMatrix(kMatrixView, view);
    GR_D3D_SetMatrix(kMatrixProjection, projection);
}

void GR_SetDepth(float z)
{
    g_CurrentDepth = std::clamp(z, -16000.0f, 16000.0f);
}

void GR_SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!Gpu_HasDevice()) return;
    BatchFlush();
    GR_D3D_SetViewport(x, y, w, h);
}

void Frustum::FromMatrix(Frustum& out, const Matrix44& matrix)
{
    const auto& m = matrix.m;
    for (int r = 0; r < 4; ++r) {
        out.planes[0][r] = m[r][3] + m[r][0];
        out.planes[1][r] = m[r][3] - m[r][0];
        out.planes[2][r] = m[r][3] - m[r][1];
        out.planes[3][r] = m[r][3] + m[r][1];
        out.planes[4][r] = m[r][2];
        out.planes[5][r] = m[r][3] - m[r][2];
    }
    for (auto& p : out.planes) {
        const float scale = 1.0f / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (float& v : p) v *= scale;
    }
}

const Frustum& GR_GetFrustum()
{
    if (g_FrustumStale) {
        Matrix44 viewProjection;
        Matrix_Multiply(viewProjection, g_D3DMatrices[kMatrixView], g_D3DMatrices[kMatrixProjection]);
        Frustum::FromMatrix(frustum, viewProjection);
        g_FrustumStale = false;
    }
    return frustum;
}

bool Matrix_Invert(Matrix44& matrix)
{
    const float* a = &matrix.m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f) return false;
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const float scale = 1.0f / det;
    float* out = &matrix.m[0][0];
    for (int i = 0; i < 16; ++i) out[i] = inv[i] * scale;
    return true;
}
