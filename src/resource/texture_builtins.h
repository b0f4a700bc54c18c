// The texture page built-ins: prefetch and flush of sprites, textures and
// texture groups, group loading, status and contents, the loader's mode and
// the texture log level. Registered by RegisterResourceFunctions.
#pragma once

#include "resource/resource_builtins.h"

ZK_RESOURCE_BUILTIN(sprite_prefetch); ZK_RESOURCE_BUILTIN(sprite_prefetch_multi); ZK_RESOURCE_BUILTIN(sprite_flush);
ZK_RESOURCE_BUILTIN(sprite_flush_multi); ZK_RESOURCE_BUILTIN(texture_is_ready); ZK_RESOURCE_BUILTIN(texture_prefetch);
ZK_RESOURCE_BUILTIN(texture_flush); ZK_RESOURCE_BUILTIN(texturegroup_get_textures);
ZK_RESOURCE_BUILTIN(texturegroup_get_sprites); ZK_RESOURCE_BUILTIN(texturegroup_get_fonts);
ZK_RESOURCE_BUILTIN(texturegroup_get_tilesets); ZK_RESOURCE_BUILTIN(texturegroup_load);
ZK_RESOURCE_BUILTIN(texturegroup_unload); ZK_RESOURCE_BUILTIN(texturegroup_get_status);
ZK_RESOURCE_BUILTIN(texturegroup_set_mode); ZK_RESOURCE_BUILTIN(texture_debug_messages);
