// The sequences' part in start-up and in a frame's update: preparing the
// loaded sequences (their event functions and moments become method values),
// the moments the heads of the room's sequence elements crossed
// (room/sequence_update.h updates them), and the broadcasts of sprites built
// on sequences.
#pragma once

#include <cstdint>

// Turns every loaded sequence's event functions into its own event_*
// properties and every moment's function name into the moment data's
// "event" property (unbound methods). Always true.
bool Sequence_Prepare();
// Calls the moments queued by the update.
void Sequence_DispatchMoments();
// Sends the broadcast messages that sprites built on sequences crossed
// since the last call.
void Sprite_DispatchBroadcasts();
