// The matrix built-ins with the script matrix stack, the render and sampler
// state built-ins with the state stack and state maps, the lights, and the
// batch and texture flushes.
#include "render/gpu_builtins.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/debug_console.h"
#include "core/debug_events.h"
#include "core/math3d.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "render/d3d_functions.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/light_table.h"
#include "render/render_state_manager.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

using RS = RenderStateManager;

// Slot 0 is the base matrix, which leaves room for 50 pushes above it.
constexpr int32_t kMatrixStackSlots = 51;
Matrix44 matrixStack[kMatrixStackSlots];
// Index of the current matrix, not a count: 0 means that only the base is there. It stays between
// 0 and kMatrixStackSlots - 1.
int32_t matrixTop = 0;

void Real(RValue& result, double value)
{
    InitReal(result, value);
}

// Replaces the result with a new array of count numbers. Handlers often set a plain number first
// and come here only on success, so a failed call still returns that number.
void RealArray(RValue& result, const double* values, int32_t count)
{
    RefArray* a = CreateRefArray();
    a->Resize(count);
    for (int32_t i = 0; i < count; ++i) InitReal(a->items[i], values[i]);
    CreateArrayRValue(&result, a);
}

// Lays the matrix out row by row, the same order that ToMatrix reads: element 7 is row 1, column
// 3, and elements 12 to 14 are the start of the last row. A matrix therefore keeps its layout on
// the way to a script and back.
void MatrixArray(RValue& result, const Matrix44& m)
{
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m.m[i / 4][i % 4];
    RealArray(result, values, 16);
}

// Null stands for "not an array", which lets callers tell a wrong type from an array of the wrong
// length.
const RefArray* ArrayOf(const RValue& v)
{
    return KindOf(v) == VALUE_ARRAY ? v.pRefArray : nullptr;
}

// A 16-element script array as a matrix; false when it is not one.
bool ToMatrix(const RValue& v, Matrix44& out)
{
    const RefArray* a = ArrayOf(v);
    // The length must be exactly 16. On failure out is left unwritten, so callers must not use it
    // then.
    if (!a || a->length != 16) return false;
    for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = static_cast<float>(RValueToReal(&a->items[i]));
    return true;
}

// Render and sampler states are held as 32-bit words, so a float state is stored as its bit
// pattern and not as a rounded number: 1.0 becomes 0x3F800000. FloatOf turns the word back.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Raises the message when the count differs. Handlers call it before they read args, because the
// entries they need may not be there.
bool CountIs(int argc, int expected, const char* message)
{
    if (argc == expected) return true;
    // The message goes through "%s", so a percent sign in it is not taken as a format.
    RaiseRuntimeError("%s", message);
    return false;
}

// Matrices.

void matrix_get(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Preset so that the error path below returns 0 instead of an array.
    Real(result, 0);
    const int32_t type = HVGetInt32(args, 0);
    // The type is used directly as an index into the three matrices, so it has to be checked
    // before the access.
    if (type < 0 || type > 2) {
        RaiseRuntimeError("Illegal matrix type");
        return;
    }
    MatrixArray(result, g_D3DMatrices[type]);
}

void matrix_set(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, 0);
    const int32_t type = HVGetInt32(args, 0);
    if (type < 0 || type > 2) {
        RaiseRuntimeError("Illegal matrix type");
        return;
    }
    // A value that is no array and an array of the wrong length get separate messages. Both checks
    // come before the set, so a rejected argument leaves the current matrix unchanged.
    if (!ArrayOf(args[1])) {
        RaiseRuntimeError("Illegal argument type, expecting matrix");
        return;
    }
    Matrix44 m;
    if (!ToMatrix(args[1], m)) {
        RaiseRuntimeError("Illegal matrix");
        return;
    }
    GR_D3D_SetMatrix(type, m);
}

void matrix_build_identity(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Matrix44 m;
    Matrix_Identity(m);
    MatrixArray(result, m);
}

// Builds one matrix from nine numbers: position, rotation in degrees about x, y and z, and scale.
// With row vectors, as in matrix_transform_vertex, a point is turned about y, then x, then z, then
// scaled and finally moved.
void matrix_build(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    if (argc != 9) {
        RaiseRuntimeError("Illegal argument count or type");
        return;
    }
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = HVGetFloat(args, i);
    constexpr float kRad = 0.017453292f;
    // The angles are negated as well as converted to radians. A z rotation of 90 gives sc = -1 and
    // cc = 0, so the first row is (0, -sy, 0) and the x axis turns towards negative y.
    const float a = -v[3] * kRad, b = -v[4] * kRad, c = -v[5] * kRad;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                cc = std::cos(c);
    const float sx = v[6], sy = v[7], sz = v[8];
    // The scales multiply whole columns, so they act along the axes after the rotation. With zero
    // angles the upper part is just sx, sy, sz on the diagonal, and the last row carries the
    // position.
    Matrix44 m = {{{(cc * cb - sc * sa * sb) * sx, (sc * cb + sa * cc * sb) * sy, -sb * ca * sz, 0},
                   {-sc * ca * sx, cc * ca * sy, sa * sz, 0},
                   {(sc * sa * cb + cc * sb) * sx, (-sa * cc * cb + sc * sb) * sy, cb * ca * sz, 0},
                   {v[0], v[1], v[2], 1}}};
    MatrixArray(result, m);
}

void matrix_build_lookat(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Matrix44 m;
    // The nine numbers are taken in threes, in the order in which the script passes them.
    Matrix_LookAt(m, Vec3{HVGetFloat(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2)},
                  Vec3{HVGetFloat(args, 3), HVGetFloat(args, 4), HVGetFloat(args, 5)},
                  Vec3{HVGetFloat(args, 6), HVGetFloat(args, 7), HVGetFloat(args, 8)});
    MatrixArray(result, m);
}

void matrix_build_projection_ortho(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Matrix44 m;
    Matrix_Orthographic(m, HVGetFloat(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3));
    MatrixArray(result, m);
}

