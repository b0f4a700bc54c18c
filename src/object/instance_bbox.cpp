/*
 * Turns an instance's position, scale, angle and collision sprite into the axis-aligned box kept
 * in i_bbox. Reposition just raises the dirty flag and queues a tree update; the box is rebuilt
 * when GetBoundingBox next finds the flag set, or when Compute_BoundingBox is called directly.
 * GetBBoxQuad bypasses that cache and works its corners out from the current fields.
 */
#include "object/instance_bbox.h"

#include <algorithm>
#include <cmath>

#include "asset/collision_options.h"
#include "asset/sprite_table.h"
#include "core/profiler.h"
#include "object/instance.h"

namespace {

constexpr float kPi = 3.1415927f;

// The sprite box relative to the origin, scaled by the instance: the
// nine-slice's box when one is enabled.
void LocalBox(const CSprite* s, const CInstance* instance, float out[4])
{
    const float sx = instance->i_imagescalex, sy = instance->i_imagescaley;
    if (s->HasNineSlice()) {
        s->GetScaledBBox(out, sx, sy);
        return;
    }
    const float ox = static_cast<float>(s->xoffset), oy = static_cast<float>(s->yoffset);
    // The sprite's right and bottom are inclusive pixels, hence the + 1 before scaling: 2 to 5
    // with origin 4 and scale 2 gives -4 and 4, eight wide for four pixels. A negative scale
    // leaves the edges in swapped order.
    out[0] = (std::min(s->bbox_left, s->bbox_right) - ox) * sx;
    out[2] = (std::max(s->bbox_left, s->bbox_right) - ox + 1.0f) * sx;
    out[1] = (std::min(s->bbox_top, s->bbox_bottom) - oy) * sy;
    out[3] = (std::max(s->bbox_top, s->bbox_bottom) - oy + 1.0f) * sy;
}

} // namespace

// A mask index of 0 or more wins even when it finds no sprite; the instance's own sprite is not
// tried then.
CSprite* Instance_CollisionSprite(const CInstance* instance)
{
    return Sprite_Get(instance->i_maskindex >= 0 ? instance->i_maskindex : instance->i_spriteindex);
}

void Compute_BoundingBox(CInstance* instance, bool updateTree)
{
    const ProfileProbe probe(kProfileRegion, kRegionComputeBoundingBox);
    float* box = instance->i_bbox;
    float oldBox[4];
    // The old box has to be saved before the edges are overwritten, because UpdateTreeEntry
    // receives it at the end.
    std::copy(box, box + 4, oldBox);
    const float x = instance->i_x, y = instance->i_y;
    const CSprite* s = Instance_CollisionSprite(instance);
    // Without a sprite the box shrinks to the instance's position.
    if (s == nullptr) {
        box[0] = box[2] = x;
        box[1] = box[3] = y;
        instance->m_Instflags &= ~(INSTANCE_PRECISE_MASK | INSTANCE_BBOX_DIRTY);
        return;
    }
    float local[4];
    LocalBox(s, instance, local);
    const float angle = instance->i_imageangle;
    if (angle != 0.0f) {
        float L = local[0], T = local[1], R = local[2], B = local[3];
        if (s->HasNineSlice() && UseIntegerBBox) {
            R += 1.0f;
            B += 1.0f;
        }
        const float theta = angle * kPi / 180.0f;
        const float c = std::cos(theta), sn = std::sin(theta);
        // A corner turns to (c*px + sn*py, c*py - sn*px), and the extremes of each term can be
        // picked separately. At 90 degrees a box of 0..10 by 0..4 spans x 0..4 and y -10..0.
        box[0] = x + std::min(c * L, c * R) + std::min(sn * B, sn * T);
        box[2] = x + std::max(c * L, c * R) + std::max(sn * B, sn * T);
        box[1] = y + std::min(c * T, c * B) - std::max(sn * R, sn * L);
        box[3] = y + std::max(c * T, c * B) - std::min(sn * R, sn * L);
        if (UseIntegerBBox) {
            box[0] = std::nearbyint(box[0]);
            box[1] = std::nearbyint(box[1]);
            box[2] = std::nearbyint(box[2]) - 1.0f;
            box[3] = std::nearbyint(box[3]) - 1.0f;
        }
    } else if (s->HasNineSlice()) {
        box[0] = local[0] + x;
        box[1] = local[1] + y;
        box[2] = local[2] + x;
        box[3] = local[3] + y;
    } else {
        // Each axis: the near edge from the origin, the far edge one box
        // width (scaled) further; a negative scale swaps them.
        auto axis = [](float lo, float hi, float origin, float scale, float pos, float* near, float* far) {
            // With edges 2 and 5, origin 4, scale -1 and position 10, a is 12 and b is 8, swapped
            // to 8 and 12. The inclusive - 1 comes after the swap so that it falls on the larger
            // edge, giving 8 to 11.
            float a = (lo - origin) * scale + pos;
            float b = scale * (hi - lo + 1.0f) + a;
            if (UseIntegerBBox) {
                a = std::nearbyint(a);
                b = std::nearbyint(b);
            }
            if (a > b)
                std::swap(a, b);
            *near = a;
            *far = UseIntegerBBox ? b - 1.0f : b;
        };
        axis(s->bbox_left, s->bbox_right, static_cast<float>(s->xoffset), instance->i_imagescalex, x, &box[0],
             &box[2]);
        axis(s->bbox_top, s->bbox_bottom, static_cast<float>(s->yoffset), instance->i_imagescaley, y, &box[1],
             &box[3]);
    }
    if (s->use_mask)
        instance->m_Instflags |= INSTANCE_PRECISE_MASK;
    else
        instance->m_Instflags &= ~INSTANCE_PRECISE_MASK;
    instance->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
    if (updateTree)
        instance->UpdateTreeEntry(oldBox);
}

void CInstance::Reposition(float x, float y)
{
    i_x = x;
    i_y = y;
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

const float* CInstance::GetBoundingBox()
{
    // Passing false leaves the collision tree alone, so reading a box does not move its entry.
    if (m_Instflags & INSTANCE_BBOX_DIRTY)
        Compute_BoundingBox(this, false);
    return i_bbox;
}

void CInstance::GetBBoxQuad(BBoxQuad* quad) const
{
    const CSprite* s = Instance_CollisionSprite(this);
    float local[4] = {0, 0, 0, 0};
    if (s != nullptr)
        LocalBox(s, this, local);
    // The angle is negated because y grows downwards, which makes positive angles turn
    // counter-clockwise on screen.
    const float theta = -i_imageangle * kPi / 180.0f;
    const float c = std::cos(theta), sn = std::sin(theta);
    const float px[4] = {local[0], local[2], local[2], local[0]};
    const float py[4] = {local[1], local[1], local[3], local[3]};
    for (int k = 0; k < 4; ++k) {
        quad->x[k] = c * px[k] - sn * py[k] + i_x - 0.5f;
        quad->y[k] = sn * px[k] + c * py[k] + i_y - 0.5f;
    }
}
