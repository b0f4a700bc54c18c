// Collector control for scripts: gc_collect requests a collection of three
// generations at the next frame step, gc_enable switches automatic
// collection, gc_target_frame_time sets the time budget of a step and
// gc_get_stats reports the last step's statistics as a struct.
#pragma once

// Appends gc_collect ... gc_get_target_frame_time in their table order.
void RegisterGcFunctions();
