// Feeds arbitrary bytes to the readers of the sounds a game file and its
// audio group files embed: as a PCM WAVE file and as an Ogg Vorbis stream
// decoded whole (with its stream info read). Each sound that is made is
// played on a source and mixed for a few blocks, then deleted. None of it may
// crash, read outside the bytes or keep memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "audio/audio_bus.h"
#include "audio/ogg_decode.h"
#include "audio/wave_reader.h"
#include "halted_mixer.h"

namespace {

// The mixer with its output device halted, so that the target mixes the
// blocks itself.
ALCdevice* OpenMixer()
{
    ALCdevice* device = HaltedMixer_Open();
    device->format = AL_FORMAT_STEREO_FLOAT32;
    device->frequency = 48000;
    device->InitPanning();
    AudioBusRegistry_Create();
    return device;
}

void PlayAndDelete(ALCdevice* device, uint32_t buffer)
{
    if (buffer == 0) return;
    uint32_t source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
    alSourcePlay(source);
    std::vector<float> block(2 * 512);
    for (int i = 0; i < 3; ++i) {
        device->Mix(block.data(), 512);
        device->Advance(512);
    }
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    alGetError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ALCdevice* const device = OpenMixer();
    std::vector<uint8_t> bytes(data, data + size);
    PlayAndDelete(device, WaveReader(bytes.data(), bytes.size()));
    OggStreamInfo info;
    Ogg_ReadSoundInfo(bytes.data(), bytes.size(), &info);
    PlayAndDelete(device, DecompressOgg("fuzz", bytes.data(), bytes.size()));
    return 0;
}
