/*
 * Exposes the audio engine to scripts as a table of built-in functions. A typical built-in unpacks
 * its arguments with the HVGet fetchers, passes them to an engine call and stores the answer
 * through a SetResult helper. The four play forms share one path: they fill a SoundPlayParams, let
 * the optional arguments or the struct override its values, and hand it to Audio_PlaySound. Bus
 * and effect objects cross the script boundary as structs, unpacked by BusArgument and
 * StructArgument and returned by SetResultStruct. RegisterSoundFunctions publishes the table, and
 * the names exist for scripts only after it has run.
 */
#include "audio/audio_builtins.h"

#include "audio/audio_bus.h"
#include "audio/audio_effect.h"
#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_group_load.h"
#include "audio/audio_properties.h"
#include "audio/audio_recording.h"
#include "audio/audio_runtime_sounds.h"
#include "audio/audio_script_members.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "audio/audio_system.h"
#include "audio/audio_voice.h"
#include "audio/ogg_sync_group.h"
#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// Supplies the parameter names result, argc and args that the bodies below rely on. The two
// CInstance pointers stay unnamed because no built-in here uses them, and maybe_unused covers the
// bodies that ignore one of the others.
#define AUDIO_FN(name) void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
                                 [[maybe_unused]] RValue* args)
// Leaves the calling built-in before it touches its arguments or its result, so the script gets
// whatever value the caller had placed in result. It comes first in a body, which also means that
// argument count errors are not raised under noAudio.
#define RETURN_UNDER_NOAUDIO \
    if (g_AudioSwitches.noAudio) return

// Stores an object as the script result, or a null value when there is no object, so callers can
// pass on a failed lookup or creation without testing it.
void SetResultStruct(RValue& result, ScriptObject* object)
{
    // The old content has to be released before the fields are overwritten; afterwards the pointer
    // to it would be gone.
    FreeRValue(&result);
    if (object == nullptr) {
        InitNull(result);
        return;
    }
    // The three fields belong together: kind tells readers to interpret the value as pObj, and
    // flags is reset so that nothing carries over from the previous value. No reference is counted
    // here.
    result.pObj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

// The bus an argument names; any other value counts as no bus.
AudioBus* BusArgument(const RValue& value)
{
    // The order of the tests matters: the kind is checked before pObj is read, and pObj is checked
    // for null before it is dereferenced. The cast below relies on objectKind, which the AudioBus
    // constructor sets.
    if (KindOf(value) != VALUE_OBJECT || value.pObj == nullptr || value.pObj->objectKind != OBJECT_KIND_AUDIO_BUS)
        return nullptr;
    return static_cast<AudioBus*>(value.pObj);
}

// A struct argument (not an instance); any other value counts as none.
ScriptObject* StructArgument(const RValue& value)
{
    // Only instances are turned away by the last test, so an object of another kind, such as a
    // bus, also passes as a struct.
    if (KindOf(value) != VALUE_OBJECT || value.pObj == nullptr || value.pObj->objectKind == OBJECT_KIND_INSTANCE)
        return nullptr;
    return value.pObj;
}

// ---- listener ----

AUDIO_FN(F_AudioListenerPosition)
{
    RETURN_UNDER_NOAUDIO;
    // The short listener forms always address listener 0. The forms with "Set" in the name take
    // the listener index as argument 0, which moves the coordinates up by one, so x is argument 0
    // here and argument 1 there.
    Audio_ListenerSetPosition(0, HVGetFloat(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2));
}

AUDIO_FN(F_AudioListenerVelocity)
{
    RETURN_UNDER_NOAUDIO;
    Audio_ListenerSetVelocity(0, HVGetFloat(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2));
}

AUDIO_FN(F_AudioListenerOrientation)
{
    RETURN_UNDER_NOAUDIO;
    // Six floats for listener 0, arguments 0 to 5, passed on in script order. The indexed form
    // reads the same six from arguments 1 to 6.
    Audio_ListenerSetOrientation(0, HVGetFloat(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3),
                                 HVGetFloat(args, 4), HVGetFloat(args, 5));
}

AUDIO_FN(F_AudioListenerSetPosition)
{
    RETURN_UNDER_NOAUDIO;
    Audio_ListenerSetPosition(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3));
}

