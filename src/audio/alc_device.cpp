/*
 * Opens and closes the mixer's devices, builds the table that spreads a sound over the speakers,
 * and runs a silent device on its own thread. Opening goes Open, InitPanning, Reset, Start: Open
 * may change the format, and InitPanning derives the speaker layout from it before Start lets
 * blocks be mixed. Closing goes Stop, Close, detach from the context, delete. The capture
 * functions find a device by name and forward to its virtual methods.
 */
#include "audio/alc_device.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/al_api.h"
#include "audio/alc_device_system.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/thread.h"
#include "core/timing.h"
#include "platform/audio/audio_device.h"

// The base operations do nothing, so a device overrides just what it needs; the null device
// inherits Open, Close and Reset.
void ALCdevice::Open(const char*) {}
void ALCdevice::Close() {}
void ALCdevice::Reset() {}
void ALCdevice::Start() {}
void ALCdevice::Stop() {}
void ALCdevice::CaptureOpen(uint32_t, uint32_t) {}
void ALCdevice::CaptureClose() {}
void ALCdevice::CaptureStart() {}
void ALCdevice::CaptureStop() {}
void ALCdevice::CaptureSamples(void*, uint32_t) {}
uint32_t ALCdevice::AvailableSamples()
{
    return 0;
}

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

struct PanSpeaker {
    int32_t channel;
    float degrees;
};

// pan holds the speakers used for panning, with 0 degrees in front and positive to the right; map
// gives the internal channel of each output index. The low-frequency speaker has no direction, so
// it appears in map but not in pan.
struct SpeakerLayout {
    int32_t formats[3];
    int32_t speakerCount;
    int32_t panCount;
    PanSpeaker pan[7];
    int32_t map[8];
};

// InitPanning relies on entry 1 being stereo, its fallback, and on each pan list rising by angle,
// as it searches neighbouring pairs.
constexpr SpeakerLayout kLayouts[] = {
    {{AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_MONO_FLOAT32}, 1, 1, {{SPEAKER_FRONT_CENTER, 0.0f}},
     {SPEAKER_FRONT_CENTER}},
    {{AL_FORMAT_STEREO8, AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32}, 2, 2,
     {{SPEAKER_FRONT_LEFT, -90.0f}, {SPEAKER_FRONT_RIGHT, 90.0f}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT}},
    {{AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32}, 4, 4,
     {{SPEAKER_BACK_LEFT, -135.0f}, {SPEAKER_FRONT_LEFT, -45.0f}, {SPEAKER_FRONT_RIGHT, 45.0f},
      {SPEAKER_BACK_RIGHT, 135.0f}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT}},
    {{AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32}, 6, 5,
     {{SPEAKER_BACK_LEFT, -110.0f}, {SPEAKER_FRONT_LEFT, -30.0f}, {SPEAKER_FRONT_CENTER, 0.0f},
      {SPEAKER_FRONT_RIGHT, 30.0f}, {SPEAKER_BACK_RIGHT, 110.0f}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY, SPEAKER_BACK_LEFT,
      SPEAKER_BACK_RIGHT}},
    {{AL_FORMAT_61CHN8, AL_FORMAT_61CHN16, AL_FORMAT_61CHN32}, 7, 6,
     {{SPEAKER_SIDE_LEFT, -90.0f}, {SPEAKER_FRONT_LEFT, -30.0f}, {SPEAKER_FRONT_CENTER, 0.0f},
      {SPEAKER_FRONT_RIGHT, 30.0f}, {SPEAKER_SIDE_RIGHT, 90.0f}, {SPEAKER_BACK_CENTER, 180.0f}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY, SPEAKER_SIDE_LEFT,
      SPEAKER_SIDE_RIGHT, SPEAKER_BACK_CENTER}},
    {{AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32}, 8, 7,
     {{SPEAKER_BACK_LEFT, -150.0f}, {SPEAKER_SIDE_LEFT, -90.0f}, {SPEAKER_FRONT_LEFT, -30.0f},
      {SPEAKER_FRONT_CENTER, 0.0f}, {SPEAKER_FRONT_RIGHT, 30.0f}, {SPEAKER_SIDE_RIGHT, 90.0f},
      {SPEAKER_BACK_RIGHT, 150.0f}},
     {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY, SPEAKER_SIDE_LEFT,
      SPEAKER_SIDE_RIGHT, SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT}},
};

