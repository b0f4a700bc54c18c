// Translation of compiled Direct3D 11 shader code (a DXBC container) into
// GLSL 330 for the GL device: vkd3d-shader turns the bytecode into SPIR-V and
// SPIRV-Cross turns that into GLSL. Names in the result are made from register
// slots, so the program layer binds them without relying on the game's names
// (which GLSL may not accept): each constant buffer becomes a std140 block
// named by stage and slot, each texture/sampler pair a sampler2D named by the
// texture's slot, vertex inputs take the attribute names of their semantics
// and semantic indices (input_layouts.h), and values passed from the vertex to
// the pixel stage are named by their register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gpu/gpu_device.h"

// True when the code starts with a DXBC container tag.
bool Shader_IsDxbc(const uint8_t* code, size_t size);
// GLSL source for the given stage; false with a message in error when the
// bytecode is damaged or cannot be translated.
bool Shader_TranslateDxbc(const uint8_t* code, size_t size, GpuStage stage, std::string* glsl, std::string* error);
// The names a translated stage gives the constant buffer and the texture of a slot.
std::string Shader_TranslatedBlockName(GpuStage stage, uint32_t slot);
std::string Shader_TranslatedSamplerName(uint32_t slot);
