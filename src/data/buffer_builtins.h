// Registration of the buffer built-ins, in the engine's fixed order.
#pragma once

void RegisterBufferFunctions();
