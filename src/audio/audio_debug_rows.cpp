/*
 * Copies the current context's linked list of sources into plain rows for display, holding the
 * context lock for the whole walk. The voice pool is consulted per source to decide whether its
 * current buffer and label may be shown; the queue is copied either way.
 */
#include "audio/audio_debug_rows.h"

#include "audio/al_api.h"
#include "audio/al_objects.h"
#include "audio/audio_voice.h"
#include "core/mutex.h"

namespace {

// A voice slot whose mixer source this is and whose voice is active.
bool SourceIsBound(uint32_t source)
{
    // The two pool vectors are read in parallel, bounded by the shorter one. The first entry with
    // this source id settles the answer, even if its voice is null.
    const VoicePool& pool = g_VoicePool;
    for (size_t i = 0; i < pool.sources.size() && i < pool.voices.size(); ++i)
        if (pool.sources[i] == source) return pool.voices[i] != nullptr && pool.voices[i]->active;
    return false;
}

} // namespace

bool Audio_DebugSources(std::vector<AudioDebugSource>* rows)
{
    rows->clear();
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr) return false;
    MutexScope<Mutex> hold(context->lock);
    for (const ALsource* s = context->sourceHead; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING && s->state != AL_PAUSED && s->state != AL_STOPPED) continue;
        AudioDebugSource row;
        row.id = s->id;
        row.state = s->state;
        row.processed = s->buffersProcessed;
        row.queued = s->buffersQueued;
        // Fixed point with 16 fraction bits: a gain of 0.5 becomes 32768.
        row.gain = static_cast<int32_t>(s->appliedGain * 65536.0f);
        row.label = "none";
        row.position = s->positionInBuffer;
        const ALbuffer* current = SourceIsBound(s->id) ? s->currentBuffer : nullptr;
        if (current != nullptr) {
            row.currentBuffer = static_cast<int32_t>(current->id);
            if (current->label != nullptr && *current->label) row.label = current->label;
        }
        for (const ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext)
            row.queue.push_back(AudioDebugBuffer{b->id, b == s->currentBuffer, b->frames});
        rows->push_back(std::move(row));
    }
    return true;
}
