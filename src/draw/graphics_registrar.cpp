// The graphics group's registrar: every drawing built-in in its fixed order.
// Names with "color" share the function of their "colour" twin.
#include "draw/draw_builtins.h"

#include "skeleton/skeleton_builtins.h"
#include "value/builtin_function_table.h"

namespace {

// Each row gives the script name, the function that runs and its argument count. Several names
// share one function: five window setters and window_default all use F_WindowSetIgnored, four
// getters use F_WindowGetFalse, and two display setters use F_DisplayDoesNothing. Giving one of
// them real behaviour therefore needs a function of its own, or its neighbours change too.
// window_default registers F_WindowSetIgnored with 0 arguments while the setters use 1, so that
// function cannot count on an argument being there. The window_view_mouse rows take one argument
// more than their window_views_mouse counterparts, 3 against 2 for the setters.
const BuiltinEntry kDisplayEntries[] = {
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_reset", F_DisplayReset, 1},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"draw_enable_drawevent", F_DrawEnableDrawevent, 1},
    {"display_set_windows_alternate_sync", F_DisplayDoesNothing, 1},
    {"display_set_ui_visibility", F_DisplayDoesNothing, 1},
    {"display_set_timing_method", F_DisplaySetTimingMethod, 1},
    {"display_get_timing_method", F_DisplayGetTimingMethod, 0},
    {"display_set_sleep_margin", F_DisplaySetSleepMargin, 1},
    {"display_get_sleep_margin", F_DisplayGetSleepMargin, 0},
    {"window_set_visible", F_WindowSetIgnored, 1},
    {"window_get_visible", F_WindowGetVisible, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showborder", F_WindowSetIgnored, 1},
    {"window_get_showborder", F_WindowGetFalse, 0},
    {"window_set_showicons", F_WindowSetIgnored, 1},
    {"window_get_showicons", F_WindowGetFalse, 0},
    {"window_set_stayontop", F_WindowSetIgnored, 1},
    {"window_get_stayontop", F_WindowGetFalse, 0},
    {"window_set_sizeable", F_WindowSetIgnored, 1},
    {"window_get_sizeable", F_WindowGetFalse, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_min_width", F_WindowSetMinWidth, 1},
    {"window_set_max_width", F_WindowSetMaxWidth, 1},
    {"window_set_min_height", F_WindowSetMinHeight, 1},
    {"window_set_max_height", F_WindowSetMaxHeight, 1},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_default", F_WindowSetIgnored, 0},
    {"window_get_x", F_WindowGetX, 0},
    {"window_get_y", F_WindowGetY, 0},
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
    {"window_view_mouse_set", F_WindowViewMouseSet, 3},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"window_views_mouse_set", F_WindowViewsMouseSet, 2},
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
};

// In each spelling pair the "color" row comes directly before the "colour" row, with the same
// function and the same count. Keep both rows in step when a signature changes, since nothing here
// ties them together. The pixel readers and the two alpha functions have a single spelling and so
// a single row. The make and merge functions take 3 arguments, while the functions that pull one
// component out of a colour take 1.
const BuiltinEntry kColourEntries[] = {
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"merge_color", F_MergeColour, 3},
    {"merge_colour", F_MergeColour, 3},
};

// Plain shapes come first and their coloured forms follow, each coloured form being a separate
// function with a larger count. The increase depends on the shape: a point goes from 2 to 3, a
// line from 4 to 6, a triangle from 7 to 10 and a rectangle from 5 to 9. The _ext round rectangles
// add two to either form, 5 to 7 and 7 to 9. Arrow, button, healthbar and path have no coloured
// row. The primitive rows belong together: a begin, some vertices, then an end, with the coloured
// vertex rows taking two arguments more than the plain ones.
const BuiltinEntry kShapeEntries[] = {
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_point", F_DrawPoint, 2},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_roundrect", F_DrawRoundrect, 5},
    {"draw_roundrect_ext", F_DrawRoundrectExt, 7},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_roundrect_color", F_DrawRoundrectColour, 7},
    {"draw_roundrect_colour", F_DrawRoundrectColour, 7},
    {"draw_roundrect_color_ext", F_DrawRoundrectColourExt, 9},
    {"draw_roundrect_colour_ext", F_DrawRoundrectColourExt, 9},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
};

