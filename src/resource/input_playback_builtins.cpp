// The portal's input-recording built-ins: record the player's input, save
// the recording compressed into the save area and play a recording back.
#include "input/input_recorder.h"
#include "resource/device_builtins.h"
#include "value/arg_fetchers.h"

ZK_DEVICE_BUILTIN(vmq_record_input_playback)
{
    IO_StartRecordingToBuffer(HVGetInt32(args, 0));
}

ZK_DEVICE_BUILTIN(vmq_save_input_playback)
{
    const char* name = HVGetString(args, 0);
    IO_SaveRecording(name ? name : "");
}

ZK_DEVICE_BUILTIN(vmq_input_playback)
{
    const char* name = HVGetString(args, 0);
    IO_LoadPlayback(name ? name : "");
    IO_StartPlayback();
}
