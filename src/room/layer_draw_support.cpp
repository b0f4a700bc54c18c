/*
 * Sets up the drawing state and runs the script code that surrounds a layer's drawing. Effect
 * events and layer scripts share the global Current_Event_ variables, which each call fills in
 * under a CurrentEventScope. Shader changes go through one helper, and a set should be paired with
 * a reset for the same handle.
 */
#include "room/layer_draw_support.h"

#include <algorithm>

#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object_table.h"
#include "render/effect_instance.h"
#include "render/graphics_device.h"
#include "render/shader_table.h"
#include "render/view_state.h"
#include "room/camera_manager.h"
#include "room/layer_records.h"
#include "value/property_model.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

constexpr int32_t kEventDraw = 8;

// A null shader means going back to none. Apply runs only when the pending shader amounts to a
// change, which spares repeated requests the work.
void RequestShader(GameShader* shader)
{
    Shader_SetPending(shader);
    if (Shader_ChangePending()) Shader_Apply();
}

} // namespace

void Layer_SetShader(int32_t shader)
{
    if (shader == -1) return;
    if (!Shader_Exists(shader)) {
        RaiseRuntimeError("Illegal shader handle");
        return;
    }
    RequestShader(Shader_Get(shader));
}

void Layer_ResetShader(int32_t shader)
{
    if (shader == -1) return;
    // Geometry batched under the layer's shader has to be drawn before that shader is dropped.
    BatchFlush();
    RequestShader(nullptr);
}

void Layer_CallEffectEvent(const CLayer* layer, const char* name, int32_t subtype)
{
    if (!layer->effectActive || !IsEffectInstance(&layer->effect)) return;
    ScriptObject* host = EffectInstance_GetHost(&layer->effect);
    if (!host) return;
    // Must come before the assignments, since it keeps the values they overwrite.
    CurrentEventScope restore;
    Current_Event_Object = layer->id;
    Current_Event_Type = kEventDraw;
    Current_Event_Number = subtype;
    RValue arg;
    InitInt32(arg, layer->id);
    FilterHost_CallEvent(host, name, 1, &arg);
}

// An object value runs only if it is a method and the camera script instance exists; otherwise
// nothing happens. Any other value is converted to a script index, where -1 means no script.
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t subtype)
{
    CurrentEventScope restore;
    Current_Event_Object = layerId;
    Current_Event_Type = kEventDraw;
    Current_Event_Number = subtype;
    RValue result;
    InitUndefined(result);
    if (KindOf(script) == VALUE_OBJECT) {
        CInstance* self = g_CameraManager.scriptInstance;
        if (self && script.pObj && script.pObj->objectKind == OBJECT_KIND_METHOD)
            CallMethod(self, self, &result, script.pObj, 0, nullptr);
    } else {
        const int32_t index = RValueToInt32(&script);
        if (index != -1) {
            if (CInstance* self = LayerManager::EnsureScriptInstance()) {
                // The shared script instance counts as being on this layer only while the script
                // runs; afterwards the flag and id are cleared again.
                self->m_Instflags |= INSTANCE_ON_LAYER;
                self->i_layer = layerId;
                Script_Run(index, self, self, 0, &result, nullptr);
                self->m_Instflags &= ~INSTANCE_ON_LAYER;
                self->i_layer = -1;
            }
        }
    }
    // The script may have returned a value that holds a reference, so it is released although
    // nobody reads it.
    FreeRValue(&result);
}

void Layer_SetDrawDepth(const CLayer* layer)
{
    // Depth 20000 is drawn at 16000. A forced depth is passed on without this limit.
    if (LayerManager::IsDrawDepthForced()) GR_SetDepth(LayerManager::GetForcedDrawDepth());
    else GR_SetDepth(static_cast<float>(std::clamp(layer->depth, -16000, 16000)));
}
