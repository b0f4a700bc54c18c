// The running room's legacy display settings as global built-in variables
// (background_*, view_*), read and written in the running room.
#pragma once

// The background colour, background slot and view slot variables, in order.
void RegisterRoomDisplayVariables();
