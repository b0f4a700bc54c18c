// Sync groups: several streamed sounds decoded by one thread, mixed sample
// by sample into one 16-bit block and played through a single mixer source,
// so they never drift apart. Each group runs its own thread with a 16 ms
// cycle. The main thread hands commands (play, stop, pause, resume) and new
// members over under the group's lock; the thread reports failures, which
// the per-frame update prints and answers by destroying the group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CSound;

int32_t Audio_CreateSyncGroup(bool looping);
void Audio_DestroySyncGroup(int32_t index);
void Audio_StartSyncGroup(int32_t index);
void Audio_StopSyncGroup(int32_t index);
void Audio_PauseSyncGroup(int32_t index);
void Audio_ResumeSyncGroup(int32_t index);
// Seconds played; -1 for an index naming no group.
float Audio_GetSyncGroupTrackPos(int32_t index);
bool Audio_SyncGroupIsPlaying(int32_t index);
bool Audio_SyncGroupIsPaused(int32_t index);
// Adds the sound as the group's next member; its slot, or -1.
int32_t Audio_PlayInSyncGroup(int32_t index, int32_t soundId);
// The group shown by the debug view (-1 none).
void Audio_SetSyncGroupDebug(int32_t index);

// What the debug view shows of the chosen group: the group array's high-water
// count, and when the chosen index names a group, its source's queue and
// state and each member's sound (name empty for none, 44100 Hz mono then).
struct SyncGroupDebugMember {
    std::string name;
    int64_t samples = 0;   // 0 while the group's source is initial
    int32_t channels = 1, rate = 44100;
    int64_t loopLength = 0;
    float gain = 0.0f;
};
struct SyncGroupDebugInfo {
    int32_t highWater = 0;
    bool valid = false;
    int32_t index = -1, count = 0, restarts = 0;
    int64_t position = 0;
    int32_t queued = 0, sampleOffset = 0, sourceState = 0;
    int32_t firstChannels = 1;
    std::vector<SyncGroupDebugMember> members;
};
SyncGroupDebugInfo Audio_SyncGroupDebugInfo();

// Per-frame: prints the groups' messages, hands the members' gains to the
// threads and destroys failed groups.
void Audio_SyncGroupsUpdate();
// True when a member of some group is playing the sound.
bool Audio_SyncGroupsUse(const CSound* sound);
void Audio_SyncGroupsDestroyAll();
