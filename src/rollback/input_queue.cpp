/*
 * Stores one player's inputs by frame and stands in a prediction when a frame has not arrived.
 * AddInput shifts an input by the delay, fills the gap before it and stores everything through
 * AddDelayedInput, which also checks each arrival against the running prediction. GetInput starts
 * or continues that prediction. Once a mismatch is recorded, the caller must use ResetPrediction
 * before asking GetInput again. Generations separate inputs that share a frame number but belong
 * to different timelines.
 */
#include "rollback/input_queue.h"

#include "rollback/rollback_log.h"

#include <algorithm>
#include <cstdlib>

void InputQueue::Init(int id, int input_size) {
    _id = id;
    _first_frame = true;
    _first_valid_frame = -1;
    _last_user_added_frame = -1;
    _last_user_added_generation = -1;
    _last_added_frame = -1;
    _last_added_frame_generation = -1;
    _first_incorrect_frame = GameInput::NullFrame;
    _last_frame_requested = GameInput::NullFrame;
    _frame_delay = 0;
    for (GameInput& entry : _inputs) {
        // Each slot starts at frame -1, so no slot passes for a stored frame from 0 up.
        entry.Init(nullptr, input_size);
    }
    // The prediction's size doubles as the queue's input size, which AddDelayedInput and
    // DiscardInputs rely on.
    _prediction.Init(nullptr, input_size);
}

void InputQueue::StartAt(int frame) {
    ROLLBACK_ASSERT(_first_frame);
    _last_user_added_frame = frame;
    _last_added_frame = frame;
    // Stamping the slot lets the continuity checks accept frame + 1 as the next one; GetInput
    // refuses anything up to frame itself.
    _inputs[Index(frame)].frame = frame;
    _first_valid_frame = frame + 1;
}

int InputQueue::GetLastConfirmedFrame() {
    RollbackLog("returning last confirmed frame %d.\n", _last_added_frame);
    return _last_added_frame;
}

void InputQueue::SetFrameDelay(int delay) {
    // The raw request is compared before it is mapped: on a fresh queue a request for 0 keeps 0,
    // while later it gives 1.
    if (delay == _frame_delay) {
        return;
    }
    if (delay < 0) {
        _frame_delay = 5;
    } else if (delay == 0) {
        _frame_delay = 1;
    } else {
        _frame_delay = std::min(delay, 20);
    }
    RollbackLog("frame delay set to %d.\n", _frame_delay);
}

void InputQueue::AdjustFrameDelay(int delay) {
    const int current = _frame_delay;
    if (delay == current) {
        return;
    }
    // A step is limited to 5 frames and differences of 1 or 2 are ignored, so small changes cause
    // no padding or dropped inputs. From 4, a request for 12 gives 9 and a request for 6 changes
    // nothing.
    const int limited = std::clamp(delay, current - 5, current + 5);
    if (std::abs(limited - current) > 2) {
        SetFrameDelay(limited);
    }
}

QueuedInputs InputQueue::AddInput(const GameInput& input) {
    RollbackLog("adding input frame number (%d, %d) to queue.\n", input.generation, input.frame);
    // Frames may not skip ahead, but a repeated or older one gets through here and is dropped in
    // PrepareForFrame if its delayed place is already filled.
    ROLLBACK_ASSERT(input.frame <= _last_user_added_frame + 1);
    _last_user_added_frame = input.frame;
    _last_user_added_generation = input.generation;

    QueuedInputs result;
    const int target = PrepareForFrame(input.generation, input.frame, input, result.inputs);
    if (target == GameInput::NullFrame) {
        result.inputs.clear();
        return result;
    }
    AddDelayedInput(input, target);
    GameInput stored = input;
    stored.frame = target;
    result.inputs.push_back(stored);
    result.frame = target;
    return result;
}

