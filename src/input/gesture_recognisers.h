// Touch gesture recognition, the per-frame step. ProcessGestures updates the
// touch history, runs the live recognisers, which queue gesture events,
// dispatches those events, and starts new recognisers: a TouchStartRecogniser
// for each new touch, which becomes a tap or a drag, and the two-finger
// pinch and rotate recognisers for pairs of touches that qualify. Nothing
// happens unless the game uses layers and cameras and some object has a
// gesture event.
//
// The single-touch gestures live here: tap and double tap (TapRecogniser,
// DoubleTapRecogniser), drag start, dragging, drag end and flick
// (DragRecogniser).
#pragma once

#include <cstdint>

void ProcessGestures();
// The same step at a given time (microseconds of Timing_Time).
void ProcessGesturesAt(int64_t now);

// Destroys every recogniser and touch record, clears the event queue and
// forgets the cached handler count (program end).
void Gestures_Shutdown();
