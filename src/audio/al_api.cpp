/*
 * Implements an OpenAL-style interface over one global context that holds the sources, the buffers
 * and the listener settings. Calls on these records open a ContextScope, find the record by its
 * integer id in a linked list, and change it with the context's lock held. Samples enter by
 * reference through alBufferData and reach a source either through its queue or as its single
 * current buffer. Deleted sources wait in a free list to be handed out again, while deleted
 * buffers are detached from the sources and freed. Failures are recorded by Al_SetError until
 * alGetError collects them. alutInit must run first; without a context, calls do nothing, return
 * null or false, or only record an error.
 */
#include "audio/al_api.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/alc_device.h"
#include "audio/audio_state.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"

namespace {

// Null before alutInit and after Al_DestroyContext. The pointer is published with release and read
// with acquire, so a thread that sees it also sees the filled-in context.
std::atomic<ALCcontext*> g_Context{nullptr};
// Kept apart from the context so that an error can be recorded and read back even when no context
// exists.
std::atomic<uint32_t> g_LastError{AL_NO_ERROR};

// Holds the current context's lock for a scope; `context` is null without a mixer.
class ContextScope {
public:
    // The pointer is loaded once and kept, so the destructor unlocks the same context that was
    // locked here even if g_Context changes in between. Functions holding a scope also call
    // Al_SetError, which locks the same context again, so the lock has to be recursive.
    ContextScope() : context(g_Context.load(std::memory_order_acquire))
    {
        if (context != nullptr) context->lock.Lock();
    }
    ~ContextScope()
    {
        if (context != nullptr) context->lock.Unlock();
    }
    // A copy would unlock the same lock a second time.
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

