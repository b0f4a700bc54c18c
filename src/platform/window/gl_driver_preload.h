// The window layer's early load of the OpenGL driver (see
// GLWindow_PreloadDriver): the SDL back-end waits for it before it creates
// the window and lets the load's display go once its own context is current.
#pragma once

// Starts the load on a thread of its own; nothing when one was started.
void GLDriverPreload_Start();
// Returns once the load has finished; at once when none was started.
void GLDriverPreload_Wait();
// Waits for the load, then ends the display it initialised unless the
// calling thread's current context lives on that very display (its owner
// ends it then).
void GLDriverPreload_Release();
