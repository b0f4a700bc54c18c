// Registration of the vertex-buffer built-ins (vertex_*), and the switch
// between the checking and the unchecked forms of the writers, vertex_submit
// and vertex_freeze.
#pragma once

void RegisterVertexBufferFunctions();
// The three built-ins that copy a vertex buffer's vertices into a buffer,
// registered between the buffer built-ins and their compression.
void RegisterBufferFromVertexFunctions();
// Binds the checking forms (validating) or the unchecked ones in the
// built-in function table.
void Vertex_SelectBuiltins(bool validating);