    ALCcontext* const context;
};

// Releases the samples only when the buffer was marked by alBufferSetOwned; otherwise they remain
// the caller's memory. The list links are not repaired here: alDeleteBuffers unlinks the buffer
// first, and Al_DestroyContext reads the next pointer before calling.
void FreeBuffer(ALbuffer* buffer)
{
    if (buffer->ownsData) MemoryManager::Free(const_cast<void*>(buffer->data));
    MemoryManager::Free(buffer->label);
    delete buffer;
}

// A deleted buffer leaves every source that still refers to it, so that no
// source, playing or recycled, can read freed samples: it is taken out of
// the queue, and a source that had it current moves on to the next queued
// buffer or, without one, stops with no buffer.
void DetachBuffer(ALsource* source, ALbuffer* buffer)
{
    // The queue has to be searched because the buffer's own links do not tell whose queue it is
    // in. A buffer set through AL_BUFFER can be current without being queued at all.
    bool queued = false;
    for (ALbuffer* b = source->queueHead; b != nullptr && !queued; b = b->queueNext) queued = b == buffer;
    const bool current = source->currentBuffer == buffer;
    if (!queued && !current) return;
    // Read before the links are cleared below, as it is the buffer the source moves on to.
    ALbuffer* following = queued ? buffer->queueNext : nullptr;
    if (queued) {
        if (buffer->queuePrevious != nullptr) buffer->queuePrevious->queueNext = buffer->queueNext;
        else source->queueHead = buffer->queueNext;
        if (buffer->queueNext != nullptr) buffer->queueNext->queuePrevious = buffer->queuePrevious;
        else source->queueTail = buffer->queuePrevious;
        buffer->queueNext = nullptr;
        buffer->queuePrevious = nullptr;
        // Keeps the processed count at or below the queued count, which the check in
        // alSourceUnqueueBuffers relies on. With 3 queued and 3 processed, removing one leaves 2
        // and 2.
        if (source->buffersQueued > 0) --source->buffersQueued;
        if (source->buffersProcessed > source->buffersQueued) source->buffersProcessed = source->buffersQueued;
    }
    // A buffer that was only waiting in the queue leaves the playing position untouched.
    if (!current) return;
    source->currentBuffer = following;
    source->positionInBuffer = 0;
    source->positionFraction = 0;
    // Only a playing source is stopped; a paused one stays paused, with no current buffer.
    if (following == nullptr && source->state == AL_PLAYING) source->state = AL_STOPPED;
}

// Takes the source out of the active list and repairs head or tail when it was at an end. Its
// links are cleared because the free list reuses the next field.
void UnlinkSource(ALCcontext* context, ALsource* source)
{
    if (source->previous != nullptr) source->previous->next = source->next;
    else context->sourceHead = source->next;
    if (source->next != nullptr) source->next->previous = source->previous;
    else context->sourceTail = source->previous;
    source->next = nullptr;
    source->previous = nullptr;
}

// Adds at the tail, setting both links afresh, so a source taken from the free list carries no
// stale next pointer into the active list.
void AppendSource(ALCcontext* context, ALsource* source)
{
    source->previous = context->sourceTail;
    source->next = nullptr;
    if (context->sourceTail != nullptr) context->sourceTail->next = source;
    else context->sourceHead = source;
    context->sourceTail = source;
}

// Whether a getter may answer: it needs somewhere to write and a known name; otherwise the error is set.
bool CanAnswer(const void* out, const void* record)
{
    if (out == nullptr) {
        Al_SetError(AL_INVALID_VALUE);
        return false;
    }
    if (record == nullptr) {
        Al_SetError(AL_INVALID_NAME);
        return false;
    }
    return true;
}

// Both ends are included, and NaN is refused.
bool InRange(float value, float low, float high)
{
    return !std::isnan(value) && value >= low && value <= high;
}

// Refuses NaN but lets positive infinity through, so code using the value has to cope with it.
bool NotNegative(float value)
{
    return !std::isnan(value) && value >= 0.0f;
}

// Playing or paused sources report their position; others report 0.
bool ReportsOffset(const ALsource* source)
{
    return (source->state == AL_PLAYING || source->state == AL_PAUSED) && source->currentBuffer != nullptr;
}

double SecondsOffset(const ALsource* source)
{
    const ALbuffer* buffer = source->currentBuffer;
    // The null check inside ReportsOffset must come first, since the buffer is read right after
    // it. Position 22050 at 44100 Hz gives 0.5 seconds.
    if (!ReportsOffset(source) || buffer->frequency <= 0) return 0.0;
    return static_cast<double>(source->positionInBuffer) / static_cast<double>(buffer->frequency);
}

}  // namespace

// Reads and clears the code in one atomic step, so that two threads cannot both collect the same
// error. The copy in the context is left as it is.
uint32_t alGetError()
{
    return g_LastError.exchange(AL_NO_ERROR);
}

// The newest code replaces one that has not been read yet. The global copy is written first, so it
// is set even without a context.
void Al_SetError(uint32_t code)
{
    g_LastError.store(code);
    ALCcontext* context = g_Context.load(std::memory_order_acquire);
    if (context != nullptr) {
        MutexScope<Mutex> hold(context->lock);
        context->error = code;
    }
}

// Linear search of the active list only, so a source in the free list is not found by its id. The
// caller must hold the context's lock while searching and using the result. A null context or id 0
// gives null, which lets callers skip a separate check for a missing context.
ALsource* Al_FindSource(ALCcontext* context, uint32_t id)
{
    if (context == nullptr || id == 0) return nullptr;
    for (ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
        if (s->id == id) return s;
    }
    return nullptr;
}

// Follows the same rules as Al_FindSource: the lock must be held, and a null context or id 0 finds
// nothing.
ALbuffer* Al_FindBuffer(ALCcontext* context, uint32_t id)
{
    if (context == nullptr || id == 0) return nullptr;
    for (ALbuffer* b = context->bufferHead; b != nullptr; b = b->next) {
        if (b->id == id) return b;
    }
    return nullptr;
}

