// Runs the runner with its mixed output captured through SDL's disk audio
// driver (48000 Hz stereo float frames written to a file) and finds the
// levels the output held steady.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner_process.h"

// Runs the game with the mix captured and the 16-bit samples of `microphone`
// as what the capture device hears; the captured output as left, right
// pairs (empty when nothing was written).
std::vector<float> RunGameCapturingMix(GameBuilder& builder, RunnerResult* result,
                                       const std::vector<int16_t>& microphone = {});

// A stretch of frames over which the output held one level.
struct MixRun {
    size_t start = 0;
    size_t length = 0;
    float left = 0.0f;
    float right = 0.0f;
};
enum class MixChannel { Left, Right, Both };

// The stretches of at least `minimum` frames over which `channel` (each of
// them, for Both) stays within `tolerance` of the stretch's first frame, in
// order.
std::vector<MixRun> MixCapture_Runs(const std::vector<float>& samples, MixChannel channel, float tolerance,
                                    size_t minimum);

// The levels one channel (Left or Right) held, each for at least `minimum`
// frames, in order: a run of one value (within 1e-6), silence left out and a
// level within 1e-4 of the one before merged into it.
std::vector<float> MixCapture_ChannelLevels(const std::vector<float>& samples, MixChannel channel, size_t minimum);

// The levels both channels held together, exactly, for at least `minimum`
// frames, in order, one line "left right" each (4 decimals, a magnitude
// below 5e-5 written as 0): a line equal to the one before is not repeated,
// and silence before the first sound is left out.
std::string MixCapture_StereoLevels(const std::vector<float>& samples, size_t minimum);

// The runs of one value on the left channel longer than 100 frames, as
// "start+length:value" words: what a failed level check prints.
std::string MixCapture_Describe(const std::vector<float>& samples);
