// The native functions of the resource built-ins that scripts reach through
// RegisterResourceFunctions: sprites, fonts, paths, scripts, objects, rooms, the
// asset lookup and asset tags. Each takes its arguments as the registrar's
// argument count says.
#pragma once

#include "value/builtin_function_table.h"

// Declares one native function with the parameter list that the registrar's tables need for a
// TRoutine, so a changed parameter here has to match that type or the tables stop compiling. The
// macro ends without a semicolon: the line using it adds one for a declaration, or a body for a
// definition. The maybe_unused marks let a body ignore parameters without a warning. The name is
// pasted after F_, so sprite_add yields F_sprite_add.
#define ZK_RESOURCE_BUILTIN(name)                                                                   \
    void F_##name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                \
                  [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// A declaration alone doesn't make a function callable from scripts; it also needs a row in the
// registrar, which holds the name and argument count.
ZK_RESOURCE_BUILTIN(sprite_add); ZK_RESOURCE_BUILTIN(sprite_create_from_surface);
ZK_RESOURCE_BUILTIN(sprite_add_from_surface); ZK_RESOURCE_BUILTIN(sprite_replace); ZK_RESOURCE_BUILTIN(sprite_merge);
ZK_RESOURCE_BUILTIN(sprite_set_alpha_from_sprite); ZK_RESOURCE_BUILTIN(sprite_save); ZK_RESOURCE_BUILTIN(sprite_save_strip);
ZK_RESOURCE_BUILTIN(sprite_exists); ZK_RESOURCE_BUILTIN(sprite_get_name); ZK_RESOURCE_BUILTIN(sprite_get_number);
ZK_RESOURCE_BUILTIN(sprite_get_width); ZK_RESOURCE_BUILTIN(sprite_get_height); ZK_RESOURCE_BUILTIN(sprite_get_xoffset);
ZK_RESOURCE_BUILTIN(sprite_get_yoffset); ZK_RESOURCE_BUILTIN(sprite_get_bbox_mode);
ZK_RESOURCE_BUILTIN(sprite_get_bbox_left); ZK_RESOURCE_BUILTIN(sprite_get_bbox_right);
ZK_RESOURCE_BUILTIN(sprite_get_bbox_top); ZK_RESOURCE_BUILTIN(sprite_get_bbox_bottom);
ZK_RESOURCE_BUILTIN(sprite_collision_mask); ZK_RESOURCE_BUILTIN(sprite_set_cache_size);
ZK_RESOURCE_BUILTIN(sprite_set_cache_size_ext); ZK_RESOURCE_BUILTIN(sprite_get_tpe);
ZK_RESOURCE_BUILTIN(sprite_set_offset); ZK_RESOURCE_BUILTIN(sprite_set_bbox_mode); ZK_RESOURCE_BUILTIN(sprite_set_bbox);
ZK_RESOURCE_BUILTIN(sprite_delete); ZK_RESOURCE_BUILTIN(sprite_duplicate); ZK_RESOURCE_BUILTIN(sprite_assign);
// The registrar marks these three as needing the layer model, unlike the other sprite functions
// declared here, so a game without that model never gets their names.
ZK_RESOURCE_BUILTIN(sprite_set_speed); ZK_RESOURCE_BUILTIN(sprite_get_speed_type); ZK_RESOURCE_BUILTIN(sprite_get_speed);

// font_set_cache_size is declared with the fonts but registered among the sprite rows, after
// sprite_set_cache_size_ext. Grouping here is by subject and says nothing about registration
// order.
ZK_RESOURCE_BUILTIN(font_exists); ZK_RESOURCE_BUILTIN(font_get_name); ZK_RESOURCE_BUILTIN(font_get_fontname);
ZK_RESOURCE_BUILTIN(font_get_size); ZK_RESOURCE_BUILTIN(font_get_bold); ZK_RESOURCE_BUILTIN(font_get_italic);
ZK_RESOURCE_BUILTIN(font_get_first); ZK_RESOURCE_BUILTIN(font_get_last); ZK_RESOURCE_BUILTIN(font_add_enable_aa);
ZK_RESOURCE_BUILTIN(font_add_get_enable_aa); ZK_RESOURCE_BUILTIN(font_add); ZK_RESOURCE_BUILTIN(font_add_sprite);
ZK_RESOURCE_BUILTIN(font_add_sprite_ext); ZK_RESOURCE_BUILTIN(font_replace_sprite);
ZK_RESOURCE_BUILTIN(font_replace_sprite_ext); ZK_RESOURCE_BUILTIN(font_delete); ZK_RESOURCE_BUILTIN(font_set_cache_size);

// path_get_point_x and path_get_x both register with two arguments and share one type, so swapping
// them in a row would still compile.
ZK_RESOURCE_BUILTIN(path_exists); ZK_RESOURCE_BUILTIN(path_get_name); ZK_RESOURCE_BUILTIN(path_get_length);
ZK_RESOURCE_BUILTIN(path_get_kind); ZK_RESOURCE_BUILTIN(path_get_closed); ZK_RESOURCE_BUILTIN(path_get_precision);
ZK_RESOURCE_BUILTIN(path_get_number); ZK_RESOURCE_BUILTIN(path_get_point_x); ZK_RESOURCE_BUILTIN(path_get_point_y);
ZK_RESOURCE_BUILTIN(path_get_point_speed); ZK_RESOURCE_BUILTIN(path_get_x); ZK_RESOURCE_BUILTIN(path_get_y);
ZK_RESOURCE_BUILTIN(path_get_speed); ZK_RESOURCE_BUILTIN(path_set_kind); ZK_RESOURCE_BUILTIN(path_set_closed);
ZK_RESOURCE_BUILTIN(path_set_precision); ZK_RESOURCE_BUILTIN(path_add); ZK_RESOURCE_BUILTIN(path_duplicate);
ZK_RESOURCE_BUILTIN(path_assign); ZK_RESOURCE_BUILTIN(path_append); ZK_RESOURCE_BUILTIN(path_delete);
ZK_RESOURCE_BUILTIN(path_add_point); ZK_RESOURCE_BUILTIN(path_insert_point); ZK_RESOURCE_BUILTIN(path_change_point);
ZK_RESOURCE_BUILTIN(path_delete_point); ZK_RESOURCE_BUILTIN(path_clear_points); ZK_RESOURCE_BUILTIN(path_reverse);
ZK_RESOURCE_BUILTIN(path_mirror); ZK_RESOURCE_BUILTIN(path_flip); ZK_RESOURCE_BUILTIN(path_rotate);
ZK_RESOURCE_BUILTIN(path_rescale); ZK_RESOURCE_BUILTIN(path_shift);

// Both script_execute functions register with -1 instead of a fixed count, so their bodies have to
// go by argc to know how many values args holds.
ZK_RESOURCE_BUILTIN(script_exists); ZK_RESOURCE_BUILTIN(script_get_name); ZK_RESOURCE_BUILTIN(script_execute);
ZK_RESOURCE_BUILTIN(script_execute_ext);

// None of the object functions depends on the layer model. Their counts run from 0 for object_add
// to 4 for object_event_add.
ZK_RESOURCE_BUILTIN(object_exists); ZK_RESOURCE_BUILTIN(object_get_name); ZK_RESOURCE_BUILTIN(object_get_sprite);
ZK_RESOURCE_BUILTIN(object_get_solid); ZK_RESOURCE_BUILTIN(object_get_visible);
ZK_RESOURCE_BUILTIN(object_get_persistent); ZK_RESOURCE_BUILTIN(object_get_mask);
ZK_RESOURCE_BUILTIN(object_get_parent); ZK_RESOURCE_BUILTIN(object_get_physics);
ZK_RESOURCE_BUILTIN(object_is_ancestor); ZK_RESOURCE_BUILTIN(object_set_sprite); ZK_RESOURCE_BUILTIN(object_set_solid);
ZK_RESOURCE_BUILTIN(object_set_visible); ZK_RESOURCE_BUILTIN(object_set_persistent);
ZK_RESOURCE_BUILTIN(object_set_mask); ZK_RESOURCE_BUILTIN(object_set_parent); ZK_RESOURCE_BUILTIN(object_add);
ZK_RESOURCE_BUILTIN(object_delete); ZK_RESOURCE_BUILTIN(object_event_clear); ZK_RESOURCE_BUILTIN(object_event_add);

// Only the viewport and camera functions of this group are tied to the layer model;
// room_set_view_enabled is registered without it. room_set_background_color serves two script
// names, so a change to its body affects both spellings.
ZK_RESOURCE_BUILTIN(room_exists); ZK_RESOURCE_BUILTIN(room_get_name); ZK_RESOURCE_BUILTIN(room_set_width);
ZK_RESOURCE_BUILTIN(room_set_height); ZK_RESOURCE_BUILTIN(room_set_caption); ZK_RESOURCE_BUILTIN(room_set_persistent);
ZK_RESOURCE_BUILTIN(room_set_background_color); ZK_RESOURCE_BUILTIN(room_set_viewport);
ZK_RESOURCE_BUILTIN(room_get_viewport); ZK_RESOURCE_BUILTIN(room_set_view_enabled); ZK_RESOURCE_BUILTIN(room_add);
ZK_RESOURCE_BUILTIN(room_duplicate); ZK_RESOURCE_BUILTIN(room_assign); ZK_RESOURCE_BUILTIN(room_instance_add);
ZK_RESOURCE_BUILTIN(room_instance_clear); ZK_RESOURCE_BUILTIN(room_get_camera); ZK_RESOURCE_BUILTIN(room_set_camera);
ZK_RESOURCE_BUILTIN(asset_get_index); ZK_RESOURCE_BUILTIN(asset_get_type);

// The tag functions are registered last and without regard to the layer model.
ZK_RESOURCE_BUILTIN(tag_get_asset_ids); ZK_RESOURCE_BUILTIN(tag_get_assets); ZK_RESOURCE_BUILTIN(asset_get_tags);
ZK_RESOURCE_BUILTIN(asset_add_tags); ZK_RESOURCE_BUILTIN(asset_remove_tags); ZK_RESOURCE_BUILTIN(asset_has_tags);
ZK_RESOURCE_BUILTIN(asset_has_any_tag); ZK_RESOURCE_BUILTIN(asset_clear_tags);
