// The smaller stages of a frame step: DoIO brings the input up to date and
// turns a window deactivation into a one-frame pause notice; DoDraw removes
// dead instances, draws the room and counts the frame; DoGarbageCollect runs
// the collector's per-frame step. Draw and collection run only while no room
// change is pending.
#pragma once

void DoIO();
void DoDraw();
void DoGarbageCollect();
// Hands these stages, the update stage, the room change and the destruction
// of instances to the rollback sessions' frame step (rollback/rollback_manager.h).
void InstallRollbackHost();