// Appends empty records to the buffer list; they have no samples until alBufferData. Without a
// context the output ids are not written, so a caller should preset them to 0 to notice.
void alGenBuffers(int32_t count, uint32_t* ids)
{
    ContextScope scope;
    ALCcontext* c = scope.context;
    if (c == nullptr || ids == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        auto* buffer = new ALbuffer();
        buffer->id = c->nextBufferId++;
        buffer->previous = c->bufferTail;
        if (c->bufferTail != nullptr) c->bufferTail->next = buffer;
        else c->bufferHead = buffer;
        c->bufferTail = buffer;
        ids[i] = buffer->id;
    }
}

// Unknown ids, including one repeated in the same call, are skipped without an error.
void alDeleteBuffers(int32_t count, const uint32_t* ids)
{
    ContextScope scope;
    ALCcontext* c = scope.context;
    if (c == nullptr || ids == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        ALbuffer* buffer = Al_FindBuffer(c, ids[i]);
        if (buffer == nullptr) continue;
        for (ALsource* s = c->sourceHead; s != nullptr; s = s->next) DetachBuffer(s, buffer);
        // Recycled sources keep their old pointers, so the free list must be cleaned too;
        // otherwise a source handed out again could still refer to the freed buffer.
        for (ALsource* s = c->freeSources; s != nullptr; s = s->next) DetachBuffer(s, buffer);
        if (buffer->previous != nullptr) buffer->previous->next = buffer->next;
        else c->bufferHead = buffer->next;
        if (buffer->next != nullptr) buffer->next->previous = buffer->previous;
        else c->bufferTail = buffer->previous;
        FreeBuffer(buffer);
    }
}

bool alIsBuffer(uint32_t id)
{
    ContextScope scope;
    return Al_FindBuffer(scope.context, id) != nullptr;
}

// Points the buffer at the caller's samples without copying them, so they must stay alive as long
// as the buffer refers to them. All checks come before the first change, so a refused call leaves
// the old contents in place.
void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency)
{
    ContextScope scope;
    ALbuffer* buffer = Al_FindBuffer(scope.context, id);
    if (buffer == nullptr || size <= 0) {
        Al_SetError(AL_INVALID_VALUE);
        return;
    }
    // The format must be known before its frame size is used as a divisor below.
    if (!Al_IsBufferFormat(format)) {
        Al_SetError(AL_INVALID_ENUM);
        return;
    }
    // One frame holds one sample per channel. For 16-bit stereo it is 2 * 2 = 4 bytes, so 176400
    // bytes make 44100 frames, while 10 bytes are refused as a broken frame.
    const int32_t frameBytes = Al_FormatChannels(format) * Al_FormatBytesPerSample(format);
    // A buffer without samples, or without a rate, would make the mixer
    // divide by zero or read a null block: both are refused.
    if (size % frameBytes != 0 || data == nullptr || frequency <= 0) {
        Al_SetError(AL_INVALID_VALUE);
        return;
    }
    // Owned samples are freed when replaced, except when the same pointer is passed again, as it
    // is still needed. Ownership ends either way, so alBufferSetOwned has to be called after each
    // alBufferData that hands over memory.
    if (buffer->ownsData && buffer->data != data) MemoryManager::Free(const_cast<void*>(buffer->data));
    buffer->ownsData = false;
    buffer->format = format;
    buffer->frequency = frequency;
    buffer->size = size;
    buffer->frames = static_cast<uint32_t>(size / frameBytes);
    buffer->data = data;
}

// Hands the current samples over to the buffer. They are later released with MemoryManager::Free,
// so they must have come from that allocator.
void alBufferSetOwned(uint32_t id)
{
    ContextScope scope;
    ALbuffer* buffer = Al_FindBuffer(scope.context, id);
    if (buffer != nullptr) buffer->ownsData = true;
}

// Stores a private copy, so the caller's string may go away afterwards. A null label just removes
// the old one.
void alBufferSetLabel(uint32_t id, const char* label)
{
    ContextScope scope;
    ALbuffer* buffer = Al_FindBuffer(scope.context, id);
    if (buffer == nullptr) return;
    MemoryManager::Free(buffer->label);
    // Cleared at once so that a null label does not leave a pointer to freed memory behind.
    buffer->label = nullptr;
    if (label != nullptr) {
        const size_t length = std::strlen(label);
        buffer->label = static_cast<char*>(MemoryManager::Alloc(length + 1));
        std::memcpy(buffer->label, label, length + 1);
    }
}

