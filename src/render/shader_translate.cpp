/*
 * Turns a DXBC container into GLSL text in two library steps, with SPIR-V words in between.
 * Shader_TranslateDxbc checks the container, binds the translator libraries, then runs ToSpirv and
 * ToGlsl; for a vertex shader it also reads the input signature so that inputs can be given
 * attribute names. Each step returns false and fills the error text, which stops the ones after
 * it. The library calls go through one shared table of function pointers that is usable only after
 * BindTranslators has succeeded.
 */
#include "render/shader_translate.h"

#include <cstring>
#include <iterator>
#include <map>
#include <spirv_cross_c.h>
#include <vkd3d_shader.h>
#include <vector>

#include "platform/library/lazy_library.h"

#include "render/shader_program.h"

namespace {

// The translators are loaded the first time a game shader needs translating.
#define ZK_TRANSLATOR_FUNCTIONS(X) \
    X(spvc_compiler_build_combined_image_samplers) \
    X(spvc_compiler_compile) \
    X(spvc_compiler_create_compiler_options) \
    X(spvc_compiler_create_shader_resources) \
    X(spvc_compiler_get_combined_image_samplers) \
    X(spvc_compiler_get_decoration) \
    X(spvc_compiler_install_compiler_options) \
    X(spvc_compiler_options_set_bool) \
    X(spvc_compiler_options_set_uint) \
    X(spvc_compiler_set_name) \
    X(spvc_compiler_unset_decoration) \
    X(spvc_context_create) \
    X(spvc_context_create_compiler) \
    X(spvc_context_destroy) \
    X(spvc_context_get_last_error_string) \
    X(spvc_context_parse_spirv) \
    X(spvc_resources_get_resource_list_for_type) \
    X(vkd3d_shader_compile) \
    X(vkd3d_shader_free_messages) \
    X(vkd3d_shader_free_shader_code)

// The function list is expanded twice, into the slots here and into the rows in BindTranslators,
// so a function added to the list gets both.
struct TranslatorCalls {
    ZK_TRANSLATOR_FUNCTIONS(ZK_LAZY_SLOT)
} calls;

// Must succeed before anything in calls is used. On failure the loader's own message is kept
// behind a prefix.
bool BindTranslators(std::string* error)
{
    static const char* const files[] = {"libvkd3d-shader.so.1|libvkd3d-shader.so",
                                        ZK_LAZY_FILE("spirv-cross-c-shared", SPVC_C_API_VERSION_MAJOR)};
    static LazyFunction functions[] = {ZK_TRANSLATOR_FUNCTIONS(ZK_LAZY_ROW)};
    if (LazyLibrary_Bind({files, std::size(files), functions, std::size(functions)}, error)) return true;
    *error = "translator unavailable: " + *error;
    return false;
}

// Reads through memcpy because container offsets need not be aligned. It checks no bounds; callers
// do that first.
uint32_t U32(const uint8_t* data, size_t at)
{
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}

// Input register -> attribute name of its semantic and index, read from the
// container's ISGN chunk; every read is bounded by the container.
std::map<uint32_t, std::string> InputAttributes(const uint8_t* code, size_t size)
{
    std::map<uint32_t, std::string> out;
    if (size < 32) return out;
    // The chunk count is at byte 28 and the table of chunk offsets starts at byte 32.
    const uint32_t chunks = U32(code, 28);
    // Dividing the room left, rather than multiplying the count, cannot overflow: 44 bytes hold at
    // most 3 offsets.
    if (chunks > (size - 32) / 4) return out;
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint32_t at = U32(code, 32 + 4ull * c);
        if (static_cast<uint64_t>(at) + 8 > size || std::memcmp(code + at, "ISGN", 4) != 0) continue;
        const uint32_t length = U32(code, at + 4);
        const uint8_t* chunk = code + at + 8;
        // The chunk data starts with 8 bytes before the elements, the first four being the element
        // count.
        if (length > size - at - 8 || length < 8) return out;
        const uint32_t count = U32(chunk, 0);
        // Each element takes 24 bytes; this bound also keeps the element offsets below from
        // wrapping.
        if (count > (length - 8) / 24) return out;
        for (uint32_t i = 0; i < count; ++i) {
            // Name offsets count from the start of the chunk data, not of the container. An
            // element has its name offset at byte 0, its semantic index at 4 and its register at
            // 16.
            const uint32_t e = 8 + 24 * i;
            const uint32_t nameAt = U32(chunk, e), index = U32(chunk, e + 4), reg = U32(chunk, e + 16);
            // A bad element is skipped alone and the rest are still used; ToGlsl then gives that
            // input a fallback name.
            if (nameAt >= length || index > 0xFFFF) continue;
            const void* end = std::memchr(chunk + nameAt, 0, length - nameAt);
            if (!end) continue;
            const std::string semantic(reinterpret_cast<const char*>(chunk + nameAt),
                                       static_cast<const uint8_t*>(end) - (chunk + nameAt));
            // If two elements share a register, the later one replaces the earlier.
            out[reg] = InputSignature_AttributeName(Shader_SemanticCode(semantic), static_cast<int32_t>(index));
        }
    }
    return out;
}

