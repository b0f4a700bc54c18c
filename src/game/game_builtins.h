// The room, game and geometry built-ins and RegisterGameFunctions, the
// registrar of the game built-in family (run in the "Game.." group of the
// built-in registration).
#pragma once

void RegisterGameFunctions();

// Geometry tests shared by the built-ins (f32 arithmetic, boundaries included
// as each built-in states).
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
int RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2);
int RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2, float x3,
                        float y3);
int RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);
