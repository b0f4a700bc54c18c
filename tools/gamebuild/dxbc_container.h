// Compiled Direct3D 11 shader programs for game shaders: a DXBC container
// holding the input signature, the output signature and the program tokens,
// with its checksum, as a shader compiler writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A signature element: semantic, register, system value, component mask,
// semantic index and component type (1 uint, 2 int, 3 float).
struct DxbcElement {
    const char* semantic;
    uint32_t reg, systemValue, mask;
    uint32_t index = 0;
    uint32_t componentType = 3;
};

// The container of the signatures and program tokens (given without the
// version and length words, which are added here: version 0x00010040 for a
// vertex program, 0x00000040 for a pixel program).
std::string Dxbc_Container(const std::vector<DxbcElement>& inputs, const std::vector<DxbcElement>& outputs,
                           uint32_t version, std::vector<uint32_t> tokens);
