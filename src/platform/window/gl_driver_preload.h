// The window layer's early load of the OpenGL driver (see
// GLWindow_PreloadDriver): the SDL back-end waits for it before it creates
// the window, takes the warmed context for the window where it can, lets the
// thread go once the window's context is set up, and ends the display when
// the window closes.
#pragma once

// Starts the load on a thread of its own; nothing when one was started.
// With `makeContext` the thread then makes a context of its own, which a
// window on the same display can take; without it no window is to use that
// display, and the thread ends the display when it is let go.
void GLDriverPreload_Start(bool makeContext);
// Returns once the driver has loaded (the thread may still be making its
// context); at once when none was started.
void GLDriverPreload_Wait();
// Returns once the thread has made its context and only keeps it; at once
// when none was started.
void GLDriverPreload_WaitWarm();
// Once the thread has made it: its context, made to fit any
// surface of the display it initialised, which the caller now owns (the
// thread ends without it); null when there is none or it was taken or let
// go, or when the driver cannot make such a context.
void* GLDriverPreload_TakeContext();
// Destroys a taken context that no window could use.
void GLDriverPreload_DropContext(void* context);
// Lets the thread drop its context (unless taken) and end, without waiting.
void GLDriverPreload_LetGo();
// Lets the thread drop its context and end, waits for it, then ends the
// display it initialised unless the calling thread's current context lives
// on that very display (its owner ends it then).
void GLDriverPreload_Release();
