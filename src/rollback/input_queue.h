// The inputs of one player, one per frame, in a ring of 128 addressed by
// frame mod 128 (an entry is valid for frame f only when it holds f).
// Added inputs are moved later by the player's frame delay, gaps are padded
// (repeating the last input, or zero bits in a new generation), requests for
// a missing frame get a prediction, and the first frame whose arrived input
// differed from its prediction is kept for the rollback.
#pragma once

#include "rollback/game_input.h"

#include <vector>

// What one AddInput stored: the frame the input went to (-1 when dropped)
// and every input stored, padding first, the input itself last.
struct QueuedInputs {
    int32_t frame = -1;
    std::vector<GameInput> inputs;
};

class InputQueue {
public:
    static constexpr int kLength = 128;

    InputQueue() { Init(-1, 4); }

    void Init(int id, int input_size);
    // Makes `frame` the last stored frame of a queue that never stored one.
    void StartAt(int frame);

    int GetLastConfirmedFrame();
    int GetFirstIncorrectFrame() const { return _first_incorrect_frame; }
    int GetFirstValidFrame() const { return _first_valid_frame; }
    int GetFrameDelay() const { return _frame_delay; }
    int GetLastAddedFrame() const { return _last_added_frame; }
    int GetLastUserAddedFrame() const { return _last_user_added_frame; }

    void SetFrameDelay(int delay);
    void AdjustFrameDelay(int delay);

    QueuedInputs AddInput(const GameInput& input);
    // True with the confirmed input; false with a prediction (or, for a
    // frame before the first valid one, with `out` untouched).
    bool GetInput(int generation, int frame, GameInput* out);
    bool GetConfirmedInput(int frame, GameInput* out) const;
    void ResetPrediction(int frame);
    void DiscardInputs(int start_frame, int generation);

    // Sets the generation stamps of the last stored input (used after a
    // received game state re-stamps the queue).
    void RestampLastAdded(int generation);

private:
    static int Index(int frame) { return ((frame % kLength) + kLength) % kLength; }
    int PrepareForFrame(int generation, int frame, const GameInput& input, std::vector<GameInput>& padding);
    void AddDelayedInput(const GameInput& input, int frame_number);

    int _id = -1;
    bool _first_frame = true;
    int _first_valid_frame = -1;
    int _last_user_added_frame = -1;
    int _last_user_added_generation = -1;
    int _last_added_frame = -1;
    int _last_added_frame_generation = -1;
    int _first_incorrect_frame = -1;
    int _last_frame_requested = -1;
    int _frame_delay = 0;
    GameInput _inputs[kLength];
    GameInput _prediction;
};
