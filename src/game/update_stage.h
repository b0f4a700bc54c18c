// The update stage of a frame: the current room's instances move through one
// game step, event by event in a fixed order (begin step, timelines, time
// sources, alarms, step, motion, other events, asynchronous results, end
// step). After each stage
// the room's instance lists are brought up to date and a pending room change
// ends the stage.
//
// Every per-frame pass follows one pattern: it reads the dispatch counter as
// R and stores R + 1, then walks the event's object list and each object's
// instances, skipping dead, deactivated and pending instances and those
// created during the pass (creation stamp above R).
#pragma once

#include <cstdint>

class CInstance;

void DoUpdate();

// Raises the step event of `kind`: 0 step, 1 begin step, 2 end step.
void HandleStep(int32_t kind);
// Counts every alarm down and fires those that reach 0.
void HandleAlarm();
// image_index advances by image_speed (in layer-model games times the
// sprite's own speed) and wraps at the frame count with an Animation End
// event; a sprite built on a sequence plays it instead.
void Instance_AdvanceAnimation(CInstance* instance);
// Applies the pending object changes and depth changes to the room lists.
void UpdateActiveLists();
// Collects finished asynchronous requests and raises their events.
void PollHttpRequests();
// Raises an asynchronous event (subtypes 60 to 75 but 65) for every instance
// whose object has it.
void DispatchAsyncEvent(int32_t subtype);

// Frames per second of the current room (60 without a room; a speed below 1
// is repaired to 1 in the room itself).
int32_t Update_RoomSpeed();
