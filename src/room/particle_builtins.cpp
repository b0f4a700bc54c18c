/*
 * Exposes the particle engine to game scripts as a table of built-in functions. Each handler
 * unpacks its script arguments with the short fetchers below, calls one engine function, and
 * writes a number to the result if it has one to give. Apart from the layer lookup, the handlers
 * keep no rules of their own: checks on indices and ranges are left to the functions they call.
 * RegisterParticleFunctions then ties script names to handlers and argument counts, and has to run
 * before scripts can find these names.
 */
#include "room/particle_builtins.h"

#include "asset/particle_draw.h"
#include "asset/particle_emitter.h"
#include "asset/particle_system.h"
#include "asset/particle_system_update.h"
#include "asset/particle_type.h"
#include "core/game_header_info.h"
#include "room/layer_manager.h"
#include "room/particle_effects.h"
#include "room/particle_layers.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"

namespace {

// Gives each handler the same signature, so all of them fit the function table. The two instance
// pointers stay unnamed because no particle built-in depends on who calls it; the other parameters
// are marked since many handlers leave some of them untouched.
#define PARTICLE_BUILTIN(name)                                                                             \
    void F_##name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc,     \
                  [[maybe_unused]] RValue* args)

// Releases what the result held before writing the number, so it may be called twice in one
// handler: a default first, the real value later.
void SetReal(RValue& result, double value)
{
    FreeRValue(&result);
    InitReal(result, value);
}

// The fetchers take the argument's position and do not compare it with argc. The counts at
// registration must therefore stay one above the highest position a handler reads, as with
// part_emitter_region: positions 0 to 7, count 8.
int32_t I(RValue* args, int n) { return HVGetInt32(args, n); }
float F(RValue* args, int n) { return HVGetFloat(args, n); }
bool B(RValue* args, int n) { return HVGetBool(args, n); }
// Goes through the signed conversion and keeps the bit pattern, so -1 arrives as 0xFFFFFFFF.
// Besides whole colours it also carries the separate components of the rgb and hsv handlers.
uint32_t C(RValue* args, int n) { return static_cast<uint32_t>(HVGetInt32(args, n)); }

// A layer of the room that layer operations address: a name (ignoring case)
// or an id.
CLayer* LayerArg(RValue* args, int n)
{
    // May be the room chosen as layer target instead of the running one, and is null when neither
    // exists.
    CRoom* room = ParticleSystem_LayerRoom();
    if (!room) return nullptr;
    // The kind of the value decides, not its content: the string "3" is looked up as a name, the
    // number 3 as an id.
    if (args[n].kind == VALUE_STRING) return LayerManager::GetLayerFromName(room, HVGetString(args, n));
    return LayerManager::GetLayerFromID(room, HVGetInt32(args, n));
}