const SpeakerLayout* FindLayout(int32_t format)
{
    for (const SpeakerLayout& layout : kLayouts) {
        for (int32_t f : layout.formats) {
            if (f == format) return &layout;
        }
    }
    return nullptr;
}

// Gives a table row's angle in radians, from -pi up to but not including pi, in four quarters of
// 128 rows. Steps are uneven because the row sets a ratio, not an angle: row 32 gives atan(32/96),
// about 18.4 degrees, and row 64 gives 45. Row 256 is -180 degrees and row 384 is -90.
float RowAngle(int k)
{
    auto quarter = [](int num, int den) {
        return static_cast<float>(std::atan(static_cast<double>(static_cast<float>(num) / static_cast<float>(den))));
    };
    if (k < 128) return quarter(k, 128 - k);
    if (k < 256) return quarter(k - 128, 256 - k) + kHalfPi;
    if (k < 384) return quarter(k - 256, 384 - k) - kPi;
    return quarter(k - 384, 512 - k) - kHalfPi;
}

// Turns elapsed microseconds into frames due: at 48000 Hz, 40000 give 1920 frames, so one block of
// 1600 is mixed. The update size and frequency must be positive, as one ends the inner loop and
// the other is a divisor.
uint32_t NullDeviceBody(Thread* thread)
{
    auto* device = static_cast<ALCdevice*>(thread->Argument());
    const uint64_t blockBytes = static_cast<uint64_t>(Al_FormatChannels(device->format)) *
                                static_cast<uint64_t>(Al_FormatBytesPerSample(device->format)) *
                                static_cast<uint64_t>(device->updateSize);
    device->mixBlock = MemoryManager::Alloc(blockBytes > 0 ? blockBytes : 1, true);
    const int64_t update = device->updateSize;
    const int64_t frequency = device->frequency;
    int64_t start = Timing_Time();
    while (!thread->StopRequested()) {
        int64_t due = (Timing_Time() - start) * frequency / 1000000;
        if (due < update) {
            Timing_Sleep(1000, false);
            continue;
        }
        while (due >= update) {
            device->Mix(device->mixBlock, static_cast<uint32_t>(update));
            device->Advance(static_cast<uint32_t>(update));
            // start moves on by one block's time, not to the current time, so leftover frames
            // count towards the next block and a late wake-up is made good by several mixes in a
            // row.
            start += static_cast<int64_t>(static_cast<uint64_t>(update) * 1000000u / static_cast<uint64_t>(frequency));
            due -= update;
        }
    }
    return 0;
}

}  // namespace

// Each row's angle falls between two neighbouring speakers, which share the signal by cosine and
// sine, so the squares of their gains add up to 1. In stereo, row 0 lies halfway from -90 to 90
// degrees and gives both about 0.707. Channels outside the pan list keep 0.
void ALCdevice::InitPanning()
{
    const SpeakerLayout* layout = FindLayout(format);
    if (layout == nullptr) layout = &kLayouts[1];
    speakerCount = layout->speakerCount;
    const int32_t p = layout->panCount;
    float angles[7];
    for (int32_t s = 0; s < p; ++s) angles[s] = layout->pan[s].degrees * kPi / 180.0f;
    for (int k = 0; k < 512; ++k) {
        float* row = panning[k];
        for (int c = 0; c < 9; ++c) row[c] = 0.0f;
        if (p == 1) {
            row[layout->pan[0].channel] = 1.0f;
            continue;
        }
        const float theta = RowAngle(k);
        bool placed = false;
        for (int32_t s = 0; s + 1 < p && !placed; ++s) {
            if (angles[s] <= theta && theta < angles[s + 1]) {
                const float alpha = (theta - angles[s]) * kHalfPi / (angles[s + 1] - angles[s]);
                row[layout->pan[s].channel] = std::cos(alpha);
                row[layout->pan[s + 1].channel] = std::sin(alpha);
                placed = true;
            }
        }
        if (!placed) {
            // What is left lies between the last speaker and the first, across the -pi/pi seam.
            // Adding a full turn makes that gap one rising range: in quad, row 256 at -180 degrees
            // becomes 180, halfway from 135 to 225, so both back speakers get about 0.707.
            const float wrapped = theta < angles[0] ? theta + kTwoPi : theta;
            const float alpha = (wrapped - angles[p - 1]) * kHalfPi / (angles[0] + kTwoPi - angles[p - 1]);
            row[layout->pan[p - 1].channel] = std::cos(alpha);
            row[layout->pan[0].channel] = std::sin(alpha);
        }
    }
    // The filler 0 is also SPEAKER_FRONT_LEFT, so readers must stop at speakerCount.
    for (int i = 0; i < 9; ++i) speakerMap[i] = i < layout->speakerCount ? layout->map[i] : 0;
}

