// Run commands for instances and rooms: the engine layer below the instance
// and room built-ins. Instance creation runs the pre-create and create
// events inside the command; destruction runs the destroy and clean-up
// events and leaves the removal to the room's sweep. Room changes are only
// requested: the command stores RoomSwitchCode and the frame loop carries
// it out between frames.
#pragma once

#include <cstdint>

class CInstance;
class ScriptObject;

// The pending room change: -1 none, 0 or more the next room, -100 end the
// game, -200 restart it, -400 end it after an error.
inline constexpr int32_t kRoomSwitchNone = -1;
inline constexpr int32_t kRoomSwitchEndGame = -100;
inline constexpr int32_t kRoomSwitchRestart = -200;
inline constexpr int32_t kRoomSwitchErrorEnd = -400;
extern int32_t RoomSwitchCode;
// Whether the pending change ends the game.
inline bool RoomSwitchEndsGame()
{
    return RoomSwitchCode == kRoomSwitchEndGame || RoomSwitchCode == kRoomSwitchErrorEnd;
}
// Index of the current room (the `room` built-in variable).
extern int32_t CurrentRoomIndex;
// The transition kind that room changes reset (`transition_kind`).
extern int32_t TransitionKind;

CInstance* Run_InstanceCreate(int32_t objectIndex, float x, float y);
CInstance* Run_InstanceCreateDepth(int32_t objectIndex, float x, float y, int32_t depth, ScriptObject* owner,
                                   ScriptObject* variables);
CInstance* Run_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, ScriptObject* owner,
                                   ScriptObject* variables);
CInstance* Run_InstanceCreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                         ScriptObject* variables);
void Run_ApplyVarStruct(CInstance* instance, ScriptObject* variables);
void Run_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents);
// Destroys, or changes into the object, every live instance of the current
// room whose mask contains the point (precise).
void Run_PositionDestroy(float x, float y);
void Run_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);
// Sets the instance's sprite; a sprite index that names no sprite is a
// script error and changes nothing.
void Run_SetSprite(CInstance* instance, int32_t sprite);

void Run_RoomGoto(int32_t room);
void Run_RoomGotoPrevious();
void Run_RoomGotoNext();
void Run_RoomRestart();
