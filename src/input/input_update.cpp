/*
 * Produces one frame of input, either from a raw frame record or from live events. Virtual keys
 * follow the latch because it overwrites the down flags they set.
 */
#include "input/input_update.h"

#include "input/gesture_screen.h"
#include "input/input_recorder.h"
#include "input/input_state.h"
#include "input/raw_frame_file.h"
#include "input/window_input.h"

void IO_Update()
{
    IO_ClearOneFrameFlags();
    if (InputRecording_IsPlayback()) {
        IO_ReadFrameRecord(InputRecording_File());
        return;
    }
    IO_LatchInput();
    IO_UpdateVirtualKeys(WindowToGui);
    if (IO_IsRecording()) IO_RecordFrame();
    else if (IO_IsPlayingBack()) IO_PlaybackFrame();
    if (InputRecording_File()) IO_WriteFrameRecord(InputRecording_File());
}
