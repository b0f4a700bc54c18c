/*
 * Builds device programs from packed vertex and pixel data and keeps the uniform values that feed
 * them. ShaderBlob_Unpack reads the containers, ShaderProgram_Create sets up a CPU copy per
 * constant buffer, and ShaderProgram_CreateDeviceObjects makes the program, the device buffers and
 * the look-up tables. Uniform setters write only to the CPU copies and mark them dirty;
 * ShaderProgram_BindBuffers uploads them. Programs sit in a table that only grows, so an index
 * stays valid while the device side is released and rebuilt, and the uniform values survive in the
 * CPU copies.
 */
#include "render/shader_program.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <strings.h>

#include "core/debug_console.h"
#include "render/d3d_display.h"
#include "render/shader_translate.h"

// The uniform setters that take only a handle resolve it through this shader's program and return
// false while it is null.
ShaderRecord* g_CurrentShader = nullptr;

namespace {

// The last header word read is at offset 48, so 52 bytes cover all the header reads.
constexpr uint32_t kHeaderSize = 52;
constexpr const char* kUnit = "ShaderM";
// The position in this list is the semantic's code.
constexpr const char* kSemanticNames[] = {"INVALID",      "POSITION", "COLOR",   "NORMAL",  "TEXCOORD",
                                          "BLENDWEIGHT",  "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                          "TESSFACTOR",   "POSITIONT", "FOG"};
constexpr int32_t kSemanticTexCoord = 4;

// Held by pointer so that a ShaderProgram keeps its address when the table grows.
std::vector<std::unique_ptr<ShaderProgram>> programs;

// Copies the bytes because container offsets need not be aligned for a direct 32-bit read. The
// caller must have checked the range.
uint32_t U32(const uint8_t* data, uint64_t offset)
{
    uint32_t v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

// Offset 0 means "no name" and succeeds with an empty string. Otherwise the terminating zero must
// lie inside the data, so a name running off the end is refused instead of being read past it.
bool ReadName(const uint8_t* data, uint32_t size, uint32_t offset, std::string* out)
{
    out->clear();
    if (offset == 0) return true;
    if (offset >= size) return false;
    const void* end = std::memchr(data + offset, 0, size - offset);
    if (!end) return false;
    out->assign(reinterpret_cast<const char*>(data + offset), static_cast<const uint8_t*>(end) - (data + offset));
    return true;
}

// The byte range of a table of count entries, or false when it does not fit.
bool Table(uint32_t size, uint32_t offset, uint32_t count, uint32_t entry)
{
    if (count == 0) return true;
    // Computed in 64 bits so that a large count cannot wrap. With size 100 and offset 60, two
    // entries of 20 bytes end at 100 and fit, while three would end at 120 and do not. Offset 0 is
    // refused because the header lies there.
    return offset != 0 && static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * entry <= size;
}

bool IsGlsl(const std::vector<uint8_t>& code)
{
    static const char kVersion[] = "#version";
    return code.size() > sizeof kVersion - 1 && std::memcmp(code.data(), kVersion, sizeof kVersion - 1) == 0;
}

// The GLSL source of a stage: given directly, or translated from compiled
// Direct3D bytecode (translated set). False (reported on the console) for any
// other code.
bool Source(const ShaderBlob& blob, GpuStage stage, std::string* text, bool* translated)
{
    *translated = false;
    if (IsGlsl(blob.code)) {
        text->assign(blob.code.begin(), blob.code.end());
        // Cuts the source at its first zero byte, so padding or a terminator stored with the code
        // does not become part of the text.
        text->resize(std::strlen(text->c_str()));
        return true;
    }
    if (!Shader_IsDxbc(blob.code.data(), blob.code.size())) return false;
    std::string error;
    if (Shader_TranslateDxbc(blob.code.data(), blob.code.size(), stage, text, &error)) {
        *translated = true;
        return true;
    }
    OutputConsole->Output("%s shader translation failed: %s\n", stage == GpuStage::Vertex ? "Vertex" : "Pixel",
                          error.c_str());
    return false;
}

// Drops what CreateDeviceObjects can make again and keeps the two blobs and the CPU copies of the
// constant buffers, which it needs for that. The zeroed handles matter: RecreateAll looks for
// program 0, and BindBuffers skips the upload for buffer 0.
void ReleaseDeviceSide(ShaderProgram* p)
{
    Gpu_ReleaseProgram(p->program);
    p->program = 0;
    for (ShaderConstantBuffer& b : p->buffers) {
        Gpu_ReleaseBuffer(b.buffer);
        b.buffer = 0;
    }
    p->samplers.clear();
    p->uniforms.clear();
    p->signature.clear();
    InputLayoutCache_Clear(p->layouts);
}

ShaderProgram* ProgramOf(const ShaderRecord* record)
{
    if (!record || record->program < 0) return nullptr;
    return ShaderProgram_Get(record->program);
}

} // namespace

int32_t Shader_SemanticCode(const std::string& name)
{
    // Upper and lower case are treated alike. The search starts after entry 0, so the name
    // "INVALID" falls through to the default like an unknown one.
    for (int32_t code = 1; code <= 12; ++code)
        if (strcasecmp(name.c_str(), kSemanticNames[code]) == 0) return code;
    return kSemanticTexCoord;
}

// Checks the range of each table once, up front, and then reads entries without further range
// checks; only names, which are offsets of their own, are checked one by one. After a failure the
// output is empty, never half filled.
bool ShaderBlob_Unpack(const uint8_t* data, uint32_t size, ShaderBlob* out, std::string* error)
{
    *out = ShaderBlob();
    auto fail = [&](const char* what) {
        if (error) *error = what;
        *out = ShaderBlob();
        return false;
    };
    if (!data || size < kHeaderSize) return fail("shader container is too short");
    // Each count has its offset 24 bytes further on: buffers 4 and 28, uniforms 8 and 32, samplers
    // 12 and 36, inputs 20 and 44, code 24 and 48.
    const uint32_t buffers = U32(data, 4), uniforms = U32(data, 8), samplers = U32(data, 12);
    const uint32_t inputs = U32(data, 20), codeSize = U32(data, 24);
    const uint32_t buffersAt = U32(data, 28), uniformsAt = U32(data, 32), samplersAt = U32(data, 36);
    const uint32_t inputsAt = U32(data, 44), codeAt = U32(data, 48);
    if (!Table(size, buffersAt, buffers, 20) || !Table(size, uniformsAt, uniforms, 32) ||
        !Table(size, samplersAt, samplers, 12) || !Table(size, inputsAt, inputs, 20) || !Table(size, codeAt, codeSize, 1))
        return fail("shader container table outside its data");
    for (uint32_t i = 0; i < buffers; ++i) {
        const uint64_t e = buffersAt + 20ull * i;
        // Of the five words in an entry, the name offset, the slot (second) and the size (last)
        // are used.
        ShaderBlob::Buffer b{{}, U32(data, e + 4), U32(data, e + 16)};
        if (!ReadName(data, size, U32(data, e), &b.name)) return fail("shader container name outside its data");
        out->buffers.push_back(std::move(b));
    }
    for (uint32_t i = 0; i < uniforms; ++i) {
        const uint64_t e = uniformsAt + 32ull * i;
        // The seven words after the name offset are in the order of the struct's fields, so
        // reordering ShaderBlob::Uniform would break this initialiser.
        ShaderBlob::Uniform u{{},
                              U32(data, e + 4),
                              U32(data, e + 8),
                              U32(data, e + 12),
                              U32(data, e + 16),
                              U32(data, e + 20),
                              U32(data, e + 24),
                              U32(data, e + 28)};
        if (!ReadName(data, size, U32(data, e), &u.name)) return fail("shader container name outside its data");
        out->uniforms.push_back(std::move(u));
    }
    for (uint32_t i = 0; i < samplers; ++i) {
        const uint64_t e = samplersAt + 12ull * i;
        ShaderBlob::Sampler s{{}, U32(data, e + 4)};
        if (!ReadName(data, size, U32(data, e), &s.name)) return fail("shader container name outside its data");
        out->samplers.push_back(std::move(s));
    }
    for (uint32_t i = 0; i < inputs; ++i) {
        const uint64_t e = inputsAt + 20ull * i;
        ShaderBlob::Input in{{}, U32(data, e + 4)};
        if (!ReadName(data, size, U32(data, e), &in.semantic)) return fail("shader container name outside its data");
        out->inputs.push_back(std::move(in));
    }
    if (codeSize) out->code.assign(data + codeAt, data + codeAt + codeSize);
    return true;
}

// With data for both stages a program is built. With data for only one, that data is taken as an
// error message and stored for the stage it came from. With neither, it returns false and leaves
// the error text alone.
bool Shader_CreateD3D(ShaderRecord* record)
{
    if (!record) return false;
    record->program = -1;
    const bool hasVertex = record->vertexData && record->vertexSize;
    const bool hasPixel = record->pixelData && record->pixelSize;
    if (hasVertex && hasPixel) {
        ShaderBlob vertex, pixel;
        std::string error;
        // Unpacking failures use the same codes as ShaderProgram_Create, -1 for vertex and -2 for
        // pixel, so one block below sets the message and the stage for both.
        int32_t index = -1;
        if (!ShaderBlob_Unpack(record->vertexData, record->vertexSize, &vertex, &error))
            index = -1;
        else if (!ShaderBlob_Unpack(record->pixelData, record->pixelSize, &pixel, &error))
            index = -2;
        else
            index = ShaderProgram_Create(vertex, pixel);
        if (index < 0) {
            record->error = index == -1 ? "Vertex shader not compatible with this device"
                                        : "Pixel shader not compatible with this device";
            record->errorStage = index == -1 ? 0 : 1;
            return false;
        }
        record->program = index;
    } else if (hasVertex || hasPixel) {
        const uint8_t* text = hasVertex ? record->vertexData : record->pixelData;
        const uint32_t size = hasVertex ? record->vertexSize : record->pixelSize;
        // The message ends at its first zero byte, or at the end of the data when there is none.
        const void* end = std::memchr(text, 0, size);
        record->error.assign(reinterpret_cast<const char*>(text),
                             end ? static_cast<const uint8_t*>(end) - text : static_cast<ptrdiff_t>(size));
        record->errorStage = hasVertex ? 0 : 1;
        return false;
    } else {
        return false;
    }
    // Must follow the assignment of record->program, because the look-ups go through it. A name
    // the shader does not use gives -1, which the uniform setters reject.
    record->baseTextureSlot = Shader_GetSamplerSlot(record, "zk_BaseTexture");
    record->matricesHandle = Shader_GetUniformHandle(record, "zk_Matrices");
    record->lightsDirectionHandle = Shader_GetUniformHandle(record, "zk_Lights_Direction");
    record->lightsPosRangeHandle = Shader_GetUniformHandle(record, "zk_Lights_PosRange");
    record->lightsColourHandle = Shader_GetUniformHandle(record, "zk_Lights_Colour");
    record->ambientColourHandle = Shader_GetUniformHandle(record, "zk_AmbientColour");
    record->lightingEnabledHandle = Shader_GetUniformHandle(record, "zk_LightingEnabled");
    return true;
}

int32_t ShaderProgram_Create(const ShaderBlob& vertex, const ShaderBlob& pixel)
{
    auto* p = new ShaderProgram();
    p->vertex = vertex;
    p->pixel = pixel;
    // Vertex buffers come first and pixel buffers after them; CreateDeviceObjects relies on this
    // order to turn a stage's buffer number into an index. The CPU copies start as zeros.
    for (const ShaderBlob::Buffer& b : vertex.buffers)
        p->buffers.push_back({b.slot, b.size, GpuStage::Vertex, std::vector<uint8_t>(b.size), 0, true});
    for (const ShaderBlob::Buffer& b : pixel.buffers)
        p->buffers.push_back({b.slot, b.size, GpuStage::Pixel, std::vector<uint8_t>(b.size), 0, true});
    const int32_t result = ShaderProgram_CreateDeviceObjects(p);
    if (result < 0) {
        // A failure may come after some device objects exist, so they are released before the
        // program is deleted. It never enters the table and uses up no index.
        ReleaseDeviceSide(p);
        delete p;
        return result;
    }
    programs.emplace_back(p);
    return static_cast<int32_t>(programs.size()) - 1;
}

// Serves both the first creation and the rebuild after a release. p->buffers must already be
// filled, since only their device side is made here. Returns 0, or -1 or -2 for the stage that
// failed.
int32_t ShaderProgram_CreateDeviceObjects(ShaderProgram* p)
{
    std::string vertexSource, pixelSource;
    bool vertexTranslated, pixelTranslated;
    if (!Source(p->vertex, GpuStage::Vertex, &vertexSource, &vertexTranslated)) return -1;
    if (!Source(p->pixel, GpuStage::Pixel, &pixelSource, &pixelTranslated)) return -2;
    // Translated stages name blocks and samplers by slot; GLSL stages by the
    // container's names.
    std::vector<std::string> names;
    // These hold positions in names rather than pointers, because names may move its strings while
    // it grows. The c_str pointers are taken only once it is complete.
    std::vector<std::pair<size_t, int32_t>> blockNames, samplerNames;
    for (const ShaderBlob* blob : {&p->vertex, &p->pixel}) {
        const GpuStage stage = blob == &p->vertex ? GpuStage::Vertex : GpuStage::Pixel;
        const bool translated = stage == GpuStage::Vertex ? vertexTranslated : pixelTranslated;
        for (const ShaderBlob::Buffer& b : blob->buffers) {
            blockNames.emplace_back(names.size(), GpuConstantSlot(stage, static_cast<int32_t>(b.slot)));
            names.push_back(translated ? Shader_TranslatedBlockName(stage, b.slot) : b.name);
        }
        for (const ShaderBlob::Sampler& s : blob->samplers) {
            samplerNames.emplace_back(names.size(), static_cast<int32_t>(s.slot));
            names.push_back(translated ? Shader_TranslatedSamplerName(s.slot) : s.name);
        }
    }
    std::vector<GpuProgramBinding> blocks, samplers, attributes;
    for (const auto& [name, index] : blockNames) blocks.push_back({names[name].c_str(), index});
    for (const auto& [name, index] : samplerNames) samplers.push_back({names[name].c_str(), index});
    // Each vertex input is declared by the name of its semantic and index.
    p->signature.clear();
    for (const ShaderBlob::Input& in : p->vertex.inputs)
        p->signature.emplace_back(Shader_SemanticCode(in.semantic), static_cast<int32_t>(in.index));
    // Must stay alive until Gpu_CreateProgram returns, as the attribute list points into its
    // strings.
    const auto inputs = InputSignature_Attributes(p->signature);
    for (const auto& [name, location] : inputs) attributes.push_back({name.c_str(), location});
    std::string log;
    GpuStage failed = GpuStage::Vertex;
    p->program = Gpu_CreateProgram(vertexSource.c_str(), pixelSource.c_str(), blocks.data(),
                                   static_cast<int32_t>(blocks.size()), samplers.data(),
                                   static_cast<int32_t>(samplers.size()), attributes.data(),
                                   static_cast<int32_t>(attributes.size()), &log, &failed);
    if (!p->program) {
        OutputConsole->Output("%s\n", log.c_str());
        return failed == GpuStage::Vertex ? -1 : -2;
    }
    for (ShaderConstantBuffer& b : p->buffers) {
        b.buffer = Gpu_CreateConstantBuffer(static_cast<int32_t>(b.size));
        // A constant buffer of size 0 may go without a device buffer; for other sizes a missing
        // one is reported as an error.
        CheckHResult(GpuResult(b.buffer != 0 || b.size == 0), "GR_D3D_Device->CreateBuffer", kUnit, __LINE__);
        // Makes the next bind upload the CPU copy, which brings back earlier uniform values after
        // a rebuild.
        b.dirty = true;
    }
    // Refilled from the unchanged blobs in the same order, so uniform handles given out before a
    // rebuild still point to the same uniforms.
    p->samplers.clear();
    p->uniforms.clear();
    for (const ShaderBlob* blob : {&p->vertex, &p->pixel}) {
        const GpuStage stage = blob == &p->vertex ? GpuStage::Vertex : GpuStage::Pixel;
        for (const ShaderBlob::Sampler& s : blob->samplers) p->samplers.push_back({s.name, s.slot, stage});
        // A uniform names its buffer by position within its own stage. With 2 vertex buffers,
        // buffer 0 of the pixel stage is entry 2 of p->buffers.
        const uint32_t first = stage == GpuStage::Vertex ? 0 : static_cast<uint32_t>(p->vertex.buffers.size());
        for (const ShaderBlob::Uniform& u : blob->uniforms) {
            const uint64_t index = static_cast<uint64_t>(first) + u.buffer;
            if (u.buffer >= blob->buffers.size() || index >= p->buffers.size()) continue;
            // A uniform reaching outside its buffer is kept inside it.
            const uint32_t bufferSize = p->buffers[index].size;
            // In a 64-byte buffer a uniform at offset 48 with size 32 is cut to 16 bytes, and one
            // at offset 80 is left out. Shader_SetUniformData relies on this to stay inside the
            // CPU copy.
            if (u.offset > bufferSize) continue;
            ShaderUniform uniform{u.name, static_cast<int32_t>(index), u.offset, std::min(u.size, bufferSize - u.offset),
                                  u.type, u.columns, u.rows, u.elements};
            p->uniforms.push_back(std::move(uniform));
        }
    }
    return 0;
}

void ShaderProgram_ReleaseAll()
{
    // The table entries themselves stay, so program indices held by shader records remain valid.
    for (const auto& p : programs) ReleaseDeviceSide(p.get());
}

void ShaderProgram_RecreateAll()
{
    // A program that still has its device side is skipped, so its objects are not made twice.
    for (const auto& p : programs)
        if (!p->program) ShaderProgram_CreateDeviceObjects(p.get());
}

ShaderProgram* ShaderProgram_Get(int32_t index)
{
    // Accepts any index, so a record's initial -1 gives null.
    return index >= 0 && index < static_cast<int32_t>(programs.size()) ? programs[static_cast<size_t>(index)].get() : nullptr;
}

// The handle is the position in the uniform table. Vertex uniforms are stored first, so a name
// present in both stages gives the vertex one. A uniform stored with a leading underscore is found
// by its plain name as well.
int32_t Shader_GetUniformHandle(const ShaderRecord* record, const char* name)
{
    const ShaderProgram* p = ProgramOf(record);
    if (!p || !name) return -1;
    const std::string underscored = std::string("_") + name;
    for (size_t i = 0; i < p->uniforms.size(); ++i)
        if (p->uniforms[i].name == name || p->uniforms[i].name == underscored) return static_cast<int32_t>(i);
    return -1;
}

// Returns the texture slot, not a table position. The name "tex" also finds a sampler stored as
// "sampler__tex".
int32_t Shader_GetSamplerSlot(const ShaderRecord* record, const char* name)
{
    const ShaderProgram* p = ProgramOf(record);
    if (!p || !name) return -1;
    const std::string prefixed = std::string("sampler__") + name;
    for (const ShaderSampler& s : p->samplers)
        if (s.name == name || s.name == prefixed) return static_cast<int32_t>(s.slot);
    return -1;
}

// Writes into the CPU copy in one of three ways: narrow vectors are spread to 16-byte steps, some
// 4x4 matrices are transposed, and the rest is copied as it is. The device sees the change at the
// next ShaderProgram_BindBuffers.
void Shader_SetUniformData(ShaderProgram* p, int32_t index, const void* data, uint32_t byteCount)
{
    if (!p || index < 0 || index >= static_cast<int32_t>(p->uniforms.size()) || !data) return;
    const ShaderUniform& u = p->uniforms[static_cast<size_t>(index)];
    ShaderConstantBuffer& buffer = p->buffers[static_cast<size_t>(u.buffer)];
    uint8_t* target = buffer.data.data() + u.offset;
    const auto* source = static_cast<const uint8_t*>(data);
    // Constant buffers start each array element on a 16-byte boundary, while the caller's data is
    // packed tightly. With 3 columns, 24 bytes are two elements of 12, written at offsets 0 and
    // 16.
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        const uint32_t elementBytes = u.columns * 4;
        const uint32_t n = elementBytes ? byteCount / elementBytes : 0;
        if (n < 1) {
            OutputConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // The last element needs only its own bytes, not a full step: two elements of 12 bytes
        // need 32 - 16 + 12 = 28.
        if (static_cast<uint64_t>(n) * 16 - 16 + elementBytes > u.size) {
            OutputConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        for (uint32_t k = 0; k < n; ++k) std::memcpy(target + 16 * k, source + elementBytes * k, elementBytes);
        // Bytes that do not fill an element go to the start of the next one, clipped to the
        // uniform. With 3 columns, 28 bytes leave 4 over, which go to offset 32 if the uniform
        // reaches that far.
        const uint32_t rest = byteCount - n * elementBytes;
        const uint64_t restAt = 16ull * n;
        if (rest && restAt < u.size)
            std::memcpy(target + restAt, source + n * elementBytes, std::min<uint64_t>(rest, u.size - restAt));
    } else if (g_CurrentShader && g_CurrentShader->kind == 1 && u.columns == 4 && u.rows == 4 && u.type == 5) {
        // Only whole matrices that fit both the data and the uniform are written; 100 bytes give
        // one matrix.
        const uint32_t count = std::min(byteCount / 64, u.size / 64);
        for (uint32_t m = 0; m < count; ++m) {
            float in[16], out[16];
            std::memcpy(in, source + 64 * m, 64);
            // Swaps rows and columns, so in[1] ends up in out[4]. A separate output array is used
            // because the caller's data is constant.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r * 4 + c] = in[c * 4 + r];
            std::memcpy(target + 64 * m, out, 64);
        }
    } else {
        std::memcpy(target, source, std::min(byteCount, u.size));
    }
    // The early returns above skip this, so refused data causes no upload.
    buffer.dirty = true;
}

namespace {

// Packs one to four numbers into 32-bit words for Shader_SetUniformData. True means that a program
// and the uniform were found; it does not report whether the byte count suited the uniform.
bool SetUniformValues(int32_t index, int32_t count, const double values[4], bool integers)
{
    ShaderProgram* p = ProgramOf(g_CurrentShader);
    if (index < 0 || !p || index >= static_cast<int32_t>(p->uniforms.size())) return false;
    // Keeps the loop inside the four input values and the 16-byte block.
    count = std::clamp(count, 1, 4);
    uint8_t bytes[16] = {};
    for (int32_t i = 0; i < count; ++i) {
        if (integers) {
            // The fraction is dropped toward zero: 2.9 becomes 2 and -2.9 becomes -2.
            const int32_t v = static_cast<int32_t>(values[i]);
            std::memcpy(bytes + 4 * i, &v, 4);
        } else {
            const float v = static_cast<float>(values[i]);
            std::memcpy(bytes + 4 * i, &v, 4);
        }
    }
    Shader_SetUniformData(p, index, bytes, static_cast<uint32_t>(count) * 4);
    return true;
}

} // namespace

bool Shader_SetUniformFloats(int32_t index, int32_t count, const double values[4])
{
    return SetUniformValues(index, count, values, false);
}

bool Shader_SetUniformInts(int32_t index, int32_t count, const double values[4])
{
    return SetUniformValues(index, count, values, true);
}

// data must hold count matrices of 64 bytes each. Whether they are transposed is decided in
// Shader_SetUniformData.
bool Shader_SetUniformMatrices(int32_t index, int32_t count, const void* data)
{
    ShaderProgram* p = ProgramOf(g_CurrentShader);
    if (index < 0 || !p || index >= static_cast<int32_t>(p->uniforms.size()) || count <= 0) return false;
    Shader_SetUniformData(p, index, data, static_cast<uint32_t>(count) * 64);
    return true;
}

const GpuInputLayout* ShaderProgram_GetInputLayout(ShaderProgram* p, uint32_t format)
{
    // The cache belongs to the program because a layout depends on its input signature as well as
    // on the vertex format. ReleaseDeviceSide empties it.
    return InputLayoutCache_Get(p->layouts, p->signature, format);
}

void ShaderProgram_BindBuffers(ShaderProgram* p)
{
    for (ShaderConstantBuffer& b : p->buffers) {
        // A buffer without a device side stays dirty, so its contents are still uploaded once the
        // buffer exists.
        if (b.dirty && b.buffer) {
            Gpu_UpdateBuffer(b.buffer, 0, b.data.data(), static_cast<int32_t>(b.size));
            b.dirty = false;
        }
        // Done for clean buffers too, since another program may have bound its own buffers to
        // these slots in the meantime.
        Gpu_BindConstantBuffer(b.stage, static_cast<int32_t>(b.slot), b.buffer);
    }
}
