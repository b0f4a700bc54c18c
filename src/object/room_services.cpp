/*
 * Keeps the one installed set of service functions and forwards calls to it, answering with a
 * fixed fallback while a function is not installed.
 */
#include "object/room_services.h"

ObjectServices g_ObjectServices;

// Replaces the whole set, so an installer that fills in only some functions must start from a copy
// of ObjectServices_Get.
void ObjectServices_Set(const ObjectServices& services) { g_ObjectServices = services; }
const ObjectServices& ObjectServices_Get() { return g_ObjectServices; }

bool Room_IsPersistent() { return g_ObjectServices.roomPersistent && g_ObjectServices.roomPersistent(); }
CInstance* Room_FirstActive() { return g_ObjectServices.firstActive ? g_ObjectServices.firstActive() : nullptr; }
CInstance* Room_FirstDeactivated() { return g_ObjectServices.firstDeactivated ? g_ObjectServices.firstDeactivated() : nullptr; }
int32_t Sprite_FrameCount(int32_t sprite)
{
    return g_ObjectServices.spriteFrameCount ? g_ObjectServices.spriteFrameCount(sprite) : -1;
}

const char* Sprite_Name(int32_t sprite)
{
    return g_ObjectServices.spriteName ? g_ObjectServices.spriteName(sprite) : nullptr;
}

bool Sprite_SequenceHead(int32_t sprite, float index, float* position)
{
    // Without the service, position is left unwritten.
    return g_ObjectServices.spriteSequenceHead && g_ObjectServices.spriteSequenceHead(sprite, index, position);
}
