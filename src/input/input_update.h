// The frame's input update, run once per frame step before the game reads
// any input: clears the one-frame flags, latches the event side, turns
// touches on virtual keys into key and button events, steps the script-driven
// input recorder, then writes the frame to the raw frame file when one is
// recorded. Raw frame playback replaces all but the clearing by the file's
// next record.
#pragma once

void IO_Update();