// When an error is set, the output is left unwritten.
void alGetBufferi(uint32_t id, int32_t param, int32_t* out)
{
    ContextScope scope;
    ALbuffer* buffer = Al_FindBuffer(scope.context, id);
    if (!CanAnswer(out, buffer)) return;
    switch (param) {
    case AL_FREQUENCY: *out = buffer->frequency; break;
    case AL_BITS: *out = 8 * Al_FormatBytesPerSample(buffer->format); break;
    case AL_CHANNELS: *out = Al_FormatChannels(buffer->format); break;
    case AL_SIZE: *out = buffer->size; break;
    default: Al_SetError(AL_INVALID_ENUM); break;
    }
}

// Chains generation, format choice and upload into one call, returning 0 on failure. The samples
// are referenced, not copied, under the same lifetime rule as alBufferData.
uint32_t CreateBufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, int32_t frequency)
{
    // Preset because alGenBuffers writes nothing without a context; 0 then signals the failure.
    uint32_t id = 0;
    alGenBuffers(1, &id);
    if (alGetError() != AL_NO_ERROR || id == 0) return 0;
    // Stays 0 for combinations without a format here, such as 6 channels or 24 bits, and the new
    // buffer is then deleted again.
    int32_t format = 0;
    if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
    else if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
    else if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
    else if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
    // A failed buffer is deleted again rather than left in the list unused.
    if (format != 0) {
        alBufferData(id, format, data, size, frequency);
        if (alGetError() == AL_NO_ERROR) return id;
    }
    alDeleteBuffers(1, &id);
    return 0;
}

// Takes sources from the free list before allocating new ones. A recycled source keeps the id it
// had, so an id held after deletion may later name a source in use by someone else.
void alGenSources(int32_t count, uint32_t* ids)
{
    ContextScope scope;
    ALCcontext* c = scope.context;
    if (c == nullptr || ids == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        ALsource* source = c->freeSources;
        if (source != nullptr) {
            // The free list is singly linked through next; this must be read before AppendSource
            // overwrites it.
            c->freeSources = source->next;
        } else {
            source = new ALsource();
            source->id = c->nextSourceId++;
        }
        AppendSource(c, source);
        ids[i] = source->id;
    }
}

// Moves the sources to the front of the free list instead of deleting them, so the last one
// deleted is the first to be reused. Their memory is released in Al_DestroyContext.
void alDeleteSources(int32_t count, const uint32_t* ids)
{
    ContextScope scope;
    ALCcontext* c = scope.context;
    if (c == nullptr || ids == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        ALsource* source = Al_FindSource(c, ids[i]);
        if (source == nullptr) continue;
        UnlinkSource(c, source);
        source->next = c->freeSources;
        c->freeSources = source;
    }
}

void alSourcePlay(uint32_t id)
{
    ContextScope scope;
    ALsource* source = Al_FindSource(scope.context, id);
    if (source == nullptr) return;
    source->state = AL_PLAYING;
    // Each play resets the mask to the default, so a mask for one source must be set with
    // alSourceSetListenerMask after this call, not before.
    source->listenerMask = scope.context->defaultListenerMask;
    source->playTime = Audio_GetTickTime();
    source->restart = true;
    source->delayedFrames = 0;
}

void alSourcePause(uint32_t id)
{
    ContextScope scope;
    ALsource* source = Al_FindSource(scope.context, id);
    if (source != nullptr) source->state = AL_PAUSED;
}

// Marks the whole queue as processed, so that the caller can then unqueue all of it.
void alSourceStop(uint32_t id)
{
    ContextScope scope;
    ALsource* source = Al_FindSource(scope.context, id);
    if (source == nullptr) return;
    source->buffersProcessed = source->buffersQueued;
    source->state = AL_STOPPED;
}

