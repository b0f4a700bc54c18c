/*
 * Carries script calls on shaders, uniforms and stage textures to the shader table and the device
 * layer. Arguments arrive as script values and are converted here; the setters that read an array
 * or a buffer check it before they flush. A uniform setter flushes the batch, applies a pending
 * shader and then writes into the current program's CPU copy of its constant buffers, which is
 * uploaded when the buffers are next bound. Uniform handles are indices into one program's uniform
 * table, so a handle belongs to the shader it was looked up on.
 */
#include "render/shader_builtins.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "data/buffer_table.h"
#include "render/d3d_functions.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/shader_table.h"
#include "render/texture_page_entry.h"
#include "render/texture_pages.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

// The shader of a handle argument, raising "Illegal shader handle" when the
// index is outside the table.
GameShader* ShaderArg(RValue* args)
{
    GameShader* s = Shader_Get(HVGetInt32(args, 0));
    if (!s) RaiseRuntimeError("Illegal shader handle");
    // Still null after the error is raised: the code does not count on the raise to leave the
    // function, so callers test the result before using it.
    return s;
}

// Common start of every uniform setter: what was drawn so far keeps its
// values, and a shader selected just before receives the new ones.
void PrepareUpload()
{
    BatchFlush();
    // Has to come before the handle is used, since handles are resolved through g_CurrentShader;
    // otherwise the values would land in the previously applied shader's uniform table.
    if (Shader_ChangePending()) Shader_Apply();
}

// Does nothing when no user shader is applied or when the handle is out of range. That includes
// -1, the result of looking up an unknown name, so a script may set a uniform its shader lacks.
void UploadBytes(int32_t handle, const void* data, uint32_t bytes)
{
    ShaderProgram* p = g_CurrentShader ? ShaderProgram_Get(g_CurrentShader->program) : nullptr;
    if (handle < 0 || !p || handle >= static_cast<int32_t>(p->uniforms.size())) return;
    Shader_SetUniformData(p, handle, data, bytes);
}

// Returns null once the error is raised, and both callers then leave before flushing or uploading.
const RefArray* ArrayArg(RValue* args, int index)
{
    if (KindOf(args[index]) != VALUE_ARRAY || !args[index].pRefArray) {
        RaiseRuntimeError("Illegal argument type");
        return nullptr;
    }
    return args[index].pRefArray;
}

void shader_set(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0);
    Shader_Set(HVGetInt32(args, 0));
}

void shader_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    if (!Shader_Exists(index)) {
        RaiseRuntimeError("Illegal shader index %d", index);
        return;
    }
    CreateStringRValue(&result, Shader_GetName(index));
}

void shader_reset(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, 0);
    Shader_Reset();
}

void shader_current(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Asks for the pending shader rather than g_CurrentShader, so a selection counts even before
    // it has been applied. The result is -1 when there is none.
    const GameShader* s = Shader_Pending();
    InitReal(result, s ? s->index : -1);
}

void shader_get_uniform(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set first so that the script still gets -1, the value for "not found", when the shader
    // handle is illegal.
    InitReal(result, -1);
    const GameShader* s = ShaderArg(args);
    if (s) InitReal(result, Shader_GetUniformHandle(s, HVGetString(args, 1)));
}

void shader_get_sampler_index(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, -1);
    const GameShader* s = ShaderArg(args);
    if (s) InitReal(result, Shader_GetSamplerSlot(s, HVGetString(args, 1)));
}

// Shared by the integer and float setters; the flag picks the conversion. argc counts the handle
// too, so a call with argc 3 carries two values.
template <bool kIntegers>
void SetUniformNumbers(RValue& result, int argc, RValue* args)
{
    InitReal(result, 0);
    PrepareUpload();
    const int32_t handle = HVGetInt32(args, 0);
    // The upload holds four values; further ones are ignored.
    const int32_t count = std::min(argc - 1, 4);
    if (count < 1) return;
    // A double holds any int32 exactly, so integers lose nothing on the way; Shader_SetUniformInts
    // or Shader_SetUniformFloats narrows them to 32 bits.
    double values[4] = {};
    for (int32_t i = 0; i < count; ++i) values[i] = HVGetReal(args, i + 1);
    if (kIntegers)
        Shader_SetUniformInts(handle, count, values);
    else
        Shader_SetUniformFloats(handle, count, values);
}

