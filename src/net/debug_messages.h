// What the runner keeps for the debugger between requests besides the event
// queue (core/debug_events.h): the frame-rate samples of the frames that ran
// since the last status reply and the runtime error left for the next paused
// report; and the writers that send the events and the captured console text
// (the console's in-memory log, core/debug_console.h). Each is emptied by the
// reply that sends it.
#pragma once

#include <cstdint>
#include <string>

#include "core/debug_events.h"
#include "net/debug_reply.h"

inline constexpr int32_t kDebugFrameRateSamples = 128;

// u16 count, then per event u16 category and a text item; empties the queue.
void Debug_WriteEvents(DebugReplyBuffer& out);
// The console text captured since the last reply, as a text item; empties it.
void Debug_WriteLogText(DebugReplyBuffer& out);

// Records a frame's real frame rate (1000000 / frame time in µs); at most
// 128 samples are held.
void Debug_RecordFrameRate(float fpsReal);
// Major version 2 data: u32 count, the f32 samples and s32 `fps`; older data:
// s32 average. Empties the samples.
void Debug_WriteFrameRate(DebugReplyBuffer& out, bool layerModel, int32_t fps);
// Empties the queue, the captured text and the samples.
void Debug_ResetMessages();

// The runtime-error text left for the debugger, sent (and forgotten) by the
// next paused-state report.
void Debug_SetPendingError(const char* text);
std::string Debug_TakePendingError();