// Appends the buffers in the given order and skips unknown ids. The queue links live inside the
// buffer itself, so a buffer can be in only one queue, once, at a time; it must be unqueued before
// it is queued again.
void alSourceQueueBuffers(uint32_t id, int32_t count, const uint32_t* bufferIds)
{
    ContextScope scope;
    ALsource* source = Al_FindSource(scope.context, id);
    if (source == nullptr || bufferIds == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        ALbuffer* buffer = Al_FindBuffer(scope.context, bufferIds[i]);
        if (buffer == nullptr) continue;
        buffer->queuePrevious = source->queueTail;
        buffer->queueNext = nullptr;
        if (source->queueTail != nullptr) source->queueTail->queueNext = buffer;
        else source->queueHead = buffer;
        source->queueTail = buffer;
        ++source->buffersQueued;
    }
    // An idle source starts at the head of its queue; one that already has a current buffer keeps
    // it.
    if (source->currentBuffer == nullptr) source->currentBuffer = source->queueHead;
}

// Removes buffers from the front, oldest first, and only as many as are already processed. Asking
// for 3 when 2 are processed is an error and removes none.
void alSourceUnqueueBuffers(uint32_t id, int32_t count, uint32_t* bufferIds)
{
    ContextScope scope;
    ALsource* source = Al_FindSource(scope.context, id);
    if (source == nullptr) return;
    // The negative test comes first because the cast would turn -1 into a huge unsigned count.
    if (count < 0 || static_cast<uint32_t>(count) > source->buffersProcessed) {
        Al_SetError(AL_INVALID_VALUE);
        return;
    }
    for (int32_t i = 0; i < count && source->queueHead != nullptr; ++i) {
        ALbuffer* buffer = source->queueHead;
        source->queueHead = buffer->queueNext;
        if (source->queueHead != nullptr) source->queueHead->queuePrevious = nullptr;
        else source->queueTail = nullptr;
        if (bufferIds != nullptr) bufferIds[i] = buffer->id;
        // The source must not keep a buffer that the caller may now refill or delete.
        if (source->currentBuffer == buffer) source->currentBuffer = nullptr;
        buffer->queueNext = nullptr;
        buffer->queuePrevious = nullptr;
        --source->buffersQueued;
        --source->buffersProcessed;
    }
}

// Sets one float property. An unknown source is ignored silently, whereas a value out of range or
// an unknown property sets an error and leaves the source unchanged.
void alSourcef(uint32_t id, int32_t param, float value)
{
    ContextScope scope;
    ALsource* s = Al_FindSource(scope.context, id);
    if (s == nullptr) return;
    bool valid = true;
    switch (param) {
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
        valid = InRange(value, 0.0f, 360.0f);
        if (valid) (param == AL_CONE_INNER_ANGLE ? s->coneInnerAngle : s->coneOuterAngle) = value;
        break;
    case AL_PITCH:
        valid = NotNegative(value);
        // Zero is accepted but stored as 0.001, so the pitch set here is never zero.
        if (valid) s->pitch = value < 0.001f ? 0.001f : value;
        break;
    case AL_GAIN:
        valid = NotNegative(value);
        if (valid) s->gain = value;
        break;
    case AL_MIN_GAIN:
    case AL_MAX_GAIN:
    case AL_CONE_OUTER_GAIN:
        valid = InRange(value, 0.0f, 1.0f);
        if (valid) (param == AL_MIN_GAIN ? s->minGain : param == AL_MAX_GAIN ? s->maxGain : s->coneOuterGain) = value;
        break;
    case AL_REFERENCE_DISTANCE:
    case AL_ROLLOFF_FACTOR:
    case AL_MAX_DISTANCE:
        valid = NotNegative(value);
        if (valid) {
            (param == AL_REFERENCE_DISTANCE ? s->referenceDistance
             : param == AL_ROLLOFF_FACTOR   ? s->rolloffFactor
                                            : s->maxDistance) = value;
        }
        break;
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
        valid = NotNegative(value);
        if (valid && s->currentBuffer != nullptr) {
            // Both units are turned into whole frames: 0.5 seconds at 44100 Hz becomes frame
            // 22050.
            const double frames = param == AL_SEC_OFFSET
                                      ? std::floor(static_cast<double>(value) * s->currentBuffer->frequency)
                                      : std::floor(static_cast<double>(value));
            // Capped in double before the cast, since converting a value too large for the integer
            // type is undefined. An infinite offset therefore ends at the buffer's last position
            // as well.
            const double limit = s->currentBuffer->frames;
            s->positionInBuffer = static_cast<uint32_t>(frames < limit ? frames : limit);
        }
        break;
    case AL_BYTE_OFFSET:
        // The value is checked but not stored; the getters answer 0 for this property.
        valid = NotNegative(value);
        break;
    case AL_DOPPLER_FACTOR:
        valid = InRange(value, 0.0f, 1.0f);
        if (valid) s->dopplerFactor = value;
        break;
    default:
        Al_SetError(AL_INVALID_ENUM);
        return;
    }
    if (!valid) Al_SetError(AL_INVALID_VALUE);
}

