/*
 * Exercises one player's input queue by itself: inputs go in with their game frame, are stored at
 * that frame plus the delay, and are read back as confirmed or predicted. The tests cover what
 * fills the gaps when the delay or generation changes, and how a wrong prediction is found and
 * cleared. Each uses one-byte inputs, so the stored value shows which input landed at which frame.
 */
#include "rollback/input_queue.h"

#include <gtest/gtest.h>

namespace {

GameInput Input(int generation, int frame, uint8_t value) {
    GameInput input;
    input.Init(&value, 1);
    input.generation = generation;
    input.frame = frame;
    return input;
}

TEST(InputQueue, DelayPadsTheFirstInputsOfAGeneration) {
    InputQueue queue;
    queue.Init(0, 1);
    queue.StartAt(29);
    queue.SetFrameDelay(5);
    // Frame 30 with delay 5 lands on 35. Frames 30 to 34 have no input of their own and are filled
    // with blanks of the same generation, so six inputs come back.
    const QueuedInputs queued = queue.AddInput(Input(30, 30, 9));
    EXPECT_EQ(queued.frame, 35);
    ASSERT_EQ(queued.inputs.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(queued.inputs[i].frame, 30 + i);
        EXPECT_EQ(queued.inputs[i].generation, 30);
        EXPECT_EQ(queued.inputs[i].bits[0], 0);
    }
    EXPECT_EQ(queued.inputs[5].frame, 35);
    EXPECT_EQ(queued.inputs[5].bits[0], 9);
    EXPECT_EQ(queue.GetLastConfirmedFrame(), 35);
}

TEST(InputQueue, RaisingTheDelayRepeatsAndLoweringItDrops) {
    InputQueue queue;
    queue.Init(0, 1);
    queue.SetFrameDelay(5);
    // Game frames 0, 1 and 2 land on 5, 6 and 7.
    for (int f = 0; f < 3; ++f) queue.AddInput(Input(0, f, static_cast<uint8_t>(f + 1)));
    EXPECT_EQ(queue.GetLastAddedFrame(), 7);

    queue.SetFrameDelay(7);
    // Frame 3 now lands on 10, but the last stored frame is 7, so 8 and 9 must be filled to keep
    // the frames without a hole.
    QueuedInputs raised = queue.AddInput(Input(0, 3, 4));
    ASSERT_EQ(raised.inputs.size(), 3u);
    EXPECT_EQ(raised.inputs[0].frame, 8);
    EXPECT_EQ(raised.inputs[0].bits[0], 3);  // the last input repeated
    EXPECT_EQ(raised.inputs[1].bits[0], 3);
    EXPECT_EQ(raised.frame, 10);

    queue.SetFrameDelay(5);
    // With the delay back at 5, frames 4 and 5 would land on 9 and 10, which are already taken, so
    // both are dropped and report -1. Frame 6 lands on 11, the next free one.
    EXPECT_EQ(queue.AddInput(Input(0, 4, 5)).frame, -1);
    EXPECT_EQ(queue.AddInput(Input(0, 5, 6)).frame, -1);
    const QueuedInputs resumed = queue.AddInput(Input(0, 6, 7));
    EXPECT_EQ(resumed.frame, 11);
    EXPECT_EQ(resumed.inputs.size(), 1u);
}

TEST(InputQueue, FrameDelayLimits) {
    struct Case { int from, request, expected; bool adjust; };
    // SetFrameDelay turns -3 into 5, 0 into 1 and 25 into 20. AdjustFrameDelay ends at 10 for a
    // request of 12 and at 5 for a request of 2; from 5 it ignores a request of 7 but takes 8.
    const Case cases[] = {
        {0, -3, 5, false}, {5, 0, 1, false}, {0, 25, 20, false},
        {5, 12, 10, true}, {5, 7, 5, true}, {10, 2, 5, true}, {5, 8, 8, true},
    };
    for (const Case& c : cases) {
        InputQueue queue;
        queue.Init(0, 1);
        queue.SetFrameDelay(c.from);
        if (c.adjust) queue.AdjustFrameDelay(c.request); else queue.SetFrameDelay(c.request);
        EXPECT_EQ(queue.GetFrameDelay(), c.expected) << c.from << " -> " << c.request;
    }
}

TEST(InputQueue, PredictionConfirmationAndFirstIncorrectFrame) {
    InputQueue queue;
    queue.Init(1, 1);
    queue.AddInput(Input(0, 0, 4));
    queue.AddInput(Input(0, 1, 4));

    GameInput out;
    EXPECT_TRUE(queue.GetInput(0, 1, &out));
    EXPECT_EQ(out.bits[0], 4);
    // False marks a prediction, not a failure: out is still filled, with the last known value
    // under the requested frame number.
    EXPECT_FALSE(queue.GetInput(0, 2, &out));  // predicted from frame 1
    EXPECT_EQ(out.bits[0], 4);
    EXPECT_EQ(out.frame, 2);
    // This request moves the last predicted frame to 3, so a match at frame 2 is not enough to
    // stop predicting.
    EXPECT_FALSE(queue.GetInput(0, 3, &out));

    // Frame 2 matches the prediction but frame 3 was asked for since: still predicting.
    queue.AddInput(Input(0, 2, 4));
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), -1);
    // Frame 3 differs: the error is recorded once and later differences do not move it.
    queue.AddInput(Input(0, 3, 6));
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), 3);
    queue.AddInput(Input(0, 4, 8));
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), 3);

    // Resetting to the wrong frame clears the error and ends predicting, so the next read of frame
    // 3 gives the real value 6 instead of the predicted 4.
    queue.ResetPrediction(3);
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), -1);
    EXPECT_TRUE(queue.GetInput(0, 3, &out));
    EXPECT_EQ(out.bits[0], 6);
}

