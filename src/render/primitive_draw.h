// Untextured 2D primitives and the user-built primitives of
// draw_primitive_begin / draw_vertex / draw_primitive_end. Every routine
// appends vertices to the current batch at the current drawing depth, with
// the white texture; nothing is drawn at once. Points, lines, triangles,
// ellipses and rounded rectangles add 1 to every coordinate; rectangles add
// 1 to the second corner only.
#pragma once

#include <cstdint>

struct TexturePageEntry;

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
void GR_Draw_SetCirclePrecision(int32_t precision);
int32_t GR_Draw_GetCirclePrecision();
// Colours used unchanged (alpha included).
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_EllipseCurrent(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float xrad, float yrad, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xrad, float yrad, uint32_t centre,
                             uint32_t edge, bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                       uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);
// Each byte a x (1 - t) + b x t, rounded half to even.
uint32_t Colour_Lerp(uint32_t a, uint32_t b, float t);

void GR_Primitive_Begin(int32_t kind);
// texture: a texture id, -1 (none) or, from 16385 up, a page entry's address.
// False ("Illegal texture supplied." is the caller's to raise) when it is
// neither.
bool GR_Primitive_BeginTexture(int32_t kind, int64_t texture);
void GR_Primitive_AddVertex(float x, float y);
void GR_Primitive_AddVertexColour(float x, float y, uint32_t colour, float alpha);
void GR_Primitive_AddVertexTexture(float x, float y, float u, float v);
void GR_Primitive_AddVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void GR_Primitive_End();