void alSource3f(uint32_t id, int32_t param, float x, float y, float z)
{
    ContextScope scope;
    ALsource* s = Al_FindSource(scope.context, id);
    if (s == nullptr) return;
    // The property picks the three-float array to fill; null stands for an unsupported one.
    float* target = param == AL_POSITION    ? s->position
                    : param == AL_DIRECTION ? s->direction
                    : param == AL_VELOCITY  ? s->velocity
                                            : nullptr;
    if (target == nullptr) {
        Al_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alSourcei(uint32_t id, int32_t param, int32_t value)
{
    ContextScope scope;
    ALsource* s = Al_FindSource(scope.context, id);
    if (s == nullptr) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        if (value != 0 && value != 1) {
            Al_SetError(AL_INVALID_VALUE);
            return;
        }
        (param == AL_LOOPING ? s->looping : s->relative) = value != 0;
        return;
    case AL_BUFFER: {
        // The buffer may be exchanged only while the source is stopped or has not started; a
        // playing or paused source refuses it.
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) {
            Al_SetError(AL_INVALID_VALUE);
            return;
        }
        // Id 0 or an unknown id gives null and so clears the current buffer. The queue itself is
        // not touched.
        ALbuffer* buffer = Al_FindBuffer(scope.context, static_cast<uint32_t>(value));
        s->currentBuffer = buffer;
        s->positionInBuffer = 0;
        if (buffer == nullptr) s->buffersProcessed = 0;
        return;
    }
    case AL_DISTANCE_MODEL:
        s->distanceModel = value;
        return;
    case AL_DIRECT_MIX:
        s->directMix = value != 0;
        return;
    default:
        Al_SetError(AL_INVALID_ENUM);
        return;
    }
}

void alGetSourcef(uint32_t id, int32_t param, float* out)
{
    ContextScope scope;
    ALsource* s = Al_FindSource(scope.context, id);
    if (!CanAnswer(out, s)) return;
    switch (param) {
    case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; break;
    case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; break;
    case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; break;
    case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; break;
    case AL_MAX_DISTANCE: *out = s->maxDistance; break;
    case AL_DOPPLER_FACTOR: *out = s->dopplerFactor; break;
    case AL_PITCH: *out = s->pitch; break;
    case AL_MIN_GAIN: *out = s->minGain; break;
    case AL_MAX_GAIN: *out = s->maxGain; break;
    case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; break;
    // Answers from appliedGain, whereas alSourcef writes gain, so the two can differ.
    case AL_GAIN: *out = s->appliedGain; break;
    case AL_SEC_OFFSET: *out = static_cast<float>(SecondsOffset(s)); break;
    case AL_SAMPLE_OFFSET: *out = ReportsOffset(s) ? static_cast<float>(s->positionInBuffer) : 0.0f; break;
    case AL_BYTE_OFFSET: *out = 0.0f; break;
    default: Al_SetError(AL_INVALID_ENUM); break;
    }
}

