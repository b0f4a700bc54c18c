/*
 * Keeps the audio buses and mixes them into the output. Voices feed bus buffers, and
 * AudioBusRegistry_MixBuses runs each bus through its effect slots and gain, adds it to the main
 * bus, processes that and adds it to the output. The registry holds plain pointers to script
 * objects, so freeing a bus must first take it out of the registry and reroute its emitters.
 * AudioMixerLock guards this shared state and is taken again by nested calls, so it has to be
 * recursive.
 */
#include "audio/audio_bus.h"

#include "audio/al_api.h"
#include "value/method_object.h"

namespace {

// The main bus is kept apart from buses, because the others are summed into it. Entries of buses
// become null when a bus is freed and are reused later, so loops over them must test for null.
struct AudioBusRegistry {
    AudioBus* mainBus = nullptr;
    std::vector<AudioBus*> buses;
    AudioSampleBuffer mixBuffer;
};

AudioBusRegistry* g_Registry = nullptr;

// Makes `target` hold the shape (channels, frames); a block of another shape is cleared.
void EnsureShape(AudioSampleBuffer& target, uint64_t channels, uint64_t frames)
{
    if (target.channels != channels || target.frames != frames || target.data == nullptr)
        target.Resize(channels, frames);
}

// Adds count samples, four at a time, then the remainder singly: for a count of 10 the first loop
// handles 0 to 7 and the second 8 and 9. Both blocks must hold at least count samples.
void AddInto(AudioSampleBuffer& destination, const AudioSampleBuffer& source, uint64_t count)
{
    float* d = destination.data;
    const float* s = source.data;
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        d[i] += s[i];
        d[i + 1] += s[i + 1];
        d[i + 2] += s[i + 2];
        d[i + 3] += s[i + 3];
    }
    for (; i < count; ++i) d[i] += s[i];
}

// Runs the processors in place in slot order, each working on the output of the one before, and
// applies the bus gain last.
void RunChain(AudioBus* bus, uint64_t channels, uint64_t frames)
{
    for (AudioBusSlot& slot : bus->slots) {
        if (slot.processor != nullptr) slot.processor->Process(bus->buffer.data, channels, frames);
    }
    bus->gainStage.Process(bus->buffer.data, channels, frames);
}

// Shared by both ways of freeing a bus. The properties go before the mixer lock is taken; removal
// and deletion happen under one hold of it, so the mixer never sees a bus that is half gone.
void FreeBus(AudioBus* bus, bool deferred, GCDecrefList* decrefList, bool preFree)
{
    if (preFree) bus->PreFree();
    bus->FreeProperties(deferred, decrefList);
    AudioMixerLock.Lock();
    if (g_Registry != nullptr) AudioBusRegistry_RemoveBus(bus);
    delete bus;
    AudioMixerLock.Unlock();
}

}  // namespace

AudioBus::AudioBus() : ScriptObject(3, VALUE_UNSET)
{
    objectKind = OBJECT_KIND_AUDIO_BUS;
}

AudioBus::~AudioBus()
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    for (AudioBusSlot& slot : slots) slot = AudioBusSlot{};
}

bool AudioBus::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    // Slots hold plain pointers, so marking the effects here is what tells the collector that they
    // are still in use.
    for (AudioBusSlot& slot : slots) {
        if (slot.effect != nullptr) slot.effect->Mark(bitset, bitCount);
    }
    return true;
}

void AudioBus::Free(bool deferred)
{
    FreeBus(this, deferred, nullptr, true);
}

void AudioBus::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeBus(this, deferred, decrefList, false);
}

void AudioBus::SetEffect(int32_t index, AudioEffect* effect)
{
    // There are eight slots, 0 to 7; other indices are ignored.
    if (index < 0 || index >= 8) return;
    AudioEffectProcessor* old = nullptr;
    {
        MutexScope<LazyMutex> hold(AudioMixerLock);
        AudioBusSlot& slot = slots[index];
        if (slot.effect != nullptr && slot.processor != nullptr) {
            // The processor must leave its effect's list before it is deleted, or the effect would
            // keep a dangling pointer.
            std::vector<AudioEffectProcessor*>& list = slot.effect->processors;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (*it == slot.processor) {
                    list.erase(it);
                    break;
                }
            }
            old = slot.processor;
        }
        slot.processor = nullptr;
        slot.effect = effect;
        if (effect != nullptr) {
            // Each slot gets its own processor, so one effect can sit on several buses. Setting
            // the same effect again builds a fresh one.
            slot.processor = CreateAudioEffectProcessor(effect->type, effect->params);
            if (slot.processor != nullptr) effect->processors.push_back(slot.processor);
        }
    }
    // No slot points at the old processor any more, so the mixer cannot reach it.
    delete old;
}

void AudioBus::SetBypass(bool on)
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    bypass = on;
}

void AudioBus::SetGain(float gain)
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    gainStage.SetParam(1, gain);
}

void AudioBusRegistry_Create()
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    if (g_Registry != nullptr) return;
    g_Registry = new AudioBusRegistry();
    // The hook lets a released effect be taken out of every slot that still points at it.
    AudioEffect_SetReleaseHook(AudioBusRegistry_ClearEffectEverywhere);
    auto* main = new AudioBus();
    RegisterNewObject(main);
    g_Registry->mainBus = main;
    AddToObjectContainer(main);
}

