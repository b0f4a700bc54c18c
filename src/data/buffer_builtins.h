// Registration of the buffer built-ins, in the engine's fixed order: the
// buffer group registers RegisterBufferFunctions, then the vertex-buffer
// copies (render/vertex_builtins.h), then RegisterBufferCompressFunctions.
#pragma once

void RegisterBufferFunctions();
void RegisterBufferCompressFunctions();
