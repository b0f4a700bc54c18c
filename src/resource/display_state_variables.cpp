/*
 * Makes three values readable by scripts under fixed names, each fetched by its getter at the
 * moment of reading. Two come from display and main-loop state that this code only reads, and the
 * third is a constant.
 */
#include "resource/display_state_variables.h"

#include "core/main_loop_state.h"
#include "render/d3d_display.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

bool GV_DisplayAA(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, static_cast<int32_t>(g_D3DDisplay.multisampleMask));
}

bool GV_DeltaTime(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, static_cast<double>(g_MainLoop.deltaTime));
}

bool GV_WebGLEnabled(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, 1);
}

} // namespace

void RegisterDisplayStateVariables()
{
    AddBuiltinVariable("display_aa", GV_DisplayAA, nullptr);
    AddBuiltinVariable("delta_time", GV_DeltaTime, nullptr);
    AddBuiltinVariable("webgl_enabled", GV_WebGLEnabled, nullptr);
}
