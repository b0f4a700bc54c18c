// Draws the shown virtual keys as white rectangles over the frame, their GUI
// rectangles mapped to the window (through the letterbox bars when the
// window keeps the game's aspect). Called by the main loop after each step.
#pragma once

void VirtualKeys_Draw();
