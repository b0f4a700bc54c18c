/*
 * Supplies the renderer's effect code with functions that reach sprites, scripts, cameras and the
 * current event. Effects_InstallServices fills two tables, one for creating effects and one for
 * filters, and hands each to its setter. Some entries are engine functions used directly; the
 * others are the adapters defined here, which report failure through a null pointer or false.
 */
#include "resource/effect_services.h"

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "object/event_dispatch.h"
#include "render/effect_filter.h"
#include "render/effect_instance.h"
#include "render/texture_page_entry.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/view_camera.h"
#include "value/builtin_function_table.h"
#include "vm/script.h"

namespace {

constexpr int32_t kDrawEvent = 8;

// Finds the script by name and passes its id as the single argument to the built-in that makes the
// object. Gives null when the script or the built-in is missing or when the result is not an
// object.
ScriptObject* ConstructEffect(const char* script)
{
    const int32_t function = Script_FindId(script);
    int32_t constructor = -1;
    if (function == -1 || !FindFunctionIndex("@@NewQESObject@@", &constructor) || constructor < 0) return nullptr;
    RValue argument;
    InitInt32(argument, function);
    RValue result;
    InitUndefined(result);
    BuiltinFunctions[constructor].function(result, nullptr, nullptr, 1, &argument);
    // A result of another kind may own memory, so it is released before failure is reported.
    if (KindOf(result) != VALUE_OBJECT) {
        FreeRValue(&result);
        return nullptr;
    }
    return result.pObj;
}

// A clone of the active camera pointed at the view, applied and dropped, so
// that the active camera itself stays untouched.
void ApplyViewCamera(const float rect[4], float angle)
{
    const CCamera* active = g_CameraManager.GetActiveCamera();
    if (!active) return;
    CCamera* clone = g_CameraManager.CloneCamera(active->id);
    if (!clone) return;
    SetupViewCamera(rect[0], rect[1], rect[2], rect[3], angle, clone);
    clone->Apply();
    // Without this, each call would leave another clone in the camera manager.
    g_CameraManager.DestroyCamera(clone->id);
}

// False for missing, vector and skeleton sprites, with the outputs untouched. A bitmap sprite
// without a usable first frame still succeeds: it gives its size and texture -1.
bool SpriteTexture(int32_t index, int32_t* texture, float* width, float* height)
{
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite || sprite->type == SPRITE_VECTOR || sprite->type == SPRITE_SKELETON) return false;
    TexturePageEntry entry{};
    *texture = sprite->num_subimages > 0 && sprite->FrameEntry(0, &entry) ? entry.texture : -1;
    *width = static_cast<float>(sprite->width);
    *height = static_cast<float>(sprite->height);
    return true;
}

// True only for draw event number 0; the other numbers under the draw type do not count.
bool PlainDrawEvent()
{
    return Current_Event_Type == kDrawEvent && Current_Event_Number == 0;
}

} // namespace

void Effects_InstallServices()
{
    EffectServices effects;
    effects.findSprite = Sprite_Find;
    effects.constructEffect = ConstructEffect;
    Effect_SetServices(effects);
    FilterServices filters;
    filters.activeCameraView = ActiveCameraView;
    filters.applyViewCamera = ApplyViewCamera;
    filters.spriteTexture = SpriteTexture;
    filters.plainDrawEvent = PlainDrawEvent;
    FilterHost_SetServices(filters);
}
