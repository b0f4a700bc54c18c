// Registration of the vertex-buffer built-ins (vertex_*), and the switch
// between the checking and the unchecked forms of the writers, vertex_submit
// and vertex_freeze.
#pragma once

void RegisterVertexBufferFunctions();
// Binds the checking forms (validating) or the unchecked ones in the
// built-in function table.
void Vertex_SelectBuiltins(bool validating);
