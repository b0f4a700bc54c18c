// The particle built-ins: types, systems, particles, emitters and the simple
// effects. The three layer built-ins are registered only for games with
// layers. Invalid indices are ignored without an error.
#pragma once

void RegisterParticleFunctions();