void matrix_build_projection_perspective(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, 0);
    const float w = HVGetFloat(args, 0), h = HVGetFloat(args, 1);
    // A zero width or height has no usable projection, so the call ends with an error and returns
    // 0.
    if (w == 0 || h == 0) {
        RaiseRuntimeError("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    Matrix44 m;
    Matrix_Perspective(m, w, h, HVGetFloat(args, 2), HVGetFloat(args, 3));
    MatrixArray(result, m);
}

void matrix_build_projection_perspective_fov(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, 0);
    const float fov = HVGetFloat(args, 0), aspect = HVGetFloat(args, 1);
    // Checked before the conversion to radians. Only exact zeros are refused, so negative values
    // pass on to the matrix function.
    if (fov == 0 || aspect == 0) {
        RaiseRuntimeError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    Matrix44 m;
    // Scripts give the angle in degrees: 60 is passed on as about 1.0472. The aspect and the two
    // remaining numbers go through unchanged.
    Matrix_PerspectiveFov(m, fov * 0.017453292f, aspect, HVGetFloat(args, 2), HVGetFloat(args, 3));
    MatrixArray(result, m);
}

void matrix_multiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    if (argc != 2) {
        RaiseRuntimeError("Illegal argument count expected 2 got %d", argc);
        return;
    }
    // The argument count is settled first, then the types, then the lengths, so args[1] is read
    // only when it exists and each kind of mistake has its own message.
    if (!ArrayOf(args[0]) || !ArrayOf(args[1])) {
        RaiseRuntimeError("Illegal argument type expected array");
        return;
    }
    Matrix44 a, b, out;
    if (!ToMatrix(args[0], a) || !ToMatrix(args[1], b)) {
        RaiseRuntimeError("Illegal matrix expected array with 16 elements");
        return;
    }
    Matrix_Multiply(out, a, b);
    MatrixArray(result, out);
}

// Multiplies a point as a row vector with the matrix. With four arguments the fourth component is
// 1, so the last row is added as a translation, and three numbers come back. A fifth argument
// supplies that component and also makes the result four numbers long.
void matrix_transform_vertex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    if (!ArrayOf(args[0])) {
        RaiseRuntimeError("Illegal argument type");
        return;
    }
    Matrix44 m;
    if (!ToMatrix(args[0], m)) {
        RaiseRuntimeError("Illegal matrix");
        return;
    }
    const double p[4] = {HVGetReal(args, 1), HVGetReal(args, 2), HVGetReal(args, 3), argc >= 5 ? HVGetReal(args, 4) : 1.0};
    double out[4];
    // For the point (1, 2, 3) and a matrix with an identity upper part and (10, 20, 30) in its
    // last row, this gives 11, 22, 33 and 1. No division by the fourth component takes place.
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + p[3] * m.m[3][c];
    RealArray(result, out, argc >= 5 ? 4 : 3);
}

void matrix_stack_push(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    // The new matrix goes into slot matrixTop + 1, so the last index that still allows a push is
    // 49. A full stack raises the error and stays as it is.
    if (matrixTop >= kMatrixStackSlots - 1) {
        RaiseRuntimeError("matrix_stack_push() - stack is full");
        return;
    }
    // The argument is optional. With a matrix the new top combines it with the current one, and
    // without one the current top is duplicated, so a later pop brings back the same matrix.
    if (argc >= 1) {
        if (!ArrayOf(args[0])) {
            RaiseRuntimeError("matrix_stack_push() - argument must be matrix");
            return;
        }
        Matrix44 m;
        if (!ToMatrix(args[0], m)) {
            RaiseRuntimeError("matrix_stack_push() - matrix not valid");
            return;
        }
        // The pushed matrix is the left operand and the current top the right one. With row
        // vectors a point thus meets the new matrix first and then what was already on the stack.
        Matrix_Multiply(matrixStack[matrixTop + 1], m, matrixStack[matrixTop]);
    } else {
        matrixStack[matrixTop + 1] = matrixStack[matrixTop];
    }
    // Raised only after the slot is filled. The error returns above leave the index alone, so a
    // refused argument does not unbalance later pops.
    ++matrixTop;
}

void matrix_stack_pop(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, 0);
    // A pop above the base only lowers the index and uncovers the matrix below. A pop at the base
    // raises no error: it puts the index back to 0 and resets the base to identity, which also
    // discards a matrix placed there by matrix_stack_set.
    if (--matrixTop < 0) {
        matrixTop = 0;
        Matrix_Identity(matrixStack[0]);
    }
}

void matrix_stack_set(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    // The count is tested first, so args[0] is not touched when no argument was passed.
    if (argc != 1 || !ArrayOf(args[0])) {
        RaiseRuntimeError("matrix_stack_set() - expects matrix");
        return;
    }
    Matrix44 m;
    if (!ToMatrix(args[0], m)) {
        RaiseRuntimeError("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Replaces the top in place without multiplying, and the depth stays the same. At depth 0 this
    // changes the base that later pushes are combined with.
    matrixStack[matrixTop] = m;
}

void matrix_stack_clear(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, 0);
    // Higher slots keep their old contents. That does no harm, since a push writes its slot before
    // the index reaches it.
    matrixTop = 0;
    Matrix_Identity(matrixStack[0]);
}

void matrix_stack_top(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    MatrixArray(result, matrixStack[matrixTop]);
}

void matrix_stack_is_empty(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Tells only about the depth. A base changed by matrix_stack_set still counts as empty.
    Real(result, matrixTop == 0 ? 1 : 0);
}

// Batches and textures.

void draw_flush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, 0);
    BatchFlush();
}

