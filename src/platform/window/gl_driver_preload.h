// The window layer's early load of the OpenGL driver (see
// GLWindow_PreloadDriver): the SDL back-end waits for it before it creates
// the window and lets the load's context and display go when the window
// closes.
#pragma once

// Starts the load on a thread of its own; nothing when one was started.
void GLDriverPreload_Start();
// Returns once the driver has loaded (the thread may still be warming its
// compiler); at once when none was started.
void GLDriverPreload_Wait();
// Returns once the thread has warmed the compiler and only keeps its context;
// at once when none was started.
void GLDriverPreload_WaitWarm();
// Lets the thread drop its context and end, waits for it, then ends the
// display it initialised unless the calling thread's current context lives
// on that very display (its owner ends it then).
void GLDriverPreload_Release();