PARTICLE_BUILTIN(part_type_create) { SetReal(result, ParticleType_Create()); }
// Handlers without a value to return leave the result as the caller passed it in.
PARTICLE_BUILTIN(part_type_destroy) { ParticleType_Destroy(I(args, 0)); }
// Truth values go back to the script as the numbers 1 and 0.
PARTICLE_BUILTIN(part_type_exists) { SetReal(result, ParticleType_Exists(I(args, 0)) ? 1.0 : 0.0); }
PARTICLE_BUILTIN(part_type_clear) { ParticleType_Reset(I(args, 0)); }
PARTICLE_BUILTIN(part_type_shape) { ParticleType_SetShape(I(args, 0), I(args, 1)); }
PARTICLE_BUILTIN(part_type_sprite)
{
    ParticleType_SetSprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4));
}
// Smallest size, largest size, change per step, and a fourth setting that the ready-made effects
// leave at 0.
PARTICLE_BUILTIN(part_type_size) { ParticleType_SetSize(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
PARTICLE_BUILTIN(part_type_scale) { ParticleType_SetScale(I(args, 0), F(args, 1), F(args, 2)); }
// Shortest and longest life, counted in whole steps; that is why these are fetched as integers
// while speeds and sizes are floats.
PARTICLE_BUILTIN(part_type_life) { ParticleType_SetLife(I(args, 0), I(args, 1), I(args, 2)); }
PARTICLE_BUILTIN(part_type_step) { ParticleType_SetStep(I(args, 0), I(args, 1), I(args, 2)); }
PARTICLE_BUILTIN(part_type_death) { ParticleType_SetDeath(I(args, 0), I(args, 1), I(args, 2)); }
PARTICLE_BUILTIN(part_type_speed) { ParticleType_SetSpeed(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
PARTICLE_BUILTIN(part_type_direction)
{
    ParticleType_SetDirection(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
PARTICLE_BUILTIN(part_type_orientation)
{
    ParticleType_SetOrientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), B(args, 5));
}
// Amount first, then the direction in degrees, where 270 points down the screen.
PARTICLE_BUILTIN(part_type_gravity) { ParticleType_SetGravity(I(args, 0), F(args, 1), F(args, 2)); }
PARTICLE_BUILTIN(part_type_colour_mix) { ParticleType_SetColourMix(I(args, 0), C(args, 1), C(args, 2)); }
PARTICLE_BUILTIN(part_type_colour_rgb)
{
    ParticleType_SetColourRGB(I(args, 0), C(args, 1), C(args, 2), C(args, 3), C(args, 4), C(args, 5), C(args, 6));
}
PARTICLE_BUILTIN(part_type_colour_hsv)
{
    ParticleType_SetColourHSV(I(args, 0), C(args, 1), C(args, 2), C(args, 3), C(args, 4), C(args, 5), C(args, 6));
}
PARTICLE_BUILTIN(part_type_colour1) { ParticleType_SetColour1(I(args, 0), C(args, 1)); }
PARTICLE_BUILTIN(part_type_colour2) { ParticleType_SetColour2(I(args, 0), C(args, 1), C(args, 2)); }
PARTICLE_BUILTIN(part_type_colour3) { ParticleType_SetColour3(I(args, 0), C(args, 1), C(args, 2), C(args, 3)); }
PARTICLE_BUILTIN(part_type_alpha1) { ParticleType_SetAlpha1(I(args, 0), F(args, 1)); }
PARTICLE_BUILTIN(part_type_alpha2) { ParticleType_SetAlpha2(I(args, 0), F(args, 1), F(args, 2)); }
PARTICLE_BUILTIN(part_type_alpha3) { ParticleType_SetAlpha3(I(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
PARTICLE_BUILTIN(part_type_blend) { ParticleType_SetBlend(I(args, 0), B(args, 1)); }

// Layer id -1 asks for no particular layer: in a layered game the system starts at depth 0 of the
// current room. The true makes it persistent, so it outlives the room's end until it is destroyed
// explicitly.
PARTICLE_BUILTIN(part_system_create) { SetReal(result, ParticleSystem_Create(-1, true)); }
PARTICLE_BUILTIN(part_system_destroy) { ParticleSystem_Destroy(I(args, 0)); }
PARTICLE_BUILTIN(part_system_exists) { SetReal(result, ParticleSystem_Exists(I(args, 0)) ? 1.0 : 0.0); }
// The true also moves the system back to depth 0, so a script that had placed it on a layer must
// place it again after clearing.
PARTICLE_BUILTIN(part_system_clear) { ParticleSystem_Reset(I(args, 0), true); }
PARTICLE_BUILTIN(part_system_draw_order) { ParticleSystem_SetDrawOrder(I(args, 0), B(args, 1)); }
// Stores the depth at once but only queues the move between layers; until the queue is processed,
// part_system_get_layer still reports the old layer.
PARTICLE_BUILTIN(part_system_depth) { ParticleSystem_SetDepth(I(args, 0), F(args, 1)); }
PARTICLE_BUILTIN(part_system_position) { ParticleSystem_SetPosition(I(args, 0), F(args, 1), F(args, 2)); }
PARTICLE_BUILTIN(part_system_automatic_update) { ParticleSystem_SetAutomaticUpdate(I(args, 0), B(args, 1)); }
PARTICLE_BUILTIN(part_system_automatic_draw) { ParticleSystem_SetAutomaticDraw(I(args, 0), B(args, 1)); }
PARTICLE_BUILTIN(part_system_update) { ParticleSystem_Update(I(args, 0)); }
PARTICLE_BUILTIN(part_system_drawit) { ParticleSystem_DrawIt(I(args, 0)); }
PARTICLE_BUILTIN(part_system_create_layer)
{
    // Set before the lookup, so that the early return below already hands -1 to the script.
    SetReal(result, -1.0);
    CLayer* layer = LayerArg(args, 0);
    if (!layer) return;
    // The second argument is optional. Testing argc first keeps the fetch from reading past the
    // arguments passed; without it the system is not persistent and goes at room end.
    const bool persistent = argc > 1 && B(args, 1);
    // Creation can still answer -1 although the layer was found, namely when the system's element
    // cannot be added to it.
    SetReal(result, ParticleSystem_Create(layer->id, persistent));
}
PARTICLE_BUILTIN(part_system_get_layer) { SetReal(result, ParticleSystem_GetLayer(I(args, 0))); }
PARTICLE_BUILTIN(part_system_layer)
{
    // Stays the result in both outcomes, so a script learns where the system ended up from
    // part_system_get_layer.
    SetReal(result, -1.0);
    CLayer* layer = LayerArg(args, 1);
    // Leaving here keeps the system where it is. ParticleSystem_SetLayer takes the old element
    // away before it looks at the new layer, so an unknown layer has to be caught earlier.
    if (!layer) return;
    ParticleSystem_SetLayer(I(args, 0), layer->id);
}

PARTICLE_BUILTIN(part_particles_create)
{
    ParticleSystem_CreateParticles(I(args, 0), F(args, 1), F(args, 2), I(args, 3), I(args, 4));
}
PARTICLE_BUILTIN(part_particles_create_colour)
{
    // The colour comes before the count, so the count sits at position 5 here but at 4 in
    // part_particles_create.
    ParticleSystem_CreateParticlesColour(I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4), I(args, 5));
}
PARTICLE_BUILTIN(part_particles_clear) { ParticleSystem_ClearParticles(I(args, 0)); }
PARTICLE_BUILTIN(part_particles_count) { SetReal(result, ParticleSystem_ParticleCount(I(args, 0))); }

PARTICLE_BUILTIN(part_emitter_create) { SetReal(result, ParticleEmitter_Create(I(args, 0))); }
// An emitter is addressed by two numbers, its system first and its own index second; only creating
// one and destroying all of them need the system alone.
PARTICLE_BUILTIN(part_emitter_destroy) { ParticleEmitter_Destroy(I(args, 0), I(args, 1)); }
PARTICLE_BUILTIN(part_emitter_destroy_all) { ParticleEmitter_DestroyAll(I(args, 0)); }
PARTICLE_BUILTIN(part_emitter_exists) { SetReal(result, ParticleEmitter_Exists(I(args, 0), I(args, 1)) ? 1.0 : 0.0); }
PARTICLE_BUILTIN(part_emitter_clear) { ParticleEmitter_Clear(I(args, 0), I(args, 1)); }
PARTICLE_BUILTIN(part_emitter_region)
{
    ParticleEmitter_SetRegion(I(args, 0), I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                              I(args, 7));
}
PARTICLE_BUILTIN(part_emitter_burst) { ParticleEmitter_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }
PARTICLE_BUILTIN(part_emitter_stream) { ParticleEmitter_Stream(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }

PARTICLE_BUILTIN(effect_create_below)
{
    // The flag picks the effects' lower system, the handler below passes false for the upper one.
    // A kind outside 0 to 11 emits nothing.
    Effect_Create(true, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4));
}
PARTICLE_BUILTIN(effect_create_above)
{
    Effect_Create(false, I(args, 0), F(args, 1), F(args, 2), I(args, 3), C(args, 4));
}
// Removes particles only; the effect systems and their types stay ready for the next effect.
PARTICLE_BUILTIN(effect_clear) { Effect_Clear(); }

#undef PARTICLE_BUILTIN

} // namespace

// Adds the handlers under the names scripts use. The number beside each is its argument count and
// has to change together with the positions the handler reads.
void RegisterParticleFunctions()
{
    AddBuiltinFunction("part_type_create", F_part_type_create, 0);
    AddBuiltinFunction("part_type_destroy", F_part_type_destroy, 1);
    AddBuiltinFunction("part_type_exists", F_part_type_exists, 1);
    AddBuiltinFunction("part_type_clear", F_part_type_clear, 1);
    AddBuiltinFunction("part_type_shape", F_part_type_shape, 2);
    AddBuiltinFunction("part_type_sprite", F_part_type_sprite, 5);
    AddBuiltinFunction("part_type_size", F_part_type_size, 5);
    AddBuiltinFunction("part_type_scale", F_part_type_scale, 3);
    AddBuiltinFunction("part_type_life", F_part_type_life, 3);
    AddBuiltinFunction("part_type_step", F_part_type_step, 3);
    AddBuiltinFunction("part_type_death", F_part_type_death, 3);
    AddBuiltinFunction("part_type_speed", F_part_type_speed, 5);
    AddBuiltinFunction("part_type_direction", F_part_type_direction, 5);
    AddBuiltinFunction("part_type_orientation", F_part_type_orientation, 6);
    AddBuiltinFunction("part_type_gravity", F_part_type_gravity, 3);
    // Both spellings of colour lead to the same handler, so a change of behaviour is made once,
    // but a new argument count has to be entered in both rows.
    AddBuiltinFunction("part_type_color_mix", F_part_type_colour_mix, 3);
    AddBuiltinFunction("part_type_color_rgb", F_part_type_colour_rgb, 7);
    AddBuiltinFunction("part_type_color_hsv", F_part_type_colour_hsv, 7);
    AddBuiltinFunction("part_type_color1", F_part_type_colour1, 2);
    AddBuiltinFunction("part_type_color2", F_part_type_colour2, 3);
    AddBuiltinFunction("part_type_color3", F_part_type_colour3, 4);
    AddBuiltinFunction("part_type_colour_mix", F_part_type_colour_mix, 3);
    AddBuiltinFunction("part_type_colour_rgb", F_part_type_colour_rgb, 7);
    AddBuiltinFunction("part_type_colour_hsv", F_part_type_colour_hsv, 7);
    AddBuiltinFunction("part_type_colour1", F_part_type_colour1, 2);
    AddBuiltinFunction("part_type_colour2", F_part_type_colour2, 3);
    AddBuiltinFunction("part_type_colour3", F_part_type_colour3, 4);
    AddBuiltinFunction("part_type_alpha1", F_part_type_alpha1, 2);
    AddBuiltinFunction("part_type_alpha2", F_part_type_alpha2, 3);
    AddBuiltinFunction("part_type_alpha3", F_part_type_alpha3, 4);
    AddBuiltinFunction("part_type_blend", F_part_type_blend, 2);
    AddBuiltinFunction("part_system_create", F_part_system_create, 0);
    AddBuiltinFunction("part_system_destroy", F_part_system_destroy, 1);
    AddBuiltinFunction("part_system_exists", F_part_system_exists, 1);
    AddBuiltinFunction("part_system_clear", F_part_system_clear, 1);
    AddBuiltinFunction("part_system_draw_order", F_part_system_draw_order, 2);
    AddBuiltinFunction("part_system_depth", F_part_system_depth, 2);
    AddBuiltinFunction("part_system_position", F_part_system_position, 3);
    AddBuiltinFunction("part_system_automatic_update", F_part_system_automatic_update, 2);
    AddBuiltinFunction("part_system_automatic_draw", F_part_system_automatic_draw, 2);
    AddBuiltinFunction("part_system_update", F_part_system_update, 1);
    AddBuiltinFunction("part_system_drawit", F_part_system_drawit, 1);
    // Read once, while registering, so the flag must have its final value before this function
    // runs; changing it later neither adds nor removes these names.
    if (UseLayerModel) {
        AddBuiltinFunction("part_system_create_layer", F_part_system_create_layer, 2);
        AddBuiltinFunction("part_system_get_layer", F_part_system_get_layer, 1);
        AddBuiltinFunction("part_system_layer", F_part_system_layer, 2);
    }
    AddBuiltinFunction("part_particles_create", F_part_particles_create, 5);
    // The two spellings share one handler here as well.
    AddBuiltinFunction("part_particles_create_color", F_part_particles_create_colour, 6);
    AddBuiltinFunction("part_particles_create_colour", F_part_particles_create_colour, 6);
    AddBuiltinFunction("part_particles_clear", F_part_particles_clear, 1);
    AddBuiltinFunction("part_particles_count", F_part_particles_count, 1);
    AddBuiltinFunction("part_emitter_create", F_part_emitter_create, 1);
    AddBuiltinFunction("part_emitter_destroy", F_part_emitter_destroy, 2);
    AddBuiltinFunction("part_emitter_destroy_all", F_part_emitter_destroy_all, 1);
    AddBuiltinFunction("part_emitter_exists", F_part_emitter_exists, 2);
    AddBuiltinFunction("part_emitter_clear", F_part_emitter_clear, 2);
    AddBuiltinFunction("part_emitter_region", F_part_emitter_region, 8);
    AddBuiltinFunction("part_emitter_burst", F_part_emitter_burst, 4);
    AddBuiltinFunction("part_emitter_stream", F_part_emitter_stream, 4);
    AddBuiltinFunction("effect_create_below", F_effect_create_below, 5);
    AddBuiltinFunction("effect_create_above", F_effect_create_above, 5);
    AddBuiltinFunction("effect_clear", F_effect_clear, 0);
}
