// What sequences send while they play: the broadcast messages and moments
// their heads crossed in an update are queued in crossing order and sent
// after the update - each message to the sequences' own
// "event_broadcast_message" methods and then to every instance with a
// broadcast-message event, with `event_data` naming a map {"event_type":
// "sequence event", "element_id", "message"} while it is sent; each moment's
// method is called with its sequence instance as self. Sprites built on a
// sequence send their messages the same way from their own queue. Main
// thread only.
#pragma once

#include <cstdint>

class Sequence;
class SequenceInstance;

void Sequence_ClearEventQueues();
// Queues the broadcast-message keyframes the instance's head crossed, for
// the element `elementId`; `fps` is the game speed.
void Sequence_QueueMessages(SequenceInstance* instance, const Sequence* sequence, int32_t elementId, double fps);
// Queues the moment keyframes the instance's head crossed.
void Sequence_QueueMoments(SequenceInstance* instance, const Sequence* sequence, double fps);
// Queues the broadcast-message keyframes of a sprite's sequence that its
// head crossed moving from `previous` to `head` in `direction`, for the id
// `id` (the layer element of an instance or room sprite, or a sequence
// instance's index); the crossing step is the sequence's speed scaled by
// `speedFactor`.
void Sequence_QueueSpriteMessages(const Sequence* sequence, int32_t id, double fps, float speedFactor,
                                  float direction, float previous, float head);
void Sequence_DispatchMessages();
// Sends the queued sprite messages ("event_type" "sprite event") and empties
// their queue.
void Sequence_DispatchSpriteMessages();
void Sequence_CallQueuedMoments();
