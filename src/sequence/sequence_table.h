// The sequences' part in start-up and in a frame's update: preparing the
// loaded sequences (their event functions and moments become method values),
// the sequence events raised beside an instance event pass, the per-frame
// update of the room's sequence elements with the broadcast messages and
// moments their heads crossed, and the broadcasts of sprites built on
// sequences.
#pragma once

#include <cstdint>

// Turns every loaded sequence's event functions into its own event_*
// properties and every moment's function name into the moment data's
// "event" property (unbound methods). Always true.
bool Sequence_Prepare();
// Runs the sequence method of an event - (3, 0) step, (3, 1) begin step,
// (3, 2) end step, (7, 75) asynchronous system, (7, 76) broadcast message -
// for every playing sequence element of the current room, with the
// element's sequence instance as self.
void PerformSequenceEvents(int32_t type, int32_t subtype);
// Updates every sequence element of the current room (heads, tracks and
// their targets), then sends the broadcast messages the heads crossed,
// queueing the moments.
void Sequence_DispatchBroadcasts();
// Calls the moments queued by the update.
void Sequence_DispatchMoments();
// Sends the broadcast messages that sprites built on sequences crossed
// since the last call.
void Sprite_DispatchBroadcasts();
