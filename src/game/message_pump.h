// The main thread's message pump, called once per main-loop pass and by long
// operations (the interpreter every 4,096 branches, through
// ProcessScriptMessages; the splash) so that the window stays responsive. A
// quit request stops the game after the current frame. Calls from other
// threads do nothing.
#pragma once

void MessagePump_SetMainThread();
void ProcessMessages();
// The pump a running script's branches call, thousands of times a second:
// ProcessMessages, asking the window system for new events at most once a
// millisecond.
void ProcessScriptMessages();