ALCdevice_null::ALCdevice_null()
{
    thread = new Thread();
}

// Stop must come first, as the thread's loop ends only on a stop request. The block is freed after
// the wait because the thread mixes into it.
ALCdevice_null::~ALCdevice_null()
{
    thread->Wait();
    Thread::Delete(thread);
    thread = nullptr;
    MemoryManager::Free(mixBlock);
}

void ALCdevice_null::Start()
{
    thread->Start(NullDeviceBody, this, 1);
}

void ALCdevice_null::Stop()
{
    thread->RequestStop();
}

// The first error skips the remaining steps. Reading the error also clears it, so the result is
// kept in failed. The caller owns the device and gives it back through alcCloseDevice.
ALCdevice* alcOpenDevice()
{
    ALCdevice* device = new ALCdevice_system();
    device->Open("null");
    bool failed = alGetError() != AL_NO_ERROR;
    if (!failed) {
        device->InitPanning();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        device->Reset();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        device->Start();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) return device;
    device->Stop();
    device->Close();
    delete device;
    OutputConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    device = new ALCdevice_null();
    device->Open("null");
    device->InitPanning();
    device->Reset();
    device->Start();
    return device;
}

bool alcCloseDevice(ALCdevice* device)
{
    if (device == nullptr) return false;
    device->Stop();
    device->Close();
    // The context forgets its device, so no query reads it after this.
    ALCcontext* context = alcGetCurrentContext();
    if (context != nullptr && context->device == device) {
        MutexScope<Mutex> hold(context->lock);
        context->device = nullptr;
    }
    // The context lock is released by now: a null device's destructor waits for its mixing thread,
    // which may need that lock to finish a block.
    delete device;
    return true;
}

// The buffer is static and rebuilt on each call, so copy names before calling again. Its zero fill
// supplies the final empty name, even when the list is cut short. A first name of 1022 bytes just
// fits: 1022 + 2 is 1024.
const char* Alc_CaptureDeviceList()
{
    static char list[1024];
    std::memset(list, 0, sizeof(list));
    size_t used = 0;
    const std::vector<std::string> names = AudioCapture_List();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Each name takes its NUL, and the list keeps room for the final empty name.
        if (used + name.size() + 2 > sizeof(list)) {
            OutputConsole->Output("out of space for device string %d\n", static_cast<int>(i));
            return list;
        }
        std::memcpy(list + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    return list;
}

// The ring is sized for 32000 samples, two seconds at 16000 Hz. A failed open shows in IsOpen, not
// in the error cell.
ALCdevice* alcCaptureOpenDevice(const char* name, uint32_t, int32_t, int32_t)
{
    if (name == nullptr) return nullptr;
    bool listed = false;
    for (const std::string& entry : AudioCapture_List()) listed = listed || entry == name;
    if (!listed) {
        OutputConsole->Output("could not find device %s\n", name);
        return nullptr;
    }
    auto* device = new ALCdevice_capture(name);
    device->CaptureOpen(16000, 32000);
    if (!device->IsOpen()) {
        delete device;
        return nullptr;
    }
    return device;
}

// Capture goes off before the stream closes, so samples arriving in between are stored as silence.
bool alcCaptureCloseDevice(ALCdevice* device)
{
    if (device == nullptr) return false;
    device->CaptureStop();
    device->CaptureClose();
    return true;
}

void alcCaptureStart(ALCdevice* device)
{
    if (device != nullptr) device->CaptureStart();
}

void alcCaptureStop(ALCdevice* device)
{
    if (device != nullptr) device->CaptureStop();
}

void alcCaptureSamples(ALCdevice* device, void* destination, uint32_t samples)
{
    if (device != nullptr) device->CaptureSamples(destination, samples);
}

uint32_t alcCaptureAvailableSamples(ALCdevice* device)
{
    return device != nullptr ? device->AvailableSamples() : 0;
}
