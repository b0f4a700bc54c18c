// Game data fixtures for shader tests: an image with an SHDR payload whose
// records carry program containers with GLSL code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gamebuild/game_builder.h"
#include "render/shader_table.h"

namespace shader_fixture {

// A growing little-endian image with patchable words.
struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8); // offset 0 stays "absent"

    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    uint32_t Word(uint32_t v)
    {
        const uint32_t at = Here();
        bytes.resize(bytes.size() + 4);
        std::memcpy(bytes.data() + at, &v, 4);
        return at;
    }
    void Patch(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    uint32_t Text(const std::string& text)
    {
        const uint32_t at = Here();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        while (bytes.size() % 4) bytes.push_back(0);
        return at;
    }
    uint32_t Bytes(const std::vector<uint8_t>& data)
    {
        const uint32_t at = Here();
        bytes.insert(bytes.end(), data.begin(), data.end());
        while (bytes.size() % 4) bytes.push_back(0);
        return at;
    }
};

using Uniform = ShaderUniformDesc;

// A program container: one constant buffer holding the uniforms, optional
// samplers and vertex inputs, and the GLSL code.
inline std::vector<uint8_t> Container(const char* block, uint32_t blockSize, const std::vector<Uniform>& uniforms,
                                      const std::vector<const char*>& samplers, const std::vector<const char*>& inputs,
                                      const std::string& code)
{
    ShaderProgramDesc program;
    program.code = code;
    program.block = block;
    program.blockSize = blockSize;
    program.uniforms = uniforms;
    program.samplers.assign(samplers.begin(), samplers.end());
    program.inputs.assign(inputs.begin(), inputs.end());
    return BuildShaderProgram(program);
}

inline const char* const kVertexCode = R"(#version 330 core
layout(std140, row_major) uniform Matrices { mat4 zk_Matrices[5]; };
in vec3 zk_Position;
void main() { gl_Position = vec4(zk_Position, 1.0) * zk_Matrices[4]; }
)";

// The pixel colour is the tint plus the ambient colour scaled by a switch.
inline const char* const kPixelCode = R"(#version 330 core
layout(std140) uniform Colours { vec4 tint; vec4 zk_AmbientColour; int useAmbient; };
out vec4 colour;
void main() { colour = useAmbient != 0 ? zk_AmbientColour : tint; }
)";

struct Record {
    std::string name;
    uint32_t typeWord;
    int32_t vertex = -1, pixel = -1; // index into the program list, -1 absent
    std::vector<std::string> attributes;
    std::vector<uint32_t> extended;  // words after the attributes
};

// An image holding an SHDR payload: the offset list (0 for a null record),
// then each record, then its texts and programs.
struct ShaderChunk {
    Image image;
    uint32_t payload = 0, length = 0;

    ShaderChunk(const std::vector<const Record*>& records, const std::vector<std::vector<uint8_t>>& programs)
    {
        std::vector<uint32_t> programAt;
        for (const auto& p : programs) programAt.push_back(image.Bytes(p));
        payload = image.Word(static_cast<uint32_t>(records.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < records.size(); ++i) slots.push_back(image.Word(0));
        length = image.Here() - payload;
        for (size_t i = 0; i < records.size(); ++i) {
            const Record* r = records[i];
            if (!r) continue;
            std::vector<uint32_t> texts;
            texts.push_back(image.Text(r->name));
            for (const std::string& a : r->attributes) texts.push_back(image.Text(a));
            image.Patch(slots[i], image.Word(texts[0]));
            image.Word(r->typeWord);
            for (int slot = 0; slot < 8; ++slot) {
                const int32_t p = slot == 6 ? r->vertex : slot == 7 ? r->pixel : -1;
                image.Word(p >= 0 ? programAt[static_cast<size_t>(p)] : 0);
            }
            image.Word(static_cast<uint32_t>(r->attributes.size()));
            for (size_t a = 0; a < r->attributes.size(); ++a) image.Word(texts[a + 1]);
            for (uint32_t w : r->extended) image.Word(w);
        }
    }
    bool Load(std::string* error)
    {
        return LoadShaders(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), payload, length, error);
    }
};

inline std::vector<uint8_t> VertexProgram()
{
    return Container("Matrices", 320, {{"_zk_Matrices", 0, 320, 4, 5}}, {}, {"POSITION"}, kVertexCode);
}

inline std::vector<uint8_t> PixelProgram()
{
    return Container("Colours", 36, {{"tint", 0, 16, 4, 0}, {"_zk_AmbientColour", 16, 16, 4, 0}, {"useAmbient", 32, 4, 1, 0}},
                     {}, {}, kPixelCode);
}

} // namespace shader_fixture
