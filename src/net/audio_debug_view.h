// The debug overlay's two audio views, drawn inside its screen-space
// drawing: the table of the mixer's sources with their buffer queues, and the
// sync group chosen by audio_sync_group_debug with its queue and members.
#pragma once

void AudioDebugView_Draw();
void SyncGroupDebugView_Draw();
