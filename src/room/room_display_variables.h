// The running room's legacy display settings as global built-in variables
// (background_*, view_*), read and written in the running room, and what the
// room drawing shows besides (cursor_sprite, application_surface).
#pragma once

// The background colour, background slot and view slot variables, in order.
void RegisterRoomDisplayVariables();
// cursor_sprite.
void RegisterCursorSpriteVariable();
// application_surface.
void RegisterApplicationSurfaceVariable();