void draw_texture_flush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, 0);
    // Queued vertices may still refer to the textures flushed below, so they are drawn first.
    BatchFlush();
    for (int32_t id = 0; id < GR_Texture_Count(); ++id) {
        const CTexture* t = GR_Texture_Entry(id);
        // Passes over empty entries, borrowed textures and textures in use as colour targets. The
        // check of t->texture has to come before the tests that use it.
        if (!t || !t->texture || t->borrowed || GR_D3D_IsColourTarget(t->texture)) continue;
        // Textures whose resources include a render target are kept as well, even when they are
        // not a current colour target.
        if (t->texture->resources && t->texture->resources->renderTarget) continue;
        // The batch and the target stack drop the texture before it is flushed, so neither goes on
        // referring to it afterwards.
        Batch_ForgetTexture(t->texture);
        GR_D3D_RemoveFromTargetStack(t->texture);
        GR_D3D_FlushTexture(t->texture);
    }
    Debug_AddMessage(kDebugEventGraphics, "Flushed all textures");
}

// Render states.

template <int32_t State>
void SetBoolState(RValue& result, int argc, RValue* args, const char* name)
{
    // The setters return -1 whether they succeed or not, so a script cannot tell a refused call
    // from the result.
    Real(result, -1);
    if (argc != 1) {
        RaiseRuntimeError("%s() - wrong number of parameters (takes a single true\false parameter)", name);
        return;
    }
    // The state number is fixed at compile time by the template argument, and the value is stored
    // as exactly 0 or 1, whatever number the script used for true.
    RS::SetRenderState(State, HVGetBool(args, 0) ? 1 : 0);
}

void gpu_set_blendenable(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetBoolState<12>(r, argc, args, "gpu_set_blendenable");
}
void gpu_set_ztestenable(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetBoolState<1>(r, argc, args, "gpu_set_ztestenable");
}
void gpu_set_zwriteenable(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetBoolState<4>(r, argc, args, "gpu_set_zwriteenable");
}
void gpu_set_alphatestenable(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetBoolState<5>(r, argc, args, "gpu_set_alphatestenable");
}

// Stores a whole number as the state's word without a range check. A negative value wraps, so -1
// is stored as 0xFFFFFFFF.
template <int32_t State>
void SetIntState(RValue& result, int argc, RValue* args, const char* message)
{
    Real(result, -1);
    // The argument is read only after the count is known to be 1.
    if (CountIs(argc, 1, message)) RS::SetRenderState(State, static_cast<uint32_t>(HVGetInt32(args, 0)));
}

void gpu_set_zfunc(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetIntState<9>(r, argc, args, "gpu_set_zfunc() - should be passed a single parameter");
}
void gpu_set_cullmode(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetIntState<8>(r, argc, args, "gpu_set_cullmode() - should be passed a single parameter");
}
void gpu_set_alphatestref(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetIntState<10>(r, argc, args,
                    "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)");
}

// The arguments, or the elements of a single array argument; false when the
// count does not match (an array with fewer than `needed` elements, or with
// other than `needed` when exact).
bool ArgsOrArray(int argc, RValue* args, int needed, bool exactArray, double* out, const char* countMessage,
                 const char* arrayMessage)
{
    // A single argument is taken to be the array form, so one plain number ends in the array
    // message and not in the count message. This works only because callers need at least two
    // values.
    if (argc == 1) {
        const RefArray* a = ArrayOf(args[0]);
        // Without exactArray a longer array is accepted and the surplus ignored:
        // gpu_set_blendmode_ext takes the first two of four values. The fog, separate alpha and
        // colour write setters insist on exactly four.
        if (!a || a->length < needed || (exactArray && a->length != needed)) {
            RaiseRuntimeError("%s", arrayMessage);
            return false;
        }
        for (int i = 0; i < needed; ++i) out[i] = RValueToReal(&a->items[i]);
        return true;
    }
    if (argc != needed) {
        RaiseRuntimeError("%s", countMessage);
        return false;
    }
    // On success the needed entries of out are filled in either form. On failure out is unset, so
    // callers must return at once.
    for (int i = 0; i < needed; ++i) out[i] = HVGetReal(args, i);
    return true;
}

void gpu_set_fog(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    double v[4];
    if (!ArgsOrArray(argc, args, 4, true, v, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                     "gpu_set_fog() - invalid array (must be 4 values)"))
        return;
    const uint32_t enable = v[0] != 0 ? 1 : 0;
    RS::SetRenderState(13, enable);
    // Switching fog off changes only the enable state. The colour and the range keep their former
    // values and apply again if state 13 is turned on by itself.
    if (!enable) return;
    // The top byte is forced to 0xFF, so colour 255 is stored as 0xFF0000FF. Going through 64 bits
    // keeps values above the signed 32-bit range intact.
    RS::SetRenderState(15, static_cast<uint32_t>(static_cast<int64_t>(v[1])) | 0xFF000000u);
    // The two distances are float states, so their bit patterns are stored. A plain conversion to
    // an integer would be read back as a quite different number by gpu_get_fog.
    RS::SetRenderState(17, Bits(static_cast<float>(v[2])));
    RS::SetRenderState(18, Bits(static_cast<float>(v[3])));
}

// Writes the colour factors, the alpha factors and the separate flag together, so no caller leaves
// alpha factors of an earlier mode behind. Callers without separate alpha pass the same pair
// twice, and gpu_get_blendmode relies on that equality.
void SetBlend(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha, uint32_t separate)
{
    RS::SetRenderState(6, src);
    RS::SetRenderState(34, srcAlpha);
    RS::SetRenderState(7, dest);
    RS::SetRenderState(35, destAlpha);
    RS::SetRenderState(33, separate);
}

void gpu_set_blendmode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!CountIs(argc, 1, "gpu_set_blendmode() - should be passed a single parameter")) return;
    // Mode 0 is the pair 5 and 6, and any number outside 1 to 3 falls back to it. The pairs chosen
    // below must match the table in gpu_get_blendmode, or a mode set here would read back as
    // another one or as -1.
    uint32_t src = 5, dest = 6;
    switch (HVGetInt32(args, 0)) {
    case 1: dest = 2; break;
    case 2: dest = 4; break;
    case 3: src = 1; dest = 4; break;
    default: break;
    }
    SetBlend(src, dest, src, dest, 0);
}

