// Crash reports of the runner: "-minidump", "-fullminidump" or a headless
// run installs the handler; until the game's header has named the game,
// reports without "-minidumpdir" go to the working directory.
#pragma once

// Installs the handler with the command line's choices.
void CrashReports_Install();
// Once the game's header has named the game: reports without "-minidumpdir"
// go to its save area.
void CrashReports_FollowSaveArea();
