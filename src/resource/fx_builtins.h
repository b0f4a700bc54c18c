// The effect built-ins (fx_create ... fx_set_single_layer) and the
// layer-effect built-ins (layer_set_fx ... layer_fx_is_enabled), registered
// by the resource registrar for games of the layer model.
#pragma once

#include "value/builtin_function_table.h"

#define ZK_FX_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

ZK_FX_BUILTIN(fx_create);
ZK_FX_BUILTIN(fx_get_name);
ZK_FX_BUILTIN(fx_get_parameter_names);
ZK_FX_BUILTIN(fx_get_parameter);
ZK_FX_BUILTIN(fx_get_parameters);
ZK_FX_BUILTIN(fx_get_single_layer);
ZK_FX_BUILTIN(fx_set_parameter);
ZK_FX_BUILTIN(fx_set_parameters);
ZK_FX_BUILTIN(fx_set_single_layer);
ZK_FX_BUILTIN(layer_set_fx);
ZK_FX_BUILTIN(layer_get_fx);
ZK_FX_BUILTIN(layer_clear_fx);
ZK_FX_BUILTIN(layer_enable_fx);
ZK_FX_BUILTIN(layer_fx_is_enabled);

#undef ZK_FX_BUILTIN
