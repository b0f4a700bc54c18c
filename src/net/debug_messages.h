// The texts the runner keeps for the debugger between requests: the event
// queue (dialogs, debug messages, game flow, surfaces; at most 4096 events,
// each cut to 511 characters), the captured console text (32 KB) and the
// frame-rate samples of the frames that ran since the last status reply.
// All are emptied by the replies that send them.
#pragma once

#include <cstdint>
#include <string>

#include "vm/debug_reply.h"

enum DebugEventCategory : uint32_t {
    kDebugEventDialog = 1,
    kDebugEventGameFlow = 2,
    kDebugEventGraphics = 4,
};

inline constexpr int32_t kDebugEventLimit = 4096;
inline constexpr int32_t kDebugLogTextSize = 32768;
inline constexpr int32_t kDebugFrameRateSamples = 128;

// Queues a formatted event (dropped, with the overflow flag set, when the
// queue is full).
void Debug_AddMessage(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Queues a text as it is (not read as a format).
void Debug_AddMessageText(uint32_t category, const char* text);
int32_t Debug_EventCount();
bool Debug_EventsOverflowed();
// u16 count, then per event u16 category and a text item; empties the queue.
void Debug_WriteEvents(DebugReplyBuffer& out);

// Appends console output; a text that would not fit is dropped whole.
void Debug_AppendLogText(const char* text);
// u32 length + 1, the text and its zero byte; empties the text.
void Debug_WriteLogText(DebugReplyBuffer& out);

// Records a frame's real frame rate (1000000 / frame time in µs); at most
// 128 samples are held.
void Debug_RecordFrameRate(float fpsReal);
// Major version 2 data: u32 count, the f32 samples and s32 `fps`; older data:
// s32 average. Empties the samples.
void Debug_WriteFrameRate(DebugReplyBuffer& out, bool layerModel, int32_t fps);
// Empties the queue, the text and the samples (a new link).
void Debug_ResetMessages();

// The runtime-error text left for the debugger, sent (and forgotten) by the
// next paused-state report.
void Debug_SetPendingError(const char* text);
std::string Debug_TakePendingError();