void AudioBusRegistry_Destroy()
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    if (g_Registry == nullptr) return;
    auto forget = [](AudioBus* bus) {
        Al_ForgetBus(bus);
        for (AudioBusRoute* emitter : bus->emitters)
            if (emitter != nullptr) emitter->bus = nullptr;
        bus->emitters.clear();
    };
    // Buses are detached but not deleted here, as they are script objects; FreeBus later finds no
    // registry and skips the removal.
    if (g_Registry->mainBus != nullptr) {
        forget(g_Registry->mainBus);
        RemoveFromObjectContainerOnly(g_Registry->mainBus);
    }
    for (AudioBus* bus : g_Registry->buses) {
        if (bus != nullptr) forget(bus);
    }
    g_Registry->mainBus = nullptr;
    delete g_Registry;
    g_Registry = nullptr;
}

bool AudioBusRegistry_Exists()
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    return g_Registry != nullptr;
}

AudioBus* AudioBusRegistry_CreateBus()
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    if (g_Registry == nullptr) return nullptr;
    auto* bus = new AudioBus();
    RegisterNewObject(bus);
    for (AudioBus*& entry : g_Registry->buses) {
        if (entry == nullptr) {
            entry = bus;
            return bus;
        }
    }
    g_Registry->buses.push_back(bus);
    return bus;
}

AudioBus* AudioBusRegistry_GetMainBus()
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    return g_Registry != nullptr ? g_Registry->mainBus : nullptr;
}

std::vector<AudioBus*> AudioBusRegistry_Buses()
{
    // Returns a copy of the pointers, which may include null entries and does not keep the buses
    // alive.
    MutexScope<LazyMutex> hold(AudioMixerLock);
    return g_Registry != nullptr ? g_Registry->buses : std::vector<AudioBus*>{};
}

void AudioBusRegistry_PrepareBuffers(uint64_t channels, uint64_t frames)
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    if (g_Registry == nullptr) return;
    if (g_Registry->mainBus != nullptr) g_Registry->mainBus->buffer.Resize(channels, frames);
    for (AudioBus* bus : g_Registry->buses) {
        if (bus != nullptr) bus->buffer.Resize(channels, frames);
    }
}

// Takes no lock itself; FreeBus calls it with AudioMixerLock held.
void AudioBusRegistry_RemoveBus(AudioBus* bus)
{
    if (g_Registry == nullptr || bus == nullptr) return;
    Al_ForgetBus(bus);
    if (bus == g_Registry->mainBus) {
        RemoveFromObjectContainerOnly(bus);
        // Must be cleared before main is read below, so that emitters of the main bus end up with
        // no bus.
        g_Registry->mainBus = nullptr;
    } else {
        for (AudioBus*& entry : g_Registry->buses) {
            if (entry == bus) entry = nullptr;
        }
    }
    // Emitters routed to the bus move to the main bus (or to none when the
    // main bus itself goes), so no emitter keeps a freed bus.
    AudioBus* main = g_Registry->mainBus;
    for (AudioBusRoute* emitter : bus->emitters) {
        if (emitter == nullptr) continue;
        emitter->bus = main;
        if (main != nullptr) main->emitters.push_back(emitter);
    }
    bus->emitters.clear();
}

void AudioBusRegistry_ClearEffectEverywhere(AudioEffect* effect)
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    if (g_Registry == nullptr) return;
    auto clear = [effect](AudioBus* bus) {
        if (bus == nullptr) return;
        for (AudioBusSlot& slot : bus->slots) {
            if (slot.effect == effect) slot = AudioBusSlot{};
        }
    };
    clear(g_Registry->mainBus);
    for (AudioBus* bus : g_Registry->buses) clear(bus);
}

AudioSampleBuffer* AudioBusRegistry_MixBuffer()
{
    // The pointer is valid only until AudioBusRegistry_Destroy deletes the registry.
    return g_Registry != nullptr ? &g_Registry->mixBuffer : nullptr;
}

void AudioBusRegistry_MixBuses(AudioSampleBuffer& output, uint64_t channels, uint64_t frames)
{
    MutexScope<LazyMutex> hold(AudioMixerLock);
    if (g_Registry == nullptr || g_Registry->mainBus == nullptr) return;
    AudioBus* main = g_Registry->mainBus;
    EnsureShape(main->buffer, channels, frames);
    EnsureShape(output, channels, frames);
    const uint64_t count = channels * frames;
    for (AudioBus* bus : g_Registry->buses) {
        if (bus == nullptr) continue;
        EnsureShape(bus->buffer, channels, frames);
        // Bypass skips the gain as well as the effects. A bypassed bus, or one without emitters,
        // still has its buffer added unprocessed.
        if (!bus->bypass && !bus->emitters.empty()) RunChain(bus, channels, frames);
        AddInto(main->buffer, bus->buffer, count);
    }
    // Runs after the loop, so the main effects and gain apply to the sum of all buses.
    if (!main->bypass) RunChain(main, channels, frames);
    AddInto(output, main->buffer, count);
}
