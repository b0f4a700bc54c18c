// The game's shader table and the shader selection. The table is read once
// from the SHDR chunk: one record per non-zero entry of the chunk's offset
// list, addressed by its position. Each record hands its vertex and pixel
// programs to the program layer, which makes the GPU program and finds the
// built-in uniforms; a shader that failed keeps its error and reports it on
// every application.
//
// Selection: scripts and engine code request a pending shader; Shader_Apply
// makes it current (g_CurrentShader), moves the base-texture stage and sends
// the built-in uniforms (matrices, ambient colour, lights, lighting switch).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/shader_program.h"

struct GameShader : ShaderRecord {
    int32_t index = 0;
    const char* name = "";
    int32_t type = 0;
    const char* programs[8] = {};
    const uint8_t* blobs[6] = {};
    uint32_t blobSizes[4] = {};
    std::vector<const char*> attributes;
};

// Reads the SHDR chunk (payload at offset, length bytes, inside the image of
// size bytes) into a fresh table. False with a message when a record or a
// text lies outside the image.
bool LoadShaders(const uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error);
// Forgets every record and the selection.
void Shader_ClearTable();

int32_t Shader_Count();
GameShader* Shader_Get(int32_t index);
bool Shader_Exists(int32_t index);
int32_t Shader_Find(const char* name);
const char* Shader_GetName(int32_t index);

GameShader* Shader_Pending();
void Shader_SetPending(GameShader* shader);
bool Shader_ChangePending();
// -1 selects no shader; other indices outside the table raise "Illegal shader handle".
void Shader_Set(int32_t index);
void Shader_Reset();
void Shader_Apply();
// While Shader_Apply raises a shader's compile error: the shader's name and
// whether the vertex stage failed; null otherwise.
const char* Shader_CompileErrorContext(bool* vertexStage);
