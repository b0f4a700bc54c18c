/*
 * Defines the mixer lock, constant-initialized so it precedes dynamic initializers.
 */
#include "audio/audio_mixer_lock.h"

constinit LazyMutex AudioMixerLock;
