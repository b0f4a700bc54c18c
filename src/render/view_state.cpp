/*
 * Keeps the 2D view and what is derived from it. GR_SetView stores the rectangle, computes the
 * culling bounds, then builds the view and projection matrices and hands them to GR_D3D_SetMatrix.
 * GR_GetFrustum works from the stored matrices and rebuilds only when the stale flag is set.
 */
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
    // An almost unrotated view is padded by just under one unit per side: x 0 and width 320 give
    // -0.999 to 320.999.
    if (std::fabs(angle) < 0.001f) {
        g_ViewBounds = {x - 0.999f, y - 0.999f, x + w + 0.999f, y + h + 0.999f};
        return;
    }
    // The bounds are the upright box around the rotated view, with the same centre. A 320 by 240
    // view at 0, 0 turned by 90 degrees gives rw 240 and rh 320, so the box runs from 40, -40 to
    // 280, 280.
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
    // Without a device the view and its bounds are already stored, but the matrices are dropped.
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
    // Vertices already batched belong to the old viewport, so they must be drawn before it
    // changes.
    BatchFlush();
    GR_D3D_SetViewport(x, y, w, h);
}

// Points are row vectors, so column j of the matrix yields clip component j. Each plane states one
// clip limit, such as w + x >= 0. The near plane is z alone because clip depth starts at 0, not at
// -w.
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
        // Scaling by the normal's length makes the plane equation give a true distance: 2, 0, 0, 6
        // becomes 1, 0, 0, 3.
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