void gpu_set_blendmode_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    double v[2];
    if (!ArgsOrArray(argc, args, 2, false, v, "gpu_set_blendmode_ext() - should be passed two parameters",
                     "gpu_set_blendmode_ext() - invalid array (must be 2 values)"))
        return;
    const auto src = static_cast<uint32_t>(static_cast<int32_t>(v[0])), dest = static_cast<uint32_t>(static_cast<int32_t>(v[1]));
    // The pair is used for colour and alpha alike, and the separate flag is cleared, which undoes
    // an earlier call of the sepalpha variant.
    SetBlend(src, dest, src, dest, 0);
}

void gpu_set_blendmode_ext_sepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    double v[4];
    if (!ArgsOrArray(argc, args, 4, true, v, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                     "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"))
        return;
    // Converts through a signed integer, because a negative double converted straight to an
    // unsigned type is undefined in C++.
    auto u = [](double d) { return static_cast<uint32_t>(static_cast<int32_t>(d)); };
    SetBlend(u(v[0]), u(v[1]), u(v[2]), u(v[3]), 1);
}

void gpu_set_colourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    double v[4];
    if (!ArgsOrArray(argc, args, 4, true, v, "gpu_set_colourwriteenable() - should be passed four parameters",
                     "gpu_set_colourwriteenable() - invalid array (must be 4 values)"))
        return;
    // Packs the four flags into one word, the first into bit 0. The arguments (1, 1, 1, 0) give 7,
    // and gpu_get_colourwriteenable takes the bits apart in the same order.
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (v[i] != 0) mask |= 1u << i;
    RS::SetRenderState(24, mask);
}

void draw_set_lighting(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, -1);
    // The flag lives in a global as well as in render state 21. Both are written here, and
    // draw_get_lighting reads only the global, so code that changes the lighting must keep the two
    // in step.
    g_LightingEnabled = HVGetBool(args, 0);
    RS::SetRenderState(21, g_LightingEnabled ? 1 : 0);
}

void draw_get_lighting(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, g_LightingEnabled ? 1 : 0);
}

// Getters of one render state: as 0/1, or as its value.
template <int32_t State, bool AsBool>
void GetState(RValue& result, int argc, const char* name)
{
    // Stays 0 when the count is wrong, which a script cannot tell from a state that is off.
    Real(result, 0);
    if (argc != 0) {
        RaiseRuntimeError("%s() - shouldn't take any arguments", name);
        return;
    }
    const uint32_t v = RS::GetRenderState(State);
    // The boolean form folds any nonzero word to 1. The other form returns the word as an unsigned
    // number, so a stored 0xFFFFFFFF comes back as 4294967295 and not as -1.
    Real(result, AsBool ? (v != 0 ? 1 : 0) : static_cast<double>(v));
}

