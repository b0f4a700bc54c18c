// Shader programs of the game's shaders. Each shader brings its vertex and
// pixel program in the engine's ShaderBlob container: tables of constant
// buffers, uniforms, samplers and vertex inputs, and the program code. A
// ShaderProgram holds the device program, one CPU copy and one device buffer
// per constant buffer, the uniform and sampler tables by name, the vertex
// input signature and a cache of input layouts per vertex format. Programs
// live for the whole run; only their device side is released and made again.
// Program code is GLSL source or compiled Direct3D 11 bytecode, translated to
// GLSL when the device program is made; other code is refused as not
// compatible with the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "render/input_layouts.h"

struct ShaderBlob {
    struct Buffer {
        std::string name;
        uint32_t slot, size;
    };
    struct Uniform {
        std::string name;
        uint32_t buffer, offset, size, type, columns, rows, elements;
    };
    struct Sampler {
        std::string name;
        uint32_t slot;
    };
    struct Input {
        std::string semantic;
        uint32_t index;
    };
    std::vector<Buffer> buffers;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::vector<uint8_t> code;
};

// Reads a container; false (error filled) when a table, name or the code
// reaches outside the given bytes.
bool ShaderBlob_Unpack(const uint8_t* data, uint32_t size, ShaderBlob* out, std::string* error);

// Semantic codes of vertex inputs: 1 "POSITION" .. 12 "FOG"; other names 4.
int32_t Shader_SemanticCode(const std::string& name);

struct ShaderConstantBuffer {
    uint32_t slot = 0, size = 0;
    GpuStage stage = GpuStage::Vertex;
    std::vector<uint8_t> data;
    uint32_t buffer = 0;
    bool dirty = true;
};

struct ShaderUniform {
    std::string name;
    int32_t buffer = 0;
    uint32_t offset = 0, size = 0, type = 0, columns = 0, rows = 0, elements = 0;
};

struct ShaderSampler {
    std::string name;
    uint32_t slot = 0;
    GpuStage stage = GpuStage::Vertex;
};

struct ShaderProgram {
    uint32_t program = 0;
    ShaderBlob vertex, pixel;
    std::vector<ShaderConstantBuffer> buffers;
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderUniform> uniforms;
    InputSignature signature;
    InputLayoutCache layouts;
};

// The fields of a game shader this back-end reads and writes.
struct ShaderRecord {
    const uint8_t* vertexData = nullptr;
    uint32_t vertexSize = 0;
    const uint8_t* pixelData = nullptr;
    uint32_t pixelSize = 0;
    int32_t kind = 0;
    std::string error;
    int32_t errorStage = 0;
    int32_t program = -1;
    int32_t baseTextureSlot = -1;
    int32_t matricesHandle = -1, lightsDirectionHandle = -1, lightsPosRangeHandle = -1, lightsColourHandle = -1,
            ambientColourHandle = -1, lightingEnabledHandle = -1;
};

// The user shader applied last; null while the built-in shaders draw.
extern ShaderRecord* g_CurrentShader;

bool Shader_CreateD3D(ShaderRecord* record);
// The new program's index; -1 when the vertex program, -2 when the pixel
// program cannot be made.
int32_t ShaderProgram_Create(const ShaderBlob& vertex, const ShaderBlob& pixel);
int32_t ShaderProgram_CreateDeviceObjects(ShaderProgram* program);
void ShaderProgram_ReleaseAll();
// Re-creates the device side of every program in table order.
void ShaderProgram_RecreateAll();
ShaderProgram* ShaderProgram_Get(int32_t index);
int32_t Shader_GetUniformHandle(const ShaderRecord* record, const char* name);
int32_t Shader_GetSamplerSlot(const ShaderRecord* record, const char* name);
void Shader_SetUniformData(ShaderProgram* program, int32_t uniform, const void* data, uint32_t byteCount);
bool Shader_SetUniformFloats(int32_t uniform, int32_t count, const double values[4]);
bool Shader_SetUniformInts(int32_t uniform, int32_t count, const double values[4]);
bool Shader_SetUniformMatrices(int32_t uniform, int32_t count, const void* data);
// The layout feeding the program's inputs from the format (see
// input_layouts.h); null when there is none.
const GpuInputLayout* ShaderProgram_GetInputLayout(ShaderProgram* program, uint32_t format);
// Uploads dirty constant buffers and binds all of them to their slots.
void ShaderProgram_BindBuffers(ShaderProgram* program);