void shader_set_uniform_i(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetUniformNumbers<true>(result, argc, args);
}

void shader_set_uniform_f(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetUniformNumbers<false>(result, argc, args);
}

// Converts the whole array to 32-bit words and uploads them as one block: 8 elements become 32
// bytes. The length is not limited here, because Shader_SetUniformData compares the byte count
// with the size of the uniform.
template <bool kIntegers>
void SetUniformArray(RValue& result, RValue* args)
{
    InitReal(result, 0);
    const RefArray* a = ArrayArg(args, 1);
    if (!a) return;
    if (a->length <= 0) {
        RaiseRuntimeError("Illegal array count");
        return;
    }
    PrepareUpload();
    std::vector<uint32_t> words(static_cast<size_t>(a->length));
    for (int32_t i = 0; i < a->length; ++i) {
        if (kIntegers) {
            // Both kinds share one word buffer, so the bits are copied rather than the number
            // converted; an int must reach the shader with its own bit pattern.
            const int32_t v = RValueToInt32(&a->items[i]);
            std::memcpy(&words[static_cast<size_t>(i)], &v, 4);
        } else {
            const float v = static_cast<float>(RValueToReal(&a->items[i]));
            std::memcpy(&words[static_cast<size_t>(i)], &v, 4);
        }
    }
    UploadBytes(HVGetInt32(args, 0), words.data(), static_cast<uint32_t>(words.size() * 4));
}

void shader_set_uniform_i_array(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetUniformArray<true>(result, args);
}

void shader_set_uniform_f_array(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetUniformArray<false>(result, args);
}

// Arguments are handle, buffer index, byte offset and number of floats. The checks run before
// PrepareUpload, so a refused call neither flushes the batch nor applies a shader.
void shader_set_uniform_f_buffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0);
    const int32_t index = HVGetInt32(args, 1), offset = HVGetInt32(args, 2), count = HVGetInt32(args, 3);
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) {
        RaiseRuntimeError("Illegal Buffer Index %d", index);
        return;
    }
    if (offset < 0) {
        RaiseRuntimeError("Illegal Buffer Offset %d", offset);
        return;
    }
    // Offset is in bytes but count is in floats: offset 8 with count 4 needs a buffer of at least
    // 24 bytes. The sum is made in 64 bits so that a huge count cannot wrap around and pass.
    if (count <= 0 || static_cast<int64_t>(offset) + 4ll * count > buffer->size) {
        RaiseRuntimeError("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    PrepareUpload();
    constexpr int32_t kFloat32 = 8;
    std::vector<float> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        RValue v;
        // Gives the value a defined number before Peek fills it, and it is freed again on each
        // pass.
        InitReal(v, 0);
        buffer->Peek(offset + 4 * i, kFloat32, &v);
        values[static_cast<size_t>(i)] = static_cast<float>(RValueToReal(&v));
        FreeRValue(&v);
    }
    UploadBytes(HVGetInt32(args, 0), values.data(), static_cast<uint32_t>(values.size() * 4));
}

// Takes only the handle; the matrix comes from the renderer's own table, at the world index, as it
// stands at the time of the call.
void shader_set_uniform_matrix(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0);
    PrepareUpload();
    constexpr int32_t kWorld = 2;
    Shader_SetUniformMatrices(HVGetInt32(args, 0), 1, &g_D3DMatrices[kWorld]);
}

void shader_set_uniform_matrix_array(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0);
    const RefArray* a = ArrayArg(args, 1);
    if (!a) return;
    // Sixteen numbers make one matrix and a remainder is ignored: 35 elements give 2 matrices, and
    // the last 3 are not read.
    const int32_t matrices = a->length / 16;
    if (matrices < 1) {
        RaiseRuntimeError("Illegal array count");
        return;
    }
    PrepareUpload();
    std::vector<float> values(static_cast<size_t>(matrices) * 16);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(RValueToReal(&a->items[i]));
    Shader_SetUniformMatrices(HVGetInt32(args, 0), matrices, values.data());
}

