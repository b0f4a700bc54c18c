// Writes a small video file for the playback tests with FFmpeg's own
// encoders: MPEG-4 Part 2 video of one flat colour per frame and, when asked,
// a 16-bit stereo PCM square wave, in a Matroska container.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

// Describes the file to write. The defaults give 10 / 25 s = 400 ms of mid grey picture with sound
// of the same length. Width and height should be even, because the colour planes have half the
// size in both directions.
struct VideoFixtureSpec {
    int width = 64, height = 48;
    int frames = 10;     // at 25 frames per second
    bool audio = true;   // 22050 Hz stereo
    uint8_t y = 126, u = 128, v = 128;
};

namespace video_fixture_detail {

// Gives one frame to the encoder and writes the packets it has ready. A null frame tells the
// encoder that no more will come, so it hands out what it still holds. Needing more input and
// reaching the end both leave the loop normally.
inline bool Drain(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVFrame* frame)
{
    if (avcodec_send_frame(codec, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(codec, packet) == 0) {
        // The encoder counts in its own time base, and the container may pick another when the
        // header is written. In a millisecond base, picture 3 at 1/25 s becomes 120.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank, so the same one can
        // be filled again.
        if (av_interleaved_write_frame(format, packet) < 0) {
            av_packet_free(&packet);
            return false;
        }
    }
    av_packet_free(&packet);
    return true;
}

}  // namespace video_fixture_detail

// True when the file was written.
inline bool WriteVideoFixture(const std::string& path, const VideoFixtureSpec& spec)
{
    using video_fixture_detail::Drain;
    AVFormatContext* format = nullptr;
    // The container is named outright, so it does not depend on the file's extension.
    if (avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str()) < 0) return false;

    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* video = avcodec_alloc_context3(videoCodec);
    video->width = spec.width;
    video->height = spec.height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{1, 25};
    video->framerate = AVRational{25, 1};
    // Makes each picture a key frame, so a seek can start decoding at whichever one it lands on.
    video->gop_size = 1;
    // A fixed low quantiser keeps the decoded colours close to those asked for, which lets tests
    // compare them with a small tolerance.
    video->qmin = video->qmax = 2;
    // Must be set before the encoder is opened, as that is when it decides where its headers go.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // From here on a failure is carried in ok instead of returned, so that the cleanup at the end
    // still runs.
    bool ok = avcodec_open2(video, videoCodec, nullptr) >= 0;
    AVStream* videoStream = avformat_new_stream(format, nullptr);
    ok = ok && avcodec_parameters_from_context(videoStream->codecpar, video) >= 0;
    videoStream->time_base = video->time_base;

    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    // 22050 / 25 = 882 samples, so one round of the loop below adds 40 ms of both picture and
    // sound.
    constexpr int kRate = 22050, kSamplesPerFrame = kRate / 25;
    if (spec.audio) {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        audio = avcodec_alloc_context3(audioCodec);
        audio->sample_fmt = AV_SAMPLE_FMT_S16;
        audio->sample_rate = kRate;
        audio->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        audio->time_base = AVRational{1, kRate};
        ok = ok && avcodec_open2(audio, audioCodec, nullptr) >= 0;
        audioStream = avformat_new_stream(format, nullptr);
        ok = ok && avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
        audioStream->time_base = audio->time_base;
    }
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(format, nullptr) >= 0;

    AVFrame* picture = av_frame_alloc();
    picture->format = video->pix_fmt;
    picture->width = spec.width;
    picture->height = spec.height;
    ok = ok && av_frame_get_buffer(picture, 0) >= 0;
    AVFrame* sound = av_frame_alloc();
    if (spec.audio) {
        sound->format = AV_SAMPLE_FMT_S16;
        sound->sample_rate = kRate;
        sound->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        sound->nb_samples = kSamplesPerFrame;
        ok = ok && av_frame_get_buffer(sound, 0) >= 0;
    }
    for (int i = 0; ok && i < spec.frames; ++i) {
        // The encoder may still hold a reference to the last picture. This gives the frame a
        // buffer of its own before it is filled again.
        ok = av_frame_make_writable(picture) >= 0;
        // Rows are found through linesize, which can be larger than the width because of padding.
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) picture->data[0][y * picture->linesize[0] + x] = spec.y;
        for (int y = 0; y < spec.height / 2; ++y)
            for (int x = 0; x < spec.width / 2; ++x) {
                picture->data[1][y * picture->linesize[1] + x] = spec.u;
                picture->data[2][y * picture->linesize[2] + x] = spec.v;
            }
        picture->pts = i;
        ok = ok && Drain(video, format, videoStream, picture);
        if (spec.audio && ok) {
            ok = av_frame_make_writable(sound) >= 0;
            auto* samples = reinterpret_cast<int16_t*>(sound->data[0]);
            // The sign changes every 25 samples, which makes a period of 50 samples, or 441 Hz,
            // equal in both channels.
            for (int s = 0; s < kSamplesPerFrame; ++s)
                samples[2 * s] = samples[2 * s + 1] = static_cast<int16_t>((s / 25) % 2 ? 12000 : -12000);
            // Counted in samples: the third block starts at 2 * 882 = 1764.
            sound->pts = static_cast<int64_t>(i) * kSamplesPerFrame;
            ok = ok && Drain(audio, format, audioStream, sound);
        }
    }
    // Both encoders are emptied before the trailer, since no packet can be written after it.
    if (ok) ok = Drain(video, format, videoStream, nullptr);
    if (ok && spec.audio) ok = Drain(audio, format, audioStream, nullptr);
    if (ok) ok = av_write_trailer(format) >= 0;

    // Reached on success and failure alike. The free functions accept a null pointer, as audio is
    // when no sound was asked for, and pb is null when the file could not be opened.
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}