AUDIO_FN(F_AudioListenerSetVelocity)
{
    RETURN_UNDER_NOAUDIO;
    Audio_ListenerSetVelocity(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3));
}

AUDIO_FN(F_AudioListenerSetOrientation)
{
    RETURN_UNDER_NOAUDIO;
    // Argument 0 picks the listener, so this form needs seven arguments, which is the count it is
    // registered with.
    Audio_ListenerSetOrientation(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3),
                                 HVGetFloat(args, 4), HVGetFloat(args, 5), HVGetFloat(args, 6));
}

AUDIO_FN(F_AudioListenerGetData)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_ListenerGetData(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioGetListenerCount)
{
    RETURN_UNDER_NOAUDIO;
    // The count is a constant and does not ask the engine, so it stays 1 whatever index the
    // listener setters were given.
    SetResultReal(result, 1.0);
}

AUDIO_FN(F_AudioGetListenerInfo)
{
    RETURN_UNDER_NOAUDIO;
    // The table registers this with 0 arguments, so args may hold nothing. Testing argc first
    // keeps args[0] from being read in that case, and listener 0 is used instead.
    const int32_t index = argc > 0 ? HVGetInt32(args, 0) : 0;
    SetResultReal(result, Audio_GetListenerInfo(index));
}

AUDIO_FN(F_AudioGetListenerMask)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetListenerMask());
}

AUDIO_FN(F_AudioSetListenerMask)
{
    RETURN_UNDER_NOAUDIO;
    // Masks are fetched as unsigned so that all 32 bits can be used: a mask with only the top bit
    // set is 2147483648, which is too large for an int32.
    Audio_SetListenerMask(HVGetUint32(args, 0));
}

AUDIO_FN(F_AudioMasterGain)
{
    RETURN_UNDER_NOAUDIO;
    // Sets the gain of listener 0; F_AudioSetMasterGain takes the listener index first and the
    // gain second.
    Audio_SetMasterGain(0, HVGetFloat(args, 0));
}

AUDIO_FN(F_AudioSetMasterGain)
{
    RETURN_UNDER_NOAUDIO;
    Audio_SetMasterGain(HVGetInt32(args, 0), HVGetFloat(args, 1));
}

AUDIO_FN(F_AudioGetMasterGain)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetMasterGain(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioFalloffSetModel)
{
    RETURN_UNDER_NOAUDIO;
    Audio_FalloffSetModel(HVGetInt32(args, 0));
}

// ---- emitters ----

AUDIO_FN(F_AudioEmitterCreate)
{
    RETURN_UNDER_NOAUDIO;
    // The number returned is the emitter index that the other emitter built-ins expect as their
    // first argument, except in audio_play_sound_on, where it is also first but is followed by the
    // sound.
    SetResultReal(result, Audio_CreateEmitter());
}

AUDIO_FN(F_AudioEmitterFree)
{
    RETURN_UNDER_NOAUDIO;
    Audio_FreeEmitter(HVGetInt32(args, 0));
}

AUDIO_FN(F_AudioEmitterExists)
{
    RETURN_UNDER_NOAUDIO;
    // Yes or no answers are mostly returned as the reals 1 and 0 rather than as booleans. Scripts
    // can see the difference in type, so keep the form each built-in already uses.
    SetResultReal(result, Audio_EmitterExists(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioEmitterPosition)
{
    RETURN_UNDER_NOAUDIO;
    Audio_EmitterPosition(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3));
}

AUDIO_FN(F_AudioEmitterVelocity)
{
    RETURN_UNDER_NOAUDIO;
    Audio_EmitterVelocity(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3));
}

AUDIO_FN(F_AudioEmitterGain)
{
    RETURN_UNDER_NOAUDIO;
    Audio_EmitterGain(HVGetInt32(args, 0), HVGetFloat(args, 1));
}

AUDIO_FN(F_AudioEmitterPitch)
{
    RETURN_UNDER_NOAUDIO;
    Audio_EmitterPitch(HVGetInt32(args, 0), HVGetFloat(args, 1));
}

AUDIO_FN(F_AudioEmitterFalloff)
{
    RETURN_UNDER_NOAUDIO;
    Audio_EmitterFalloff(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetFloat(args, 2), HVGetFloat(args, 3));
}

AUDIO_FN(F_AudioEmitterGetGain)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetEmitterGain(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioEmitterGetPitch)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetEmitterPitch(HVGetInt32(args, 0)));
}