void shader_is_compiled(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0);
    const GameShader* s = ShaderArg(args);
    // Judged by the stored error text, which Shader_CreateD3D fills when it refuses a stage.
    if (s) InitReal(result, s->error.empty() ? 1 : 0);
}

void shaders_are_supported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, 1);
}

// A texture value of a script: a texture id, or the address of one of the
// game's texture page entries (checked against the list before it is read).
enum class TextureArg { Texture, None, Unknown };

// Tells the two forms apart by range. With 10 textures, 3 is an id, -1 means no texture and 5000
// is treated as an address. The id is meaningful to the caller only when Texture is returned.
TextureArg ResolveTexture(RValue* args, int index, int32_t* id)
{
    const int64_t value = HVGetPtrOrInt(args, index);
    if (value >= 0 && value < GR_Texture_Count()) {
        *id = static_cast<int32_t>(value);
        // An id in range may still name an empty slot, which counts as None, while a page entry
        // whose texture is missing counts as Unknown.
        if (GR_Texture_Entry(*id)) return TextureArg::Texture;
        return TextureArg::None;
    }
    if (value < 0) return TextureArg::None;
    const auto* entry = reinterpret_cast<const TexturePageEntry*>(static_cast<uintptr_t>(value));
    if (!TexturePages_IsEntry(entry)) return TextureArg::Unknown;
    *id = entry->texture;
    return GR_Texture_Entry(*id) ? TextureArg::Texture : TextureArg::Unknown;
}

void texture_set_stage(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    InitReal(result, 0);
    // Queued geometry must be drawn before the binding changes, or it would be drawn with the new
    // texture.
    BatchFlush();
    const int32_t stage = HVGetInt32(args, 0);
    int32_t id = -1;
    switch (ResolveTexture(args, 1, &id)) {
    case TextureArg::Texture: GR_D3D_SetTexture(stage, GR_Texture_GetD3DTexture(id), false); break;
    // None unbinds the stage, whereas Unknown below leaves the present binding alone.
    case TextureArg::None: GR_D3D_SetTexture(stage, nullptr, false); break;
    case TextureArg::Unknown: break;
    }
}

// Falls back to 1.0 when the argument does not resolve to a texture or the texture cannot be
// fetched, so scripts get a number in those cases too.
template <bool kWidth>
void TexelSize(RValue& result, RValue* args)
{
    InitReal(result, 1.0);
    int32_t id = -1;
    if (ResolveTexture(args, 0, &id) != TextureArg::Texture) return;
    const CTexture* t = GR_Texture_Get(id, false, false, false, true);
    if (t) InitReal(result, kWidth ? t->texelWidth : t->texelHeight);
}

void texture_get_texel_width(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    TexelSize<true>(result, args);
}

void texture_get_texel_height(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    TexelSize<false>(result, args);
}

// The number is the argument count. The two setters with -1 take a variable number of values and
// read argc themselves.
const BuiltinEntry kShaderFunctions[] = {
    {"shader_set", shader_set, 1},
    {"shader_get_name", shader_get_name, 1},
    {"shader_reset", shader_reset, 1},
    {"shader_current", shader_current, 0},
    {"shader_get_uniform", shader_get_uniform, 2},
    {"shader_get_sampler_index", shader_get_sampler_index, 2},
    {"shader_set_uniform_i", shader_set_uniform_i, -1},
    {"shader_set_uniform_i_array", shader_set_uniform_i_array, 2},
    {"shader_set_uniform_f", shader_set_uniform_f, -1},
    {"shader_set_uniform_f_array", shader_set_uniform_f_array, 2},
    {"shader_set_uniform_f_buffer", shader_set_uniform_f_buffer, 4},
    {"shader_set_uniform_matrix", shader_set_uniform_matrix, 1},
    {"shader_set_uniform_matrix_array", shader_set_uniform_matrix_array, 2},
    {"shader_is_compiled", shader_is_compiled, 1},
    {"shaders_are_supported", shaders_are_supported, 0},
    {"texture_set_stage", texture_set_stage, 2},
    {"texture_get_texel_width", texture_get_texel_width, 1},
    {"texture_get_texel_height", texture_get_texel_height, 1},
};

} // namespace

void RegisterShaderFunctions()
{
    AddBuiltinFunctions(kShaderFunctions);
}
