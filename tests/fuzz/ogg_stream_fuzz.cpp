// Feeds arbitrary bytes to the streaming player's channel as the Ogg file of
// a stream a game created at run time (opened from its file) and as the
// data of a compressed sound (opened from memory), then has it decode the
// halves it queues on its voice: once through and looped, a few halves
// each, as the streaming threads do. The channel must refuse what it cannot
// decode and never crash, read outside the bytes or spin without handing
// back a half.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "audio/audio_bus.h"
#include "audio/ogg_stream.h"
#include "core/mutex.h"
#include "halted_mixer.h"

namespace {

// The mixer with its output device halted; the channel only fills buffers.
void OpenMixer()
{
    HaltedMixer_Open();
    AudioBusRegistry_Create();
}

std::string StreamPath()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    return (dir / ("ogg_stream_fuzz." + std::to_string(getpid()) + ".ogg")).string();
}

// Decodes a few halves as the play of a channel does: the stream's layout
// from its info, then halves until one comes back empty.
void Play(SOggChannel& channel, bool looped, OggMessageLog& log, Mutex& lock)
{
    const vorbis_info* info = ov_info(&channel.vf, -1);
    if (info == nullptr || info->channels > 2 || info->rate <= 0) return;
    channel.streamChannels = info->channels == 1 ? 1 : 2;
    channel.streamRate = static_cast<int32_t>(info->rate);
    channel.pcmIndex = 0;
    for (int half = 0; half < 8; ++half)
        if (channel.FillBuffer(channel.buffers[half & 1], looped, &log, &lock) == 0) break;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        OpenMixer();
        return StreamPath();
    }();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    uint32_t source = 0;
    alGenSources(1, &source);
    Mutex lock;
    OggMessageLog log;
    for (const bool looped : {false, true}) {
        SOggChannel channel;
        channel.Init(static_cast<int32_t>(source));
        if (channel.OpenFile(path.c_str(), &log, &lock)) Play(channel, looped, log, lock);
        if (channel.OpenMemory(data, size, &log, &lock)) Play(channel, looped, log, lock);
        channel.Stop();
    }
    alDeleteSources(1, &source);
    alGetError();
    return 0;
}
