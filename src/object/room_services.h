// What instances and event dispatch need of the running room and of the
// sprite table, which sit above the objects subsystem: the room code and the
// sprite code install their functions with ObjectServices_Set. Until then
// there is no current room and no sprite.
#pragma once

#include <cstdint>

class CInstance;

struct ObjectServices {
    // Whether a room is running.
    bool (*roomExists)() = nullptr;
    // Whether the running room is persistent.
    bool (*roomPersistent)() = nullptr;
    // First instance of the running room's depth-ordered active list and of
    // its deactivated list (both linked through i_roomnext); null when empty.
    CInstance* (*firstActive)() = nullptr;
    CInstance* (*firstDeactivated)() = nullptr;
    // The pending room change (-1 none).
    int32_t (*roomSwitchCode)() = nullptr;
    // Re-links an instance in the running room's depth-ordered list.
    void (*relinkByDepth)(CInstance* instance) = nullptr;
    // Follows a change of an instance's depth: its layer in layer-model
    // games, its place in the depth-ordered list otherwise.
    void (*depthChanged)(CInstance* instance) = nullptr;
    // Frame count of a sprite; negative when the index names no sprite.
    int32_t (*spriteFrameCount)(int32_t sprite) = nullptr;
    // Name of a sprite; null when the index names no sprite.
    const char* (*spriteName)(int32_t sprite) = nullptr;
    // The head position in the sequence of a sprite built on one that shows
    // image `index` (wrapped over the frames track's keyframes); false when
    // the sprite has no such sequence.
    bool (*spriteSequenceHead)(int32_t sprite, float index, float* position) = nullptr;
    // Whether rooms are made of layers (the header's major version is above 1).
    bool useLayerModel = false;
};

void ObjectServices_Set(const ObjectServices& services);
const ObjectServices& ObjectServices_Get();

// The installed services; read in line by the checks every event makes.
extern ObjectServices g_ObjectServices;

inline bool Room_Exists() { return g_ObjectServices.roomExists && g_ObjectServices.roomExists(); }
bool Room_IsPersistent();
CInstance* Room_FirstActive();
CInstance* Room_FirstDeactivated();
// -1 when no room change is pending.
inline int32_t Room_SwitchCode()
{
    return g_ObjectServices.roomSwitchCode ? g_ObjectServices.roomSwitchCode() : -1;
}
int32_t Sprite_FrameCount(int32_t sprite);
const char* Sprite_Name(int32_t sprite);
bool Sprite_SequenceHead(int32_t sprite, float index, float* position);
