/*
 * Builds and combines 4x4 matrices for row vectors: a point is multiplied from the left, so
 * translation sits in the last row and the left factor of a product applies first. The view and
 * projection builders look along positive z and map depth to 0 at the near plane and 1 at the far
 * plane. Products, transposes and inverses are computed in locals before being stored, so the
 * output may be one of the inputs.
 */
#include "core/math3d.h"

#include <cmath>

namespace {

// Pi / 180. The rotation builders take degrees, whereas Matrix_PerspectiveFov takes radians.
constexpr float kDegToRad = 0.017453292f;

void Zero(Matrix44& out) {
    for (auto& row : out.m)
        for (float& e : row) e = 0.0f;
}

}  // namespace

float Vec3::Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void Vec3::NormaliseTo(const Vec3& v, Vec3& out) {
    const float length = std::sqrt(Dot(v, v));
    // Avoids a division by zero; callers get a zero vector back, not a unit one.
    if (length == 0.0f) {
        out = Vec3{0.0f, 0.0f, 0.0f};
        return;
    }
    out = Vec3{v.x / length, v.y / length, v.z / length};
}

void Vec3::Cross(const Vec3& a, const Vec3& b, Vec3& out) {
    // x cross y gives z: (1,0,0) and (0,1,0) give (0,0,1). The temporary is complete before the
    // assignment, so `out` may be `a` or `b`.
    out = Vec3{a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - a.y * b.x};
}

void Matrix_Identity(Matrix44& out) {
    Zero(out);
    for (int i = 0; i < 4; ++i) out.m[i][i] = 1.0f;
}

Matrix44 Matrix_Translation(float x, float y) {
    Matrix44 m;
    Matrix_Identity(m);
    m.m[3][0] = x;
    m.m[3][1] = y;
    return m;
}

Matrix44 Matrix_Scaling(float x, float y) {
    Matrix44 m;
    Matrix_Identity(m);
    m.m[0][0] = x;
    m.m[1][1] = y;
    return m;
}

// The same as the safe form, so overlapping arguments are fine here too.
void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b) { Matrix_MultiplySafe(out, a, b); }

void Matrix_MultiplySafe(Matrix44& out, const Matrix44& a, const Matrix44& b) {
    // Writing straight into `out` would spoil elements still to be read when it is also `a` or
    // `b`.
    Matrix44 product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            product.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    out = product;
}

void Matrix_Transpose(Matrix44& out, const Matrix44& m) {
    // An in-place transpose would read elements it had already overwritten.
    Matrix44 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.m[r][c] = m.m[c][r];
    out = t;
}

// Expects an axis of non-zero length, which need not be normalised. For the same angle it turns
// the opposite way to the three single-axis builders below.
void Matrix_SetRotationAxis(Matrix44& out, const Vec3& axis, float degrees) {
    Vec3 n;
    Vec3::NormaliseTo(axis, n);
    const float a = degrees * kDegToRad;
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    const float x = n.x, y = n.y, z = n.z;
    out = Matrix44{{{t * x * x + c, t * x * y + z * s, t * x * z - y * s, 0.0f},
                    {t * x * y - z * s, t * y * y + c, t * y * z + x * s, 0.0f},
                    {t * x * z + y * s, t * y * z - x * s, t * z * z + c, 0.0f},
                    {0.0f, 0.0f, 0.0f, 1.0f}}};
}

void Matrix_SetRotationX(Matrix44& out, float degrees) {
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    Zero(out);
    out.m[0][0] = 1.0f;
    out.m[1][1] = out.m[2][2] = c;
    out.m[1][2] = -s;
    out.m[2][1] = s;
    out.m[3][3] = 1.0f;
}

void Matrix_SetRotationY(Matrix44& out, float degrees) {
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    Zero(out);
    out.m[1][1] = 1.0f;
    out.m[0][0] = out.m[2][2] = c;
    out.m[0][2] = s;
    out.m[2][0] = -s;
    out.m[3][3] = 1.0f;
}

// At 90 degrees the row vector (1,0,0) goes to (0,-1,0), while Matrix_SetRotationAxis around
// (0,0,1) takes it to (0,1,0).
void Matrix_SetRotationZ(Matrix44& out, float degrees) {
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    Zero(out);
    out.m[2][2] = 1.0f;
    out.m[0][0] = out.m[1][1] = c;
    out.m[0][1] = -s;
    out.m[1][0] = s;
    out.m[3][3] = 1.0f;
}

