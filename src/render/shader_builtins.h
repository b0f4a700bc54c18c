// Registrar of the shader built-ins ("Shaders.." group): shader selection and
// queries, uniform and sampler look-up, uniform uploads from numbers, arrays
// and buffers, texture-to-stage binding and texel sizes.
#pragma once

void RegisterShaderFunctions();
