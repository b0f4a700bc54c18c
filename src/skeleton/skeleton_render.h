// Drawing of posed skeletons: each slot in draw order becomes textured,
// coloured triangles in the current batch (regions as two triangles, meshes
// through their triangle lists, both optionally cut by a clipping
// attachment), with per-slot blend modes when they are enabled and the
// slot's dark colour sent to user shaders that have "zk_SpineTintBlackColour".
// Also the outline of skeleton bounds and the search for the slots under a
// point. Every draw and search switches the runtime to y-down world
// coordinates (screen coordinates).
#pragma once

#include <cstdint>

class CInstance;
class CSkeletonInstance;
class CSkeletonSprite;
class CSprite;
class DsList;
struct spSkeleton;
struct spSkeletonBounds;

// Whether slot blend modes set the blend render states (false at start).
extern bool SkeletonBlendModesEnabled;

// Source and destination blend factors of a slot blend mode.
void GetSpineBlendFactors(int32_t blendMode, bool premultiplied, uint32_t* source, uint32_t* destination);

// Emits the triangles of a posed skeleton; colour is 0xBBGGRR.
void Skeleton_Render(CSkeletonSprite* sprite, spSkeleton* skeleton, uint32_t colour, float alpha);
// Outlines the min/max box and every polygon of the bounds.
void DrawSkeletonBounds(const spSkeletonBounds* bounds);
void DrawSkeletonLine(float x1, float y1, float x2, float y2);

// The sprite's skeleton for CurrentSkeletonOwner (its own state), or a
// default pose of the first animation and default skin.
void Skeleton_Draw(CSkeletonSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                   uint32_t colour, float alpha);
// draw_skeleton: the instance's own skeleton when one is given, else a
// temporary one; animation and skin names may be null.
void Skeleton_DrawWithAnimation(CSkeletonSprite* sprite, const char* animation, const char* skin, float frame,
                                float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                float alpha, CInstance* instance);
void Skeleton_DrawAtTime(CSkeletonSprite* sprite, const char* animation, const char* skin, double time, float x,
                         float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
// Draws a copy of another instance's skeleton with its custom attachments.
void Skeleton_DrawInstanceCopy(CSkeletonSprite* sprite, const CSkeletonInstance& source, const char* animation,
                               const char* skin, float frame, float x, float y, float xscale, float yscale,
                               float angle, uint32_t colour, float alpha);
void Skeleton_DrawCollision(CSkeletonSprite* sprite, const char* animation, float frame, float x, float y,
                            float xscale, float yscale, float angle, const CSprite* spriteResource);
// Replaces the list's content with the names of the slots whose attachment
// contains the point, topmost first.
void Skeleton_FindSlotsAt(CSkeletonSprite* sprite, CInstance* instance, float frame, float x, float y,
                          float xscale, float yscale, float angle, float px, float py, DsList* list);
