// Sounds made while the game runs: buffer sounds (a copy of PCM bytes from a
// script buffer), play queues (buffer after buffer on one voice, each
// finished buffer reported as an "Audio Playback" event) and streams (an Ogg
// file on disk). Wrong formats and channel kinds are script errors; every
// other failure is a log line and -1 (or 0), leaving nothing half-made.
#pragma once

#include <cstdint>

struct AudioVoice;

// Subtype of the queue event.
constexpr int32_t ASYNC_EVENT_AUDIO_PLAYBACK = 74;

int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channelKind);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channelKind);
int32_t Audio_QueueBufferSound(int32_t queueId, int32_t bufferIndex, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t queueId);
// Unqueues the voice's played buffers, frees their buffer sounds and, for a
// queue's voice, posts one event per buffer.
void Audio_ProcessQueueBuffers(AudioVoice* voice, int32_t queueId, bool shutdown);
int32_t Audio_CreateStream(const char* fileName);
int32_t Audio_DestroyStream(int32_t id);
