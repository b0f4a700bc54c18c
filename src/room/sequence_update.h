// The per-frame update of sequence layer elements: the play head moves by the
// sequence's speed, the loop mode is applied, and the track tree is evaluated
// into the instance's evaluation nodes - parameter tracks (real and colour
// tracks named after the parameter they drive) set node parameters, the
// nodes' local transforms accumulate down the tree, and the targets act:
// graphic tracks choose their sprite, sequence tracks evaluate their nested
// sequences, instance tracks move, turn, scale, tint and animate the game
// instances made for them. Crossed broadcast messages and moments are
// queued for dispatch after the update; the room's sequence events run
// the sequences' own methods. Main thread only.
#pragma once

#include <cstdint>

struct CLayerSequenceElement;
class SequenceTrack;

// Updates one element; `fromDraw` (room drawing) only refreshes an element
// that scripts changed, without moving its head.
void UpdateSequenceElement(CLayerSequenceElement* element, bool fromDraw);
// Empties the message and moment queues and updates every sequence element
// of the current room.
void Sequence_UpdateElements();
// Runs the sequence method of an event - (3, 0) step, (3, 1) begin step,
// (3, 2) end step, (7, 75) asynchronous system, (7, 76) broadcast message -
// for every playing sequence element of the current room, with the
// element's sequence instance as self.
void PerformSequenceEvents(int32_t type, int32_t subtype);
// Updates every sequence element of the current room (heads, tracks and
// their targets), then sends the broadcast messages the heads crossed,
// queueing the moments.
void Sequence_DispatchBroadcasts();

// The value of one channel of a real track (a packed colour from the four
// channels of a colour track) at `time` as 32 bits; false when the track is
// disabled or has no keyframes.
bool SequenceParameterTrack_EvaluateChannel(SequenceTrack* track, int32_t channel, float time, float length,
                                            uint32_t* out);
// The integral of a real track's channel 0 over [from, to] (clamped at 0);
// false when the track has no points.
bool SequenceParameterTrack_IntegrateChannel(SequenceTrack* track, float from, float to, float* out);

// Hands sequences what they need of the rooms (sequence/sequence_services.h):
// making and destroying instance tracks' instances, the elements that play
// instances and sequence instances, and the sequence events of the room.
void Room_InstallSequenceServices();
