// Translation of compiled Direct3D 11 shader code (a DXBC container) into
// GLSL 330 for the GL device: vkd3d-shader turns the bytecode into SPIR-V and
// SPIRV-Cross turns that into GLSL. The result follows the names the program
// layer binds by: each constant buffer becomes a std140 block named after the
// container's buffer of the same register slot, each texture/sampler pair a
// sampler2D named after the container's sampler of the texture's slot, vertex
// inputs take the device's attribute names from their semantics, and values
// passed from the vertex to the pixel stage are named by their register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gpu/gpu_device.h"
#include "render/shader_program.h"

// True when the code starts with a DXBC container tag.
bool Shader_IsDxbc(const uint8_t* code, size_t size);
// GLSL source for the given stage; false with a message in error when the
// bytecode is damaged or cannot be translated.
bool Shader_TranslateDxbc(const uint8_t* code, size_t size, GpuStage stage, const ShaderBlob& blob,
                          std::string* glsl, std::string* error);
