// What the layer walk does around each layer: its effect's "layer_begin" and
// "layer_end" events, its shader, and its begin and end scripts. Scripts and
// effect events run with the event object set to the layer id, the event
// type Draw and the pass's subtype; the previous event context comes back
// afterwards.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct CLayer;

// -1 does nothing; an index outside the shader table raises "Illegal shader
// handle" and changes nothing.
void Layer_SetShader(int32_t shader);
void Layer_ResetShader(int32_t shader);
void Layer_CallEffectEvent(const CLayer* layer, const char* name, int32_t subtype);
// A method runs with the camera script instance as self; a script index runs
// with the layer script instance (created on first need) on the layer.
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t subtype);
// Drawing depth of a layer: the forced depth when forcing is on, else the
// layer depth within -16000..16000.
void Layer_SetDrawDepth(const CLayer* layer);
