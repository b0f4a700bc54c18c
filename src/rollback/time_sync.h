// Frame-advantage samples from which a side that runs ahead is told how
// many frames to wait.
#pragma once

#include "rollback/game_input.h"

class TimeSync {
public:
    static constexpr int kFrameWindow = 40;
    static constexpr int kInputWindow = 10;

    TimeSync();
    void AdvanceFrame(const GameInput& input, int advantage);
    // 0 below an average advantage of 3, else the average capped at 9.
    int RecommendFrameWait() const;

private:
    int _advantages[kFrameWindow];
    GameInput _last_inputs[kInputWindow];
};
