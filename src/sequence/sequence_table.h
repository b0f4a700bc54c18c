// The sequences of the game, their preparation after loading and their part
// in a frame's update: the sequence events raised beside an instance event
// pass, the broadcast messages and moments that sequence elements queued
// while advancing, and the broadcasts of sprites built on sequences. This
// build reads no sequences yet, so preparing always succeeds and nothing is
// ever raised or queued.
#pragma once

#include <cstdint>

bool Sequence_Prepare();
void PerformSequenceEvents(int32_t type, int32_t subtype);
void Sequence_DispatchBroadcasts();
void Sequence_DispatchMoments();
void Sprite_DispatchBroadcasts();
