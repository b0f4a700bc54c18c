// Recording from the system's capture devices: 16000 Hz mono signed 16-bit.
// A recorder opens its device when started and closes it when stopped;
// Audio_DeliverRecordings (each audio tick) moves more than a tenth of a
// second of captured samples into a new script buffer and posts an
// "Audio Recording" event naming it.
#pragma once

#include <cstdint>

constexpr int32_t ASYNC_EVENT_AUDIO_RECORDING = 73;

int32_t Audio_EnumerateRecorders();
int32_t Audio_GetRecorderCount();
// A new ds_map describing the device, or -1.
int32_t Audio_GetRecorderInfo(int32_t deviceIndex);
int32_t Audio_StartRecording(int32_t deviceIndex);
int32_t Audio_StopRecording(int32_t recorderIndex);
void Audio_DeliverRecordings();
// Stops every recorder and empties the table.
void Audio_StopAllRecorders();
