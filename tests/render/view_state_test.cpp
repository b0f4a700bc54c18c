/*
 * Checks the view calculations: bounds of a view, depth limits, matrix inversion, and the mapping
 * of room points to clip space with the frustum derived from it. The functions leave most results
 * in globals such as g_ViewBounds and g_CurrentDepth, which the tests read straight after the
 * call. Setting a view only marks the frustum stale, and GR_GetFrustum brings it up to date.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/d3d_functions.h"
#include "render/view_state.h"
#include "render_fixture.h"

namespace {

TEST(ViewBoundsTest, UnrotatedViewsAreWidenedAndRotatedOnesAreTheirBoundingBox)
{
    // An angle this small counts as unrotated, and each edge moves outwards by 0.999: left becomes
    // 9.001 and right 110.999.
    GR_ComputeViewBounds(10, 20, 100, 50, 0.0005f);
    EXPECT_FLOAT_EQ(g_ViewBounds.left, 10 - 0.999f);
    EXPECT_FLOAT_EQ(g_ViewBounds.top, 20 - 0.999f);
    EXPECT_FLOAT_EQ(g_ViewBounds.right, 110 + 0.999f);
    EXPECT_FLOAT_EQ(g_ViewBounds.bottom, 70 + 0.999f);

    // A quarter turn about the centre (60, 45) swaps the sides of the 100 by 50 view, so it spans
    // 35 to 85 across and -5 to 95 down, with no widening.
    GR_ComputeViewBounds(10, 20, 100, 50, 90);
    EXPECT_NEAR(g_ViewBounds.right - g_ViewBounds.left, 50, 1e-3);
    EXPECT_NEAR(g_ViewBounds.bottom - g_ViewBounds.top, 100, 1e-3);
    EXPECT_NEAR((g_ViewBounds.left + g_ViewBounds.right) / 2, 60, 1e-3);
    EXPECT_NEAR((g_ViewBounds.top + g_ViewBounds.bottom) / 2, 45, 1e-3);
}

TEST(ViewDepthTest, DepthIsClampedToTheDrawableRange)
{
    const float cases[][2] = {{20000, 16000}, {-20000, -16000}, {123.5f, 123.5f}};
    for (const auto& c : cases) {
        GR_SetDepth(c[0]);
        EXPECT_EQ(g_CurrentDepth, c[1]);
    }
    // The depth is global, so it is put back to 0 for the tests that follow.
    GR_SetDepth(0);
}

TEST(MatrixInvertTest, InvertsARegularMatrixAndRefusesASingularOne)
{
    Matrix44 m, scale, translation;
    Matrix_Identity(scale);
    scale.m[0][0] = 2;
    scale.m[1][1] = 4;
    Matrix_Identity(translation);
    translation.m[3][0] = 5;
    translation.m[3][1] = -3;
    Matrix_Multiply(m, scale, translation);
    // Matrix_Invert works in place, so m is copied to keep the original for the product check.
    Matrix44 inverse = m;
    ASSERT_TRUE(Matrix_Invert(inverse));
    Matrix44 product;
    Matrix_Multiply(product, m, inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-6);

    Matrix44 singular;
    Matrix_Identity(singular);
    // A row of zeros makes the determinant 0. The refusal must also leave the matrix untouched,
    // which the byte comparison checks.
    std::memset(singular.m[2], 0, sizeof singular.m[2]);
    const Matrix44 before = singular;
    EXPECT_FALSE(Matrix_Invert(singular));
    EXPECT_EQ(std::memcmp(&before, &singular, sizeof before), 0);
}

using ViewDeviceTest = DeviceTest;

// Clip-space position of a room point under the current matrices.
void Project(float x, float y, float z, float out[4])
{
    // The point is a row vector (x, y, z, 1) multiplied from the left, so the translation sits in
    // row 3. The caller still has to divide by out[3].
    const Matrix44& m = g_D3DMatrices[kMatrixWorldViewProj];
    for (int c = 0; c < 4; ++c) out[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + m.m[3][c];
}

TEST_F(ViewDeviceTest, TheRoomViewMapsCornersToClipSpaceAndMarksTheFrustumStale)
{
    GR_SetView(0, 0, 640, 480, 0);
    EXPECT_TRUE(g_FrustumStale);
    float p[4];
    Project(0, 0, 0, p);
    EXPECT_NEAR(p[0] / p[3], -1, 1e-5);
    EXPECT_NEAR(p[1] / p[3], 1, 1e-5);
    // Room depth 0 lies 16000 from the eye, between planes at 1 and 32000, so the result is 15999
    // / 31999, just under one half.
    EXPECT_NEAR(p[2] / p[3], (16000.0 - 1) / (32000.0 - 1), 1e-5);
    Project(640, 480, 0, p);
    EXPECT_NEAR(p[0] / p[3], 1, 1e-5);
    EXPECT_NEAR(p[1] / p[3], -1, 1e-5);

    // Fetching the frustum rebuilds it and clears the flag, so the stale check has to come before
    // this call.
    const Frustum& f = GR_GetFrustum();
    EXPECT_FALSE(g_FrustumStale);
    // The room's centre lies inside all six planes, a point left of the view outside plane 0.
    for (const auto& plane : f.planes) EXPECT_GE(plane[0] * 320 + plane[1] * 240 + plane[3], 0);
    // A plane holds a, b, c, d, and a point is inside when the sum is not negative. The c term is
    // left out because z is 0.
    EXPECT_LT(f.planes[0][0] * -10 + f.planes[0][1] * 240 + f.planes[0][3], 0);

    Matrix44 world;
    Matrix_Identity(world);
    GR_D3D_SetMatrix(kMatrixWorld, world);
    EXPECT_FALSE(g_FrustumStale) << "the world matrix does not move the frustum";
}

} // namespace