// Makes one handler for each state. The script name serves both as the function's name and, turned
// into text, in the error message, so the two cannot drift apart.
#define ZK_STATE_GETTER(script, state, asBool)                                                                    \
    void script(RValue& r, CInstance*, CInstance*, int argc, RValue*) { GetState<state, asBool>(r, argc, #script); }
ZK_STATE_GETTER(gpu_get_blendenable, 12, true)
ZK_STATE_GETTER(gpu_get_ztestenable, 1, true)
ZK_STATE_GETTER(gpu_get_zwriteenable, 4, true)
ZK_STATE_GETTER(gpu_get_alphatestenable, 5, true)
ZK_STATE_GETTER(gpu_get_zfunc, 9, false)
ZK_STATE_GETTER(gpu_get_cullmode, 8, false)
ZK_STATE_GETTER(gpu_get_alphatestref, 10, false)
ZK_STATE_GETTER(gpu_get_blendmode_src, 6, false)
ZK_STATE_GETTER(gpu_get_blendmode_dest, 7, false)
ZK_STATE_GETTER(gpu_get_blendmode_srcalpha, 34, false)
ZK_STATE_GETTER(gpu_get_blendmode_destalpha, 35, false)
#undef ZK_STATE_GETTER

void gpu_get_fog(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Returns the values in the order gpu_set_fog takes them, so the array can be passed back to
    // it. The colour includes the forced top byte: colour 255 reads back as 4278190335, and
    // setting that number stores the same word again.
    const double v[4] = {RS::GetRenderState(13) != 0 ? 1.0 : 0.0, static_cast<double>(RS::GetRenderState(15)),
                         FloatOf(RS::GetRenderState(17)), FloatOf(RS::GetRenderState(18))};
    RealArray(result, v, 4);
}

void gpu_get_blendmode(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    Real(result, -1);
    if (!CountIs(argc, 0, "gpu_get_blendmode() - shouldn't take any arguments")) return;
    const uint32_t src = RS::GetRenderState(6), dest = RS::GetRenderState(7);
    // A named mode uses one pair for both colour and alpha. When the alpha factors differ no mode
    // describes the state, and the result stays -1.
    if (src != RS::GetRenderState(34) || dest != RS::GetRenderState(35)) return;
    // The row number is the mode, the inverse of the switch in gpu_set_blendmode. The rows are
    // distinct, so at most one matches. A custom pair such as 2 and 2 matches none and returns -1.
    const uint32_t pairs[4][2] = {{5, 6}, {5, 2}, {5, 4}, {1, 4}};
    for (int mode = 0; mode < 4; ++mode)
        if (src == pairs[mode][0] && dest == pairs[mode][1]) Real(result, mode);
}

void gpu_get_blendmode_ext(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    Real(result, -1);
    if (!CountIs(argc, 0, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
    // Reports only the colour factors. After a call with separate alpha the other two have to be
    // read through gpu_get_blendmode_ext_sepalpha.
    const double v[2] = {static_cast<double>(RS::GetRenderState(6)), static_cast<double>(RS::GetRenderState(7))};
    RealArray(result, v, 2);
}

void gpu_get_blendmode_ext_sepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    Real(result, -1);
    if (!CountIs(argc, 0, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
    // The order is that of the setter's arguments: colour source and destination, then alpha
    // source and destination. The separate flag itself is not part of the result.
    const double v[4] = {static_cast<double>(RS::GetRenderState(6)), static_cast<double>(RS::GetRenderState(7)),
                         static_cast<double>(RS::GetRenderState(34)), static_cast<double>(RS::GetRenderState(35))};
    RealArray(result, v, 4);
}

void gpu_get_colourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    Real(result, 0);
    if (!CountIs(argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    const uint32_t mask = RS::GetRenderState(24);
    // Bit 0 comes first, so a mask of 7 returns 1, 1, 1, 0.
    const double v[4] = {static_cast<double>(mask & 1), static_cast<double>((mask >> 1) & 1),
                         static_cast<double>((mask >> 2) & 1), static_cast<double>((mask >> 3) & 1)};
    RealArray(result, v, 4);
}

// Sampler states: one row per family, the setters and getters for all
// stages (stage 0 for getters) and for one stage.
enum class SamplerKind { Filter, Repeat, Int, Float, Aniso };

// Describes one family for the four handler templates below. They contain no knowledge of a single
// family beyond its kind, so a new one needs a row here and a registration with its index.
struct SamplerFamily {
    // Decides how a script value is turned into the state word and back.
    SamplerKind kind;
    // The state that is read back. Filter and repeat write a second state next to it, which their
    // getters do not look at.
    int32_t state;
    // What a getter returns when the argument count is wrong or, in the form for one stage, when
    // the stage is out of range.
    double getterDefault;
    const char* setMessage;
    const char* setExtMessage;
    const char* getMessage;
    const char* getExtMessage;
};

// The position of a row is the template argument F used in RegisterGpuFunctions. Moving or
// inserting a row without changing the numbers there would attach script names to the wrong
// states.
constexpr SamplerFamily kFamilies[] = {
    {SamplerKind::Filter, 0, 0, "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)",
     "gpu_get_texfilter() - shouldn't take any arguments",
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {SamplerKind::Repeat, 2, 0, "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
     "gpu_get_texrepeat() - shouldn't take any arguments",
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {SamplerKind::Int, 4, -1, "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
     "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {SamplerKind::Float, 7, -1, "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
     "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {SamplerKind::Float, 5, -1, "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
     "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {SamplerKind::Float, 6, -1, "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
     "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index"},
    {SamplerKind::Aniso, 8, -1, "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
     "gpu_get_texmaxaniso() - shouldn't take any parameters", "gpu_get_texmaxaniso_ext() - should take stage index"},
    {SamplerKind::Int, 9, -1, "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)",
     "gpu_get_texmipenable() - shouldn't take any parameters", "gpu_get_texmipenable_ext() - should take stage index"},
};

// Writes one family's value for one stage. The value pointer addresses the argument itself, so it
// is read at index 0 even when it came second in the script call.
void SetSampler(const SamplerFamily& f, int32_t stage, RValue* value)
{
    switch (f.kind) {
    case SamplerKind::Filter: {
        // One flag drives the states 0 and 1 together, the ones gpu_get_state calls magfilter and
        // minfilter. Scripts that want them to differ have to go through gpu_set_state.
        const uint32_t linear = HVGetBool(value, 0) ? 1 : 0;
        RS::SetSamplerState(stage, 0, linear);
        RS::SetSamplerState(stage, 1, linear);
        break;
    }
    case SamplerKind::Repeat: {
        // The stored word has the opposite sense of the argument: repeat true is stored as 0 and
        // false as 1, in both address states. GetSampler turns it round again.
        const uint32_t clamp = HVGetBool(value, 0) ? 0 : 1;
        RS::SetSamplerState(stage, 2, clamp);
        RS::SetSamplerState(stage, 3, clamp);
        break;
    }
    // The level and bias values are fractional, so their bit patterns are stored, as for the fog
    // range.
    case SamplerKind::Float: RS::SetSamplerState(stage, f.state, Bits(HVGetFloat(value, 0))); break;
    case SamplerKind::Int:
    case SamplerKind::Aniso: RS::SetSamplerState(stage, f.state, static_cast<uint32_t>(HVGetInt32(value, 0))); break;
    }
}

double GetSampler(const SamplerFamily& f, int32_t stage)
{
    const uint32_t v = RS::GetSamplerState(stage, f.state);
    // Undoes the conversion of SetSampler. A filter counts as on only for the exact word 1 and a
    // repeat only for 0, so other words placed through gpu_set_state read as off.
    switch (f.kind) {
    case SamplerKind::Filter: return v == 1 ? 1 : 0;
    case SamplerKind::Repeat: return v == 0 ? 1 : 0;
    case SamplerKind::Float: return FloatOf(v);
    // Read as signed, so a stored -1 comes back as -1 and not as 4294967295.
    default: return static_cast<int32_t>(v);
    }
}

// Lets the other families through unchecked. For anisotropy a value outside 1 to 16 only prints a
// console message, and the setter returns without touching the state, so the script goes on
// running.
bool AnisoInRange(const SamplerFamily& f, RValue* value)
{
    if (f.kind != SamplerKind::Aniso) return true;
    const int32_t v = HVGetInt32(value, 0);
    if (v >= 1 && v <= 16) return true;
    MainConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    return false;
}

template <int F>
void SamplerSetAll(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SamplerFamily& f = kFamilies[F];
    Real(result, -1);
    // The count is checked first because the range check already reads the argument.
    if (!CountIs(argc, 1, f.setMessage) || !AnisoInRange(f, args)) return;
    if (f.kind == SamplerKind::Filter)
        RS::SetFilterAllStages(HVGetBool(args, 0));
    else if (f.kind == SamplerKind::Repeat)
        RS::SetRepeatAllStages(HVGetBool(args, 0));
    else
        for (int32_t stage = 0; stage < RS::kStages; ++stage) SetSampler(f, stage, args);
}

template <int F>
void SamplerSetOne(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SamplerFamily& f = kFamilies[F];
    Real(result, -1);
    // Here the value is the second argument, so the range check and SetSampler receive args + 1.
    if (!CountIs(argc, 2, f.setExtMessage) || !AnisoInRange(f, args + 1)) return;
    SetSampler(f, HVGetInt32(args, 0), args + 1);
}

template <int F>
void SamplerGet(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    const SamplerFamily& f = kFamilies[F];
    Real(result, f.getterDefault);
    // The form without a stage reports stage 0 only. After a setter for a single stage the others
    // may hold different values.
    if (CountIs(argc, 0, f.getMessage)) Real(result, GetSampler(f, 0));
}

template <int F>
void SamplerGetOne(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const SamplerFamily& f = kFamilies[F];
    Real(result, f.getterDefault);
    if (!CountIs(argc, 1, f.getExtMessage)) return;
    const int32_t stage = HVGetInt32(args, 0);
    // A stage outside the range raises no error: the family's default from above stays as the
    // result.
    if (stage >= 0 && stage < RS::kStages) Real(result, GetSampler(f, stage));
}

// State stack and maps.

void gpu_push_state(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, -1);
    // Saving and restoring is left to the state manager. The script matrix stack in this file is
    // separate and takes no part in it.
    RS::PushStates();
}

void gpu_pop_state(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, -1);
    RS::PopStates();
}

// Ties a name used in state maps to a state number. isFloat tells whether the word is a float's
// bit pattern, and it must be the same for reading and writing, which is why both directions use
// these tables.
struct StateKey {
    const char* name;
    int32_t index;
    bool isFloat;
};

// The names are what scripts find as map keys, so changing one breaks maps that were built with
// the old name.
constexpr StateKey kRenderKeys[] = {
    {"ztestenable", 1, false},    {"zwriteenable", 4, false}, {"alphatestenable", 5, false},
    {"srcblend", 6, false},       {"destblend", 7, false},    {"cullmode", 8, false},
    {"zfunc", 9, false},          {"alphatestref", 10, false}, {"alphatestfunc", 11, false},
    {"blendenable", 12, false},   {"fogenable", 13, false},   {"fogcolor", 15, false},
    {"fogstart", 17, true},       {"fogend", 18, true},       {"colorwriteenable", 24, false},
    {"sepalphaenable", 33, false}, {"srcblendalpha", 34, false}, {"destblendalpha", 35, false},
};

// These names get the stage number appended, as in "magfilter0". None of them is the beginning of
// another, which the prefix search in gpu_set_state depends on.
constexpr StateKey kSamplerKeys[] = {
    {"magfilter", 0, false}, {"minfilter", 1, false}, {"addressu", 2, false}, {"addressv", 3, false},
    {"mipfilter", 4, false}, {"mipmip", 5, true},     {"maxmip", 6, true},    {"mipbias", 7, true},
    {"maxaniso", 8, false},  {"mipenable", 9, false},
};

// The fog start word 0x3F800000 goes into the map as 1.0, while a colour word goes in as its
// unsigned number.
double StateValue(uint32_t v, bool isFloat)
{
    return isFloat ? static_cast<double>(FloatOf(v)) : static_cast<double>(v);
}

uint32_t StateWord(const RValue* value, bool isFloat)
{
    const double d = RValueToReal(value);
    // The detour through 64 bits keeps colours above 2147483647 intact and gives negative numbers
    // a defined result: -1 becomes 0xFFFFFFFF.
    return isFloat ? Bits(static_cast<float>(d)) : static_cast<uint32_t>(static_cast<int64_t>(d));
}

void gpu_get_state(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Held until the map is in the table, so the index taken below cannot be given to another map
    // in between.
    DsLockGuard lock;
    // The map gets 18 render entries and ten more for every sampler stage. It is filled completely
    // before the table learns of it.
    auto* map = new DsMap();
    for (const StateKey& k : kRenderKeys) map->AddByName(k.name, StateValue(RS::GetRenderState(k.index), k.isFloat), nullptr);
    for (const StateKey& k : kSamplerKeys) {
        for (int32_t stage = 0; stage < RS::kStages; ++stage) {
            char key[32];
            // The longest names have nine letters, so name and stage number fit the buffer easily.
            std::snprintf(key, sizeof key, "%s%d", k.name, stage);
            map->AddByName(key, StateValue(RS::GetSamplerState(stage, k.index), k.isFloat), nullptr);
        }
    }
    const int32_t index = DsMap_AllocIndex();
    DsMapTable.Put(index, map);
    // The script receives the index of a new map with each call, the same kind of index that
    // gpu_set_state takes.
    Real(result, index);
}

void gpu_set_state(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!CountIs(argc, 1, "gpu_set_state() - wrong number of arguments - should take ds_map")) return;
    // Taken before the lookup and kept during the walk, because the map pointer and its nodes are
    // used until the end.
    DsLockGuard lock;
    const DsMap* map = DsMap_Get(HVGetInt32(args, 0));
    if (!map) {
        RaiseRuntimeError("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Only the states named in the map are written. A map with a single entry changes a single
    // state, and an empty one changes nothing.
    for (const DsMapNode* n = map->First(); n; n = map->Next(n)) {
        // Keys of another kind cannot name a state and are passed over without an error.
        if (KindOf(n->key) != VALUE_STRING) continue;
        const char* key = GetStringOrEmpty(&n->key);
        bool done = false;
        for (const StateKey& k : kRenderKeys) {
            // Compares whole names. A prefix test would take "srcblendalpha" for "srcblend", which
            // stands earlier in the table.
            if (std::strcmp(key, k.name) != 0) continue;
            RS::SetRenderState(k.index, StateWord(&n->value, k.isFloat));
            done = true;
            break;
        }
        // A render state was found, so the sampler names need not be tried.
        if (done) continue;
        for (const StateKey& k : kSamplerKeys) {
            const size_t length = std::strlen(k.name);
            // Only the start has to match, since the stage number follows the name. A key that
            // matches neither table is ignored.
            if (std::strncmp(key, k.name, length) != 0) continue;
            // For "magfilter3" the text after the name is "3", which gives stage 3. A key without
            // digits gives stage 0.
            const int32_t stage = static_cast<int32_t>(std::strtol(key + length, nullptr, 10));
            RS::SetSamplerState(stage, k.index, StateWord(&n->value, k.isFloat));
            break;
        }
    }
}

// Lights.

bool LightIndex(RValue* args, int32_t* index)
{
    *index = HVGetInt32(args, 0);
    // Also refuses negative numbers. On failure the error is raised here, so callers simply skip
    // their work.
    if (*index >= 0 && *index < 8) return true;
    RaiseRuntimeError("Light index out of range - must be between 0 and 7 (inclusive)");
    return false;
}

uint32_t ColourArg(RValue* args, int i)
{
    // Read as a real and narrowed through 64 bits, so a colour with its top byte set, such as
    // 4278190335, arrives as 0xFF0000FF.
    return static_cast<uint32_t>(static_cast<int64_t>(HVGetReal(args, i)));
}

void draw_light_define_ambient(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, 0);
    Light_SetAmbient(ColourArg(args, 0));
}

void draw_light_define_direction(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, 0);
    int32_t index;
    // The index is checked before the remaining arguments are used, so a bad index changes no
    // light.
    if (LightIndex(args, &index))
        Light_DefineDirection(index, HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3), ColourArg(args, 4));
}

void draw_light_define_point(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, 0);
    int32_t index;
    if (LightIndex(args, &index))
        Light_DefinePoint(index, HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3), HVGetFloat(args, 4),
                          ColourArg(args, 5));
}

void draw_light_enable(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Real(result, 0);
    int32_t index;
    if (LightIndex(args, &index)) Light_Enable(index, HVGetBool(args, 1));
}

void draw_light_get_ambient(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Real(result, g_AmbientColour);
}

void draw_light_get(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    if (!CountIs(argc, 1, "draw_light_get() - wrong number of arguments - should take light index")) return;
    // Has its own range check, with a message that names the function, in place of LightIndex.
    const int32_t index = HVGetInt32(args, 0);
    if (index < 0 || index > 7) {
        RaiseRuntimeError("draw_light_get() - light index out of range");
        return;
    }
    const ScriptLight& l = g_Lights[index];
    // Type 1 reads the point values, any other type the direction values. Either way four numbers
    // are returned, so the array has the same layout for both.
    const float* v = l.type == 1 ? l.point : l.direction;
    // Scales a component from 0 to 1 up to a byte and drops the fraction, so 0.5 becomes 127.
    auto byte = [](float c) { return static_cast<uint32_t>(c * 255.0f) & 0xFF; };
    // The first component lands in the lowest byte. The components 1, 0.5, 0, 1 give 255, 127, 0,
    // 255 and so 0xFF007FFF.
    const uint32_t colour = byte(l.colour[3]) << 24 | byte(l.colour[2]) << 16 | byte(l.colour[1]) << 8 | byte(l.colour[0]);
    // The order is fixed for scripts: enabled, type, the four position or direction numbers, then
    // the colour.
    const double values[7] = {l.enabled, static_cast<double>(l.type), v[0], v[1], v[2], v[3], static_cast<double>(colour)};
    RealArray(result, values, 7);
}

// Registers the four handlers of row F under one or more sets of names. Because F is a template
// argument, each handler is an ordinary function that knows its row without being passed any data.
template <int F>
void AddSamplerFamily(const char* const setNames[], const char* const setExtNames[], const char* const getNames[],
                      const char* const getExtNames[], int names)
{
    // The four lists run in parallel, so entry i of each must belong to the same spelling.
    for (int i = 0; i < names; ++i) {
        AddBuiltinFunction(setNames[i], SamplerSetAll<F>, 1);
        AddBuiltinFunction(setExtNames[i], SamplerSetOne<F>, 2);
        AddBuiltinFunction(getNames[i], SamplerGet<F>, 0);
        AddBuiltinFunction(getExtNames[i], SamplerGetOne<F>, 1);
    }
}

} // namespace

// Adds the script functions of this file to the built-in table and prepares the matrix stack, so
// it has to run before a script uses either.
void RegisterGpuFunctions()
{
    // The number is the registered argument count. Functions that take either one array or
    // separate values carry -1 and check the count themselves in ArgsOrArray. Both spellings of
    // the colour write functions share one handler.
    static const BuiltinEntry kEntries[] = {
        {"matrix_get", matrix_get, 1},
        {"matrix_set", matrix_set, 2},
        {"matrix_build_identity", matrix_build_identity, 0},
        {"matrix_build", matrix_build, 9},
        {"matrix_build_lookat", matrix_build_lookat, 9},
        {"matrix_build_projection_ortho", matrix_build_projection_ortho, 4},
        {"matrix_build_projection_perspective", matrix_build_projection_perspective, 4},
        {"matrix_build_projection_perspective_fov", matrix_build_projection_perspective_fov, 4},
        {"matrix_multiply", matrix_multiply, 2},
        {"matrix_transform_vertex", matrix_transform_vertex, 4},
        {"matrix_stack_push", matrix_stack_push, 0},
        {"matrix_stack_pop", matrix_stack_pop, 0},
        {"matrix_stack_set", matrix_stack_set, 1},
        {"matrix_stack_clear", matrix_stack_clear, 0},
        {"matrix_stack_top", matrix_stack_top, 0},
        {"matrix_stack_is_empty", matrix_stack_is_empty, 0},
        {"draw_flush", draw_flush, 0},
        {"draw_texture_flush", draw_texture_flush, 0},
        {"gpu_set_blendenable", gpu_set_blendenable, 1},
        {"gpu_set_ztestenable", gpu_set_ztestenable, 1},
        {"gpu_set_zfunc", gpu_set_zfunc, 1},
        {"gpu_set_zwriteenable", gpu_set_zwriteenable, 1},
        {"gpu_set_fog", gpu_set_fog, -1},
        {"gpu_set_cullmode", gpu_set_cullmode, 1},
        {"gpu_set_blendmode", gpu_set_blendmode, 1},
        {"gpu_set_blendmode_ext", gpu_set_blendmode_ext, -1},
        {"gpu_set_blendmode_ext_sepalpha", gpu_set_blendmode_ext_sepalpha, -1},
        {"gpu_set_colorwriteenable", gpu_set_colourwriteenable, -1},
        {"gpu_set_colourwriteenable", gpu_set_colourwriteenable, -1},
        {"gpu_set_alphatestenable", gpu_set_alphatestenable, 1},
        {"gpu_set_alphatestref", gpu_set_alphatestref, 1},
        {"draw_set_lighting", draw_set_lighting, 1},
        {"draw_get_lighting", draw_get_lighting, 0},
        {"gpu_get_blendenable", gpu_get_blendenable, 0},
        {"gpu_get_ztestenable", gpu_get_ztestenable, 0},
        {"gpu_get_zfunc", gpu_get_zfunc, 0},
        {"gpu_get_zwriteenable", gpu_get_zwriteenable, 0},
        {"gpu_get_fog", gpu_get_fog, 0},
        {"gpu_get_cullmode", gpu_get_cullmode, 0},
        {"gpu_get_blendmode", gpu_get_blendmode, 0},
        {"gpu_get_blendmode_ext", gpu_get_blendmode_ext, 0},
        {"gpu_get_blendmode_ext_sepalpha", gpu_get_blendmode_ext_sepalpha, 0},
        {"gpu_get_blendmode_src", gpu_get_blendmode_src, 0},
        {"gpu_get_blendmode_dest", gpu_get_blendmode_dest, 0},
        {"gpu_get_blendmode_srcalpha", gpu_get_blendmode_srcalpha, 0},
        {"gpu_get_blendmode_destalpha", gpu_get_blendmode_destalpha, 0},
        {"gpu_get_colorwriteenable", gpu_get_colourwriteenable, 0},
        {"gpu_get_colourwriteenable", gpu_get_colourwriteenable, 0},
        {"gpu_get_alphatestenable", gpu_get_alphatestenable, 0},
        {"gpu_get_alphatestref", gpu_get_alphatestref, 0},
        {"gpu_push_state", gpu_push_state, 0},
        {"gpu_pop_state", gpu_pop_state, 0},
        {"gpu_get_state", gpu_get_state, 0},
        {"gpu_set_state", gpu_set_state, 1},
        {"draw_light_define_ambient", draw_light_define_ambient, 1},
        {"draw_light_define_direction", draw_light_define_direction, 5},
        {"draw_light_define_point", draw_light_define_point, 6},
        {"draw_light_enable", draw_light_enable, 2},
        {"draw_light_get_ambient", draw_light_get_ambient, 0},
        {"draw_light_get", draw_light_get, 1},
    };
    AddBuiltinFunctions(kEntries);
    {
        const char* const set[] = {"gpu_set_texfilter", "gpu_set_tex_filter"};
        const char* const setExt[] = {"gpu_set_texfilter_ext", "gpu_set_tex_filter_ext"};
        const char* const get[] = {"gpu_get_texfilter", "gpu_get_tex_filter"};
        const char* const getExt[] = {"gpu_get_texfilter_ext", "gpu_get_tex_filter_ext"};
        // The last argument is the number of spellings in the lists above: here two names lead to
        // the same handler.
        AddSamplerFamily<0>(set, setExt, get, getExt, 2);
    }
    {
        const char* const set[] = {"gpu_set_texrepeat", "gpu_set_tex_repeat"};
        const char* const setExt[] = {"gpu_set_texrepeat_ext", "gpu_set_tex_repeat_ext"};
        const char* const get[] = {"gpu_get_texrepeat", "gpu_get_tex_repeat"};
        const char* const getExt[] = {"gpu_get_texrepeat_ext", "gpu_get_tex_repeat_ext"};
        AddSamplerFamily<1>(set, setExt, get, getExt, 2);
    }
    // One row of names for each remaining family, in the order set, set for one stage, get, get
    // for one stage.
    const char* const families[][4] = {
        {"gpu_set_tex_mip_filter", "gpu_set_tex_mip_filter_ext", "gpu_get_tex_mip_filter", "gpu_get_tex_mip_filter_ext"},
        {"gpu_set_tex_mip_bias", "gpu_set_tex_mip_bias_ext", "gpu_get_tex_mip_bias", "gpu_get_tex_mip_bias_ext"},
        {"gpu_set_tex_min_mip", "gpu_set_tex_min_mip_ext", "gpu_get_tex_min_mip", "gpu_get_tex_min_mip_ext"},
        {"gpu_set_tex_max_mip", "gpu_set_tex_max_mip_ext", "gpu_get_tex_max_mip", "gpu_get_tex_max_mip_ext"},
        {"gpu_set_tex_max_aniso", "gpu_set_tex_max_aniso_ext", "gpu_get_tex_max_aniso", "gpu_get_tex_max_aniso_ext"},
        {"gpu_set_tex_mip_enable", "gpu_set_tex_mip_enable_ext", "gpu_get_tex_mip_enable", "gpu_get_tex_mip_enable_ext"},
    };
    // Row 0 belongs to family 2, since the filter and repeat families were registered above, so
    // the two numbers always differ by two. Each list has a single name, and a pointer to that one
    // element is enough for a count of 1.
    AddSamplerFamily<2>(&families[0][0], &families[0][1], &families[0][2], &families[0][3], 1);
    AddSamplerFamily<3>(&families[1][0], &families[1][1], &families[1][2], &families[1][3], 1);
    AddSamplerFamily<4>(&families[2][0], &families[2][1], &families[2][2], &families[2][3], 1);
    AddSamplerFamily<5>(&families[3][0], &families[3][1], &families[3][2], &families[3][3], 1);
    AddSamplerFamily<6>(&families[4][0], &families[4][1], &families[4][2], &families[4][3], 1);
    AddSamplerFamily<7>(&families[5][0], &families[5][1], &families[5][2], &families[5][3], 1);
    matrixTop = 0;
    // The base has to be identity before the first push, because a pushed matrix is multiplied
    // with it.
    Matrix_Identity(matrixStack[0]);
}
