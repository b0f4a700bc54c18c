// Registrar of the matrix, GPU-state, light and flush built-ins ("3D.." group).
#pragma once

void RegisterGpuFunctions();