TEST(InputQueue, CorrectPredictionAtTheLastRequestEndsPredicting) {
    InputQueue queue;
    queue.Init(0, 1);
    queue.AddInput(Input(0, 0, 1));
    GameInput out;
    EXPECT_FALSE(queue.GetInput(0, 1, &out));
    // Frame 1 matches the predicted 1 and is the last frame asked for, so predicting ends here.
    // Frame 2 then arrives with 3 and is not held against the old prediction.
    queue.AddInput(Input(0, 1, 1));
    queue.AddInput(Input(0, 2, 3));
    // Out of prediction mode: frame 2 is read from the ring, not predicted.
    EXPECT_TRUE(queue.GetInput(0, 2, &out));
    EXPECT_EQ(out.bits[0], 3);
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), -1);
}

TEST(InputQueue, ResetPredictionBeyondThePredictionKeepsIt) {
    InputQueue queue;
    queue.Init(0, 1);
    queue.AddInput(Input(0, 0, 1));
    GameInput out;
    EXPECT_FALSE(queue.GetInput(0, 1, &out));
    // Frame 5 lies after the predicted frame 1, so that prediction has still to be checked and the
    // reset leaves it in place.
    queue.ResetPrediction(5);
    // Still predicting: frame 1 arriving with another value is an error.
    queue.AddInput(Input(0, 1, 2));
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), 1);
}

TEST(InputQueue, StartAtAndDiscardForANewGeneration) {
    InputQueue queue;
    queue.Init(2, 1);
    queue.StartAt(40);
    GameInput out;
    EXPECT_FALSE(queue.GetInput(0, 40, &out));  // before the first valid frame: nothing
    EXPECT_EQ(queue.GetLastConfirmedFrame(), 40);

    InputQueue other;
    other.Init(0, 1);
    other.SetFrameDelay(2);
    for (int f = 0; f < 6; ++f) other.AddInput(Input(0, f, 5));  // stored at 2..7
    // Generation 5 starts at frame 5. With delay 2 its first real input can land on 7, so the old
    // input there is removed while 5 and 6 become blanks of the new generation.
    other.DiscardInputs(5, 5);
    // Frames 5 and 6 are the delay's gap in generation 5; frame 7 is gone.
    EXPECT_TRUE(other.GetConfirmedInput(5, &out));
    EXPECT_EQ(out.generation, 5);
    EXPECT_EQ(out.bits[0], 0);
    EXPECT_TRUE(other.GetConfirmedInput(6, &out));
    EXPECT_FALSE(other.GetConfirmedInput(7, &out));
}

}  // namespace
