/*
 * Keeps the latest advantage samples in a ring indexed by frame number and turns their mean into a
 * number of frames to wait.
 */
#include "rollback/time_sync.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
// The second modulo keeps negative frames in range: frame -1 with length 40 gives 39, where a
// plain % gives -1.
int Ring(int frame, int length) { return ((frame % length) + length) % length; }
}  // namespace

TimeSync::TimeSync() {
    std::fill(std::begin(_advantages), std::end(_advantages), 0);
    for (GameInput& input : _last_inputs) {
        input.Init(nullptr, 1);
    }
}

void TimeSync::AdvanceFrame(const GameInput& input, int advantage) {
    _last_inputs[Ring(input.frame, kInputWindow)] = input;
    _advantages[Ring(input.frame, kFrameWindow)] = advantage;
}

int TimeSync::RecommendFrameWait() const {
    float sum = 0;
    for (int advantage : _advantages) {
        sum += static_cast<float>(advantage);
    }
    const int average = static_cast<int>(std::lround(sum / kFrameWindow));
    if (average < 3) {
        return 0;
    }
    return std::min(average, 9);
}