void alGetSourcei(uint32_t id, int32_t param, int32_t* out)
{
    ContextScope scope;
    ALsource* s = Al_FindSource(scope.context, id);
    if (!CanAnswer(out, s)) return;
    // Float fields are reported truncated toward zero; the largest distance
    // does not fit and saturates.
    auto truncated = [](float v) -> int32_t {
        if (std::isnan(v)) return 0;
        // The constant rounds to 2147483648 as a float, just above INT32_MAX, so the test has to
        // include equality. The next smaller float, 2147483520, still fits and is cast normally.
        if (v >= 2147483647.0f) return INT32_MAX;
        if (v <= -2147483648.0f) return INT32_MIN;
        return static_cast<int32_t>(v);
    };
    switch (param) {
    case AL_CONE_INNER_ANGLE: *out = truncated(s->coneInnerAngle); break;
    case AL_CONE_OUTER_ANGLE: *out = truncated(s->coneOuterAngle); break;
    case AL_REFERENCE_DISTANCE: *out = truncated(s->referenceDistance); break;
    case AL_ROLLOFF_FACTOR: *out = truncated(s->rolloffFactor); break;
    case AL_MAX_DISTANCE: *out = truncated(s->maxDistance); break;
    case AL_DOPPLER_FACTOR: *out = truncated(s->dopplerFactor); break;
    // Whole seconds only: 1.9 becomes 1. The float getter keeps the fraction.
    case AL_SEC_OFFSET: *out = static_cast<int32_t>(SecondsOffset(s)); break;
    case AL_SAMPLE_OFFSET: *out = ReportsOffset(s) ? static_cast<int32_t>(s->positionInBuffer) : 0; break;
    case AL_BYTE_OFFSET: *out = 0; break;
    case AL_SOURCE_RELATIVE: *out = s->relative ? 1 : 0; break;
    case AL_LOOPING: *out = s->looping ? 1 : 0; break;
    case AL_SOURCE_STATE: *out = s->state; break;
    case AL_BUFFERS_QUEUED: *out = static_cast<int32_t>(s->buffersQueued); break;
    case AL_BUFFERS_PROCESSED: *out = static_cast<int32_t>(s->buffersProcessed); break;
    case AL_SOURCE_TYPE: *out = s->sourceType; break;
    case AL_DISTANCE_MODEL: *out = s->distanceModel; break;
    case AL_BUFFER: *out = s->currentBuffer != nullptr ? 1 : 0; break;
    default: Al_SetError(AL_INVALID_ENUM); break;
    }
}

// The source stores the bare pointer, so the bus must outlive that use or be removed with
// Al_ForgetBus. Null clears it.
void alSourceSetBus(uint32_t id, AudioBus* bus)
{
    ContextScope scope;
    ALsource* s = Al_FindSource(scope.context, id);
    if (s != nullptr) s->bus = bus;
}

// Clears the bus from active and recycled sources alike, since a recycled source keeps its pointer
// and could bring it back when reused.
void Al_ForgetBus(AudioBus* bus)
{
    ContextScope scope;
    if (scope.context == nullptr) return;
    for (ALsource* s = scope.context->sourceHead; s != nullptr; s = s->next) {
        if (s->bus == bus) s->bus = nullptr;
    }
    for (ALsource* s = scope.context->freeSources; s != nullptr; s = s->next) {
        if (s->bus == bus) s->bus = nullptr;
    }
}

void alSourceSetListenerMask(uint32_t id, uint32_t mask)
{
    ContextScope scope;
    ALsource* s = Al_FindSource(scope.context, id);
    if (s != nullptr) s->listenerMask = mask;
}

