// What the audio debug view shows of the mixer: one row per source that has
// been played (playing, paused or stopped), read under the context lock, with
// its buffer queue from the head. The current buffer's id, label and play
// position count only while the source's voice slot is active.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AudioDebugBuffer {
    uint32_t id = 0;
    bool current = false;
    uint32_t frames = 0;
};

struct AudioDebugSource {
    uint32_t id = 0;
    int32_t state = 0;
    int32_t currentBuffer = -1;   // -1: not bound or no current buffer
    uint32_t processed = 0, queued = 0;
    int32_t gain = 0;             // applied gain x 65536, truncated
    std::string label;            // "none" without a bound, labelled buffer
    uint32_t position = 0;        // frames into the current buffer
    std::vector<AudioDebugBuffer> queue;
};

// False without a current mixer context.
bool Audio_DebugSources(std::vector<AudioDebugSource>* rows);