// F_SpriteGetInfo and F_FontGetInfo leave their argument count parameter unnamed and read args[0]
// straight away, so the count of 1 in their rows has to match what they read. The same care
// applies to a new row: the number must agree with the highest argument its function fetches
// without checking. The sprite UV and texture rows take 2 arguments, whereas font_get_texture
// takes 1.
const BuiltinEntry kResourceEntries[] = {
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"font_get_uvs", F_FontGetUVs, 2},
    {"font_get_info", F_FontGetInfo, 1},
    {"font_cache_glyph", F_FontCacheGlyph, 2},
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"sprite_get_info", F_SpriteGetInfo, 1},
    {"font_get_texture", F_FontGetTexture, 1},
    {"font_enable_sdf", F_FontEnableSdf, 2},
    {"font_get_sdf_enabled", F_FontGetSdfEnabled, 1},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
};

// texture_get_uvs takes a single argument, against 2 for sprite_get_uvs and font_get_uvs in the
// table before.
const BuiltinEntry kTextureEntries[] = {
    {"texture_global_scale", F_TextureGlobalScale, 1},
    {"texture_get_uvs", F_TextureGetUVs, 1},
};

// The getter takes nothing and the setter one argument, the same shape as the alignment pairs in
// the text table.
const BuiltinEntry kFontEntries[] = {
    {"draw_get_font", F_DrawGetFont, 0},
    {"draw_set_font", F_DrawSetFont, 1},
};

// The counts of the draw_text family add up from its suffixes. Plain draw_text takes 3; _ext adds
// 2, _transformed adds 3 and a colour suffix adds 5. So draw_text_ext_transformed takes 3 + 2 + 3
// = 8, and its coloured form 13. A row that breaks this sum is a sign of a mistyped count. The
// measuring functions follow the _ext rule too, going from 1 to 3. Each combination has a function
// of its own, and the two spellings of a coloured one share theirs.
const BuiltinEntry kTextEntries[] = {
    {"draw_get_halign", F_DrawGetHAlign, 0},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_get_valign", F_DrawGetVAlign, 0},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
};

// draw_self is the one row without arguments. The stretched, part and tiled forms each have an
// _ext row with a larger count, for instance 6 to 8 for stretched and 8 to 12 for part.
const BuiltinEntry kSpriteEntries[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
};

// Each draw_surface row takes one argument fewer than the draw_sprite row of the same suffix: 3
// against 4 for the plain form, 11 against 12 for _part_ext and 15 against 16 for _general. A
// change to one family's arguments usually needs a look at the other. The _part forms of
// surface_save and surface_copy take four arguments more than the whole-surface forms, 2 to 6 and
// 4 to 8, just as screen_save goes from 1 to 5. The setters for targets take one more argument in
// their _ext form.
const BuiltinEntry kSurfaceEntries[] = {
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
};

// These rows sit in a table of their own because they are registered after the skeleton functions,
// not directly after the surfaces.
const BuiltinEntry kVectorEntries[] = {
    {"draw_enable_swf_aa", F_DrawEnableSwfAa, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0},
};

} // namespace

// Adds the tables one after another, so a function's place in the group depends both on its row
// and on the order of the calls here. Append or move rows with care, since a shift affects
// everything registered later. The calls pass neither a length nor an end marker, so the size has
// to come from the array type; a table handed over as a bare pointer would lose it.
void RegisterGraphicsFunctions()
{
    AddBuiltinFunctions(kDisplayEntries);
    AddBuiltinFunctions(kColourEntries);
    AddBuiltinFunctions(kShapeEntries);
    AddBuiltinFunctions(kResourceEntries);
    AddBuiltinFunctions(kTextureEntries);
    AddBuiltinFunctions(kFontEntries);
    AddBuiltinFunctions(kTextEntries);
    AddBuiltinFunctions(kSpriteEntries);
    AddBuiltinFunctions(kSurfaceEntries);
    // The skeleton group registers itself at this point. Any function added to it moves the vector
    // rows further back.
    RegisterSkeletonFunctions();
    AddBuiltinFunctions(kVectorEntries);
}
