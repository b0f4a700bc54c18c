/*
 * Plays a media file through FFmpeg and the mixer, with one worker thread that decodes, keeps the
 * clock and posts events. Open builds the decoders and starts the thread; Start, Pause and Close
 * then only set request flags under mutex_, and Run acts on them between steps, a close before the
 * others. One Step delivers a due frame, decodes a frame, reads a packet or ends the presentation.
 * Audio is queued as soon as it is decoded, while a video frame waits for its time, and that wait
 * also paces the reading of the file.
 */
#include "audio/video_session.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <iterator>

#include "audio/al_api.h"
#include "audio/al_constants.h"
#include "core/memory_manager.h"
#include "platform/library/lazy_library.h"

namespace {

// FFmpeg is loaded the first time a video is opened.
#define ZK_FFMPEG_FUNCTIONS(X) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_find_best_stream) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_unref) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_rescale) \
    X(av_rescale_q) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(avformat_seek_file) \
    X(swr_alloc_set_opts2) \
    X(swr_convert) \
    X(swr_free) \
    X(swr_get_out_samples) \
    X(swr_init) \
    X(sws_freeContext) \
    X(sws_getContext) \
    X(sws_scale)

struct FfmpegCalls {
    ZK_FFMPEG_FUNCTIONS(ZK_LAZY_SLOT)
} calls;

// The slots in calls and the rows bound here expand from the same list, so a further FFmpeg
// function needs one new entry in ZK_FFMPEG_FUNCTIONS and nothing else. The major versions come
// from the headers because this code reads FFmpeg structs directly, and their layout may differ
// between majors.
bool BindFfmpeg()
{
    static const char* const files[] = {
        ZK_LAZY_FILE("avformat", LIBAVFORMAT_VERSION_MAJOR), ZK_LAZY_FILE("avcodec", LIBAVCODEC_VERSION_MAJOR),
        ZK_LAZY_FILE("avutil", LIBAVUTIL_VERSION_MAJOR), ZK_LAZY_FILE("swscale", LIBSWSCALE_VERSION_MAJOR),
        ZK_LAZY_FILE("swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
    static LazyFunction functions[] = {ZK_FFMPEG_FUNCTIONS(ZK_LAZY_ROW)};
    return LazyLibrary_Bind({files, std::size(files), functions, std::size(functions)}, nullptr);
}

constexpr int64_t kTicksPerSecond = 10000000;
// Audio is decoded at most this far ahead of the clock.
constexpr int64_t kAudioLead = kTicksPerSecond;
constexpr auto kIdleWait = std::chrono::milliseconds(2);

// Converts a stream timestamp to 100 ns units. With a time base of 1/90000, a pts of 45000 becomes
// 5000000, half a second.
int64_t ToTicks(int64_t pts, AVRational base)
{
    return calls.av_rescale_q(pts, base, AVRational{1, static_cast<int>(kTicksPerSecond)});
}

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { calls.avcodec_free_context(&c); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

// Returns null on any failure, and the deleter frees a half-prepared context on the way out. Open
// then treats the stream as absent instead of failing the whole file.
CodecContext OpenDecoder(const AVStream* stream)
{
    const AVCodec* codec = calls.avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    CodecContext context(calls.avcodec_alloc_context3(codec));
    if (context == nullptr || calls.avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
    // Decoders need the unit of the packet timestamps, which the copied codec parameters do not
    // include.
    context->pkt_timebase = stream->time_base;
    if (calls.avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

}  // namespace

// The decoding state, touched only by the session's thread once it runs.
struct VideoDecoder {
    AVFormatContext* format = nullptr;
    // -1 marks a stream that is missing or could not be opened. No packet carries that index, so
    // Step drops the packets of such a stream without sending them to a null decoder.
    int videoIndex = -1, audioIndex = -1;
    CodecContext video, audio;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> pending;  // the next YUY2 frame, waiting for its time
    int64_t pendingTime = 0;
    bool hasPending = false;
    bool demuxDone = false, videoDrained = false, audioDrained = false;
    int64_t skipUntil = 0;  // frames before this time are dropped after a seek
    int64_t lastTime = 0;   // the end of the latest frame decoded
    std::vector<uint8_t> pcm;

    // Also runs for a decoder that Open gave up halfway; the FFmpeg free functions used here
    // accept null. The codec contexts are reset by hand because members are otherwise destroyed
    // after this body, when the format is already closed.
    ~VideoDecoder()
    {
        calls.sws_freeContext(scaler);
        calls.swr_free(&resampler);
        calls.av_packet_free(&packet);
        calls.av_frame_free(&frame);
        video.reset();
        audio.reset();
        calls.avformat_close_input(&format);
    }
};

std::unique_ptr<CVideoSession> CVideoSession::Open(const char* path, VideoFrameSink sink, int32_t* status)
{
    *status = -1;
    // Must come before the VideoDecoder is made, since even its destructor calls through the bound
    // functions.
    if (!BindFfmpeg()) return nullptr;
    auto decoder = std::make_unique<VideoDecoder>();
    // The name is a file's: never a network address or another FFmpeg protocol.
    const std::string url = std::string("file:") + path;
    AVDictionary* options = nullptr;
    calls.av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = calls.avformat_open_input(&decoder->format, url.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and on
    // failure alike.
    calls.av_dict_free(&options);
    if (result < 0) {
        *status = result;
        return nullptr;
    }
    result = calls.avformat_find_stream_info(decoder->format, nullptr);
    if (result < 0) {
        *status = result;
        return nullptr;
    }
    std::unique_ptr<CVideoSession> session(new CVideoSession());
    VideoStreamInfo& info = session->info_;
    decoder->videoIndex = calls.av_find_best_stream(decoder->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (decoder->videoIndex >= 0) {
        decoder->video = OpenDecoder(decoder->format->streams[decoder->videoIndex]);
        const AVCodecContext* v = decoder->video.get();
        // Odd widths cannot be packed in pairs; frames beyond 16384 pixels a side are refused.
        if (v == nullptr || v->width <= 0 || v->height <= 0 || v->width > 16384 || v->height > 16384) {
            decoder->videoIndex = -1;
            decoder->video.reset();
        } else {
            info.hasVideo = true;
            // Clears the lowest bit: a width of 853 becomes 852 with a stride of 1704 bytes, and
            // the scaler squeezes the picture to fit. A width of 1 becomes 0 and makes Open fail
            // below, with the status still at -1.
            info.width = static_cast<uint32_t>(v->width) & ~1u;
            info.height = static_cast<uint32_t>(v->height);
            info.stride = info.width * 2;
            decoder->scaler = calls.sws_getContext(v->width, v->height, v->pix_fmt, static_cast<int>(info.width),
                                             v->height, AV_PIX_FMT_YUYV422, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (info.width == 0 || decoder->scaler == nullptr) return nullptr;
        }
    }
    decoder->audioIndex = calls.av_find_best_stream(decoder->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (decoder->audioIndex >= 0) {
        decoder->audio = OpenDecoder(decoder->format->streams[decoder->audioIndex]);
        AVCodecContext* a = decoder->audio.get();
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (a == nullptr || a->sample_rate <= 0 ||
            calls.swr_alloc_set_opts2(&decoder->resampler, &stereo, AV_SAMPLE_FMT_S16, a->sample_rate, &a->ch_layout,
                                a->sample_fmt, a->sample_rate, 0, nullptr) < 0 ||
            calls.swr_init(decoder->resampler) < 0) {
            decoder->audioIndex = -1;
            decoder->audio.reset();
            calls.swr_free(&decoder->resampler);
        } else {
            info.hasAudio = true;
        }
    }
    if (!info.hasVideo && !info.hasAudio) {
        *status = AVERROR_STREAM_NOT_FOUND;
        return nullptr;
    }
    decoder->packet = calls.av_packet_alloc();
    decoder->frame = calls.av_frame_alloc();
    if (decoder->packet == nullptr || decoder->frame == nullptr) return nullptr;
    // The container's duration is in microseconds: 2500000 becomes 25000000. An unknown duration
    // stays 0.
    if (decoder->format->duration > 0)
        info.duration = static_cast<uint64_t>(ToTicks(decoder->format->duration, AVRational{1, AV_TIME_BASE}));

    const bool seekable = decoder->format->pb != nullptr && (decoder->format->pb->seekable & AVIO_SEEKABLE_NORMAL);
    session->sink_ = std::move(sink);
    session->decoder_ = std::move(decoder);
    // Posted without the lock, which is fine only because the thread does not exist yet.
    session->Post(VIDEO_EVENT_CAPABILITIES_CHANGED, 0, seekable ? VIDEO_CAPABILITY_SEEK : 0);
    // Started last, because Run uses the sink and the decoder at once. The raw pointer stays valid
    // as the destructor joins the thread before any member goes away.
    session->thread_ = std::thread([s = session.get()] { s->Run(); });
    *status = 0;
    return session;
}

CVideoSession::~CVideoSession()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        closeRequested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    EndAudio();
}

// Drops a pause that has not been acted on, so the later call wins. Pause does not drop a waiting
// start in return: Start followed at once by Pause gives a started event and then a paused one. A
// negative position counts as 0.
void CVideoSession::Start(bool hasPosition, int64_t position)
{
    std::lock_guard<std::mutex> hold(mutex_);
    startRequested_ = true;
    pauseRequested_ = false;
    startHasPosition_ = hasPosition;
    startPosition_ = std::max<int64_t>(position, 0);
    wake_.notify_all();
}

void CVideoSession::Pause()
{
    std::lock_guard<std::mutex> hold(mutex_);
    pauseRequested_ = true;
    wake_.notify_all();
}

void CVideoSession::Close()
{
    std::lock_guard<std::mutex> hold(mutex_);
    closeRequested_ = true;
    wake_.notify_all();
}

bool CVideoSession::PollEvent(VideoEvent* event)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (events_.empty()) return false;
    *event = events_.front();
    events_.pop_front();
    return true;
}

// Needs the lock held once the thread runs, because PollEvent empties the same queue from the
// owner's thread.
void CVideoSession::Post(VideoEventType type, int32_t status, uint32_t capabilities)
{
    events_.push_back(VideoEvent{type, status, capabilities});
}

// Needs the lock held. While playing, the time is the base plus the steady time since clockStart_,
// with nanoseconds divided by 100: 16 ms adds 160000. Otherwise the clock stands at the base.
int64_t CVideoSession::TimeLocked() const
{
    if (!playing_) return clockBase_;
    const auto elapsed = std::chrono::steady_clock::now() - clockStart_;
    return clockBase_ + std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
}

int64_t CVideoSession::Time()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return TimeLocked();
}

bool CVideoSession::HasVolumeService()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return audioActive_;
}

// The mixer source has one gain for the whole stream.
uint32_t CVideoSession::ChannelCount()
{
    std::lock_guard<std::mutex> hold(mutex_);
    return audioActive_ ? 1 : 0;
}

float CVideoSession::GetChannelVolume(uint32_t channel)
{
    std::lock_guard<std::mutex> hold(mutex_);
    return channel == 0 ? volume_ : 1.0f;
}

// Ignored until a start has created the source. The value is kept in volume_, so the new source
// made after a seek gets the same gain.
void CVideoSession::SetChannelVolume(uint32_t channel, float volume)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (channel != 0 || !audioActive_) return;
    volume_ = volume;
    alSourcef(audioSource_, AL_GAIN, volume);
}

// Called with the lock held.
void CVideoSession::BeginAudio()
{
    // Without a mixer context the session stays silent but still runs, since the clock does not
    // depend on the audio; QueueAudio then drops the samples.
    if (!info_.hasAudio || audioActive_ || alcGetCurrentContext() == nullptr) return;
    alGenSources(1, &audioSource_);
    alSourcei(audioSource_, AL_DIRECT_MIX, 1);
    alSourcef(audioSource_, AL_GAIN, volume_);
    audioActive_ = true;
}

// Called with the lock held, or from the destructor after the join. A second call does nothing.
// The source goes first because OpenAL refuses to delete a buffer that is still queued on a
// source.
void CVideoSession::EndAudio()
{
    if (!audioActive_) return;
    alSourceStop(audioSource_);
    alDeleteSources(1, &audioSource_);
    for (uint32_t buffer : audioBuffers_) alDeleteBuffers(1, &buffer);
    audioBuffers_.clear();
    audioActive_ = false;
}

void CVideoSession::RecycleAudioBuffers()
{
    int32_t processed = 0;
    alGetSourcei(audioSource_, AL_BUFFERS_PROCESSED, &processed);
    // OpenAL unqueues the oldest buffer first, the same order as audioBuffers_, so popping the
    // front keeps the list in step with the source.
    while (processed-- > 0 && !audioBuffers_.empty()) {
        uint32_t buffer = 0;
        alSourceUnqueueBuffers(audioSource_, 1, &buffer);
        alDeleteBuffers(1, &buffer);
        audioBuffers_.pop_front();
    }
}

void CVideoSession::QueueAudio(const uint8_t* samples, int32_t bytes)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (!audioActive_ || bytes <= 0) return;
    RecycleAudioBuffers();
    // The caller reuses its sample vector for the next frame while this block may still be waiting
    // to play, so the block gets memory of its own.
    void* copy = MemoryManager::Alloc(static_cast<uint64_t>(bytes));
    std::copy(samples, samples + bytes, static_cast<uint8_t*>(copy));
    uint32_t buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_STEREO16, copy, bytes, decoder_->audio->sample_rate);
    alBufferSetOwned(buffer);
    alSourceQueueBuffers(audioSource_, 1, &buffer);
    audioBuffers_.push_back(buffer);
    int32_t state = 0;
    alGetSourcei(audioSource_, AL_SOURCE_STATE, &state);
    // A source stops by itself when its queue runs dry, and new buffers alone do not wake it, so
    // it is started again here.
    if (state != AL_PLAYING && playing_) alSourcePlay(audioSource_);
}

void CVideoSession::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (closeRequested_) {
            playing_ = false;
            EndAudio();
            Post(VIDEO_EVENT_CLOSED, 0);
            return;
        }
        if (startRequested_) {
            startRequested_ = false;
            VideoDecoder& d = *decoder_;
            if (startHasPosition_) {
                // FFmpeg seeks in microseconds when no stream is named: 30000000 becomes 3000000.
                // The target is also the upper limit, so the seek lands at or before it and
                // skipUntil drops what lies between.
                const int64_t target = calls.av_rescale(startPosition_, AV_TIME_BASE, kTicksPerSecond);
                const int result = calls.avformat_seek_file(d.format, -1, INT64_MIN, target, target, 0);
                if (result < 0) {
                    Post(VIDEO_EVENT_ERROR, result);
                    continue;
                }
                // Discards frames from the old position and also lets a decoder that was drained
                // at the end of the file take packets again.
                if (d.video) calls.avcodec_flush_buffers(d.video.get());
                if (d.audio) calls.avcodec_flush_buffers(d.audio.get());
                d.hasPending = false;
                d.demuxDone = d.videoDrained = d.audioDrained = false;
                d.skipUntil = startPosition_;
                d.lastTime = startPosition_;
                clockBase_ = startPosition_;
                ended_ = false;
                // Throws away sound queued for the old position; BeginAudio below makes a new
                // source.
                EndAudio();
                audioQueuedUntil_ = startPosition_;
            } else if (ended_) {
                // A presentation that has ended ends again at once.
                Post(VIDEO_EVENT_STARTED, 0);
                Post(VIDEO_EVENT_END_OF_PRESENTATION, 0);
                continue;
            } else {
                // Saves the time reached before clockStart_ is reset. A start while already
                // playing therefore loses no time, and a start after a pause goes on from the
                // stopped clock.
                clockBase_ = TimeLocked();
            }
            clockStart_ = std::chrono::steady_clock::now();
            playing_ = true;
            BeginAudio();
            if (audioActive_ && !audioBuffers_.empty()) alSourcePlay(audioSource_);
            Post(VIDEO_EVENT_STARTED, 0);
        }
        if (pauseRequested_) {
            pauseRequested_ = false;
            // The time must be read before playing_ is cleared, or the part since clockStart_
            // would be lost.
            clockBase_ = TimeLocked();
            playing_ = false;
            if (audioActive_) alSourcePause(audioSource_);
            Post(VIDEO_EVENT_PAUSED, 0);
        }
        if (!playing_ || ended_) {
            // The lock has been held since the flags were tested and is released only by the wait
            // itself, so a request cannot slip in unnoticed between the two.
            wake_.wait(lock);
            continue;
        }
        // Step takes the same mutex through Time and QueueAudio, and a std::mutex cannot be locked
        // twice by one thread. The sink also runs unlocked, so the owner's calls need not wait for
        // it.
        lock.unlock();
        const bool progressed = Step();
        lock.lock();
        // A request made during Step has already sent its notification, so the short timeout also
        // limits how long it can go unseen.
        if (!progressed) wake_.wait_for(lock, kIdleWait);
    }
}

// Returns true when it did something, so Run calls again at once, and false when only the passing
// of time can help.
bool CVideoSession::Step()
{
    VideoDecoder& d = *decoder_;
    const int64_t now = Time();
    if (d.hasPending) {
        // Nothing else is decoded while a frame waits, so at most one picture is held in memory.
        if (d.pendingTime > now) return false;
        sink_(d.pending.data(), static_cast<uint32_t>(d.pending.size()));
        d.hasPending = false;
        return true;
    }

    // Frames already decoded come first.
    if (d.video && calls.avcodec_receive_frame(d.video.get(), d.frame) == 0) {
        const int64_t pts = d.frame->best_effort_timestamp == AV_NOPTS_VALUE
                                ? d.lastTime
                                : ToTicks(d.frame->best_effort_timestamp, d.format->streams[d.videoIndex]->time_base);
        const int64_t length = ToTicks(d.frame->pkt_duration, d.format->streams[d.videoIndex]->time_base);
        d.lastTime = std::max(d.lastTime, pts + std::max<int64_t>(length, 0));
        // Keeps the frame that is on screen at the seek target: one at 29800000 lasting 400000
        // ends at 30200000, past a target of 30000000. The minimum length of 1 keeps a frame
        // without a duration that starts exactly on the target.
        if (pts + std::max<int64_t>(length, 1) > d.skipUntil && d.frame->height == static_cast<int>(info_.height)) {
            d.pending.resize(static_cast<size_t>(info_.stride) * info_.height);
            uint8_t* planes[1] = {d.pending.data()};
            const int strides[1] = {static_cast<int>(info_.stride)};
            calls.sws_scale(d.scaler, d.frame->data, d.frame->linesize, 0, d.frame->height, planes, strides);
            d.pendingTime = pts;
            d.hasPending = true;
        }
        calls.av_frame_unref(d.frame);
        return true;
    }
    if (d.audio && calls.avcodec_receive_frame(d.audio.get(), d.frame) == 0) {
        const int64_t pts = d.frame->best_effort_timestamp == AV_NOPTS_VALUE
                                ? audioQueuedUntil_
                                : ToTicks(d.frame->best_effort_timestamp, d.format->streams[d.audioIndex]->time_base);
        // 1024 samples at 48000 Hz last 213333 units.
        const int64_t length = calls.av_rescale(d.frame->nb_samples, kTicksPerSecond, d.audio->sample_rate);
        d.lastTime = std::max(d.lastTime, pts + length);
        if (pts + length > d.skipUntil) {
            const int outSamples = calls.swr_get_out_samples(d.resampler, d.frame->nb_samples);
            // Four bytes per sample: two channels of 16 bits.
            d.pcm.resize(static_cast<size_t>(std::max(outSamples, 0)) * 4);
            uint8_t* out[1] = {d.pcm.data()};
            const int converted = calls.swr_convert(d.resampler, out, outSamples,
                                              const_cast<const uint8_t**>(d.frame->extended_data), d.frame->nb_samples);
            if (converted > 0) QueueAudio(d.pcm.data(), converted * 4);
            std::lock_guard<std::mutex> hold(mutex_);
            audioQueuedUntil_ = pts + length;
        }
        calls.av_frame_unref(d.frame);
        return true;
    }

    if (!d.demuxDone) {
        int64_t queuedUntil = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            queuedUntil = audioQueuedUntil_;
        }
        // With video, the waiting frame already holds the reading back. An audio-only file has no
        // such brake and would be queued whole, so reading stops here: at clock 20000000 it pauses
        // once audio is queued past 30000000.
        if (!info_.hasVideo && queuedUntil > now + kAudioLead) return false;
        // Reached only when neither decoder had a frame to give, so they are ready for another
        // packet.
        const int result = calls.av_read_frame(d.format, d.packet);
        if (result < 0) {
            d.demuxDone = true;
            // A null packet starts draining: the decoder gives out the frames it still holds
            // through the receive calls above. A read error is handled like the end of the file.
            if (d.video) calls.avcodec_send_packet(d.video.get(), nullptr);
            if (d.audio) calls.avcodec_send_packet(d.audio.get(), nullptr);
            return true;
        }
        if (d.packet->stream_index == d.videoIndex) calls.avcodec_send_packet(d.video.get(), d.packet);
        else if (d.packet->stream_index == d.audioIndex) calls.avcodec_send_packet(d.audio.get(), d.packet);
        calls.av_packet_unref(d.packet);
        return true;
    }

    // Everything is decoded: the presentation ends when the clock passes the last frame.
    const int64_t end = std::max<int64_t>(d.lastTime, 0);
    if (now < end) return false;
    std::lock_guard<std::mutex> hold(mutex_);
    // Stays set until a start with a position succeeds, so Run sleeps from here on unless a
    // request wakes it.
    ended_ = true;
    // The clock stops at the end of the presentation.
    clockBase_ = end;
    playing_ = false;
    Post(VIDEO_EVENT_END_OF_PRESENTATION, 0);
    return true;
}
