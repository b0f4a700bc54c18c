/*
 * Keeps an effect's parameter values and passes changes on to its processors. A new value is
 * bounded, stored, then pushed to each processor under the mixer lock. Destruction calls the
 * installed hook before the processors are deleted, so the order in the destructor matters.
 */
#include "audio/audio_effect.h"

#include "audio/audio_mixer_lock.h"
#include "audio/effect_processors.h"

namespace {

bool IsFilter(int32_t type)
{
    return type == AUDIO_EFFECT_HPF2 || type == AUDIO_EFFECT_LPF2;
}

// Set by the bus registry; called under the mixer lock.
void (*g_ReleaseHook)(AudioEffect* effect) = nullptr;

}  // namespace

void AudioEffect_SetReleaseHook(void (*hook)(AudioEffect* effect))
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    g_ReleaseHook = hook;
}

AudioEffect::AudioEffect(int32_t typeCode) : type(typeCode)
{
    objectKind = OBJECT_KIND_AUDIO_EFFECT;
    const AudioEffectTypeInfo* info = AudioEffect_TypeInfo(type);
    // An unknown type leaves the list empty, and SetParam then ignores each index.
    params.assign(info != nullptr ? static_cast<size_t>(info->paramCount) : 0, 0.0f);
}

AudioEffect::~AudioEffect()
{
    // An effect without processors skips both the lock and the hook.
    if (!processors.empty()) {
        MutexScope<LazyMutex> hold(AudioMixerLock);
        if (g_ReleaseHook != nullptr) g_ReleaseHook(this);
    }
    for (AudioEffectProcessor*& processor : processors) {
        delete processor;
        processor = nullptr;
    }
    processors.clear();
}

void AudioEffect::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

void AudioEffect::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

void AudioEffect::SetParam(int32_t index, float value)
{
    const AudioEffectTypeInfo* info = GetParamInfo();
    // The list was sized from the same paramCount, so this test also bounds the write below.
    if (info == nullptr || index < 0 || index >= info->paramCount) return;
    // Index 1 of the two filter types is bounded by Biquad_BoundCutoff instead of its table row.
    const float stored = IsFilter(type) && index == 1 ? Biquad_BoundCutoff(value)
                                                      : AudioEffect_ClampParam(info->params[index], value);
    params[static_cast<size_t>(index)] = stored;
    BroadcastParam(index, stored);
}

void AudioEffect::BroadcastParam(int32_t index, float value)
{
    // Under the mixer lock, so a block never sees a parameter half-changed
    // (a size change rewrites sixteen comb filters, for one).
    MutexScope<LazyMutex> hold(AudioMixerLock);
    for (AudioEffectProcessor* processor : processors) {
        if (processor != nullptr) processor->SetParam(static_cast<uint64_t>(index), value);
    }
}
