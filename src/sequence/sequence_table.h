// The sequences' part in start-up and in a frame's update: preparing the
// loaded sequences (their event functions and moments become method values),
// the sequence events raised beside an instance event pass, the broadcast
// messages and moments that sequence elements queued while advancing, and the
// broadcasts of sprites built on sequences. Sequence elements do not play in
// this build yet, so nothing is ever raised or queued.
#pragma once

#include <cstdint>

// Turns every loaded sequence's event functions into its own event_*
// properties and every moment's function name into the moment data's
// "event" property (unbound methods). Always true.
bool Sequence_Prepare();
void PerformSequenceEvents(int32_t type, int32_t subtype);
void Sequence_DispatchBroadcasts();
void Sequence_DispatchMoments();
void Sprite_DispatchBroadcasts();