// A stored vector component of an emitter: 0 with audio off or outside the table.
double EmitterComponent(RValue* args, bool velocity, int component)
{
    // Audio_Running is tested first, so without running audio neither the argument is converted
    // nor the emitter table consulted. The component must be 0, 1 or 2; it is not checked here
    // because the six callers below pass constants.
    const AudioEmitter* e = Audio_Running() ? Audio_GetEmitter(HVGetInt32(args, 0)) : nullptr;
    if (e == nullptr) return 0.0;
    return velocity ? e->velocity[component] : e->position[component];
}

// The six getters differ only in the constants they pass: false selects the position and true the
// velocity, and 0, 1 and 2 select x, y and z. For example, audio_emitter_get_vy reads velocity[1].
AUDIO_FN(F_AudioEmitterGetX) { RETURN_UNDER_NOAUDIO; SetResultReal(result, EmitterComponent(args, false, 0)); }
AUDIO_FN(F_AudioEmitterGetY) { RETURN_UNDER_NOAUDIO; SetResultReal(result, EmitterComponent(args, false, 1)); }
AUDIO_FN(F_AudioEmitterGetZ) { RETURN_UNDER_NOAUDIO; SetResultReal(result, EmitterComponent(args, false, 2)); }
AUDIO_FN(F_AudioEmitterGetVX) { RETURN_UNDER_NOAUDIO; SetResultReal(result, EmitterComponent(args, true, 0)); }
AUDIO_FN(F_AudioEmitterGetVY) { RETURN_UNDER_NOAUDIO; SetResultReal(result, EmitterComponent(args, true, 1)); }
AUDIO_FN(F_AudioEmitterGetVZ) { RETURN_UNDER_NOAUDIO; SetResultReal(result, EmitterComponent(args, true, 2)); }

AUDIO_FN(F_AudioEmitterGetListenerMask)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetEmitterListenerMask(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioEmitterSetListenerMask)
{
    RETURN_UNDER_NOAUDIO;
    Audio_SetEmitterListenerMask(HVGetInt32(args, 0), HVGetUint32(args, 1));
}

AUDIO_FN(F_AudioEmitterBus)
{
    RETURN_UNDER_NOAUDIO;
    // An argument that is not a bus arrives as a null bus instead of raising an error.
    Audio_EmitterSetBus(HVGetInt32(args, 0), BusArgument(args[1]));
    // The script result is set explicitly to undefined, unlike the other emitter setters, which
    // leave result alone.
    SetResultUndefined(result);
}

