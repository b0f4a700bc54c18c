/*
 * Turns the playing sources into a block of output samples and then moves their play positions on.
 * ALCdevice::Mix does the first half: it works out a source's gains and pitch, resamples it into a
 * shared scratch buffer, ramps that onto the source's bus, then has the buses mixed down and
 * converted for the device. It leaves the play position alone; ALCdevice::Advance moves it, along
 * with the current buffer and the state. Both take their step from the params stored in the
 * source, so Advance has to follow Mix with the same frame count or the next block will not join
 * up.
 */
#include "audio/al_mix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "audio/audio_bus.h"
#include "core/debug_console.h"
#include "core/timing.h"

namespace {

// Microseconds of the end of the last mixed block; 0 before the first.
std::atomic<int64_t> g_LastMixTime{0};

// Play positions are a whole frame plus a 14-bit fraction, so a step of 16384 is one source frame
// per output frame and 8192 is half a frame.
constexpr uint32_t kFractionBits = 14;
constexpr uint32_t kFractionMask = 0x3FFF;
constexpr float kFractionOne = 16384.0f;
// The largest step: 1024 source frames per output frame.
constexpr float kMaxStep = 16384.0f * 1024.0f;

struct Vec3 {
    float x, y, z;
};

Vec3 Load(const float* v)
{
    return {v[0], v[1], v[2]};
}

float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Normalised(Vec3 v)
{
    const auto length = static_cast<float>(std::sqrt(static_cast<double>(Dot(v, v))));
    // A zero vector comes back unchanged instead of dividing by zero; its dot products are then 0
    // rather than NaN.
    if (length <= 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

float PowF(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

// Distance gain before the cone and the gain limits. With the inverse model, reference 1, rolloff
// 1 and distance 3 it gives 1 / (1 + 1 * 2) = 0.33. Settings that would divide by zero or
// contradict each other (a maximum below the reference in the clamped models) give 1, meaning no
// attenuation.
float Attenuation(const ALsource* s, float d)
{
    const float ref = s->referenceDistance;
    const float max = s->maxDistance;
    const float r = s->rolloffFactor;
    const float clamped = std::min(std::max(d, ref), max);
    auto inverse = [&](float e) {
        const float den = ref + r * (e - ref);
        return ref > 0.0f && den > 0.0f ? ref / den : 1.0f;
    };
    // Only the far side is capped here, so a distance below the reference gives more than 1 with a
    // positive rolloff unless the clamped model is chosen.
    auto linear = [&](float e) { return max != ref ? 1.0f - r * (std::min(e, max) - ref) / (max - ref) : 1.0f; };
    auto exponent = [&](float e) { return e > 0.0f && ref > 0.0f ? PowF(e / ref, -r) : 1.0f; };
    // Falls from 1 at the reference distance to 0 at the maximum. The callers have checked ref <
    // max and pass a clamped distance, which keeps the base of the power within 0 to 1.
    auto fade = [&](float e) { return PowF((max - e) / (max - ref), e / max); };
    switch (s->distanceModel) {
    case AL_INVERSE_DISTANCE: return inverse(d);
    case AL_INVERSE_DISTANCE_CLAMPED: return max < ref ? 1.0f : inverse(clamped);
    case AL_LINEAR_DISTANCE: return linear(d);
    case AL_LINEAR_DISTANCE_CLAMPED: return max < ref ? 1.0f : linear(clamped);
    case AL_EXPONENT_DISTANCE: return exponent(d);
    case AL_EXPONENT_DISTANCE_CLAMPED: return max < ref ? 1.0f : exponent(clamped);
    case AL_INVERSE_DISTANCE_FADED:
        if (!(ref < max)) return 1.0f;
        if (ref > 0.0f && ref + r * (clamped - ref) > 0.0f) return fade(clamped) * (ref / (ref + r * (clamped - ref)));
        return 1.0f;
    case AL_EXPONENT_DISTANCE_FADED:
        if (!(ref < max)) return 1.0f;
        if (ref > 0.0f) return fade(clamped) * PowF(clamped / ref, -r);
        return 1.0f;
    default: return 1.0f;
    }
}

// The shape of the formats the resamplers read, looked up once per sample
// without the general format table.
inline int32_t SampleChannels(int32_t format)
{
    switch (format) {
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32: return 2;
    default: return 1;
    }
}

// The default covers the float formats. Mix turns away samples wider than four bytes before it
// resamples.
inline int32_t SampleBytes(int32_t format)
{
    switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_STEREO8: return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO16: return 2;
    default: return 4;
    }
}

// Little-endian sample loads that tolerate unaligned data (a WAVE data chunk
// may start at any offset of the file image).
inline float SampleValue(const ALbuffer* buffer, uint32_t frame, int32_t channel)
{
    // The offset is computed in 64 bits because frame times channels times bytes can pass 32 bits
    // in a long buffer.
    const int32_t channels = SampleChannels(buffer->format);
    const int32_t bytes = SampleBytes(buffer->format);
    const auto* base = static_cast<const uint8_t*>(buffer->data) +
                       (static_cast<uint64_t>(frame) * static_cast<uint64_t>(channels) + static_cast<uint64_t>(channel)) *
                           static_cast<uint64_t>(bytes);
    switch (bytes) {
    // 8-bit samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255 becomes
    // about 0.99.
    case 1: return (static_cast<float>(*base) - 128.0f) / 128.0f;
    case 2: {
        int16_t v;
        std::memcpy(&v, base, 2);
        return static_cast<float>(v) / 32768.0f;
    }
    default: {
        float v;
        std::memcpy(&v, base, 4);
        return v;
    }
    }
}

// The frame after `p` in `buffer`, for interpolation.
void NextFrame(const ALbuffer* buffer, uint32_t p, bool looping, bool initial, const ALbuffer** qb, uint32_t* q)
{
    const uint64_t following = static_cast<uint64_t>(p) + 1;
    if (following < buffer->frames) {
        *qb = buffer;
        *q = static_cast<uint32_t>(following);
        return;
    }
    // Frames past the end of this buffer: with 100 frames and p = 99, following is 100 and over is
    // 0, the first frame of whatever comes next.
    const uint64_t over = following - buffer->frames;
    if (!initial && looping && over < buffer->frames) {
        *qb = buffer;
        *q = static_cast<uint32_t>(over);
        return;
    }
    // With no usable queued buffer the answer is p itself, so interpolation holds the last sample
    // instead of reading past the data.
    const ALbuffer* next = buffer->queueNext;
    if (next != nullptr && next->data != nullptr && over < next->frames) {
        *qb = next;
        *q = static_cast<uint32_t>(over);
        return;
    }
    *qb = buffer;
    *q = p;
}

}  // namespace

// The source frames to move per output frame, in 14-bit fixed point. A 22050 Hz buffer on a 44100
// Hz device at normal pitch gives 8192. Mix and Advance both call this, and their results must
// agree.
uint32_t Mix_PositionStep(const ALsource* source, const ALbuffer* buffer, const ALCdevice* device)
{
    float s = source->params.pitchRatio * source->pitch;
    s = s * static_cast<float>(buffer->frequency);
    s = s / static_cast<float>(device->frequency);
    s = s * kFractionOne;
    // A ratio out of all proportion (or not a number) must not overflow the
    // position arithmetic.
    if (!(s > 0.0f)) return 0;
    // The cap is 2^24, so adding a fraction below 2^14 still fits in 32 bits.
    return static_cast<uint32_t>(std::min(s, kMaxStep));
}

// Writes interleaved, linearly interpolated frames in the buffer's own channel count, starting at
// the source's position. It works on local copies and leaves the source unchanged. A result below
// count means the queue ran out; 0 means there was nothing to play. The caller provides room for
// count frames.
uint32_t Mix_Resample(float* out, uint32_t count, const ALsource* source, uint32_t step)
{
    const ALbuffer* b = source->currentBuffer;
    if (b == nullptr || b->data == nullptr || b->frames == 0 || source->positionInBuffer >= b->frames) return 0;
    const int32_t channels = Al_FormatChannels(b->format);
    uint32_t p = source->positionInBuffer;
    uint32_t f = source->positionFraction;
    const ALbuffer* qb = nullptr;
    uint32_t q = 0;
    NextFrame(b, p, source->looping, true, &qb, &q);
    for (uint32_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(f) / kFractionOne;
        for (int32_t c = 0; c < channels; ++c) {
            out[static_cast<uint64_t>(i) * static_cast<uint64_t>(channels) + static_cast<uint64_t>(c)] =
                (1.0f - t) * SampleValue(b, p, c) + t * SampleValue(qb, q, c);
        }
        // With f = 12288 (0.75) and step 8192 the sum is 20480: one whole frame is carried into
        // position and 4096 (0.25) stays as the fraction.
        f += step;
        uint64_t position = static_cast<uint64_t>(p) + (f >> kFractionBits);
        f &= kFractionMask;
        // A loop, because one large step can cross several short buffers: position 17 over buffers
        // of 10 and 5 frames lands on frame 2 of the third. A looping source wraps inside its
        // current buffer and never reaches the queue.
        while (position >= b->frames) {
            if (source->looping) {
                position %= b->frames;
                break;
            }
            const ALbuffer* next = b->queueNext;
            if (next == nullptr || next->data == nullptr || next->frames == 0) return i;
            position -= b->frames;
            b = next;
        }
        p = static_cast<uint32_t>(position);
        NextFrame(b, p, source->looping, false, &qb, &q);
    }
    return count;
}

// Maps a direction to a row of the 512-step panning table: front 0, right 128, behind 256, left
// 384. It uses the share of |right| in the sum instead of a true angle, so front 1, right 1 gives
// 64 and front -1, right 1 gives 192.
int32_t PanningPosition(float front, float right)
{
    const float sum = std::fabs(front) + std::fabs(right);
    int32_t p = 0;
    if (sum > 0.0f) p = static_cast<int32_t>(128.0f * std::fabs(right) / sum + 0.5f);
    if (front < 0.0f) p = 256 - p;
    if (right < 0.0f) p = 512 - p;
    // A direction just left of front rounds to 512, which has to wrap to row 0 to stay inside the
    // table.
    return ((p % 512) + 512) % 512;
}

// How much of source channel j reaches output k, before the panning gain. Mono feeds every output
// and leaves placement to the gains. Stereo keeps its sides apart, and with 6 or 8 outputs half of
// each side goes to outputs 2 and 3. Stereo is silent on output counts not listed.
float ChannelWeight(int32_t sourceChannels, int32_t outputs, int32_t j, int32_t k)
{
    if (sourceChannels == 1) return 1.0f;
    if (sourceChannels != 2) return 0.0f;
    const bool left = j == 0;
    switch (outputs) {
    case 1: return 0.5f;
    case 2: return k == j ? 1.0f : 0.0f;
    case 4: return (left ? (k == 0 || k == 2) : (k == 1 || k == 3)) ? 1.0f : 0.0f;
    case 6:
        if (k == 2 || k == 3) return 0.5f;
        return (left ? (k == 0 || k == 4) : (k == 1 || k == 5)) ? 1.0f : 0.0f;
    case 8:
        if (k == 2 || k == 3) return 0.5f;
        return (left ? (k == 0 || k == 4 || k == 6) : (k == 1 || k == 5 || k == 7)) ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

// Adds into dst, so several sources can share one bus buffer. The gain moves linearly from current
// to target over rampLength frames, which avoids clicks when it changes. A rampLength of 0 holds
// the current gain for the whole block.
void MixWithRamp(int32_t sourceChannels, const float* src, int32_t outputs, float* dst, const float* current,
                 const float* target, uint32_t rampLength, uint32_t count)
{
    const float inv = rampLength >= 1 ? 1.0f / static_cast<float>(rampLength) : 0.0f;
    const auto S = static_cast<uint64_t>(sourceChannels);
    const auto O = static_cast<uint64_t>(outputs);
    for (int32_t j = 0; j < sourceChannels; ++j) {
        for (int32_t k = 0; k < outputs; ++k) {
            const float w = ChannelWeight(sourceChannels, outputs, j, k);
            float g = w * current[k];
            const float d = (w * target[k] - g) * inv;
            uint64_t i = 0;
            if (std::fabs(d) > 1.1920929e-7f) {
                const uint32_t ramped = std::min(count, rampLength);
                for (; i < ramped; ++i) {
                    dst[i * O + static_cast<uint64_t>(k)] += g * src[i * S + static_cast<uint64_t>(j)];
                    g += d;
                }
                // Lands exactly on the target, dropping the rounding error the additions built up.
                if (ramped == rampLength) g = w * target[k];
            }
            // A steady gain of 0.001 (-60 dB) or less is not worth mixing, so the loop is skipped.
            if (std::fabs(g) > 0.001f) {
                for (; i < count; ++i) dst[i * O + static_cast<uint64_t>(k)] += g * src[i * S + static_cast<uint64_t>(j)];
            }
        }
    }
}

// Computes pitch ratio and per-output gains for the source as it stands now, replacing all of
// *out. Positions are first brought into listener space, where X is right, Y is up and the
// listener looks along -Z. A relative source is taken to be in that space already, with the
// listener at rest.
void ALsource_CalcParams(const ALsource* s, const ALCcontext* ctx, const ALCdevice* device, float g0,
                         SourceParams* out)
{
    float X, Y, Z;
    Vec3 direction = Load(s->direction);
    Vec3 velocity = Load(s->velocity);
    Vec3 listenerVelocity{0.0f, 0.0f, 0.0f};
    if (s->relative) {
        X = s->position[0];
        Y = s->position[1];
        Z = s->position[2];
    } else {
        const Vec3 at = Normalised(Load(ctx->listenerAt));
        const Vec3 up = Normalised(Load(ctx->listenerUp));
        const Vec3 right = Normalised(Cross(at, up));
        const Vec3 rel{s->position[0] - ctx->listenerPosition[0], s->position[1] - ctx->listenerPosition[1],
                       s->position[2] - ctx->listenerPosition[2]};
        X = Dot(rel, right);
        Y = Dot(rel, up);
        Z = -Dot(rel, at);
        auto toListenerSpace = [&](Vec3 v) { return Vec3{Dot(v, right), Dot(v, up), -Dot(v, at)}; };
        direction = toListenerSpace(direction);
        velocity = toListenerSpace(velocity);
        listenerVelocity = toListenerSpace(Load(ctx->listenerVelocity));
    }
    const Vec3 offset{X, Y, Z};
    const auto distance = static_cast<float>(std::sqrt(static_cast<double>(Dot(offset, offset))));
    const Vec3 toListener = Normalised(Vec3{-X, -Y, -Z});
    const Vec3 dir = Normalised(direction);

    const float a = Attenuation(s, distance);

    float cone = 1.0f;
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN.
    const float cosine = std::clamp(Dot(toListener, dir), -1.0f, 1.0f);
    const float angle = static_cast<float>(std::acos(static_cast<double>(cosine))) * 180.0f / 3.1415927f;
    if (s->coneInnerAngle <= angle && angle <= s->coneOuterAngle) {
        const float span = s->coneOuterAngle - s->coneInnerAngle;
        // Blends from 1 at the inner angle to the outer gain: inner 60, outer 120, outer gain 0.2
        // and angle 90 give 0.6.
        if (span > 0.0f) cone = (angle - s->coneInnerAngle) / span * (s->coneOuterGain - 1.0f) + 1.0f;
    } else if (angle > s->coneOuterAngle) {
        cone = s->coneOuterGain;
    }

    float g = cone * a * g0;
    // The order matters: the minimum wins if the limits cross, and the listener gain comes after
    // both, so a listener gain of 0 silences even a source with a minimum gain.
    g = std::min(g, s->maxGain);
    g = std::max(g, s->minGain);
    g = g * ctx->listenerGain;

    *out = SourceParams{};
    // Direct mixing skips Doppler and panning, but the distance and cone gains are already in g.
    if (s->directMix) {
        out->pitchRatio = 1.0f;
        for (int32_t i = 0; i < device->speakerCount && i < 9; ++i) out->gains[i] = g;
        return;
    }

    const float df = s->dopplerFactor * ctx->dopplerFactor;
    if (df == 0.0f) {
        out->pitchRatio = 1.0f;
    } else {
        const float ss = ctx->speedOfSound * ctx->dopplerVelocity;
        // Speeds are held one unit short of this limit, which keeps the divisor below from
        // reaching zero. A source approaching at 34.3 with a speed of sound of 343 and factor 1
        // gives 343 / 308.7 = 1.11.
        const float limit = ss / df;
        auto bound = [limit](float v) {
            if (v >= limit) return limit - 1.0f;
            if (v <= -limit) return 1.0f - limit;
            return v;
        };
        const float vss = bound(Dot(toListener, velocity));
        const float vls = bound(Dot(toListener, listenerVelocity));
        out->pitchRatio = (ss - vls * df) / (ss - vss * df);
    }

    // Inside the reference distance the scaled vector is shorter than 1, so w drops and sound
    // spreads to all speakers as the source nears the listener. With reference 10, X = 5 and four
    // speakers, w is 0.5 and spread is 0.5 / 2 = 0.25. Dividing by the square root of n keeps the
    // spread part's total power independent of the speaker count.
    const float scale = std::max(distance, s->referenceDistance);
    float xs = X, zs = Z;
    if (scale > 0.0f) {
        xs = X / scale;
        zs = Z / scale;
    }
    const int32_t row = PanningPosition(-zs, xs);
    const float w = std::min(1.0f, static_cast<float>(std::sqrt(static_cast<double>(xs * xs + zs * zs))));
    const int32_t n = std::min(device->speakerCount, 9);
    const float spread = n > 0 ? (1.0f - w) / static_cast<float>(std::sqrt(static_cast<double>(n))) : 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = device->speakerMap[i];
        out->gains[i] = c == SPEAKER_LOW_FREQUENCY ? g : (w * device->panning[row][c] + spread) * g;
    }
}

// Fills destination with one interleaved block in the device format. If there is no context, main
// bus or scratch buffer, it returns with destination untouched.
void ALCdevice::Mix(void* destination, uint32_t frames)
{
    ALCcontext* ctx = alcGetCurrentContext();
    if (ctx == nullptr || frames == 0) return;
    // The mixer lock is taken before the context lock; code that needs both has to keep this order
    // or it can deadlock.
    MutexScope<LazyMutex> mixerHold(AudioMixerLock);
    AudioBus* main = AudioBusRegistry_GetMainBus();
    AudioSampleBuffer* scratch = AudioBusRegistry_MixBuffer();
    if (main == nullptr || scratch == nullptr) return;
    MutexScope<Mutex> contextHold(ctx->lock);

    auto audible = [this](const ALsource* s) {
        return s->state == AL_PLAYING && s->currentBuffer != nullptr && (s->listenerMask & listenerMask) != 0;
    };
    // Mix_Resample does not check the size of its output, so scratch is sized for the widest
    // audible source before any of them is resampled.
    int32_t widest = 1;
    for (const ALsource* s = ctx->sourceHead; s != nullptr; s = s->next) {
        if (audible(s)) widest = std::max(widest, Al_FormatChannels(s->currentBuffer->format));
    }
    const int32_t outputs = std::max(Al_FormatChannels(format), 1);
    const int32_t bytes = Al_FormatBytesPerSample(format);
    scratch->Resize(static_cast<uint64_t>(widest), frames);
    AudioBusRegistry_PrepareBuffers(static_cast<uint64_t>(outputs), frames);

    const int64_t lastMix = g_LastMixTime.load(std::memory_order_relaxed);
    for (ALsource* s = ctx->sourceHead; s != nullptr; s = s->next) {
        if (!audible(s)) continue;
        if (s->bus == nullptr) s->bus = main;
        float* start = s->bus->buffer.data;
        uint32_t n = frames;
        s->delayedFrames = 0;
        // A source at its very start may begin partway through the block, by its play time
        // relative to the last mix. At 48000 Hz, 5000 microseconds later is c = 240; in a block of
        // 1024 it sounds for the last 784 frames, and delayedFrames tells Advance to move by just
        // those.
        if (s->positionInBuffer == 0 && lastMix >= 1) {
            const int64_t c = (s->playTime - lastMix) * static_cast<int64_t>(frequency) / 1000000;
            if (c >= 1 && c < static_cast<int64_t>(frames)) {
                s->delayedFrames = static_cast<int32_t>(frames - c);
                n = frames - static_cast<uint32_t>(c);
                start += c * outputs;
            }
        }
        bool ramp = true;
        // After a restart the stored gains are stale, so they are recomputed and the ramp is
        // turned off: the source starts at full level instead of sliding from its old one.
        if (s->restart) {
            s->appliedGain = s->gain;
            ALsource_CalcParams(s, ctx, this, s->gain, &s->params);
            s->restart = false;
            ramp = false;
        }
        SourceParams fresh;
        ALsource_CalcParams(s, ctx, this, s->gain, &fresh);
        const ALbuffer* b = s->currentBuffer;
        const int32_t channels = Al_FormatChannels(b->format);
        const int32_t sampleBytes = Al_FormatBytesPerSample(b->format);
        if (channels < 1 || channels > 2 || sampleBytes > 4 || sampleBytes == 3) {
            OutputConsole->Output("no mixing function for %d source channels %d source bytes\n", channels, sampleBytes);
            continue;
        }
        // Pitch takes effect at once, while the old gains stay in params as the start of the ramp.
        // The step must be computed after this line to match the one Advance will use.
        s->params.pitchRatio = fresh.pitchRatio;
        const uint32_t produced = Mix_Resample(scratch->data, n, s, Mix_PositionStep(s, b, this));
        MixWithRamp(channels, scratch->data, outputs, start, s->params.gains, fresh.gains, ramp ? n : 0,
                    std::min(produced, n));
        s->params = fresh;
        s->appliedGain = s->gain;
    }

    // The source samples in scratch are finished with, so the same buffer now takes the final mix
    // in the output layout.
    scratch->Resize(static_cast<uint64_t>(outputs), frames);
    AudioBusRegistry_MixBuses(*scratch, static_cast<uint64_t>(outputs), frames);

    const uint64_t count = static_cast<uint64_t>(outputs) * frames;
    if (bytes == 2) {
        auto* out = static_cast<int16_t*>(destination);
        for (uint64_t i = 0; i < count; ++i) {
            float v = scratch->data[i] * 32768.0f;
            // Full scale 1.0 becomes 32768 and is cut to 32767. NaN passes through min and max
            // unchanged, hence the separate test before the cast.
            v = std::min(std::max(v, -32768.0f), 32767.0f);
            out[i] = std::isnan(v) ? int16_t{0} : static_cast<int16_t>(v);
        }
    } else if (bytes == 4) {
        std::memcpy(destination, scratch->data, count * sizeof(float));
    }
    g_LastMixTime.store(Timing_Time(), std::memory_order_relaxed);
}

// Moves every playing source on by the block just mixed. Unlike Mix it ignores the listener mask,
// so a masked source keeps time and can reach its end unheard.
void ALCdevice::Advance(uint32_t frames)
{
    ALCcontext* ctx = alcGetCurrentContext();
    if (ctx == nullptr) return;
    MutexScope<Mutex> hold(ctx->lock);
    for (ALsource* s = ctx->sourceHead; s != nullptr; s = s->next) {
        if (s->state != AL_PLAYING || s->currentBuffer == nullptr) continue;
        ALbuffer* b = s->currentBuffer;
        const uint64_t m = s->delayedFrames > 0 ? static_cast<uint64_t>(s->delayedFrames) : frames;
        // 64-bit arithmetic, since the largest step times a block's frames overflows 32 bits.
        // Fraction 4096 plus three steps of 8192 is 28672: one frame on, with 12288 left over.
        const uint64_t t = static_cast<uint64_t>(s->positionFraction) + static_cast<uint64_t>(Mix_PositionStep(s, b, this)) * m;
        uint64_t position = static_cast<uint64_t>(s->positionInBuffer) + (t >> kFractionBits);
        s->positionFraction = static_cast<uint32_t>(t & kFractionMask);
        while (position >= b->frames) {
            // The frames check prevents a modulo by zero; an empty looping buffer falls through to
            // the queue handling.
            if (s->looping && b->frames > 0) {
                position %= b->frames;
                break;
            }
            if (s->queueHead == nullptr) {
                s->state = AL_STOPPED;
                position = 0;
                break;
            }
            position -= b->frames;
            // Finished buffers stay linked in the queue; only this count and currentBuffer move
            // on. With 1000 frames, position 1100 becomes frame 100 of the next buffer.
            if (s->buffersProcessed < s->buffersQueued) ++s->buffersProcessed;
            ALbuffer* next = b->queueNext;
            if (next == nullptr) {
                s->state = AL_STOPPED;
                position = 0;
                break;
            }
            b = next;
            s->currentBuffer = b;
        }
        s->positionInBuffer = static_cast<uint32_t>(position);
    }
}