bool ToSpirv(const uint8_t* code, size_t size, std::vector<uint32_t>* words, std::string* error)
{
    vkd3d_shader_spirv_target_info target{};
    target.type = VKD3D_SHADER_STRUCTURE_TYPE_SPIRV_TARGET_INFO;
    target.environment = VKD3D_SHADER_SPIRV_ENVIRONMENT_OPENGL_4_5;
    vkd3d_shader_compile_info info{};
    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    // The target description is chained onto the compile request; this is how the library learns
    // which SPIR-V environment to write for.
    info.next = &target;
    info.source = {code, size};
    info.source_type = VKD3D_SHADER_SOURCE_DXBC_TPF;
    info.target_type = VKD3D_SHADER_TARGET_SPIRV_BINARY;
    info.log_level = VKD3D_SHADER_LOG_ERROR;
    vkd3d_shader_code spirv{};
    char* messages = nullptr;
    const int result = calls.vkd3d_shader_compile(&info, &spirv, &messages);
    // Negative results are failures. The messages are library memory, so they are copied into the
    // error before being freed, and both paths free them.
    if (result < 0) {
        *error = "bytecode refused (" + std::to_string(result) + ")";
        if (messages && *messages) *error += ": " + std::string(messages);
        calls.vkd3d_shader_free_messages(messages);
        return false;
    }
    calls.vkd3d_shader_free_messages(messages);
    // The library reports bytes while the next step wants 32-bit words. Copying them lets the
    // library's buffer be released here.
    words->resize(spirv.size / 4);
    std::memcpy(words->data(), spirv.code, words->size() * 4);
    calls.vkd3d_shader_free_shader_code(&spirv);
    return true;
}