int InputQueue::PrepareForFrame(int generation, int frame, const GameInput& input,
                                std::vector<GameInput>& padding) {
    RollbackLog("Prepare queue for frame (%d, %d).\n", generation, frame);
    const bool same = generation == _last_added_frame_generation;
    // A new generation starts filling at the frame that names it, not after the last stored frame.
    // Generation 50 with a delay of 2 gets zero padding at 50 and 51, and its input for frame 50
    // goes to 52.
    const int expected = same ? _last_added_frame + 1 : generation;
    const int end = frame + _frame_delay;
    if (end < expected) {
        RollbackLog("Dropping input frame %d (expected next frame to be %d).\n", end, expected);
        return GameInput::NullFrame;
    }
    // Raising the delay opens a gap: if frame 10 was stored last and the delay is now 5, input 9
    // goes to 14 and frames 11 to 13 repeat frame 10. When a lower delay makes end fall before
    // expected, the input is dropped instead.
    for (int i = expected; i < end; ++i) {
        RollbackLog("Adding padding frame (%d, %d), is_new_generation: %d.\n", generation, i, same ? 0 : 1);
        GameInput pad;
        if (same) {
            pad = _inputs[Index(i - 1)];
        } else {
            pad.Init(nullptr, input.size);
            pad.generation = generation;
        }
        pad.frame = i;
        // Padding takes the same path as real input, so it too is checked against the prediction
        // and moves the last added frame on, which the next pass needs.
        AddDelayedInput(pad, i);
        padding.push_back(pad);
    }
    ROLLBACK_ASSERT(end == 0 || end == _inputs[Index(end - 1)].frame + 1);
    return end;
}

void InputQueue::AddDelayedInput(const GameInput& input, int frame_number) {
    RollbackLog("adding delayed input frame number (%d, %d) to queue.\n", input.generation, frame_number);
    ROLLBACK_ASSERT(input.size == _prediction.size);
    ROLLBACK_ASSERT(input.generation != _last_added_frame_generation || frame_number == _last_added_frame + 1);
    if (frame_number != 0) {
        const GameInput& before = _inputs[Index(frame_number - 1)];
        ROLLBACK_ASSERT(before.generation != input.generation || before.frame == frame_number - 1);
    }
    GameInput& slot = _inputs[Index(frame_number)];
    slot = input;
    slot.frame = frame_number;
    _first_frame = false;
    _last_added_frame = frame_number;
    _last_added_frame_generation = input.generation;

    // While predicting, _prediction.frame is the frame whose input is awaited. If 20 to 22 were
    // predicted, matching inputs move it to 21, then 22, and the arrival of 22 ends prediction. A
    // prediction for another generation is left alone.
    if (input.generation == _prediction.generation && _prediction.frame != GameInput::NullFrame) {
        ROLLBACK_ASSERT(frame_number <= _prediction.frame);
        // Only the first mismatch is kept, since the rollback has to begin at the earliest wrong
        // frame.
        if (_first_incorrect_frame == GameInput::NullFrame && !_prediction.Equal(slot)) {
            RollbackLog("frame %d does not match prediction.  marking error.\n", frame_number);
            _first_incorrect_frame = frame_number;
        }
        if (_prediction.frame == _last_frame_requested && _first_incorrect_frame == GameInput::NullFrame) {
            RollbackLog("prediction is correct!  dumping out of prediction mode.\n");
            _prediction.frame = GameInput::NullFrame;
        } else if (frame_number == _prediction.frame) {
            _prediction.frame++;
        }
    }
}

