// The window system's event queue of the main thread.
#pragma once

// Takes every queued event; true as soon as a quit request is taken (the
// events after it stay queued). Nothing is queued while no window system is
// running.
bool OsEvents_Pump();
