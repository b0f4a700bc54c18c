// Reads one RIFF/WAVE file held in memory into a new mixer buffer that
// plays the file's PCM samples in place (the memory must outlive the
// buffer). Only 8- or 16-bit PCM with one or two channels is taken; every
// chunk is checked against the given size. Returns the buffer id, or 0.
#pragma once

#include <cstdint>

uint32_t WaveReader(const uint8_t* data, uint64_t size);
