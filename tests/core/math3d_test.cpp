/*
 * Compares the vector and matrix functions with values worked out by hand and with each other.
 * Points are row vectors multiplied from the left, so a translation sits in row 3 of the matrix.
 * The rotation, view and orthographic tests push points through a local helper that follows this
 * convention, while the perspective tests read matrix entries directly.
 */
#include "core/math3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Takes the point's fourth coordinate as 1 and does not divide by the resulting one, so it suits
// rotations, views and orthographic matrices but not perspective.
Vec3 Transform(const Vec3& v, const Matrix44& m) {
    return Vec3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]};
}

// A tolerance of 0 demands equal entries.
void ExpectMatrixNear(const Matrix44& a, const Matrix44& b, float tolerance = 1e-6f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "[" << r << "][" << c << "]";
}

Matrix44 Identity() {
    Matrix44 i;
    Matrix_Identity(i);
    return i;
}

Matrix44 Sample(float base) {
    Matrix44 m;
    // The pattern is not symmetric, so swapped rows and columns show up, and its small whole
    // numbers multiply without rounding, which allows exact comparison. Entry 5 is base + 25 % 7 -
    // 3 = base + 1.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = base + static_cast<float>(i * i % 7) - 3.0f;
    return m;
}

}  // namespace

TEST(Math3d, Vectors) {
    EXPECT_EQ(Vec3::Dot({1, 2, 3}, {4, -5, 6}), 12.0f);
    Vec3 out;
    Vec3::Cross({1, 0, 0}, {0, 1, 0}, out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 1.0f);
    Vec3::NormaliseTo({3, 0, 4}, out);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    // A vector of length zero has no direction and must come back as zero, not as NaN from a
    // division.
    Vec3::NormaliseTo({0, 0, 0}, out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
}

TEST(Math3d, MultiplyAndTransposeAllowAliasing) {
    const Matrix44 a = Sample(1.0f), b = Sample(-2.0f);
    Matrix44 separate;
    Matrix_Multiply(separate, a, b);
    // Row 1 of a times column 2 of b, written out, fixes the order of the operands.
    EXPECT_FLOAT_EQ(separate.m[1][2], a.m[1][0] * b.m[0][2] + a.m[1][1] * b.m[1][2] + a.m[1][2] * b.m[2][2] +
                                          a.m[1][3] * b.m[3][2]);
    Matrix44 inPlace = a;
    Matrix_MultiplySafe(inPlace, inPlace, b);
    ExpectMatrixNear(inPlace, separate, 0.0f);
    inPlace = b;
    // The destination is now the right operand, so its entries must be read before they are
    // overwritten.
    Matrix_Multiply(inPlace, a, inPlace);
    ExpectMatrixNear(inPlace, separate, 0.0f);

    Matrix44 t = a;
    Matrix_Transpose(t, t);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[r][c], a.m[c][r]);
}

TEST(Math3d, Rotations) {
    Matrix44 z;
    Matrix_SetRotationZ(z, 90.0f);
    // Angles are in degrees, and a positive quarter turn takes the x axis to minus y.
    const Vec3 v = Transform({1, 0, 0}, z);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, -1.0f, 1e-6f);

    // The axis form turns the other way round than the single-axis forms:
    // about a unit axis it is their transpose.
    Matrix44 axis, single;
    // The axis has length 5; unless it were normalised, the result could not match the plain Z
    // rotation.
    Matrix_SetRotationAxis(axis, {0, 0, 5}, 30.0f);
    Matrix_SetRotationZ(single, 30.0f);
    Matrix_Transpose(single, single);
    ExpectMatrixNear(axis, single);
    Matrix_SetRotationAxis(axis, {2, 0, 0}, -45.0f);
    Matrix_SetRotationX(single, -45.0f);
    Matrix_Transpose(single, single);
    ExpectMatrixNear(axis, single);
    Matrix_SetRotationAxis(axis, {0, 1, 0}, 120.0f);
    Matrix_SetRotationY(single, 120.0f);
    Matrix_Transpose(single, single);
    ExpectMatrixNear(axis, single);
}

TEST(Math3d, LookAt) {
    Matrix44 view;
    // The eye already looks along +z with y up, so no turning is needed and what remains is the
    // shift by minus the eye position, +10 in z.
    Matrix_LookAt(view, {0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    Matrix44 expected = Identity();
    expected.m[3][2] = 10.0f;
    ExpectMatrixNear(view, expected);

    Matrix_LookAt(view, {5, 0, 0}, {0, 0, 0}, {0, 1, 0});
    const Vec3 origin = Transform({0, 0, 0}, view);
    EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.z, 5.0f, 1e-5f);  // the target lies straight ahead
}

TEST(Math3d, ProjectionsAndTheirDegenerateForms) {
    Matrix44 m;
    const float nan = std::nanf("");
    struct Degenerate {
        // The cases put a zero first, a zero second, and then equal depth limits. Each would make
        // a divisor zero, and the functions answer with the identity.
        float a, b, n, f;
    } cases[] = {{0, 1, 1, 10}, {1, 0, 1, 10}, {1, 1, 5, 5}};
    for (const Degenerate& c : cases) {
        Matrix_PerspectiveFov(m, c.a, c.b, c.n, c.f);
        ExpectMatrixNear(m, Identity(), 0.0f);
        Matrix_Perspective(m, c.a, c.b, c.n, c.f);
        ExpectMatrixNear(m, Identity(), 0.0f);
        Matrix_Orthographic(m, c.a, c.b, c.n, c.f);
        ExpectMatrixNear(m, Identity(), 0.0f);
    }
    // NaN equals nothing, zero included, so it does not count as degenerate and spreads into the
    // result.
    Matrix_Orthographic(m, nan, 480, 0, 1);
    EXPECT_TRUE(std::isnan(m.m[0][0]));  // NaN selects the formula

    Matrix_Orthographic(m, 640, 480, 0, 1);
    EXPECT_EQ(m.m[3][2], 0.0f);
    // A width of 640 reaches 320 to either side, which maps to 1 and -1.
    EXPECT_FLOAT_EQ(Transform({320, 0, 0}, m).x, 1.0f);
    EXPECT_FLOAT_EQ(Transform({-320, 0, 0}, m).x, -1.0f);

    // Half of the right angle has cotangent 1, and the aspect of 2 halves it for x. Depth 1 gives
    // 1.01 - 1.01 = 0; depth 101 gives 102.01 - 1.01 = 101, which is 1 after division by w, a copy
    // of z.
    Matrix_PerspectiveFov(m, 3.14159265f / 2.0f, 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][0], 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[2][2], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], -101.0f / 100.0f);
    EXPECT_EQ(m.m[2][3], 1.0f);
    EXPECT_EQ(m.m[3][3], 0.0f);

    // This form takes the view's size at the near plane: 2 * 1 / 4 = 0.5 across, 2 * 1 / 2 = 1
    // upwards, and -1 * 3 / (3 - 1) = -1.5 for depth.
    Matrix_Perspective(m, 4.0f, 2.0f, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(m.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], -1.5f);
}
