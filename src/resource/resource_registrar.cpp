/*
 * Fills the runner's table of built-in functions with the names that scripts use for sprites,
 * textures, fonts, paths, objects, rooms, sequences, curves, effects and tags. Constant tables
 * pair each name with its native function, and Register walks them in order, passing rows to
 * AddBuiltinFunction. Rows marked version2Only are passed on only when UseLayerModel is set, so
 * that flag needs its final value before RegisterResourceFunctions runs. Timelines have a
 * registrar of their own, called between the first two tables.
 */
#include "resource/resource_registrar.h"

#include "core/game_header_info.h"
#include "resource/fx_builtins.h"
#include "resource/nineslice_builtins.h"
#include "resource/resource_builtins.h"
#include "resource/texture_builtins.h"
#include "sequence/animcurve_builtins.h"
#include "sequence/sequence_builtins.h"
#include "sequence/timeline_builtins.h"

namespace {

// One row of the tables. Rows are filled by position, and the last two fields convert into each
// other: a row ending in "true, 1" compiles and means one argument with the layer model required.
// Leaving out the last value gives false, which registers the name for every game.
struct ResourceBuiltin {
    // The spelling scripts use, independent of the function's own name. Two rows may share a
    // function, as room_set_background_color and room_set_background_colour do. The names are
    // string literals, so the pointers stay valid for the whole run.
    const char* name;
    // All the native functions have the same type, so the compiler can't notice a row whose name
    // and function don't belong together.
    TRoutine function;
    // Handed to AddBuiltinFunction as it stands. Some rows hold -1, which Register treats like any
    // other value, so a new row has to state its count with care: nothing here checks it against
    // what the function reads.
    int32_t argCount;
    // True leaves the name out when UseLayerModel is off. The row is then skipped entirely, not
    // bound to a substitute.
    bool version2Only;
};

// Rows registered ahead of the timelines. Of the 105 rows, 15 need the layer model: the three
// sprite speed functions and the twelve whose names begin with texture. The sprite prefetch, flush
// and nineslice rows don't need it. A skipped row moves later ones forward: sprite_get_nineslice
// is the 39th row, but the 36th name added when the model is off, so a row's place in this table
// isn't a fixed position in the built-in table.
const ResourceBuiltin kBeforeTimelines[] = {
    {"sprite_exists", F_sprite_exists, 1, false},
    {"sprite_get_name", F_sprite_get_name, 1, false},
    {"sprite_get_number", F_sprite_get_number, 1, false},
    {"sprite_get_width", F_sprite_get_width, 1, false},
    {"sprite_get_height", F_sprite_get_height, 1, false},
    {"sprite_get_xoffset", F_sprite_get_xoffset, 1, false},
    {"sprite_get_yoffset", F_sprite_get_yoffset, 1, false},
    {"sprite_get_bbox_mode", F_sprite_get_bbox_mode, 1, false},
    {"sprite_get_bbox_left", F_sprite_get_bbox_left, 1, false},
    {"sprite_get_bbox_right", F_sprite_get_bbox_right, 1, false},
    {"sprite_get_bbox_top", F_sprite_get_bbox_top, 1, false},
    {"sprite_get_bbox_bottom", F_sprite_get_bbox_bottom, 1, false},
    {"sprite_collision_mask", F_sprite_collision_mask, 9, false},
    {"sprite_set_cache_size", F_sprite_set_cache_size, 2, false},
    {"sprite_set_cache_size_ext", F_sprite_set_cache_size_ext, 3, false},
    {"font_set_cache_size", F_font_set_cache_size, 2, false},
    {"sprite_get_tpe", F_sprite_get_tpe, 2, false},
    {"sprite_set_offset", F_sprite_set_offset, 3, false},
    {"sprite_set_bbox_mode", F_sprite_set_bbox_mode, 2, false},
    {"sprite_set_bbox", F_sprite_set_bbox, 5, false},
    {"sprite_set_alpha_from_sprite", F_sprite_set_alpha_from_sprite, 2, false},
    {"sprite_add", F_sprite_add, 6, false},
    {"sprite_create_from_surface", F_sprite_create_from_surface, 9, false},
    {"sprite_add_from_surface", F_sprite_add_from_surface, 8, false},
    {"sprite_replace", F_sprite_replace, 7, false},
    {"sprite_save_strip", F_sprite_save_strip, 2, false},
    {"sprite_delete", F_sprite_delete, 1, false},
    {"sprite_duplicate", F_sprite_duplicate, 1, false},
    {"sprite_assign", F_sprite_assign, 2, false},
    {"sprite_merge", F_sprite_merge, 2, false},
    {"sprite_save", F_sprite_save, 3, false},
    {"sprite_prefetch", F_sprite_prefetch, 1, false},
    {"sprite_prefetch_multi", F_sprite_prefetch_multi, 1, false},
    {"sprite_flush", F_sprite_flush, 1, false},
    {"sprite_flush_multi", F_sprite_flush_multi, 1, false},
    {"sprite_set_speed", F_sprite_set_speed, 3, true},
    {"sprite_get_speed_type", F_sprite_get_speed_type, 1, true},
    {"sprite_get_speed", F_sprite_get_speed, 1, true},
    {"sprite_get_nineslice", F_sprite_get_nineslice, 1, false},
    {"sprite_set_nineslice", F_sprite_set_nineslice, 2, false},
    {"sprite_nineslice_create", F_sprite_nineslice_create, 0, false},
    {"texture_is_ready", F_texture_is_ready, 1, true},
    {"texture_prefetch", F_texture_prefetch, 1, true},
    {"texture_flush", F_texture_flush, 1, true},
    {"texturegroup_get_textures", F_texturegroup_get_textures, 1, true},
    {"texturegroup_get_sprites", F_texturegroup_get_sprites, 1, true},
    {"texturegroup_get_fonts", F_texturegroup_get_fonts, 1, true},
    {"texturegroup_get_tilesets", F_texturegroup_get_tilesets, 1, true},
    {"texturegroup_load", F_texturegroup_load, -1, true},
    {"texturegroup_unload", F_texturegroup_unload, 1, true},
    {"texturegroup_get_status", F_texturegroup_get_status, 1, true},
    {"texturegroup_set_mode", F_texturegroup_set_mode, -1, true},
    {"texture_debug_messages", F_texture_debug_messages, 1, true},
    {"font_exists", F_font_exists, 1, false},
    {"font_get_name", F_font_get_name, 1, false},
    {"font_get_fontname", F_font_get_fontname, 1, false},
    {"font_get_size", F_font_get_size, 1, false},
    {"font_get_bold", F_font_get_bold, 1, false},
    {"font_get_italic", F_font_get_italic, 1, false},
    {"font_get_first", F_font_get_first, 1, false},
    {"font_get_last", F_font_get_last, 1, false},
    {"font_add_enable_aa", F_font_add_enable_aa, 1, false},
    {"font_add_get_enable_aa", F_font_add_get_enable_aa, 0, false},
    {"font_add", F_font_add, 6, false},
    {"font_add_sprite", F_font_add_sprite, 4, false},
    {"font_add_sprite_ext", F_font_add_sprite_ext, 4, false},
    {"font_replace_sprite", F_font_replace_sprite, 5, false},
    {"font_replace_sprite_ext", F_font_replace_sprite_ext, 5, false},
    {"font_delete", F_font_delete, 1, false},
    {"script_exists", F_script_exists, 1, false},
    {"script_get_name", F_script_get_name, 1, false},
    {"script_execute", F_script_execute, -1, false},
    {"script_execute_ext", F_script_execute_ext, -1, false},
    {"path_exists", F_path_exists, 1, false},
    {"path_get_name", F_path_get_name, 1, false},
    {"path_get_length", F_path_get_length, 1, false},
    {"path_get_kind", F_path_get_kind, 1, false},
    {"path_get_closed", F_path_get_closed, 1, false},
    {"path_get_precision", F_path_get_precision, 1, false},
    {"path_get_number", F_path_get_number, 1, false},
    {"path_get_point_x", F_path_get_point_x, 2, false},
    {"path_get_point_y", F_path_get_point_y, 2, false},
    {"path_get_point_speed", F_path_get_point_speed, 2, false},
    {"path_get_x", F_path_get_x, 2, false},
    {"path_get_y", F_path_get_y, 2, false},
    {"path_get_speed", F_path_get_speed, 2, false},
    {"path_set_kind", F_path_set_kind, 2, false},
    {"path_set_closed", F_path_set_closed, 2, false},
    {"path_set_precision", F_path_set_precision, 2, false},
    {"path_add", F_path_add, 0, false},
    {"path_duplicate", F_path_duplicate, 1, false},
    {"path_assign", F_path_assign, 2, false},
    {"path_append", F_path_append, 2, false},
    {"path_delete", F_path_delete, 1, false},
    {"path_add_point", F_path_add_point, 4, false},
    {"path_insert_point", F_path_insert_point, 5, false},
    {"path_change_point", F_path_change_point, 5, false},
    {"path_delete_point", F_path_delete_point, 2, false},
    {"path_clear_points", F_path_clear_points, 1, false},
    {"path_reverse", F_path_reverse, 1, false},
    {"path_mirror", F_path_mirror, 1, false},
    {"path_flip", F_path_flip, 1, false},
    {"path_rotate", F_path_rotate, 2, false},
    {"path_rescale", F_path_rescale, 3, false},
    {"path_shift", F_path_shift, 3, false},
};

// Rows registered after the timelines. Of the 55 rows, 19 need the layer model: the two viewport
// and two camera functions of the rooms and all fifteen sequence rows. Without it, 36 names are
// added and the last of them is asset_get_type. Both spellings of the background colour setter
// have to keep the same function and count, or scripts would behave differently depending on the
// spelling.
const ResourceBuiltin kAfterTimelines[] = {
    {"object_exists", F_object_exists, 1, false},
    {"object_get_name", F_object_get_name, 1, false},
    {"object_get_sprite", F_object_get_sprite, 1, false},
    {"object_get_solid", F_object_get_solid, 1, false},
    {"object_get_visible", F_object_get_visible, 1, false},
    {"object_get_persistent", F_object_get_persistent, 1, false},
    {"object_get_mask", F_object_get_mask, 1, false},
    {"object_get_parent", F_object_get_parent, 1, false},
    {"object_get_physics", F_object_get_physics, 1, false},
    {"object_is_ancestor", F_object_is_ancestor, 2, false},
    {"object_set_sprite", F_object_set_sprite, 2, false},
    {"object_set_solid", F_object_set_solid, 2, false},
    {"object_set_visible", F_object_set_visible, 2, false},
    {"object_set_persistent", F_object_set_persistent, 2, false},
    {"object_set_mask", F_object_set_mask, 2, false},
    {"object_set_parent", F_object_set_parent, 2, false},
    {"object_add", F_object_add, 0, false},
    {"object_delete", F_object_delete, 1, false},
    {"object_event_clear", F_object_event_clear, 3, false},
    {"object_event_add", F_object_event_add, 4, false},
    {"room_exists", F_room_exists, 1, false},
    {"room_get_name", F_room_get_name, 1, false},
    {"room_set_width", F_room_set_width, 2, false},
    {"room_set_height", F_room_set_height, 2, false},
    {"room_set_caption", F_room_set_caption, 2, false},
    {"room_set_persistent", F_room_set_persistent, 2, false},
    {"room_set_background_color", F_room_set_background_color, 3, false},
    {"room_set_background_colour", F_room_set_background_color, 3, false},
    {"room_set_viewport", F_room_set_viewport, 7, true},
    {"room_get_viewport", F_room_get_viewport, 2, true},
    {"room_set_view_enabled", F_room_set_view_enabled, 2, false},
    {"room_add", F_room_add, 0, false},
    {"room_duplicate", F_room_duplicate, 1, false},
    {"room_assign", F_room_assign, 2, false},
    {"room_instance_add", F_room_instance_add, 4, false},
    {"room_instance_clear", F_room_instance_clear, 1, false},
    {"room_get_camera", F_room_get_camera, 2, true},
    {"room_set_camera", F_room_set_camera, 3, true},
    {"asset_get_index", F_asset_get_index, 1, false},
    {"asset_get_type", F_asset_get_type, 1, false},
    {"sequence_length", F_sequence_length, 2, true},
    {"sequence_fps", F_sequence_fps, 2, true},
    {"sequence_loopmode", F_sequence_loopmode, 2, true},
    {"sequence_name", F_sequence_name, 2, true},
    {"sequence_get_length", F_sequence_get_length, 1, true},
    {"sequence_get_fps", F_sequence_get_fps, 1, true},
    {"sequence_get_loopmode", F_sequence_get_loopmode, 1, true},
    {"sequence_get_name", F_sequence_get_name, 1, true},
    {"sequence_get_tracks", F_sequence_get_tracks, 1, true},
    {"sequence_track_get_name", F_sequence_track_get_name, 1, true},
    {"sequence_track_get_type", F_sequence_track_get_type, 1, true},
    {"sequence_track_get_animcurves", F_sequence_track_get_animcurves, 1, true},
    {"sequence_track_get_numkeyframes", F_sequence_track_get_numkeyframes, 1, true},
    {"sequence_track_get_keyframe", F_sequence_track_get_keyframe, 2, true},
    {"sequence_track_get_tracks", F_sequence_track_get_tracks, 1, true},
};

// All eight rows need the layer model, so the whole table adds nothing without it. Despite the
// table's name, it also holds sequence_create and sequence_destroy.
const ResourceBuiltin kCurveQueries[] = {
    {"animcurve_get", F_animcurve_get, 1, true},
    {"animcurve_get_channel", F_animcurve_get_channel, 2, true},
    {"animcurve_get_channel_index", F_animcurve_get_channel_index, 2, true},
    {"animcurve_channel_evaluate", F_animcurve_channel_evaluate, 2, true},
    {"sequence_create", F_sequence_create, 0, true},
    {"sequence_destroy", F_sequence_destroy, 1, true},
    {"sequence_get", F_sequence_get, 1, true},
    {"sequence_exists", F_sequence_exists, 1, true},
};

// All 24 rows need the layer model, as in the table before. The effect functions and the layer
// functions that attach them are here too, so a new one belongs with them and should carry the
// same flag, or a game without layers would be given part of the set. fx_set_parameter is the only
// row here with a count of -1.
const ResourceBuiltin kCurveMaking[] = {
    {"animcurve_create", F_animcurve_create, 0, true},
    {"animcurve_destroy", F_animcurve_destroy, 1, true},
    {"animcurve_exists", F_animcurve_exists, 1, true},
    {"animcurve_channel_new", F_animcurve_channel_new, 0, true},
    {"animcurve_point_new", F_animcurve_point_new, 0, true},
    {"sequence_keyframe_new", F_sequence_keyframe_new, 1, true},
    {"sequence_keyframedata_new", F_sequence_keyframedata_new, 1, true},
    {"sequence_track_new", F_sequence_track_new, 1, true},
    {"sequence_get_objects", F_sequence_get_objects, 1, true},
    {"sequence_instance_override_object", F_sequence_instance_override_object, 3, true},
    {"fx_create", F_fx_create, 1, true},
    {"fx_get_name", F_fx_get_name, 1, true},
    {"fx_get_parameter_names", F_fx_get_parameter_names, 1, true},
    {"fx_get_parameter", F_fx_get_parameter, 2, true},
    {"fx_get_parameters", F_fx_get_parameters, 1, true},
    {"fx_get_single_layer", F_fx_get_single_layer, 1, true},
    {"fx_set_parameter", F_fx_set_parameter, -1, true},
    {"fx_set_parameters", F_fx_set_parameters, 2, true},
    {"fx_set_single_layer", F_fx_set_single_layer, 2, true},
    {"layer_set_fx", F_layer_set_fx, 2, true},
    {"layer_get_fx", F_layer_get_fx, 1, true},
    {"layer_clear_fx", F_layer_clear_fx, 1, true},
    {"layer_enable_fx", F_layer_enable_fx, 2, true},
    {"layer_fx_is_enabled", F_layer_fx_is_enabled, 1, true},
};

// The asset tag built-ins close the list.
const ResourceBuiltin kTags[] = {
    {"tag_get_asset_ids", F_tag_get_asset_ids, 2, false},
    {"tag_get_assets", F_tag_get_assets, 1, false},
    {"asset_get_tags", F_asset_get_tags, 1, false},
    {"asset_add_tags", F_asset_add_tags, 2, false},
    {"asset_remove_tags", F_asset_remove_tags, 2, false},
    {"asset_has_tags", F_asset_has_tags, 2, false},
    {"asset_has_any_tag", F_asset_has_any_tag, 2, false},
    {"asset_clear_tags", F_asset_clear_tags, 1, false},
};

// Takes the table by reference to an array, so N is deduced and a row can be added without
// updating a length. A plain pointer to rows wouldn't match, because the loop needs the size that
// the array type carries.
template <size_t N>
void Register(const ResourceBuiltin (&entries)[N])
{
    // Goes from first row to last, so table order is the order in which names are added. The flag
    // matters only to marked rows: sprite_exists is added either way, while sprite_set_speed is
    // added only if UseLayerModel is true. The test happens here, during registration, so changing
    // the flag afterwards neither adds nor removes a name.
    for (const ResourceBuiltin& b : entries)
        if (!b.version2Only || UseLayerModel) AddBuiltinFunction(b.name, b.function, b.argCount);
}

} // namespace

// Adds 200 names from the tables with the layer model and 134 without it (90, 36, 0, 0 and 8 from
// the five tables), besides whatever the timeline registrar adds. It keeps no record of having
// run, so a second call would pass the same rows to AddBuiltinFunction again.
void RegisterResourceFunctions()
{
    Register(kBeforeTimelines);
    // Called at this point so that the timeline functions follow path_shift and precede
    // object_exists. Register never sees them, so the version2Only test doesn't apply to them.
    RegisterTimelineFunctions();
    Register(kAfterTimelines);
    // This table and the next could be joined without changing the result, since nothing is
    // registered between them and the order would stay the same.
    Register(kCurveQueries);
    Register(kCurveMaking);
    // These eight names don't need the layer model, so they come last either way: right after
    // layer_fx_is_enabled with the model, and right after asset_get_type without it.
    Register(kTags);
}
