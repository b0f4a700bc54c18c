// A started audio system whose output device is halted, so that tests mix
// blocks themselves, plus builders of small game-data images with sound
// records and embedded WAVE or Ogg files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "audio/audio_bus.h"
#include "audio/audio_sound.h"
#include "audio/audio_state.h"
#include "audio/audio_system.h"
#include "audio/audio_voice.h"
#include "audio/sound_load.h"
#include "data/async_request.h"
#include "core/thread.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "core/timing.h"
#include "value/arg_fetchers.h"
#include "value/variable_names.h"

// Bytes of a little-endian file image, with offsets that are never 0.
struct ImageBuilder {
    // The 8 header bytes make the first usable offset 8, which leaves 0 free to mean "no entry" in
    // records and lists.
    std::vector<uint8_t> bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0};

    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    // Writes the lowest byte first: 0x01020304 becomes 04 03 02 01.
    void U32(uint32_t v)
    {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // Overwrites four bytes already written and never grows the image, so the place has to be
    // reserved beforehand. The copy uses the host's byte order and matches U32 on a little-endian
    // machine.
    void Patch(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    // Returns the offset of the first character; the text ends in a zero byte and has no length in
    // front.
    uint32_t Text(const std::string& text)
    {
        const uint32_t at = Here();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return at;
    }
    // Returns the offset of the length word, not of the data, which starts 4 bytes later.
    uint32_t Blob(const std::vector<uint8_t>& data)
    {
        const uint32_t at = Here();
        U32(static_cast<uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }
};

// The defaults let a test name just the leading fields. A spec with an empty name stands for a gap
// in the sound list.
struct SoundSpec {
    SoundSpec(std::string n = "", int32_t k = 101, float v = 1.0f, int32_t g = 0, uint32_t e = 0, std::string f = "")
        : name(std::move(n)), kind(k), volume(v), group(g), entry(e), file(std::move(f))
    {
    }
    std::string name;
    int32_t kind;
    float volume;
    int32_t group;
    uint32_t entry;
    std::string file;
};

// A chunk payload inside an image.
struct ChunkAt {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Appends sound records and a SOND payload listing them (an empty name
// leaves a null entry).
inline ChunkAt AddSond(ImageBuilder& b, const std::vector<SoundSpec>& sounds)
{
    std::vector<uint32_t> records;
    for (const SoundSpec& s : sounds) {
        if (s.name.empty()) {
            records.push_back(0);
            continue;
        }
        // The texts go in before the record offset is taken, so the nine words of the record, 36
        // bytes, lie together.
        const uint32_t name = b.Text(s.name);
        const uint32_t file = s.file.empty() ? 0 : b.Text(s.file);
        records.push_back(b.Here());
        b.U32(name);
        b.U32(static_cast<uint32_t>(s.kind));
        b.U32(0);
        b.U32(file);
        b.U32(0);
        b.F32(s.volume);
        b.U32(0);
        b.U32(static_cast<uint32_t>(s.group));
        b.U32(s.entry);
    }
    const uint32_t at = b.Here();
    b.U32(static_cast<uint32_t>(records.size()));
    for (uint32_t r : records) b.U32(r);
    // The length covers the count and the offsets but not the records before them: two sounds give
    // 4 + 2 * 4 = 12 bytes.
    return {at, b.Here() - at};
}

// Appends the entries and an AUDO payload listing them.
inline ChunkAt AddAudo(ImageBuilder& b, const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint32_t> offsets;
    // The blobs come before the payload, which holds just their count and offsets.
    for (const auto& e : entries) offsets.push_back(b.Blob(e));
    const uint32_t at = b.Here();
    b.U32(static_cast<uint32_t>(offsets.size()));
    for (uint32_t o : offsets) b.U32(o);
    return {at, b.Here() - at};
}

// A PCM WAVE file.
inline std::vector<uint8_t> Wave(uint16_t channels, uint16_t bits, uint32_t rate, const std::vector<uint8_t>& pcm)
{
    ImageBuilder b;
    // A WAVE file has its own RIFF header, so the builder's FORM bytes are dropped.
    b.bytes.clear();
    b.bytes.insert(b.bytes.end(), {'R', 'I', 'F', 'F'});
    // The 36 bytes besides the samples are 4 for the WAVE tag, 24 for the format chunk and 8 for
    // the data chunk header.
    b.U32(static_cast<uint32_t>(36 + pcm.size()));
    b.bytes.insert(b.bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    b.U32(16);
    // Two 16-bit fields share one word: format 1, which is PCM, in the low half and the channel
    // count in the high half. Mono gives 0x00010001.
    b.U32(1u | static_cast<uint32_t>(channels) << 16);
    b.U32(rate);
    b.U32(rate * channels * bits / 8);
    // Bytes per frame in the low half, bits per sample in the high half. Mono with 16 bits gives
    // 0x00100002.
    b.U32(static_cast<uint32_t>(channels * bits / 8) | static_cast<uint32_t>(bits) << 16);
    b.bytes.insert(b.bytes.end(), {'d', 'a', 't', 'a'});
    b.U32(static_cast<uint32_t>(pcm.size()));
    b.bytes.insert(b.bytes.end(), pcm.begin(), pcm.end());
    return b.bytes;
}

// Mono 16-bit samples of a constant value.
inline std::vector<uint8_t> ConstantPcm16(int16_t value, size_t frames)
{
    std::vector<uint8_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) std::memcpy(pcm.data() + 2 * i, &value, 2);
    return pcm;
}

// A file that cannot be opened gives an empty vector rather than an error, so callers should check
// the size.
inline std::vector<uint8_t> ReadAudioFixture(const char* name)
{
    std::ifstream in(std::string(ZK_SOURCE_DIR) + "/tests/audio/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An asynchronous event delivered by the request list: its subtype and its
// map's entries, numbers written as whole numbers.
struct AudioEvent {
    int32_t subtype = 0;
    std::map<std::string, std::string> values;
};

// The dispatch callback captures nothing, so it reaches the event list through this function
// instead.
inline std::vector<AudioEvent>& CapturedAudioEvents()
{
    static std::vector<AudioEvent> events;
    return events;
}

// A number loses its fraction, so 1.0 becomes "1". The copy is needed because HVGetString takes a
// pointer to a non-const value.
inline std::string ValueText(const RValue& v)
{
    if (KindOf(v) == VALUE_STRING) {
        RValue copy = v;
        return HVGetString(&copy, 0);
    }
    return std::to_string(static_cast<int64_t>(v.val));
}

// Delivers every finished request and returns the events, in order.
inline std::vector<AudioEvent> DispatchAudioEvents()
{
    // Events of an earlier call are dropped first; the returned list is a copy, so a later call
    // does not change it.
    CapturedAudioEvents().clear();
    AsyncRequests_Dispatch([](int32_t subtype) {
        AudioEvent event;
        event.subtype = subtype;
        // The map is read inside the callback, while it belongs to the request being delivered.
        // Without a map the event is still recorded, with no values.
        if (DsMap* map = DsMapTable.Get(g_AsyncLoadMapIndex))
            for (DsMapNode* n = map->First(); n != nullptr; n = map->Next(n))
                event.values[ValueText(n->key)] = ValueText(n->value);
        CapturedAudioEvents().push_back(event);
    });
    return CapturedAudioEvents();
}

// SetUp starts the system and takes the device off its thread; from then on blocks are mixed only
// when a test calls Mix. A derived class that overrides SetUp or TearDown has to call the versions
// here too.
class AudioSystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver already set in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        Timing_Init();
        // The name tables last for the whole process, so they are built just once.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        Audio_SetSwitches(false, true);
        Audio_Init();
        device = alcGetContextsDevice(alcGetCurrentContext());
        ASSERT_NE(device, nullptr);
        device->Stop();
        // Waiting for the thread to end means nobody else uses the device while its format is
        // changed below.
        if (device->thread != nullptr) device->thread->Wait();
        device->format = AL_FORMAT_STEREO_FLOAT32;
        device->frequency = 48000;
        // The panning is set up again after the format and rate have been replaced.
        device->InitPanning();
        // Reading the error also clears it, so a test starts without one left over.
        alGetError();
    }

    void TearDown() override
    {
        // The main bus is fetched before the shutdown and freed after it, so the system does not
        // run on a freed bus.
        AudioBus* mainBus = AudioBusRegistry_Exists() ? AudioBusRegistry_GetMainBus() : nullptr;
        Audio_Shutdown();
        if (mainBus != nullptr) mainBus->Free(false);
        AsyncRequests_FreeFinished();
        // A test may have changed the switches; the next one must find the usual ones.
        Audio_SetSwitches(false, true);
    }

    // Loads the sounds (and the entries of group 0) and prepares them.
    void LoadSounds(const std::vector<SoundSpec>& sounds, const std::vector<std::vector<uint8_t>>& entries)
    {
        // The image is a member, so its bytes stay alive after this method returns.
        image = ImageBuilder();
        const ChunkAt sond = AddSond(image, sounds);
        const ChunkAt audo = AddAudo(image, entries);
        std::string error;
        ASSERT_TRUE(Sound_LoadSOND(image.bytes.data(), image.Here(), sond.offset, sond.length, &error)) << error;
        ASSERT_TRUE(Sound_LoadAUDO(image.bytes.data(), image.Here(), audo.offset, audo.length, 0, &error)) << error;
        Audio_Prepare();
    }

    // One block: mixed into stereo float, then the sources moved on.
    std::vector<float> Mix(uint32_t frames)
    {
        // Two floats per frame, with frame i at 2 * i and 2 * i + 1.
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        device->Mix(out.data(), frames);
        // Mix does not move the sources by itself; without this step the next block would repeat
        // the same samples.
        device->Advance(frames);
        return out;
    }

    // Gives null for a voice that no longer exists, so a test can check what the mixer really uses
    // or that the voice is gone.
    ALsource* SourceOfVoice(int32_t voiceId)
    {
        AudioVoice* voice = Audio_FindVoice(voiceId);
        return voice != nullptr ? Al_FindSource(alcGetCurrentContext(), voice->Source()) : nullptr;
    }

    ALCdevice* device = nullptr;
    ImageBuilder image;
};
