/*
 * Captures sound from input devices into script buffers. Enumeration stores the device names, and
 * the other calls look a device index up in that stored list, so it must be filled first. Starting
 * a device gives a recorder index, which is a slot in a separate table and need not equal the
 * device index. Delivery polls the recorders in that table, and stopping one closes its device and
 * empties its slot.
 */
#include "audio/audio_recording.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/al_api.h"
#include "audio/alc_device.h"
#include "audio/audio_state.h"
#include "core/debug_console.h"
#include "data/async_request.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_async_maps.h"

namespace {

constexpr int32_t kCaptureRate = 16000;

struct AudioRecorder {
    int32_t sampleRate = kCaptureRate;
    int32_t format = AL_FORMAT_MONO16;
    std::string deviceName;
    bool recording = false;
    ALCdevice* device = nullptr;
};

std::vector<std::string> g_DeviceNames;
// A null entry is a free slot. Slots are reused and not erased, so the indexes held by scripts
// stay good while other recorders stop.
std::vector<AudioRecorder*> g_Recorders;

AudioRecorder* Recorder(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_Recorders.size()) return nullptr;
    return g_Recorders[static_cast<size_t>(index)];
}

}  // namespace

int32_t Audio_EnumerateRecorders()
{
    g_DeviceNames.clear();
    const char* names = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    while (names != nullptr && *names != '\0') {
        g_DeviceNames.emplace_back(names);
        // OpenAL gives the names one after another, each ended by a zero byte, with an empty name
        // closing the list. This steps over one name and its zero.
        names += std::strlen(names) + 1;
    }
    return static_cast<int32_t>(g_DeviceNames.size());
}

int32_t Audio_GetRecorderCount()
{
    return Audio_EnumerateRecorders();
}

int32_t Audio_GetRecorderInfo(int32_t deviceIndex)
{
    const auto count = static_cast<int32_t>(g_DeviceNames.size());
    if (deviceIndex < 0 || deviceIndex > count) {
        OutputConsole->Output("audio_get_recorder_info: device %d not available\n", deviceIndex);
        return -1;
    }
    // An index just past the list is refused too, with a message of its own; it must not reach the
    // lookup below.
    if (deviceIndex == count) {
        OutputConsole->Output("audio_get_recorder_info: device %d no longer attached\n", deviceIndex);
        return -1;
    }
    return DsMap_CreateFromTriples(5, "name", 0.0, g_DeviceNames[static_cast<size_t>(deviceIndex)].c_str(), "index",
                                   static_cast<double>(deviceIndex), nullptr, "data_format", 4.0, nullptr,
                                   "sample_rate", static_cast<double>(kCaptureRate), nullptr, "channels", 0.0, nullptr);
}

int32_t Audio_StartRecording(int32_t deviceIndex)
{
    const auto count = static_cast<int32_t>(g_DeviceNames.size());
    if (deviceIndex < 0 || deviceIndex > count) {
        OutputConsole->Output("audio_start_recording: device %d out of range\n", deviceIndex);
        return -1;
    }
    if (deviceIndex == count) {
        OutputConsole->Output("audio_start_recording: device %d not available\n", deviceIndex);
        return -1;
    }
    const std::string& name = g_DeviceNames[static_cast<size_t>(deviceIndex)];
    size_t slot = g_Recorders.size();
    // Recorders are matched by name because a new enumeration can give the same device another
    // index. This is how a second start of a running device is noticed.
    for (size_t i = 0; i < g_Recorders.size(); ++i)
        if (g_Recorders[i] != nullptr && g_Recorders[i]->deviceName == name) slot = i;
    if (slot == g_Recorders.size()) {
        slot = std::find(g_Recorders.begin(), g_Recorders.end(), nullptr) - g_Recorders.begin();
        // The new slot is null until the device has opened, so a failed open leaves a free slot
        // behind and not a bad pointer.
        if (slot == g_Recorders.size()) g_Recorders.push_back(nullptr);
        // The last argument is the capture buffer's size in sample frames: 32000 at 16000 Hz holds
        // 2 seconds. Delivery has to come more often than that or samples are lost.
        ALCdevice* device = alcCaptureOpenDevice(name.c_str(), kCaptureRate, AL_FORMAT_MONO16, 32000);
        Audio_CheckALError("alcCaptureOpenDevice");
        if (device == nullptr) {
            OutputConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        auto* recorder = new AudioRecorder();
        recorder->deviceName = name;
        recorder->device = device;
        g_Recorders[slot] = recorder;
    } else if (g_Recorders[slot]->recording) {
        OutputConsole->Output("audio_start_recording: device %d already recording\n", deviceIndex);
        return -1;
    }
    AudioRecorder* recorder = g_Recorders[slot];
    alcCaptureStart(recorder->device);
    Audio_CheckALError("alcCaptureStart");
    recorder->recording = true;
    return static_cast<int32_t>(slot);
}

// Closes the device as well, so a later start opens it again and may get another slot. Returns 0,
// or -1 when the index names no running recorder.
int32_t Audio_StopRecording(int32_t recorderIndex)
{
    AudioRecorder* recorder = Recorder(recorderIndex);
    if (recorder == nullptr || !recorder->recording) {
        OutputConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", recorderIndex);
        return -1;
    }
    alcCaptureStop(recorder->device);
    alcCaptureCloseDevice(recorder->device);
    delete recorder;
    g_Recorders[static_cast<size_t>(recorderIndex)] = nullptr;
    return 0;
}

void Audio_DeliverRecordings()
{
    for (size_t i = 0; i < g_Recorders.size(); ++i) {
        AudioRecorder* recorder = g_Recorders[i];
        if (recorder == nullptr || !recorder->recording) continue;
        const uint32_t samples = alcCaptureAvailableSamples(recorder->device);
        // Waits for more than a tenth of a second: at 16000 Hz, 1600 samples stay in the device
        // and 1601 are delivered as 3202 bytes.
        if (static_cast<double>(samples) / recorder->sampleRate <= 0.1) continue;
        // Two bytes a sample, worked out in 64 bits and capped at the largest even int32_t so that
        // the size stays a whole number of samples.
        const int32_t bytes = static_cast<int32_t>(std::min<uint64_t>(2ull * samples, 0x7FFFFFFE));
        const int32_t index = CreateBuffer(bytes, buffer_fast, 0);
        IBuffer* buffer = GetBuffer(index);
        // The samples have not been taken yet, so without a buffer they wait in the device for the
        // next call.
        if (buffer == nullptr) continue;
        alcCaptureSamples(recorder->device, buffer->data, static_cast<uint32_t>(bytes / 2));
        buffer->usedSize = std::min(bytes, buffer->size);
        // The buffer's index goes out in the event, and nothing here deletes the buffer
        // afterwards.
        const int32_t map = DsMap_CreateFromTriples(3, "buffer_id", static_cast<double>(index), nullptr,
                                                    "channel_index", static_cast<double>(i), nullptr, "data_len",
                                                    static_cast<double>(bytes), nullptr);
        PostAsyncMapEvent(map, ASYNC_EVENT_AUDIO_RECORDING);
    }
}

void Audio_StopAllRecorders()
{
    for (size_t i = 0; i < g_Recorders.size(); ++i)
        if (g_Recorders[i] != nullptr) Audio_StopRecording(static_cast<int32_t>(i));
    // The table can be emptied now because each recorder has been closed and deleted above.
    g_Recorders.clear();
}
