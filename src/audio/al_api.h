// The mixer's entry points, modelled on OpenAL. There is one mixer per
// process: alutInit opens the output device and creates the current context,
// and every entry point works on that context under its lock (re-entrant for
// the thread holding it). Failures write an error code into one process-wide
// cell that alGetError reads and clears; an id naming no source makes a
// source call do nothing unless stated.
//
// Differences from the standard: alBufferData keeps the caller's pointer
// instead of copying (alBufferSetOwned hands the block to the buffer),
// deleted sources are recycled unchanged with their old ids, AL_DIRECT_MIX
// mixes a source without panning, sources carry a listener mask and a bus,
// and buffers carry a label for the debug overlay.
#pragma once

#include <cstdint>

#include "audio/al_objects.h"

class AudioBus;

// Error state.
uint32_t alGetError();
// Writes an error into the process-wide cell (and the current context).
void Al_SetError(uint32_t code);

// Buffers.
void alGenBuffers(int32_t count, uint32_t* ids);
void alDeleteBuffers(int32_t count, const uint32_t* ids);
bool alIsBuffer(uint32_t id);
void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alBufferSetOwned(uint32_t id);
void alBufferSetLabel(uint32_t id, const char* label);
void alGetBufferi(uint32_t id, int32_t param, int32_t* out);
// A new buffer over 8/16-bit mono or stereo PCM held by the caller; 0 on failure.
uint32_t CreateBufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, int32_t frequency);

// Sources.
void alGenSources(int32_t count, uint32_t* ids);
void alDeleteSources(int32_t count, const uint32_t* ids);
void alSourcePlay(uint32_t id);
void alSourcePause(uint32_t id);
void alSourceStop(uint32_t id);
void alSourceQueueBuffers(uint32_t id, int32_t count, const uint32_t* bufferIds);
void alSourceUnqueueBuffers(uint32_t id, int32_t count, uint32_t* bufferIds);
void alSourcef(uint32_t id, int32_t param, float value);
void alSource3f(uint32_t id, int32_t param, float x, float y, float z);
void alSourcei(uint32_t id, int32_t param, int32_t value);
void alGetSourcef(uint32_t id, int32_t param, float* out);
void alGetSourcei(uint32_t id, int32_t param, int32_t* out);
void alSourceSetBus(uint32_t id, AudioBus* bus);
void alSourceSetListenerMask(uint32_t id, uint32_t mask);

// Listener and context.
void alListenerf(int32_t param, float value);
void alListener3f(int32_t param, float x, float y, float z);
void alListenerfv(int32_t param, const float* values);
void alDistanceModel(int32_t model);
void alSetDefaultListenerMask(uint32_t mask);
// Opens the output device and creates the current context. False when the
// mixer already runs, when exactly one argument is null, or when no device opens.
bool alutInit(int* argc, char** argv);
ALCcontext* alcGetCurrentContext();
ALCdevice* alcGetContextsDevice(ALCcontext* context);
const char* alcGetString(ALCdevice* device, int32_t param);
// Forgets the current context and frees it with its sources and buffers; the
// caller has stopped, closed and deleted the device first.
void Al_DestroyContext();

// Sources routed to the bus (playing or recycled) go back to the main bus.
void Al_ForgetBus(AudioBus* bus);

// Lookups for the mixer, under the context lock.
ALsource* Al_FindSource(ALCcontext* context, uint32_t id);
ALbuffer* Al_FindBuffer(ALCcontext* context, uint32_t id);
