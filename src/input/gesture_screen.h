// What the gesture code needs to know about the screen and the room: whether
// the game uses layers and cameras (gestures exist only then), the mappings
// from window pixels to room coordinates (through the view under a point, or
// through a given view) and to GUI coordinates, and the screen's DPI, by
// which every gesture distance is measured in inches. The room and renderer
// install these services; until then windows map to rooms through the view
// port table's mappings, the GUI transform is the identity and the DPI is the
// display's (96 when it cannot be asked).
#pragma once

#include <cstdint>

#include "input/view_port_table.h"

struct GestureScreen {
    bool (*layersAndCameras)() = nullptr;
    void (*windowToRoom)(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) = nullptr;
    void (*viewWindowToRoom)(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) = nullptr;
    // The view whose port holds the point, -1 for none.
    int32_t (*viewAtWindowPoint)(int32_t x, int32_t y) = nullptr;
    // Window to GUI: gx = x*m[0] + y*m[2] + m[4], gy = x*m[1] + y*m[3] + m[5].
    void (*windowToGui)(float m[6]) = nullptr;
    void (*screenDpi)(float* horizontal, float* vertical) = nullptr;
};

// Null members take the defaults above.
void GestureScreen_Set(const GestureScreen& screen);

bool Gesture_LayersAndCameras();
// Through the view when it is not -1, else WindowToRoom.
void GestureWindowToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
int32_t GestureViewAtWindowPoint(int32_t x, int32_t y);
void WindowToGui(float x, float y, float* guiX, float* guiY);

float PixelsToInchesX(float px);
float PixelsToInchesY(float px);
float InchDistance(int32_t dx, int32_t dy);