AUDIO_FN(F_AudioEmitterGetBus)
{
    RETURN_UNDER_NOAUDIO;
    // An emitter without a bus gives the script a null value, because SetResultStruct turns a null
    // pointer into one.
    SetResultStruct(result, Audio_EmitterGetBus(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioBusGetEmitters)
{
    RETURN_UNDER_NOAUDIO;
    // The indices come back as a separate vector, so filling the script array below does not walk
    // the bus's own emitter list.
    const std::vector<int32_t> indices = Audio_BusGetEmitters(BusArgument(args[0]));
    RefArray* array = SetResultNewArray(result);
    for (int32_t index : indices) {
        // Each index is wrapped in its own real value before it is pushed. With no emitters the
        // loop does nothing and the script gets an empty array.
        RValue v;
        InitReal(v, index);
        array->Push(&v);
    }
}

// ---- playing ----

// Reads the optional gain, offset, pitch and listener mask after `fixed`
// arguments: only when the call has one to four of them.
void ReadOptional(SoundPlayParams* params, int argc, RValue* args, int fixed)
{
    // With fixed at 3, argument counts 4 to 7 are read here. A count of 3 has nothing optional,
    // and a count of 8 or more leaves all four defaults in place.
    if (argc <= fixed || argc > fixed + 4) return;
    // An argument counts as given only if it lies inside the call and is not undefined, so a
    // script can skip one by passing undefined. For audio_play_sound with five arguments, the last
    // two being undefined and 2.5, the gain keeps its default and the offset becomes 2.5. The
    // range test has to come first, so that args is not read past argc.
    auto present = [&](int index) { return index < argc && KindOf(args[index]) != VALUE_UNDEFINED; };
    if (present(fixed)) params->gain = HVGetFloat(args, fixed);
    if (present(fixed + 1)) params->offset = HVGetFloat(args, fixed + 1);
    if (present(fixed + 2)) params->pitch = HVGetFloat(args, fixed + 2);
    if (present(fixed + 3)) params->listenerMask = HVGetUint32(args, fixed + 3);
}

AUDIO_FN(F_AudioPlaySound)
{
    RETURN_UNDER_NOAUDIO;
    // The table gives this function no fixed count, so it has to check for itself before reading
    // arguments 0 to 2. The return after the error keeps those reads from happening if the error
    // call comes back.
    if (argc < 3) {
        RaiseRuntimeError("audio_play_sound requires at least 3 arguments");
        return;
    }
    const int32_t sound = HVGetInt32(args, 0);
    const double priority = HVGetReal(args, 1);
    const bool loop = HVGetBool(args, 2);
    // The params start out with the defaults of a plain sound; ReadOptional then replaces only the
    // values the script supplied, so it must run after this line and before Audio_PlaySound.
    SoundPlayParams params = SoundPlayParams_Plain(sound, priority, loop);
    ReadOptional(&params, argc, args, 3);
    SetResultReal(result, Audio_PlaySound(params));
}

AUDIO_FN(F_AudioPlaySoundOn)
{
    RETURN_UNDER_NOAUDIO;
    if (argc < 4) {
        RaiseRuntimeError("audio_play_sound_on requires at least 4 arguments");
        return;
    }
    const int32_t emitter = HVGetInt32(args, 0);
    const int32_t sound = HVGetInt32(args, 1);
    // Here loop comes before priority, the reverse of audio_play_sound, where priority is argument
    // 1 and loop is argument 2. The order is part of the script interface; swapping the reads
    // would turn a priority into a loop flag without any error.
    const bool loop = HVGetBool(args, 2);
    const double priority = HVGetReal(args, 3);
    SoundPlayParams params = SoundPlayParams_OnEmitter(sound, emitter, priority, loop);
    ReadOptional(&params, argc, args, 4);
    SetResultReal(result, Audio_PlaySound(params));
}

AUDIO_FN(F_AudioPlaySoundAt)
{
    RETURN_UNDER_NOAUDIO;
    // Nine fixed arguments: the sound, six position floats, loop and priority. The optional four
    // then take indices 9 to 12, so a call may have up to 13 arguments and still have them read.
    if (argc < 9) {
        RaiseRuntimeError("audio_play_sound_at requires at least 9 arguments");
        return;
    }
    const int32_t sound = HVGetInt32(args, 0);
    // This array lives until the function returns, so it outlasts the Audio_PlaySound call whether
    // or not the params keep a pointer to it.
    float position[6];
    // Script arguments 1 to 6 land in position[0] to position[5].
    for (int k = 0; k < 6; ++k) position[k] = HVGetFloat(args, 1 + k);
    const bool loop = HVGetBool(args, 7);
    const double priority = HVGetReal(args, 8);
    SoundPlayParams params = SoundPlayParams_AtPosition(sound, priority, loop, position);
    ReadOptional(&params, argc, args, 9);
    SetResultReal(result, Audio_PlaySound(params));
}

AUDIO_FN(F_AudioPlaySoundExt)
{
    RETURN_UNDER_NOAUDIO;
    SoundPlayParams params;
    // A value that is no struct is passed on as a null pointer, leaving SoundPlayParams_FromStruct
    // to deal with both cases.
    SoundPlayParams_FromStruct(&params, argc > 0 ? StructArgument(args[0]) : nullptr);
    SetResultReal(result, Audio_PlaySound(params));
}

// ---- voice and sound control ----

AUDIO_FN(F_AudioStopSound) { RETURN_UNDER_NOAUDIO; Audio_StopSound(HVGetInt32(args, 0)); }
AUDIO_FN(F_AudioPauseSound) { RETURN_UNDER_NOAUDIO; Audio_PauseSound(HVGetInt32(args, 0)); }
AUDIO_FN(F_AudioResumeSound) { RETURN_UNDER_NOAUDIO; Audio_ResumeSound(HVGetInt32(args, 0)); }

AUDIO_FN(F_AudioPauseAll)
{
    RETURN_UNDER_NOAUDIO;
    // Pausing and resuming everything additionally requires the active switch, the one that
    // audio_system reports. F_AudioStopAll has no such test and always reaches the engine once
    // past the noAudio check.
    if (g_AudioSwitches.active) Audio_PauseAll();
}

AUDIO_FN(F_AudioResumeAll)
{
    RETURN_UNDER_NOAUDIO;
    if (g_AudioSwitches.active) Audio_ResumeAll();
}

AUDIO_FN(F_AudioStopAll)
{
    RETURN_UNDER_NOAUDIO;
    Audio_StopAll(false);
}

AUDIO_FN(F_AudioSoundGain)
{
    RETURN_UNDER_NOAUDIO;
    Audio_SoundGain(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetInt32(args, 2));
}

AUDIO_FN(F_AudioSoundPitch)
{
    RETURN_UNDER_NOAUDIO;
    Audio_SoundPitch(HVGetInt32(args, 0), HVGetFloat(args, 1));
}

AUDIO_FN(F_AudioSoundSetTrackPosition)
{
    RETURN_UNDER_NOAUDIO;
    Audio_SetTrackPos(HVGetInt32(args, 0), HVGetFloat(args, 1));
}

AUDIO_FN(F_AudioSoundGetTrackPosition)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetTrackPos(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioSoundGetListenerMask)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetVoiceListenerMask(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioSoundSetListenerMask)
{
    RETURN_UNDER_NOAUDIO;
    Audio_SetVoiceListenerMask(HVGetInt32(args, 0), HVGetUint32(args, 1));
}

// ---- queries and system ----

AUDIO_FN(F_AudioExists)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_Exists(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioSoundIsPlayable)
{
    // This asks the same question as F_AudioExists but without the noAudio check, so a script gets
    // a real answer in that mode too.
    SetResultReal(result, Audio_Exists(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioIsPlaying)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_IsPlaying(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioIsPaused)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_IsPaused(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioGetType) { RETURN_UNDER_NOAUDIO; SetResultReal(result, Audio_GetType(HVGetInt32(args, 0))); }
AUDIO_FN(F_AudioSoundLength) { RETURN_UNDER_NOAUDIO; SetResultReal(result, Audio_SoundLength(HVGetInt32(args, 0))); }
AUDIO_FN(F_AudioSoundGetGain) { RETURN_UNDER_NOAUDIO; SetResultReal(result, Audio_GetSoundGain(HVGetInt32(args, 0))); }
AUDIO_FN(F_AudioSoundGetPitch) { RETURN_UNDER_NOAUDIO; SetResultReal(result, Audio_GetSoundPitch(HVGetInt32(args, 0))); }

AUDIO_FN(F_AudioGetName)
{
    RETURN_UNDER_NOAUDIO;
    SetResultString(result, Audio_GetName(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioSystem)
{
    RETURN_UNDER_NOAUDIO;
    // Reports the active switch as a real. Under noAudio the result is not written at all, so only
    // audio_system_is_available gives an answer in every mode.
    SetResultReal(result, g_AudioSwitches.active ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioSystemIsAvailable)
{
    // Returns a true boolean, not 1 or 0 as a real like most of the queries above.
    SetResultBool(result, Audio_SystemIsAvailable());
}

AUDIO_FN(F_AudioChannelNum)
{
    RETURN_UNDER_NOAUDIO;
    Audio_SetChannelCount(HVGetInt32(args, 0));
}

AUDIO_FN(F_AudioDebug)
{
    RETURN_UNDER_NOAUDIO;
    // Any number above zero switches debugging on: 0.5 and 1 do, 0 and -1 do not.
    Audio_SetDebug(HVGetReal(args, 0) > 0.0);
    SetResultReal(result, 0.0);
}

// There is no media control interface on this platform: every command
// gets an empty reply.
AUDIO_FN(F_MCICommand)
{
    // The returned string is dropped on purpose; the call only runs the argument through the
    // string fetcher.
    HVGetString(args, 0);
    SetResultString(result, "");
}

// ---- audio groups ----

AUDIO_FN(F_AudioGroupLoad)
{
    RETURN_UNDER_NOAUDIO;
    // The result is the answer of AudioGroup_BeginLoad to the request. Whether the group is
    // loaded, and how far it has come, are separate questions for audio_group_is_loaded and
    // audio_group_load_progress.
    SetResultReal(result, AudioGroup_BeginLoad(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioGroupUnload)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, AudioGroup_Unload(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioGroupIsLoaded)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, AudioGroup_IsLoaded(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioGroupLoadProgress)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, AudioGroup_LoadProgress(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioGroupName)
{
    RETURN_UNDER_NOAUDIO;
    SetResultString(result, AudioGroup_Name(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioGroupStopAll) { RETURN_UNDER_NOAUDIO; AudioGroup_StopAll(HVGetInt32(args, 0)); }

AUDIO_FN(F_AudioGroupSetGain)
{
    RETURN_UNDER_NOAUDIO;
    AudioGroup_SetGain(HVGetInt32(args, 0), HVGetFloat(args, 1), HVGetInt32(args, 2));
}

AUDIO_FN(F_AudioGroupGetGain)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, AudioGroup_GetGain(HVGetInt32(args, 0)));
}

// ---- buffer sounds, play queues and streams ----

AUDIO_FN(F_AudioCreateBufferSound)
{
    RETURN_UNDER_NOAUDIO;
    // The six integers are forwarded in script order. C++ does not fix the order in which call
    // arguments are evaluated, so nothing may depend on which of them is converted first.
    SetResultReal(result, Audio_CreateBufferSound(HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2),
                                                  HVGetInt32(args, 3), HVGetInt32(args, 4), HVGetInt32(args, 5)));
}

AUDIO_FN(F_AudioFreeBufferSound)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_FreeBufferSound(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioCreatePlayQueue)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_CreatePlayQueue(HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2)));
}

AUDIO_FN(F_AudioFreePlayQueue)
{
    RETURN_UNDER_NOAUDIO;
    // Registered without arguments; a call without the queue frees nothing.
    SetResultReal(result, argc > 0 ? Audio_FreePlayQueue(HVGetInt32(args, 0)) : 0);
}

AUDIO_FN(F_AudioQueueSound)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_QueueBufferSound(HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2),
                                                 HVGetInt32(args, 3)));
}

AUDIO_FN(F_AudioCreateStream)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_CreateStream(HVGetString(args, 0)));
}

