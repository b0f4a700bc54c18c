// What the skeleton sprites and instances need of the running game, and the
// runtime set-up they share: the engine allocation hooks of the runtime, the
// instance on whose behalf skeleton code runs, the frame rates that turn
// frame numbers into seconds, and the map that `event_data` names while a
// skeleton animation event runs.
//
// The frame-rate services sit above this subsystem (game and room code) and
// are installed with SkeletonServices_Set; until then the frame rate is 30
// and there is no room.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;

struct SkeletonServices {
    // The game's current frame rate (frames per second).
    double (*frameRate)() = nullptr;
    // Speed of the running room; 0 or less when no room runs.
    int32_t (*roomSpeed)() = nullptr;
};

void SkeletonServices_Set(const SkeletonServices& services);

// Points the runtime's tagged-allocation, free and reallocation hooks at the
// engine's memory manager.
void Skeleton_InstallMemoryHooks();
// Everything the engine installs before the game data's chunks are read:
// the memory hooks, the atlas page-texture hooks, the skeleton loader of the
// sprite reader and the skeleton hooks of instances.
void Skeleton_Install();

// image_number of an instance: for a skeleton sprite the length of the
// current animation in frames (posing rule), else the sprite's frame count.
float Skeleton_ImageNumber(CInstance* instance);
// image_index of an instance: when a skeleton's frame count changed since
// the last read, the image index and the skeleton's last frame are scaled
// to the new count first.
float Skeleton_ImageIndex(CInstance* instance);

// The instance on whose behalf skeleton code runs (null: none). Drawing and
// collision code set it around their calls and restore the earlier value.
extern CInstance* CurrentSkeletonOwner;

// Sets CurrentSkeletonOwner for the life of the guard.
class SkeletonOwnerScope {
public:
    explicit SkeletonOwnerScope(CInstance* owner) : saved_(CurrentSkeletonOwner) { CurrentSkeletonOwner = owner; }
    ~SkeletonOwnerScope() { CurrentSkeletonOwner = saved_; }
    SkeletonOwnerScope(const SkeletonOwnerScope&) = delete;
    SkeletonOwnerScope& operator=(const SkeletonOwnerScope&) = delete;

private:
    CInstance* saved_;
};

// Whether the game data is of the second major version (layer-model rooms).
bool Skeleton_IsVersion2();
// The game's current frame rate; 30 until the service is installed.
double Skeleton_CurrentFrameRate();
// The running room's speed, 30 without a room.
double Skeleton_RoomSpeed();
// Posing rule: version-2 data uses the sprite's own speed when one is known
// and its speed type is not 1, else the current frame rate; older data the
// room speed.
double Skeleton_PosingFps(const CSprite* sprite);
// Frame-access rule: the same rates as whole numbers (the current frame rate
// truncated).
int32_t Skeleton_FrameAccessFps();
// Time rule: the current frame rate, or the room speed for older data.
double Skeleton_TimeFps();

// The map `event_data` names while a skeleton animation event runs, -1
// otherwise.
int32_t Skeleton_EventDataMap();
// Runs Other event 59 of `owner` with `event_data` naming `map`; the map is
// destroyed afterwards unless the event cleared it.
void Skeleton_RunAnimationEvent(CInstance* owner, int32_t map);
