// Registration of the vertex-format built-ins (vertex_format_*).
#pragma once

void RegisterVertexFormatFunctions();
