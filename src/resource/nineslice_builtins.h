// The sprite nine-slice built-ins: sprite_get_nineslice (the struct standing
// for a sprite's nine-slice, made on first request), sprite_set_nineslice
// (attach a NineSlice struct, or detach with -1) and sprite_nineslice_create
// (a new struct attached to no sprite).
#pragma once

#include "resource/resource_builtins.h"

ZK_RESOURCE_BUILTIN(sprite_get_nineslice);
ZK_RESOURCE_BUILTIN(sprite_set_nineslice);
ZK_RESOURCE_BUILTIN(sprite_nineslice_create);