void alListenerf(int32_t param, float value)
{
    ContextScope scope;
    if (scope.context == nullptr) return;
    if (param != AL_GAIN) {
        Al_SetError(AL_INVALID_ENUM);
        return;
    }
    if (!NotNegative(value)) {
        Al_SetError(AL_INVALID_VALUE);
        return;
    }
    scope.context->listenerGain = value;
}

void alListener3f(int32_t param, float x, float y, float z)
{
    ContextScope scope;
    if (scope.context == nullptr) return;
    float* target = param == AL_POSITION   ? scope.context->listenerPosition
                    : param == AL_VELOCITY ? scope.context->listenerVelocity
                                           : nullptr;
    if (target == nullptr) {
        Al_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

// Expects six floats, the forward vector followed by the up vector. The property argument is
// ignored.
void alListenerfv(int32_t, const float* values)
{
    ContextScope scope;
    if (scope.context == nullptr || values == nullptr) return;
    for (int i = 0; i < 3; ++i) {
        scope.context->listenerAt[i] = values[i];
        scope.context->listenerUp[i] = values[3 + i];
    }
}

void alDistanceModel(int32_t model)
{
    ContextScope scope;
    if (scope.context == nullptr) return;
    // AL_NONE is tested on its own; the other models are accepted as one closed range of
    // constants.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_FADED)) {
        Al_SetError(AL_INVALID_VALUE);
        return;
    }
    scope.context->distanceModel = model;
}

// Affects only sources played afterwards, because alSourcePlay copies the mask into the source.
void alSetDefaultListenerMask(uint32_t mask)
{
    ContextScope scope;
    if (scope.context != nullptr) scope.context->defaultListenerMask = mask;
}

// Fails if a context already exists, if just one of the two arguments is null, or if no device
// opens. The arguments are otherwise unused.
bool alutInit(int* argc, char** argv)
{
    if (g_Context.load(std::memory_order_acquire) != nullptr) return false;
    if ((argc == nullptr) != (argv == nullptr)) return false;
    ALCdevice* device = alcOpenDevice();
    if (device == nullptr) return false;
    auto* context = new ALCcontext();
    context->device = device;
    // Published last, once the device is set, so other threads cannot pick up a half-filled
    // context.
    g_Context.store(context, std::memory_order_release);
    return true;
}

// The pointer comes back without the lock held; a caller that reads lists or fields through it
// must lock the context itself.
ALCcontext* alcGetCurrentContext()
{
    return g_Context.load(std::memory_order_acquire);
}

ALCdevice* alcGetContextsDevice(ALCcontext* context)
{
    return context != nullptr ? context->device : nullptr;
}

// For the capture specifier, a null device asks for the device list; a given device gets a console
// message and null.
const char* alcGetString(ALCdevice* device, int32_t param)
{
    if (param == ALC_DEVICE_SPECIFIER) return device != nullptr ? "HVOpenAL Device" : nullptr;
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        if (device == nullptr) return Alc_CaptureDeviceList();
        OutputConsole->Output("HVOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    OutputConsole->Output("HVOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}

// Frees sources before buffers, so no source is left holding a freed buffer. The device is not
// closed here. A second call finds no context and returns.
void Al_DestroyContext()
{
    // Taken out before anything is freed, so calls that start from now on find no context; the
    // lock then waits for a call that is still holding it.
    ALCcontext* context = g_Context.exchange(nullptr, std::memory_order_acq_rel);
    if (context == nullptr) return;
    context->lock.Lock();
    while (context->sourceHead != nullptr) {
        ALsource* next = context->sourceHead->next;
        delete context->sourceHead;
        context->sourceHead = next;
    }
    while (context->freeSources != nullptr) {
        ALsource* next = context->freeSources->next;
        delete context->freeSources;
        context->freeSources = next;
    }
    while (context->bufferHead != nullptr) {
        ALbuffer* next = context->bufferHead->next;
        FreeBuffer(context->bufferHead);
        context->bufferHead = next;
    }
    // Released before the delete because the lock is a member of the context.
    context->lock.Unlock();
    delete context;
}
