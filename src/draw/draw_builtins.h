// The drawing built-ins, one native function each (several script names
// share one; the registrar binds them), and the registrar of the graphics
// group that appends them to the built-in function table in their fixed
// order.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Declaring the name is enough, as the functions take only pointers to it. The colour and display
// functions use neither instance and do not look at argc either, so args must hold at least as
// many values as the function reads.
class CInstance;

// Must run once the function table can take entries; a function declared below is out of a
// script's reach until a registrar has bound it.
void RegisterGraphicsFunctions();
// The four tile-set built-ins, which the layer built-ins' registrar appends
// after its tile-map element entries (room/layer_builtins.h).
void RegisterTilesetFunctions();

// colour_builtins
void F_MakeColourRGB(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes hue, saturation and value in that order, each limited to 0 to 255, and gives a packed
// 0xBBGGRR colour.
void F_MakeColourHSV(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Red is the lowest byte: 0x3264C8 gives 200.
void F_ColourGetRed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Green is the second byte: 0x3264C8 gives 100.
void F_ColourGetGreen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Blue is the third byte, 50 for 0x3264C8; anything above it is ignored.
void F_ColourGetBlue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The hue is on the 0 to 255 scale and not in degrees: pure blue, at 240 degrees, gives 170.
void F_ColourGetHue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The spread of the channels against the largest one: 200, 100 and 50 give 150 / 200, so about
// 191.25. The fraction is kept.
void F_ColourGetSaturation(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The largest of the three channels, so every fully lit primary gives 255.
void F_ColourGetValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes two packed colours and the blend amount, which is handed to MergeColour without being
// limited here.
void F_MergeColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Changes the colour for later drawing but keeps the alpha set by F_DrawSetAlpha; result is not
// written.
void F_DrawSetColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Leaves the alpha byte out, so the number can be saved and given back to F_DrawSetColour.
void F_DrawGetColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes an alpha from 0 to 1 and pulls values outside to the nearer end. The colour part stays as
// it was.
void F_DrawSetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The alpha is kept in 255 steps, so it can come back slightly lower than it was set.
void F_DrawGetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a room position, x then y, and gives the whole pixel, top byte included.
void F_DrawGetPixelExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Like F_DrawGetPixelExt, but with the top byte removed, so the result compares directly with a
// 0xBBGGRR colour.
void F_DrawGetPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// display_builtins
void F_DisplayGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The display's height, not the window's; F_WindowGetHeight gives that one.
void F_DisplayGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Reports the rate the frame pacing works with; nothing is measured by the call.
void F_DisplayGetFrequency(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Counts from the screen's origin, while F_WindowMouseGetX uses the window's.
void F_DisplayMouseGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Asks for the pointer anew at each call, so x and y read one after the other can stem from
// different moments.
void F_DisplayMouseGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes screen coordinates, x then y, cut to whole numbers. Has no effect while the window lacks
// the focus.
void F_DisplayMouseSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes x, then y, and leaves the size out of the call.
void F_WindowSetPosition(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes x, y, width and height and passes all four on together, where separate calls would move
// and resize in two steps.
void F_WindowSetRectangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The position is that of the client area, so a window frame around it is not counted.
void F_WindowGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The client area's top edge, the partner of F_WindowGetX.
void F_WindowGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes x1, y1, x2 and y2 as full-precision numbers; the result is an array, so a script should go
// through it in steps of eight.
void F_WindowGetVisibleRects(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a position in the window, unlike F_DisplayMouseSet, and makes no focus check of its own.
void F_WindowMouseSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives 0 whatever the display's shape.
void F_DisplayGetOrientation(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a multisample level and a vsync switch. A level the display does not offer becomes 0
// without an error, and the reset is only requested by the call.
void F_DisplayReset(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Sets the main loop's switch for draw events; it stays as set until the next call.
void F_DrawEnableDrawevent(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives 0, so a script that uses the result still gets a number.
void F_DisplayDoesNothing(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes 0 to time frames by sleeping and 1 to turn that off.
void F_DisplaySetTimingMethod(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives back the same numbers F_DisplaySetTimingMethod takes, so a saved method can be restored.
void F_DisplayGetTimingMethod(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The margin is kept by the timing code and not in g_FramePacing; the argument is passed on as an
// unsigned number.
void F_DisplaySetSleepMargin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Asks the timing code for the margin, so it shows the value in force there.
void F_DisplayGetSleepMargin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Only the switch changes; the level set by F_DrawSetSwfAaLevel is kept while it is off.
void F_DrawEnableSwfAa(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Sets the level without turning antialiasing on, which needs F_DrawEnableSwfAa.
void F_DrawSetSwfAaLevel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Shows the limited level: after setting 3 it gives 1.
void F_DrawGetSwfAaLevel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Accepts any arguments and reads none of them.
void F_WindowSetIgnored(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives 1 even while the window is minimised or covered, since its state is not looked at.
void F_WindowGetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives a fixed 0, for questions whose answer does not depend on the window.
void F_WindowGetFalse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the wanted state and not a toggle; repeating the current state changes nothing.
void F_WindowSetFullscreen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Asks the window itself and not the fullscreenRequested flag, so it tells the state reached and
// not the one wanted.
void F_WindowGetFullscreen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes one string.
void F_WindowSetCaption(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The only window query here with a text result.
void F_WindowGetCaption(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a cursor number and passes it on unchecked.
void F_WindowSetCursor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives the number the window code holds for its cursor.
void F_WindowGetCursor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a packed colour for the window, separate from the draw colour of F_DrawSetColour.
void F_WindowSetColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Leaves out the top byte, as F_DrawGetColour does.
void F_WindowGetColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The four size limits are set one at a time, and none of these functions compares a minimum with
// its maximum.
void F_WindowSetMinWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowSetMaxWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowSetMinHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowSetMaxHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes width, then height, as whole numbers, and leaves the position out of the call.
void F_WindowSetSize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes no arguments; does nothing in fullscreen.
void F_WindowCenter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The client area's width, without the frame. It is asked for at each call, so a resize shows at
// once.
void F_WindowGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The position is in window pixels, before any view or room is taken into account.
void F_WindowMouseGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowMouseGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a view index and gives the position as that view sees it.
void F_WindowViewMouseGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowViewMouseGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes no view index: the window position is converted for the room as a whole.
void F_WindowViewsMouseGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowViewsMouseGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the view index first, then x and y.
void F_WindowViewMouseSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes only x and y; the counterpart of the two F_WindowViewsMouseGet functions.
void F_WindowViewsMouseSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// info_builtins
void F_SpriteGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes the place for fonts that F_SpriteGetInfo has for sprites; the tile-set one is under
// tileset_builtins.
void F_FontGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// resource_info_builtins
void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontCacheGlyph(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontEnableSdf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FontGetSdfEnabled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// This and the next are two of the four functions that RegisterTilesetFunctions appends; the other
// two stand at the end of the list. A change in their order therefore belongs in that registrar.
void F_TilesetGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilesetGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TexturePreload(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureSetPriority(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Choosing the font is grouped with the resource queries and not with the text functions, which
// hold the alignment settings.
void F_DrawSetFont(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetFont(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// screen_save_builtins
void F_ScreenSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Saving the screen has a group of its own, while saving a surface belongs to surface_builtins.
void F_ScreenSavePart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// shape_builtins
void F_DrawClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawClearAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawPoint(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawPointColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawLine(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawLineColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawLineWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawLineWidthColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawRectangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawRectangleColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawRoundrect(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawRoundrectExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawRoundrectColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawRoundrectColourExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTriangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTriangleColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawCircle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawCircleColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawEllipse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawEllipseColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawArrow(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawButton(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawHealthbar(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Paths are grouped with the shapes, as are the primitive and vertex functions below.
void F_DrawPath(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetCirclePrecision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetCirclePrecision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawPrimitiveBegin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawPrimitiveBeginTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawPrimitiveEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawVertex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawVertexColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawVertexTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawVertexTextureColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// sprite_builtins
void F_DrawSelf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpritePos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpritePart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpritePartExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteGeneral(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteStretched(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteStretchedExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteTiled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSpriteTiledExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// surface_builtins
void F_SurfaceCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceCreateExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceResize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceFree(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceDepthDisable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetDepthDisable(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceSetTarget(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceSetTargetExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceResetTarget(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetTarget(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetTargetExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Drawing a surface belongs to this group and not to sprite_builtins, although the variants run
// parallel to those for sprites.
void F_DrawSurface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceStretched(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceStretchedExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfacePart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfacePartExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceGeneral(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceTiled(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSurfaceTiledExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceSavePart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceGetPixelExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceCopy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SurfaceCopyPart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// This and the two texture functions below stand with the surfaces; the other texture functions
// are under resource_info_builtins.
void F_ShaderEnableCornerId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureGlobalScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TextureGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// text_builtins
void F_DrawSetHAlign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetHAlign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetVAlign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetVAlign(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringWidthExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringHeightExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextTransformed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextExtTransformed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextTransformedColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextExtColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTextExtTransformedColour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// tileset_builtins
void F_TilesetGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// With F_TilesetGetName this completes the tile-set four, which are left out of the graphics
// registrar's share.
void F_TilesetGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
