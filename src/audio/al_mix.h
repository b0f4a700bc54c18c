// The pieces of the mix step that tests and the device threads share.
// Sample and gain arithmetic is 32-bit float; the play position is fixed
// point with a 14-bit fraction.
#pragma once

#include <cstdint>

#include "audio/al_objects.h"

class ALCdevice;

// The source's parameters for one block: distance attenuation, cone,
// Doppler pitch ratio and one gain per output speaker.
void ALsource_CalcParams(const ALsource* source, const ALCcontext* context, const ALCdevice* device, float gain,
                         SourceParams* out);
// Row 0..511 of the panning table for a direction (front, right).
int32_t PanningPosition(float front, float right);
// Weight of source channel j on output k.
float ChannelWeight(int32_t sourceChannels, int32_t outputs, int32_t j, int32_t k);
// Adds `count` frames of `src` (sourceChannels interleaved) into `dst`
// (outputs interleaved), each gain ramping from its current to its target
// value over `rampLength` frames (0: no ramp).
void MixWithRamp(int32_t sourceChannels, const float* src, int32_t outputs, float* dst, const float* current,
                 const float* target, uint32_t rampLength, uint32_t count);
// Fixed-point position step per output frame (16384 = one source frame).
uint32_t Mix_PositionStep(const ALsource* source, const ALbuffer* buffer, const ALCdevice* device);
// Resamples the source's data from its position into `out` (float, the
// buffer's channel count interleaved); returns the frames written, fewer
// than `count` when the data ends. The position itself is not moved.
uint32_t Mix_Resample(float* out, uint32_t count, const ALsource* source, uint32_t step);
