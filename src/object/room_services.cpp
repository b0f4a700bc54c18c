#include "object/room_services.h"

namespace {
ObjectServices g_Services;
}

void ObjectServices_Set(const ObjectServices& services) { g_Services = services; }
const ObjectServices& ObjectServices_Get() { return g_Services; }

bool Room_Exists() { return g_Services.roomExists && g_Services.roomExists(); }
bool Room_IsPersistent() { return g_Services.roomPersistent && g_Services.roomPersistent(); }
CInstance* Room_FirstActive() { return g_Services.firstActive ? g_Services.firstActive() : nullptr; }
CInstance* Room_FirstDeactivated() { return g_Services.firstDeactivated ? g_Services.firstDeactivated() : nullptr; }
int32_t Room_SwitchCode() { return g_Services.roomSwitchCode ? g_Services.roomSwitchCode() : -1; }
int32_t Sprite_FrameCount(int32_t sprite)
{
    return g_Services.spriteFrameCount ? g_Services.spriteFrameCount(sprite) : -1;
}

const char* Sprite_Name(int32_t sprite)
{
    return g_Services.spriteName ? g_Services.spriteName(sprite) : nullptr;
}

bool Sprite_SequenceHead(int32_t sprite, float index, float* position)
{
    return g_Services.spriteSequenceHead && g_Services.spriteSequenceHead(sprite, index, position);
}
