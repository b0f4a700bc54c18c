// One pass of the main loop: pace to the frame rate, count frames per second,
// carry out a pending display reset, run one frame step, present and carry
// out a pending room change. The loop tells the present the frame rate and
// how many vertical blanks it waits for (the renderer's frame pacing); the
// renderer tells the loop the display's refresh rate and whether sleep
// timing is in force.
#pragma once

#include "core/main_loop_state.h"

void RunMainLoopTick();
void DoAStep();