AUDIO_FN(F_AudioDestroyStream)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_DestroyStream(HVGetInt32(args, 0)));
}

// ---- recording ----

AUDIO_FN(F_AudioStartRecording)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_StartRecording(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioStopRecording)
{
    // Stopping skips the noAudio check that starting has, so this call reaches Audio_StopRecording
    // in either mode and always writes a result.
    SetResultReal(result, Audio_StopRecording(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioGetRecorderCount)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetRecorderCount());
}

AUDIO_FN(F_AudioGetRecorderInfo)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetRecorderInfo(HVGetInt32(args, 0)));
}

// ---- sync groups ----

AUDIO_FN(F_AudioCreateSyncGroup)
{
    RETURN_UNDER_NOAUDIO;
    // The flag is a number test, not HVGetBool as in the play functions: values above zero count
    // as true, zero and negative values as false.
    SetResultReal(result, Audio_CreateSyncGroup(HVGetReal(args, 0) > 0.0));
}

AUDIO_FN(F_AudioDestroySyncGroup)
{
    RETURN_UNDER_NOAUDIO;
    Audio_DestroySyncGroup(HVGetInt32(args, 0));
    // The engine call reports nothing back, so the script gets 0 whether or not the group existed.
    // The start, stop, pause, resume and debug functions of sync groups answer the same way.
    SetResultReal(result, 0.0);
}

