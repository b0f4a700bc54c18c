// The mixer's records: the context with its listener and lists, sample
// buffers (which point at the caller's samples) and sources (recycled through
// a free list without reset). Every field is read and written under the
// context lock, by the AL entry points on the game's threads and by the
// mixing thread for each block.
#pragma once

#include <cfloat>
#include <cstdint>

#include "audio/al_constants.h"
#include "core/mutex.h"

class AudioBus;
class ALCdevice;

struct ALbuffer {
    ALbuffer* next = nullptr;
    ALbuffer* previous = nullptr;
    ALbuffer* queueNext = nullptr;
    ALbuffer* queuePrevious = nullptr;
    const void* data = nullptr;
    int32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    uint32_t frames = 0;
    bool ownsData = false;
    uint32_t id = 0;
    char* label = nullptr;
};

// The gains (one per output speaker index) and the pitch ratio of one block.
struct SourceParams {
    float gains[9] = {};
    float pitchRatio = 0.0f;
};

struct ALsource {
    ALsource* next = nullptr;
    ALsource* previous = nullptr;
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    uint32_t buffersQueued = 0;
    uint32_t buffersProcessed = 0;
    uint32_t listenerMask = 1;
    uint32_t id = 0;
    int32_t state = AL_INITIAL;
    bool restart = false;
    bool directMix = false;
    SourceParams params;
    int64_t playTime = 0;
    int32_t delayedFrames = 0;
    float pitch = 1.0f;
    float appliedGain = 1.0f;
    float gain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = FLT_MAX;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    bool relative = false;
    bool looping = false;
    int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t positionInBuffer = 0;
    uint32_t positionFraction = 0;
    float dopplerFactor = 1.0f;
    ALbuffer* currentBuffer = nullptr;
    int32_t sourceType = AL_UNDETERMINED;
    AudioBus* bus = nullptr;
};

struct ALCcontext {
    uint32_t error = 0;
    int32_t distanceModel = AL_NONE;
    float listenerPosition[3] = {0.0f, 0.0f, 0.0f};
    float listenerVelocity[3] = {0.0f, 0.0f, 0.0f};
    float listenerUp[3] = {0.0f, 1.0f, 0.0f};
    float listenerAt[3] = {0.0f, 0.0f, -1.0f};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    uint32_t defaultListenerMask = 1;
    Mutex lock;
    ALsource* sourceHead = nullptr;
    ALsource* sourceTail = nullptr;
    uint32_t nextSourceId = 1;
    ALsource* freeSources = nullptr;
    ALbuffer* bufferHead = nullptr;
    ALbuffer* bufferTail = nullptr;
    uint32_t nextBufferId = 1;
    ALCdevice* device = nullptr;
};
