/*
 * Checks sounds that come into being at run time: script buffers turned into sounds, play queues
 * fed buffer by buffer, streams opened from files and compressed sounds decoded during playback. A
 * sound or queue made from a script buffer counts as a user of it until it lets go, and queues
 * report each buffer they give back through an audio event. Decoding runs on a thread of its own,
 * so those tests mix and tick in small steps with sleeps between them instead of expecting data at
 * once. Recording is covered as far as refusing devices that do not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_properties.h"
#include "audio/audio_recording.h"
#include "audio/audio_runtime_sounds.h"
#include "audio/ogg_stream.h"
#include "audio_system_fixture.h"
#include "core/load_save.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "value/runtime_error.h"

namespace {

// A fixed script buffer of `size` used bytes, each `value`.
int32_t ScriptBuffer(int32_t size, uint8_t value)
{
    // The bytes are written straight into the memory, so usedSize has to be set by hand. Left at
    // 0, the buffer would count as empty and be refused as a sound.
    const int32_t index = CreateBuffer(size, buffer_fixed, 1);
    IBuffer* b = GetBuffer(index);
    std::memset(b->data, value, static_cast<size_t>(size));
    b->usedSize = size;
    return index;
}

// The runtime error a call raises, or "".
template <typename Call>
std::string ErrorOf(Call call)
{
    // An empty result means that nothing was raised, so comparing it with the expected message
    // also catches a missing error.
    try {
        call();
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

}  // namespace

class RuntimeSounds : public AudioSystemTest {
protected:
    // The audio system goes first because its sounds and queues may still hold buffers. Freeing
    // the buffers first would pull them away from under it.
    void TearDown() override
    {
        AudioSystemTest::TearDown();
        FreeAllBuffers();
    }
};

TEST_F(RuntimeSounds, BufferSoundLengthsRatesAndRanges)
{
    const int32_t big = ScriptBuffer(176400, 0);
    struct Case {
        int32_t format, rate, offset, length, kind;
        float seconds;
    };
    // Seconds are bytes / (bytes per sample * channels * rate): 176400 / (2 * 2 * 44100) = 1. A
    // length of 0 means up to the end of the buffer, rates are held between 8000 and 48000, and an
    // offset below 0 counts as 0. So the case at rate 500 plays 8000 bytes at 8000, which is one
    // second.
    for (const Case& c : {Case{4, 44100, 0, 0, 1, 1.0f}, Case{1, 44100, 0, 0, 0, 4.0f}, Case{1, 500, 0, 8000, 0, 1.0f},
                          Case{1, 96000, 0, 48000, 2, 1.0f}, Case{1, 8000, 10, 0, 0, 176390.0f / 8000.0f},
                          Case{1, 8000, -5, 80, 0, 0.01f}}) {
        const int32_t id = Audio_CreateBufferSound(big, c.format, c.rate, c.offset, c.length, c.kind);
        ASSERT_GE(id, SOUND_ID_BUFFER_BASE) << c.rate;
        EXPECT_FLOAT_EQ(Audio_SoundLength(id), c.seconds) << c.rate << " " << c.offset;
        EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    }
    // From offset 10 there are 176390 bytes left, and this asks for one more. A range that does
    // not fit is refused, not shortened.
    EXPECT_EQ(Audio_CreateBufferSound(big, 1, 8000, 10, 176391, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(big, 1, 8000, 0, -4, 0), -1);
    EXPECT_EQ(Audio_CreateBufferSound(77, 1, 8000, 0, 0, 0), -1);
    const int32_t grow = CreateBuffer(16, buffer_grow, 1);
    // Marked as filled, so the type of the buffer is the one reason left to refuse it.
    GetBuffer(grow)->usedSize = 16;
    EXPECT_EQ(Audio_CreateBufferSound(grow, 1, 8000, 0, 0, 0), -1);
    // A fixed buffer, but with nothing written to it, so usedSize is 0.
    const int32_t empty = CreateBuffer(16, buffer_fixed, 1);
    EXPECT_EQ(Audio_CreateBufferSound(empty, 1, 8000, 0, 0, 0), -1);
    EXPECT_EQ(Audio_FreeBufferSound(SOUND_ID_BUFFER_BASE + 40), 0);
    EXPECT_FALSE(Audio_Exists(SOUND_ID_BUFFER_BASE));

    // A wrong format or channel kind raises a script error, unlike the bad ranges and buffers
    // above, which give -1.
    EXPECT_EQ(ErrorOf([&] { Audio_CreateBufferSound(big, 2, 8000, 0, 0, 0); }),
              "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
    EXPECT_EQ(ErrorOf([&] { Audio_CreateBufferSound(big, 1, 8000, 0, 0, 3); }),
              "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
    EXPECT_EQ(ErrorOf([] { Audio_CreatePlayQueue(1, 8000, 5); }),
              "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    EXPECT_EQ(ErrorOf([] { Audio_CreatePlayQueue(6, 8000, 0); }),
              "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
}

TEST_F(RuntimeSounds, ABufferSoundPlaysItsOwnCopyAndHoldsItsBuffer)
{
    const int32_t buffer = ScriptBuffer(9600, 0x40);  // 4800 frames of 16-bit 0x4040
    const int32_t id = Audio_CreateBufferSound(buffer, 4, 48000, 0, 0, 0);
    ASSERT_NE(id, -1);
    // The sound holds the buffer for as long as it exists, not just while it plays.
    EXPECT_EQ(GetBuffer(buffer)->asyncUseCount, 1);
    // Clearing the buffer must not silence the sound: 0x4040 is 16448, about half of full scale,
    // and is still heard.
    std::memset(GetBuffer(buffer)->data, 0, 9600);
    const int32_t voice = Audio_PlaySound(SoundPlayParams_Plain(id, 1.0, true));
    ASSERT_NE(voice, -1);
    EXPECT_GT(Mix(32)[20], 0.1f);

    // Stopping its voice, or a voice that played it to the end, leaves the sound as it was.
    Audio_StopAll(true);
    EXPECT_TRUE(Audio_FindVoice(voice) == nullptr);
    const int32_t once = Audio_PlaySound(SoundPlayParams_Plain(id, 1.0, false));
    Mix(4800);
    // Stops a voice whose source has already run out. The three ticks after it are more than a
    // soft stop needs to finish.
    Audio_StopSound(once);
    for (int i = 0; i < 3; ++i) Audio_Tick();
    // A voice started after a tick begins as far into the next block as the time
    // from the last block to that tick; a block mixed here starts it at the head.
    Mix(32);
    EXPECT_NE(Audio_GetSound(id), nullptr);
    EXPECT_NE(Audio_GetSound(id), nullptr);
    const int32_t again = Audio_PlaySound(SoundPlayParams_Plain(id, 1.0, true));
    ASSERT_NE(again, -1);
    EXPECT_GT(Mix(32)[20], 0.1f);

    // Freeing the sound stops its voice at once and releases the buffer.
    AudioVoice* v = Audio_FindVoice(again);
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    // No tick has run since, so freeing does not go through the delayed soft stop.
    EXPECT_FALSE(v->active);
    EXPECT_EQ(GetBuffer(buffer)->asyncUseCount, 0);
}

TEST_F(RuntimeSounds, AQueueReportsEveryFinishedBufferAndTheRestWhenFreed)
{
    const int32_t queue = Audio_CreatePlayQueue(4, 96000, 0);
    ASSERT_EQ(queue, SOUND_ID_QUEUE_BASE);
    // The requested 96000 is lowered to 48000, the same upper limit that buffer sounds have.
    EXPECT_EQ(Audio_GetSound(queue)->sampleRate, 48000);
    EXPECT_TRUE(Audio_Exists(queue));
    // 960 bytes are 480 mono frames of 16 bits. The three fill values differ, so the level tells
    // which buffer is heard.
    const int32_t first = ScriptBuffer(960, 0x10);
    const int32_t second = ScriptBuffer(960, 0x20);
    const int32_t third = ScriptBuffer(960, 0x30);
    // The first buffer gives the queue its voice, and later ones join that voice and return the
    // same id.
    const int32_t voice = Audio_QueueBufferSound(queue, first, 0, 0);
    ASSERT_GT(voice, VOICE_ID_BASE);
    EXPECT_EQ(Audio_QueueBufferSound(queue, second, 0, 0), voice);
    EXPECT_EQ(Audio_QueueBufferSound(queue + 3, second, 0, 0), -1);

    ASSERT_NE(Audio_PlaySound(SoundPlayParams_Plain(queue, 1.0, false)), -1);
    // 960 frames cover both buffers. Index 100 is frame 50, in the first one, and index 1500 is
    // frame 750, in the second.
    const std::vector<float> out = Mix(960);
    EXPECT_GT(out[100], 0.0f);
    EXPECT_GT(out[1500], out[100]);  // the second buffer is louder
    // The mixer just moves past the buffers. It takes a tick to collect the finished ones and
    // raise their events.
    Audio_Tick();
    std::vector<AudioEvent> events = DispatchAudioEvents();
    ASSERT_EQ(events.size(), 2u);
    // The events come in the order of queueing, and 0 for queue_shutdown says that the queue lives
    // on.
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(events[k].subtype, 74);
        EXPECT_EQ(events[k].values.at("queue_id"), std::to_string(queue));
        EXPECT_EQ(events[k].values.at("buffer_id"), std::to_string(k == 0 ? first : second));
        EXPECT_EQ(events[k].values.at("queue_shutdown"), "0");
    }
    EXPECT_EQ(GetBuffer(first)->asyncUseCount, 0);

    // This buffer is queued but not played. Freeing the queue still has to report it, now with
    // queue_shutdown set to 1, so that a script learns it may reuse the buffer.
    Audio_QueueBufferSound(queue, third, 0, 0);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    events = DispatchAudioEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values.at("buffer_id"), std::to_string(third));
    EXPECT_EQ(events[0].values.at("queue_shutdown"), "1");
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
    EXPECT_FALSE(Audio_Exists(queue));
    // An id therefore names a slot, not one particular queue: after a free, the old number can
    // mean a new queue.
    EXPECT_EQ(Audio_CreatePlayQueue(1, 8000, 1), queue);  // the slot is reused
}

// Each test gets a folder of its own with an Ogg file in it. The process id in the name keeps test
// processes running side by side out of each other's files.
class Streams : public AudioSystemTest {
protected:
    void SetUp() override
    {
        AudioSystemTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("zk_audio_streams_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // Stream names are looked up next to the game file. It is enough to name data.win, without
        // creating it, for "sine.ogg" to be found here.
        LoadSave_SetGameFile((dir / "data.win").c_str());
        std::filesystem::copy_file(std::string(ZK_SOURCE_DIR) + "/tests/audio/data/sine_mono.ogg", dir / "sine.ogg",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    void TearDown() override
    {
        // The system shuts down first, so that no stream is still reading when the folder is
        // removed.
        AudioSystemTest::TearDown();
        std::filesystem::remove_all(dir);
    }

    // Mixes and ticks in real time until the voice is released (at most about
    // twenty seconds, for a busy machine's decoding thread); the loudest sample heard.
    float PlayThrough(int32_t voiceId)
    {
        // The pointer is held throughout, because the id stops finding the voice once it is
        // released. An id that finds nothing ends the loop before it starts and gives 0.
        AudioVoice* voice = Audio_FindVoice(voiceId);
        float loudest = 0.0f;
        for (int i = 0; i < 4000 && voice != nullptr && voice->active; ++i) {
            for (float f : Mix(128)) loudest = std::max(loudest, f);
            Audio_Tick();
            // Gives the decoding thread time to supply the next piece.
            Timing_Sleep(5000, false);
        }
        // Also fails when the rounds run out with the voice still active.
        EXPECT_FALSE(voice != nullptr && voice->active);
        return loudest;
    }

    std::filesystem::path dir;
};

TEST_F(Streams, AStreamPlaysFromItsFileAndIsDeletedAfterItIsDestroyed)
{
    EXPECT_EQ(Audio_CreateStream("missing.ogg"), -1);
    const int32_t stream = Audio_CreateStream("sine.ogg");
    ASSERT_EQ(stream, SOUND_ID_STREAM_BASE);
    // Streams report type 1, while sounds loaded with the game report 0.
    EXPECT_EQ(Audio_GetType(stream), 1);
    EXPECT_NEAR(Audio_SoundLength(stream), 0.05f, 1e-3f);
    const int32_t voice = Audio_PlaySound(SoundPlayParams_Plain(stream, 1.0, false));
    ASSERT_NE(voice, -1);
    EXPECT_GT(PlayThrough(voice), 0.1f);

    // Destroying marks the stream, and the next tick deletes it. Until then a repeated call still
    // succeeds, but the stream can no longer be played. After the tick the id is unknown and gives
    // -1.
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    EXPECT_EQ(Audio_PlaySound(SoundPlayParams_Plain(stream, 1.0, false)), -1);
    Audio_Tick();
    EXPECT_EQ(Audio_DestroyStream(stream), -1);
    EXPECT_EQ(Audio_DestroyStream(5), -1);
    // The slot is free again, so the new stream gets the same id.
    EXPECT_EQ(Audio_CreateStream("sine.ogg"), stream);
}

TEST_F(Streams, CompressedSoundsDecodeWhilePlayingAndLoopUntilStopped)
{
    LoadSounds({{"compressed", 102, 1.0f, 0, 0}}, {ReadAudioFixture("sine_stereo.ogg")});
    EXPECT_EQ(Audio_GetType(0), 0);
    const int32_t once = Audio_PlaySound(SoundPlayParams_Plain(0, 1.0, false));
    ASSERT_NE(once, -1);
    // Shows that the voice is fed piece by piece, not from one buffer that was decoded in full.
    EXPECT_TRUE(Audio_FindVoice(once)->streamingFed);
    EXPECT_GT(PlayThrough(once), 0.1f);

    const int32_t looping = Audio_PlaySound(SoundPlayParams_Plain(0, 1.0, true));
    // 40 rounds mix 5120 frames, with a tick and a pause after each so that decoding keeps up with
    // the loop.
    for (int i = 0; i < 40; ++i) {
        Mix(128);
        Audio_Tick();
        Timing_Sleep(5000, false);
    }
    EXPECT_TRUE(Audio_IsPlaying(looping));
    const float position = Audio_GetTrackPos(looping);
    EXPECT_GE(position, 0.0f);
    // The position counts within one pass and does not grow with each loop.
    EXPECT_LE(position, Audio_SoundLength(0));
    Audio_StopSound(looping);
    // A soft stop needs two ticks before the voice is released.
    for (int i = 0; i < 3; ++i) Audio_Tick();
    PlayThrough(looping);
    EXPECT_FALSE(Audio_IsPlaying(0));
}

TEST_F(Streams, OnlyVoicesWithAChannelStreamAndAStartBeyondTheEndPlaysNothing)
{
    LoadSounds({{"compressed", 102, 1.0f, 0, 0}, {"plain", 101, 1.0f, 0, 1}},
               {ReadAudioFixture("sine_mono.ogg"), Wave(1, 16, 48000, ConstantPcm16(100, 480))});
    Audio_SetChannelCount(7);  // ten voices; channels for voices 0-7
    ASSERT_EQ(g_OggAudio.ChannelCount(), 8);
    // Eight looping voices take slots 0 to 7, all those with a decoding channel. The compressed
    // sound then lands in slot 8, which has none, so it gets an id but does not play.
    for (int i = 0; i < 8; ++i) ASSERT_NE(Audio_PlaySound(SoundPlayParams_Plain(1, 1.0, true)), -1);
    const int32_t ninth = Audio_PlaySound(SoundPlayParams_Plain(0, 1.0, false));
    ASSERT_NE(ninth, -1);
    EXPECT_FALSE(Audio_IsPlaying(ninth));
    // Clears the pool, so that the next voice is not short of a channel.
    Audio_StopAll(true);

    SoundPlayParams late = SoundPlayParams_Plain(0, 1.0, false);
    // Five seconds is past the end of the sound. The voice still gets an id, plays nothing audible
    // and ends by itself.
    late.offset = 5.0f;
    const int32_t id = Audio_PlaySound(late);
    ASSERT_NE(id, -1);
    EXPECT_FLOAT_EQ(PlayThrough(id), 0.0f);
}

TEST_F(Streams, ASeekWhilePausedRestartsAtTheNewTimeAndStaysPaused)
{
    LoadSounds({{"compressed", 102, 1.0f, 0, 0}}, {ReadAudioFixture("sine_stereo.ogg")});
    const int32_t id = Audio_PlaySound(SoundPlayParams_Plain(0, 1.0, true));
    AudioVoice* voice = Audio_FindVoice(id);
    ASSERT_NE(voice, nullptr);
    // Ticks without mixing, so waiting does not move the playback on. It gives up after 400 rounds
    // of 5 ms, about two seconds.
    auto waitFor = [&](int32_t state) {
        for (int i = 0; i < 400; ++i) {
            if (Audio_VoiceSourceState(voice) == state) return true;
            Audio_Tick();
            Timing_Sleep(5000, false);
        }
        return false;
    };
    // A pause or seek makes sense once decoded data has arrived and the source has really started.
    ASSERT_TRUE(waitFor(AL_PLAYING));
    Audio_PauseSound(id);
    EXPECT_TRUE(Audio_IsPaused(id));
    Audio_SetTrackPos(id, 0.025f);
    const SOggChannel* channel = g_OggAudio.FindChannel(voice->slot);
    ASSERT_NE(channel, nullptr);
    // About 100 ms for the decoding thread to restart at the new time. The source must not start
    // playing when that data arrives.
    for (int i = 0; i < 20; ++i) {
        Audio_Tick();
        Timing_Sleep(5000, false);
    }
    // The channel remembers where decoding restarted, and the reported position has to be based on
    // it, not on the time before the seek.
    EXPECT_FLOAT_EQ(channel->seekSeconds, 0.025f);
    EXPECT_EQ(Audio_VoiceSourceState(voice), AL_PAUSED);
    EXPECT_NEAR(Audio_GetTrackPos(id), 0.025f, 0.002f);
}

TEST_F(RuntimeSounds, RecordingRefusesDevicesThatAreNotThere)
{
    const int32_t count = Audio_GetRecorderCount();
    ASSERT_GE(count, 0);
    // Valid indexes run from 0 to count - 1, so these are refused on any machine, including one
    // without a recording device, where count is 0.
    for (int32_t index : {count, count + 1, -1}) {
        EXPECT_EQ(Audio_GetRecorderInfo(index), -1) << index;
        EXPECT_EQ(Audio_StartRecording(index), -1) << index;
    }
    EXPECT_EQ(Audio_StopRecording(0), -1);
    // With no recording under way there is nothing to deliver, so no event may appear.
    Audio_DeliverRecordings();
    EXPECT_TRUE(DispatchAudioEvents().empty());
}
