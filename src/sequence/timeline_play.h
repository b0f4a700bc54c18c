// Playing timelines on instances. An instance plays the timeline named by
// its timeline_index while timeline_running is set: every frame its
// timeline_position p advances by timeline_speed s to p + s. Forwards the
// moments in [p, p + s) run in ascending order; backwards the moments from
// the last one at or before p down to (not including) the first one at or
// after p + s run in descending order. A looping timeline (timeline_loop)
// starts again at 0 once the position passes the last moment, or at the
// last moment once a backward position drops below 0. Each step remembers p
// as the previous position; with speed 0 the moments from the previous
// position up to the current one run, so a script that moves the position
// forward meets them.
#pragma once

#include <cstdint>

class CInstance;

// Runs moment `moment` of timeline `timeline` for self and other, with the
// current-event state set to the timeline (object), its step (number) and
// the timeline event type; the state is restored afterwards. Nothing runs
// while a room change is pending, for an invalid timeline or moment, or for
// a moment without code.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// The timeline step of the update stage: every active instance of the room
// that is neither dead, deactivated nor pending destruction, and was not
// created during the step, advances its timeline (when it runs one that has
// moments). A script error in a moment
// is handed to the uncaught-exception handler and the step goes on.
void HandleTimelines();