bool ToGlsl(const std::vector<uint32_t>& words, GpuStage stage,
            const std::map<uint32_t, std::string>& inputs, std::string* glsl, std::string* error)
{
    spvc_context context = nullptr;
    if (calls.spvc_context_create(&context) != SPVC_SUCCESS) {
        *error = "translator unavailable";
        return false;
    }
    // These objects all belong to the context, so the single destroy at the end releases them and
    // no early return may skip it.
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    spvc_resources resources = nullptr;
    // The chain stops at the first call that fails, so later calls never get a null handle.
    bool ok = calls.spvc_context_parse_spirv(context, words.data(), words.size(), &ir) == SPVC_SUCCESS &&
              calls.spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                           &compiler) == SPVC_SUCCESS &&
              calls.spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS;
    if (ok) {
        calls.spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
        calls.spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        // GLSL 330 has no binding qualifiers of its own; with the extension off, blocks and
        // samplers have to be found by name, which is why they are renamed below.
        calls.spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
        // Direct3D keeps textures and samplers apart while GLSL 330 needs them joined. The pairs
        // must be built before they can be listed and named.
        ok = calls.spvc_compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS &&
             calls.spvc_compiler_build_combined_image_samplers(compiler) == SPVC_SUCCESS &&
             calls.spvc_compiler_create_shader_resources(compiler, &resources) == SPVC_SUCCESS;
    }
    if (ok) {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        calls.spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t slot = calls.spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
            // The block's name is set on its type and the instance name on the variable. Vertex
            // slot 0 gives zk_VertexConstants0 with instance zk_cb0.
            calls.spvc_compiler_set_name(compiler, list[i].base_type_id, Shader_TranslatedBlockName(stage, slot).c_str());
            calls.spvc_compiler_set_name(compiler, list[i].id, ("zk_cb" + std::to_string(slot)).c_str());
        }
        const spvc_combined_image_sampler* combined = nullptr;
        calls.spvc_compiler_get_combined_image_samplers(compiler, &combined, &count);
        for (size_t i = 0; i < count; ++i) {
            // The slot comes from the texture of the pair, not from its sampler.
            const uint32_t slot = calls.spvc_compiler_get_decoration(compiler, combined[i].image_id, SpvDecorationBinding);
            calls.spvc_compiler_set_name(compiler, combined[i].combined_id, Shader_TranslatedSamplerName(slot).c_str());
        }
        calls.spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t location = calls.spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
            // Used as it stands for pixel inputs, so that location 3 reads zk_Varying3.
            std::string name = "zk_Varying" + std::to_string(location);
            if (stage == GpuStage::Vertex) {
                const auto attribute = inputs.find(location);
                // An input missing from the signature still gets a predictable name, such as
                // zk_Input5 for location 5.
                name = attribute == inputs.end() ? "zk_Input" + std::to_string(location) : attribute->second;
                // The device binds attribute locations by name.
                calls.spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
            }
            calls.spvc_compiler_set_name(compiler, list[i].id, name.c_str());
        }
        if (stage == GpuStage::Vertex) {
            calls.spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
            for (size_t i = 0; i < count; ++i) {
                const uint32_t location = calls.spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
                // Must match the names given to pixel inputs, because the two stages are linked by
                // these names.
                calls.spvc_compiler_set_name(compiler, list[i].id, ("zk_Varying" + std::to_string(location)).c_str());
            }
        }
        const char* source = nullptr;
        ok = calls.spvc_compiler_compile(compiler, &source) == SPVC_SUCCESS && source;
        // The source text belongs to the context, so it is copied before the context is destroyed.
        if (ok) *glsl = source;
    }
    // The error text must also be fetched while the context still exists.
    if (!ok) *error = std::string("SPIR-V to GLSL failed: ") + calls.spvc_context_get_last_error_string(context);
    calls.spvc_context_destroy(context);
    return ok;
}

} // namespace

bool Shader_IsDxbc(const uint8_t* code, size_t size)
{
    return code && size >= 4 && std::memcmp(code, "DXBC", 4) == 0;
}

// The stage is part of the name because both stages can use the same slot, and uniform blocks of
// one GL program share their names.
std::string Shader_TranslatedBlockName(GpuStage stage, uint32_t slot)
{
    return (stage == GpuStage::Vertex ? "zk_VertexConstants" : "zk_PixelConstants") + std::to_string(slot);
}

// Carries no stage, so a texture slot used by both stages is one sampler uniform in the linked
// program.
std::string Shader_TranslatedSamplerName(uint32_t slot)
{
    return "zk_Texture" + std::to_string(slot);
}

bool Shader_TranslateDxbc(const uint8_t* code, size_t size, GpuStage stage, std::string* glsl, std::string* error)
{
    // The word at byte 24 is the container's own length. The size test comes first because that
    // read needs 28 bytes, and the fixed header takes 32.
    if (!Shader_IsDxbc(code, size) || size < 32 || U32(code, 24) > size) {
        *error = "bytecode is not a complete DXBC container";
        return false;
    }
    // Only the container's own length is handed on, never the bytes after it.
    size = U32(code, 24);
    if (!BindTranslators(error)) return false;
    std::vector<uint32_t> words;
    if (!ToSpirv(code, size, &words, error)) return false;
    // Pixel inputs are named by location alone, so that stage gets an empty map.
    return ToGlsl(words, stage, stage == GpuStage::Vertex ? InputAttributes(code, size) : std::map<uint32_t, std::string>{},
                  glsl, error);
}