// Builds the camera axes in order: z towards the target, x as up cross z, y as z cross x. `up`
// need not be perpendicular to the view, but must not be parallel to it, or x and y become zero.
void Matrix_LookAt(Matrix44& out, const Vec3& eye, const Vec3& target, const Vec3& up) {
    Vec3 z, x, y, upN, t;
    Vec3::NormaliseTo(Vec3{target.x - eye.x, target.y - eye.y, target.z - eye.z}, z);
    Vec3::NormaliseTo(up, upN);
    Vec3::Cross(upN, z, t);
    Vec3::NormaliseTo(t, x);
    Vec3::Cross(z, x, t);
    Vec3::NormaliseTo(t, y);
    // The axes stand in columns, which undoes the camera's rotation, and the last row moves the
    // eye to the origin. With the eye at (0,0,-10) looking at the origin with up (0,1,0), the
    // origin lands at z = 10.
    out = Matrix44{{{x.x, y.x, z.x, 0.0f},
                    {x.y, y.y, z.y, 0.0f},
                    {x.z, y.z, z.z, 0.0f},
                    {-Vec3::Dot(x, eye), -Vec3::Dot(y, eye), -Vec3::Dot(z, eye), 1.0f}}};
}

void Matrix_PerspectiveFov(Matrix44& out, float fovY, float aspect, float zNear, float zFar) {
    // Each of these values would lead to a division by zero further down, so the identity is
    // returned instead.
    if (fovY == 0.0f || aspect == 0.0f || zNear == zFar) {
        Matrix_Identity(out);
        return;
    }
    // For an angle of pi / 2 this is about 1, and an aspect of 2 then halves x to 0.5.
    const float f = 1.0f / std::tan(fovY / 2.0f);
    Zero(out);
    out.m[0][0] = f / aspect;
    out.m[1][1] = f;
    out.m[2][2] = zFar / (zFar - zNear);
    // Copies the view z into w, so the later division by w shrinks distant points. With the depth
    // terms around it, z = zNear gives 0 and z = zFar gives zFar / zFar = 1.
    out.m[2][3] = 1.0f;
    out.m[3][2] = -zNear * zFar / (zFar - zNear);
}

void Matrix_Perspective(Matrix44& out, float width, float height, float zNear, float zFar) {
    if (width == 0.0f || height == 0.0f || zNear == zFar) {
        Matrix_Identity(out);
        return;
    }
    Zero(out);
    // Width and height are those of the view at the near plane: x = width / 2 there gives zNear,
    // and dividing by w = zNear gives 1.
    out.m[0][0] = 2.0f * zNear / width;
    out.m[1][1] = 2.0f * zNear / height;
    out.m[2][2] = zFar / (zFar - zNear);
    out.m[2][3] = 1.0f;
    out.m[3][2] = -zNear * zFar / (zFar - zNear);
}

void Matrix_Orthographic(Matrix44& out, float width, float height, float zNear, float zFar) {
    if (width == 0.0f || height == 0.0f || zNear == zFar) {
        Matrix_Identity(out);
        return;
    }
    Zero(out);
    out.m[0][0] = 2.0f / width;
    out.m[1][1] = 2.0f / height;
    // No division by depth follows, as w stays 1. With near 1 and far 101, the scale is 0.01 and
    // the offset -0.01, so z = 1 gives 0 and z = 101 gives 1.
    out.m[2][2] = 1.0f / (zFar - zNear);
    out.m[3][2] = zNear / (zNear - zFar);
    out.m[3][3] = 1.0f;
}

// Inverts by cofactors: the transposed cofactor matrix divided by the determinant. The elements
// are indexed as one row-major run, so a[4] is m[1][0].
bool Matrix_Invert(Matrix44& matrix)
{
    const float* a = &matrix.m[0][0];
    // Every cofactor needs the original elements, so the matrix is overwritten only at the end.
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    // Expands along the first row, which is why the four cofactors it needs are computed before
    // the others.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Leaves the matrix unchanged. Only an exact zero counts as singular, so a tiny determinant
    // still gives a result, with very large elements.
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