bool InputQueue::GetInput(int generation, int frame, GameInput* out) {
    RollbackLog("requesting input frame (%d, %d).\n", generation, frame);
    if (frame < _first_valid_frame) {
        return false;
    }
    ROLLBACK_ASSERT(_first_incorrect_frame == GameInput::NullFrame);
    _last_frame_requested = frame;

    // A prediction under way skips the lookup, so later frames get the same bits until it is
    // confirmed or reset.
    if (_prediction.frame == GameInput::NullFrame) {
        const GameInput& entry = _inputs[Index(frame)];
        if (entry.frame == frame && entry.generation == generation) {
            *out = entry;
            RollbackLog("returning confirmed frame number (%d, %d).\n", generation, frame);
            return true;
        }
        // The last stored input is repeated only within its own generation; a new one starts from
        // zero bits.
        if (generation == _last_added_frame_generation) {
            const int index = Index(_last_added_frame);
            RollbackLog("basing new prediction frame from previously added frame (index: %d, frame: (%d, %d)).\n",
                        index, _inputs[index].generation, _inputs[index].frame);
            _prediction = _inputs[index];
        } else {
            RollbackLog("basing new prediction frame from nothing, since we have no frames yet for generation: %d.\n",
                        generation);
            _prediction.Init(nullptr, _prediction.size);
            _prediction.generation = generation;
        }
        _prediction.frame = frame;
    }
    ROLLBACK_ASSERT(_prediction.frame >= 0);
    *out = _prediction;
    // Only the copy takes the requested frame, because AddDelayedInput still needs the awaited
    // frame in _prediction.
    out->frame = frame;
    RollbackLog("returning prediction frame number %d (%d, %d).\n", frame, _prediction.generation,
                _prediction.frame);
    return false;
}

bool InputQueue::GetConfirmedInput(int requested_frame, GameInput* out) const {
    ROLLBACK_ASSERT(_first_incorrect_frame == GameInput::NullFrame || requested_frame < _first_incorrect_frame);
    const GameInput& entry = _inputs[Index(requested_frame)];
    // Frames 128 apart share a slot, such as 5 and 133, so the stamp shows whether the wanted
    // frame is still there.
    if (entry.frame != requested_frame) {
        return false;
    }
    *out = entry;
    return true;
}

void InputQueue::ResetPrediction(int frame) {
    ROLLBACK_ASSERT(_first_incorrect_frame == GameInput::NullFrame || frame <= _first_incorrect_frame);
    RollbackLog("resetting all prediction errors back to frame %d.\n", frame);
    // A prediction awaiting a frame before the given one is kept, along with any recorded
    // mismatch.
    if (_prediction.frame == GameInput::NullFrame || _prediction.frame >= frame) {
        _prediction.frame = GameInput::NullFrame;
        _first_incorrect_frame = GameInput::NullFrame;
        _last_frame_requested = GameInput::NullFrame;
    }
}

void InputQueue::DiscardInputs(int start_frame, int generation) {
    RollbackLog("Discard frame in queue %d, start_frame: %d, current_generation: %d.\n", _id, start_frame,
                generation);
    for (int j = start_frame; j < start_frame + kLength; ++j) {
        GameInput& entry = _inputs[Index(j)];
        // With the delay, the first input of the new generation lands at start_frame +
        // _frame_delay, so the frames before it are given zero input under the new generation.
        if (j < start_frame + _frame_delay) {
            RollbackLog("Reset input before frame_delay offset in queue: %d, %d.\n", _id, j);
            entry.Init(nullptr, _prediction.size);
            entry.generation = generation;
            entry.frame = j;
            continue;
        }
        // Stops at the first slot that does not hold frame j or already belongs to the current
        // generation; beyond the delay, only an unbroken run of other generations' inputs is
        // cleared.
        if (entry.frame != j || entry.generation == generation) {
            break;
        }
        char text[1024];
        entry.Describe(text, sizeof text);
        RollbackLog("Discarding input in queue: %d, %s.\n", _id, text);
        std::fill(entry.bits, entry.bits + kGameInputCapacity, 0);
        entry.frame = GameInput::NullFrame;
    }
}

void InputQueue::RestampLastAdded(int generation) {
    _last_user_added_generation = generation;
    // This stamp makes PrepareForFrame continue at _last_added_frame + 1 for that generation, and
    // the slot's own stamp lets GetInput confirm it.
    _last_added_frame_generation = generation;
    _inputs[Index(_last_added_frame)].generation = generation;
}