AUDIO_FN(F_AudioPlayInSyncGroup)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_PlayInSyncGroup(HVGetInt32(args, 0), HVGetInt32(args, 1)));
}

AUDIO_FN(F_AudioStartSyncGroup)
{
    RETURN_UNDER_NOAUDIO;
    Audio_StartSyncGroup(HVGetInt32(args, 0));
    SetResultReal(result, 0.0);
}

AUDIO_FN(F_AudioStopSyncGroup)
{
    RETURN_UNDER_NOAUDIO;
    Audio_StopSyncGroup(HVGetInt32(args, 0));
    SetResultReal(result, 0.0);
}

AUDIO_FN(F_AudioPauseSyncGroup)
{
    RETURN_UNDER_NOAUDIO;
    Audio_PauseSyncGroup(HVGetInt32(args, 0));
    SetResultReal(result, 0.0);
}

AUDIO_FN(F_AudioResumeSyncGroup)
{
    RETURN_UNDER_NOAUDIO;
    Audio_ResumeSyncGroup(HVGetInt32(args, 0));
    SetResultReal(result, 0.0);
}

AUDIO_FN(F_AudioSyncGroupGetTrackPos)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_GetSyncGroupTrackPos(HVGetInt32(args, 0)));
}

AUDIO_FN(F_AudioSyncGroupIsPlaying)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_SyncGroupIsPlaying(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioSyncGroupIsPaused)
{
    RETURN_UNDER_NOAUDIO;
    SetResultReal(result, Audio_SyncGroupIsPaused(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

AUDIO_FN(F_AudioSyncGroupDebug)
{
    RETURN_UNDER_NOAUDIO;
    Audio_SetSyncGroupDebugMode(HVGetInt32(args, 0));
    SetResultReal(result, 0.0);
}

// ---- buses and effects ----

AUDIO_FN(F_AudioBusCreate)
{
    RETURN_UNDER_NOAUDIO;
    AudioBus* bus = nullptr;
    {
        // The lock covers both the test and the creation, so the registry cannot be destroyed
        // between them. Both functions take AudioMixerLock again themselves, which means the lock
        // has to be recursive.
        MutexScope<LazyMutex> scope(AudioMixerLock);
        if (AudioBusRegistry_Exists()) bus = AudioBusRegistry_CreateBus();
    }
    // Binding the script type happens after the mixer lock has been released, so the mixer is not
    // held up by it. Without a registry bus is still null, the binding is skipped and the script
    // gets a null value.
    if (bus != nullptr) AudioBus_BindStructType(bus);
    SetResultStruct(result, bus);
}

AUDIO_FN(F_AudioEffectCreate)
{
    RETURN_UNDER_NOAUDIO;
    // Like the play functions, this one is registered without a fixed count, because the parameter
    // struct is optional, and checks the minimum itself.
    if (argc < 1) {
        RaiseRuntimeError("audio_effect_create requires at least 1 argument");
        return;
    }
    // The type is fetched as unsigned and then reinterpreted as signed with the same 32 bits, so a
    // fetched 4294967295 becomes -1.
    const auto type = static_cast<int32_t>(HVGetUint32(args, 0));
    ScriptObject* parameters = argc > 1 ? StructArgument(args[1]) : nullptr;
    // If no effect is created, the null pointer reaches the script as a null value.
    SetResultStruct(result, CreateAudioEffect(type, parameters));
}

// ---- deprecated music functions ----

#define DEPRECATED_MUSIC(fn, text)                              \
    AUDIO_FN(fn)                                                \
    {                                                           \
        RETURN_UNDER_NOAUDIO;                                   \
        OutputConsole->Output(text " :: deprecated function\n"); \
    }

// The macro joins the name to the message by placing string literals side by side, so its second
// argument has to be a literal. The generated functions read no arguments and leave the result
// alone.
DEPRECATED_MUSIC(F_AudioPlayMusic, "audio_play_music")
DEPRECATED_MUSIC(F_AudioStopMusic, "audio_stop_music")
DEPRECATED_MUSIC(F_AudioPauseMusic, "audio_pause_music")
DEPRECATED_MUSIC(F_AudioResumeMusic, "audio_resume_music")
DEPRECATED_MUSIC(F_AudioMusicGain, "audio_music_gain")

AUDIO_FN(F_AudioMusicIsPlaying)
{
    RETURN_UNDER_NOAUDIO;
    // Written out instead of using the macro because a query also has to return a value; the
    // answer is always 0.
    OutputConsole->Output("audio_music_is_playing :: deprecated function\n");
    SetResultReal(result, 0.0);
}

// Each entry holds the script name, the function and its argument count. A count of -1 marks
// functions that take a varying number and check argc themselves, so a new entry with -1 needs its
// own check before it reads args.
constexpr BuiltinEntry kSoundFunctions[] = {
    {"MCI_command", F_MCICommand, 1},
    {"audio_listener_position", F_AudioListenerPosition, 3},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6},
    {"audio_listener_set_position", F_AudioListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7},
    {"audio_listener_get_data", F_AudioListenerGetData, 1},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 0},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1},
    {"audio_master_gain", F_AudioMasterGain, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
    {"audio_emitter_create", F_AudioEmitterCreate, 0},
    {"audio_emitter_free", F_AudioEmitterFree, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1},
    {"audio_emitter_position", F_AudioEmitterPosition, 4},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4},
    {"audio_emitter_gain", F_AudioEmitterGain, 2},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1},
    {"audio_emitter_get_x", F_AudioEmitterGetX, 1},
    {"audio_emitter_get_y", F_AudioEmitterGetY, 1},
    {"audio_emitter_get_z", F_AudioEmitterGetZ, 1},
    {"audio_emitter_get_vx", F_AudioEmitterGetVX, 1},
    {"audio_emitter_get_vy", F_AudioEmitterGetVY, 1},
    {"audio_emitter_get_vz", F_AudioEmitterGetVZ, 1},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2},
    {"audio_emitter_bus", F_AudioEmitterBus, 2},
    {"audio_emitter_get_bus", F_AudioEmitterGetBus, 1},
    {"audio_bus_get_emitters", F_AudioBusGetEmitters, 1},
    {"audio_play_sound", F_AudioPlaySound, -1},
    {"audio_play_sound_on", F_AudioPlaySoundOn, -1},
    {"audio_play_sound_at", F_AudioPlaySoundAt, -1},
    {"audio_play_sound_ext", F_AudioPlaySoundExt, 1},
    {"audio_stop_sound", F_AudioStopSound, 1},
    {"audio_pause_sound", F_AudioPauseSound, 1},
    {"audio_resume_sound", F_AudioResumeSound, 1},
    {"audio_pause_all", F_AudioPauseAll, 0},
    {"audio_resume_all", F_AudioResumeAll, 0},
    {"audio_stop_all", F_AudioStopAll, 0},
    {"audio_sound_gain", F_AudioSoundGain, 3},
    {"audio_sound_pitch", F_AudioSoundPitch, 2},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
    {"audio_exists", F_AudioExists, 1},
    {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
    {"audio_is_playing", F_AudioIsPlaying, 1},
    {"audio_is_paused", F_AudioIsPaused, 1},
    {"audio_get_type", F_AudioGetType, 1},
    {"audio_sound_length", F_AudioSoundLength, 1},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
    {"audio_get_name", F_AudioGetName, 1},
    {"audio_system", F_AudioSystem, 0},
    {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
    {"audio_channel_num", F_AudioChannelNum, 1},
    {"audio_group_load", F_AudioGroupLoad, 1},
    {"audio_group_unload", F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
    {"audio_group_name", F_AudioGroupName, 1},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3},
    {"audio_group_get_gain", F_AudioGroupGetGain, 1},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 0},
    {"audio_queue_sound", F_AudioQueueSound, 4},
    {"audio_create_stream", F_AudioCreateStream, 1},
    {"audio_destroy_stream", F_AudioDestroyStream, 1},
    {"audio_start_recording", F_AudioStartRecording, 1},
    {"audio_stop_recording", F_AudioStopRecording, 1},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0},
    {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4},
    {"audio_start_sync_group", F_AudioStartSyncGroup, 1},
    {"audio_stop_sync_group", F_AudioStopSyncGroup, 1},
    {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1},
    {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1},
    {"audio_sync_group_is_paused", F_AudioSyncGroupIsPaused, 1},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1},
    {"audio_bus_create", F_AudioBusCreate, 0},
    {"audio_effect_create", F_AudioEffectCreate, -1},
    {"audio_play_music", F_AudioPlayMusic, 2},
    {"audio_stop_music", F_AudioStopMusic, 0},
    {"audio_pause_music", F_AudioPauseMusic, 0},
    {"audio_resume_music", F_AudioResumeMusic, 0},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0},
    {"audio_music_gain", F_AudioMusicGain, 2},
    {"audio_debug", F_AudioDebug, 1},
};
// Adding or removing an entry breaks the build until this number is changed too, which catches an
// entry dropped or doubled by accident.
static_assert(sizeof(kSoundFunctions) / sizeof(kSoundFunctions[0]) == 104, "the sound registrar has 104 entries");

}  // namespace

// The functions above are local to this translation unit, so this table is the only way for them
// to be reached; a built-in without an entry cannot be called by a script.
void RegisterSoundFunctions()
{
    AddBuiltinFunctions(kSoundFunctions);
}
