// What sequences send while they play: the broadcast messages and moments
// their heads crossed in an update are queued in crossing order and sent
// after the update - each message to the sequences' own
// "event_broadcast_message" methods and then to every instance with a
// broadcast-message event, with `event_data` naming a map {"event_type":
// "sequence event", "element_id", "message"} while it is sent; each moment's
// method is called with its sequence instance as self. Main thread only.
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
void Sequence_DispatchMessages();
void Sequence_CallQueuedMoments();
// The map of the broadcast message being sent, -1 when none.
int32_t Sequence_EventDataMap();
