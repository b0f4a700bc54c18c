// Small 3D math in 32-bit floats, Direct3D convention: points are row
// vectors multiplied on the left (v' = v M), translation in elements 12..14,
// left-handed view and projection matrices. Matrices are stored row by row
// (m[r][c], element 4r + c). Every matrix function but the two plane
// constructors writes its first argument and may be given one of its
// operands as the output.
#pragma once

struct Vec3 {
    float x, y, z;

    static float Dot(const Vec3& a, const Vec3& b);
    // out = v / |v|; a zero vector gives the zero vector.
    static void NormaliseTo(const Vec3& v, Vec3& out);
    static void Cross(const Vec3& a, const Vec3& b, Vec3& out);
};

struct Matrix44 {
    float m[4][4];
};

void Matrix_Identity(Matrix44& out);
// Moves points by x, y in the plane; scales them by x, y in the plane.
Matrix44 Matrix_Translation(float x, float y);
Matrix44 Matrix_Scaling(float x, float y);
void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
void Matrix_MultiplySafe(Matrix44& out, const Matrix44& a, const Matrix44& b);
void Matrix_Transpose(Matrix44& out, const Matrix44& m);
// Inverse in place; false (m untouched) when the determinant is exactly 0.
bool Matrix_Invert(Matrix44& m);
void Matrix_SetRotationAxis(Matrix44& out, const Vec3& axis, float degrees);
void Matrix_SetRotationX(Matrix44& out, float degrees);
void Matrix_SetRotationY(Matrix44& out, float degrees);
void Matrix_SetRotationZ(Matrix44& out, float degrees);
void Matrix_LookAt(Matrix44& out, const Vec3& eye, const Vec3& target, const Vec3& up);
// The projections give the identity when a size or the field of view is 0
// or near equals far (exact comparisons; NaN selects the formula).
void Matrix_PerspectiveFov(Matrix44& out, float fovY, float aspect, float zNear, float zFar);
void Matrix_Perspective(Matrix44& out, float width, float height, float zNear, float zFar);
void Matrix_Orthographic(Matrix44& out, float width, float height, float zNear, float zFar);
