/*
 * Plugs skeletons into the engine's generic instance and sprite code. Skeleton_Install fills hook
 * tables with the local functions here, so that code can create, copy, measure, collide and draw
 * skeletons through function pointers. The instance hooks share one pattern: fetch the skeleton,
 * read the instance's pose, make the instance the current skeleton owner, then pass the query to
 * CSkeletonInstance. The image number and index functions convert animation length into frames and
 * keep an instance's position in step when that length changes.
 */
#include <memory>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "object/instance.h"
#include "object/instance_bbox.h"
#include "object/room_services.h"
#include "skeleton/animation.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_render.h"
#include "skeleton/skeleton_sprite.h"

namespace {

// Returns null for a missing sprite, a sprite of another type or one without loaded data, so
// callers see a skeleton only when there is something to pose. The new instance uses the sprite's
// skeleton data without owning it.
std::shared_ptr<CSkeletonInstance> CreateInstanceSkeleton(int32_t index)
{
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite || sprite->type != SPRITE_SKELETON || !sprite->skeleton_sprite || !sprite->skeleton_sprite->Data())
        return nullptr;
    return std::make_shared<CSkeletonInstance>(sprite->skeleton_sprite.get());
}

std::shared_ptr<CSkeletonInstance> CopyInstanceSkeleton(const CSkeletonInstance& source)
{
    return std::make_shared<CSkeletonInstance>(source);
}

// The pose of an instance: image index, position, scale and angle.
struct Pose {
    float frame, x, y, xscale, yscale, angle;
    // Takes a copy of the values, so one query works with one consistent pose even if the instance
    // changes meanwhile.
    explicit Pose(const CInstance* i)
        : frame(i->i_imageindex), x(i->i_x), y(i->i_y), xscale(i->i_imagescalex), yscale(i->i_imagescaley),
          angle(i->i_imageangle)
    {
    }
};

bool InstanceBounds(CInstance* instance, float box[4])
{
    CSkeletonInstance* si = instance->GetSkeletonInstance();
    const Pose p(instance);
    // Set before the query, because SkeletonAnimationListener drops events when there is no
    // current owner. The guard restores the previous owner on return, which keeps nested queries
    // correct.
    SkeletonOwnerScope owner(instance);
    return si && si->GetBounds(box, p.frame, p.x, p.y, p.xscale, p.yscale, p.angle);
}

bool InstanceContainsPoint(CInstance* instance, float px, float py)
{
    CSkeletonInstance* si = instance->GetSkeletonInstance();
    const Pose p(instance);
    SkeletonOwnerScope owner(instance);
    return si && si->ContainsPoint(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, px, py);
}

bool InstanceCrossesSegment(CInstance* instance, float x1, float y1, float x2, float y2)
{
    CSkeletonInstance* si = instance->GetSkeletonInstance();
    const Pose p(instance);
    SkeletonOwnerScope owner(instance);
    return si && si->IntersectsSegment(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, x1, y1, x2, y2);
}

bool InstanceCrossesRectangle(CInstance* instance, float x1, float y1, float x2, float y2)
{
    CSkeletonInstance* si = instance->GetSkeletonInstance();
    const Pose p(instance);
    SkeletonOwnerScope owner(instance);
    return si && si->IntersectsRectangle(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, x1, y1, x2, y2);
}

bool InstanceTouchesEllipse(CInstance* instance, const float rect[4])
{
    CSkeletonInstance* si = instance->GetSkeletonInstance();
    const Pose p(instance);
    SkeletonOwnerScope owner(instance);
    return si && si->CollidesWithEllipse(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, rect);
}

// Only the first instance must have a skeleton. The second is tested polygon against polygon if it
// has one too, otherwise by its collision mask and bounding box. The owner stays `a` for the whole
// test, even where `b` has a skeleton.
bool InstanceCollidesWith(CInstance* a, CInstance* b)
{
    CSkeletonInstance* sa = a->GetSkeletonInstance();
    if (!sa)
        return false;
    const Pose pa(a), pb(b);
    SkeletonOwnerScope owner(a);
    if (CSkeletonInstance* sb = b->GetSkeletonInstance())
        return sa->BoundsOverlap(pa.frame, pa.x, pa.y, pa.xscale, pa.yscale, pa.angle, *sb, pb.frame, pb.x, pb.y,
                                 pb.xscale, pb.yscale, pb.angle);
    // The mask test takes a whole frame number, so b's image index is truncated: 3.7 tests frame
    // 3.
    return sa->CollidesWithMask(pa.frame, pa.x, pa.y, pa.xscale, pa.yscale, pa.angle, Instance_CollisionSprite(b),
                                b->i_bbox, static_cast<int32_t>(pb.frame), pb.x, pb.y, pb.xscale, pb.yscale,
                                pb.angle);
}

} // namespace

float Skeleton_ImageNumber(CInstance* instance)
{
    const CSkeletonInstance* si = instance->GetSkeletonInstance();
    if (!si) {
        const int32_t frames = Sprite_FrameCount(instance->i_spriteindex);
        return frames > 0 ? static_cast<float>(frames) : 0.0f;
    }
    const spAnimation* animation = si->CurrentAnimation();
    if (!animation)
        return 0;
    // Not rounded: at 30 frames per second a 1.5 second animation gives 45 and a 1.55 second one
    // gives 46.5.
    return static_cast<float>(Skeleton_PosingFps(Sprite_Get(instance->i_spriteindex)) * animation->duration);
}

float Skeleton_ImageIndex(CInstance* instance)
{
    CSkeletonInstance* si = instance->GetSkeletonInstance();
    if (!si)
        return instance->i_imageindex;
    const float frames = Skeleton_ImageNumber(instance);
    // Both counts must be positive, which avoids dividing by zero and leaves the index alone when
    // there is no earlier count to compare with.
    if (frames > 0 && instance->i_lastImageNumber > 0 && frames != instance->i_lastImageNumber) {
        // Keeps the same relative place in the animation. If the count falls from 60 to 30, the
        // factor is 0.5 and index 20 becomes 10. The skeleton's last frame is scaled alike, so the
        // next UpdatePose does not take the rescaling for movement.
        const float factor = frames / instance->i_lastImageNumber;
        instance->i_imageindex *= factor;
        si->ScaleLastFrame(factor);
    }
    // A zero count is not recorded; the last positive one stays as the basis for the next
    // comparison.
    if (frames > 0)
        instance->i_lastImageNumber = frames;
    return instance->i_imageindex;
}

namespace {

// Sprite drawing of a skeleton sprite: the pose of the instance being drawn.
void DrawSkeletonSprite(CSprite& sprite, SkeletonFrameRule, float frame, float x, float y, float xscale,
                        float yscale, float angle, uint32_t colour, float alpha)
{
    CSkeletonSprite* skeleton = Skeleton_SpriteOf(&sprite);
    if (!skeleton) return;
    // Drawing may pose the skeleton, so the instance being drawn is made the owner that receives
    // its animation events.
    SkeletonOwnerScope owner(g_DrawingInstance);
    Skeleton_Draw(skeleton, frame, x, y, xscale, yscale, angle, colour, alpha);
}

// The length of the skeleton's first animation in frames at the posing
// rate; 1 without skeleton data or animations.
int32_t SkeletonSpriteFrameCount(const CSprite& sprite)
{
    const spSkeletonData* data = sprite.skeleton_sprite ? sprite.skeleton_sprite->Data() : nullptr;
    if (!data || data->animationsCount < 1 || !data->animations[0]) return 1;
    // Truncates to whole frames, unlike Skeleton_ImageNumber: 30 frames per second over 0.99
    // seconds is 29.7 and yields 29.
    return static_cast<int32_t>(Skeleton_PosingFps(&sprite) * data->animations[0]->duration);
}

} // namespace

void Skeleton_Install()
{
    // Comes first so that the runtime's later allocations already go through the engine's memory
    // manager; a block must not be allocated by one manager and freed by another.
    Skeleton_InstallMemoryHooks();
    Skeleton_InstallTextureHooks();
    Skeleton_InstallSpriteLoader();
    g_InstanceSkeletonHooks.create = CreateInstanceSkeleton;
    g_InstanceSkeletonHooks.copy = CopyInstanceSkeleton;
    g_InstanceSkeletonHooks.bounds = InstanceBounds;
    g_InstanceSkeletonHooks.containsPoint = InstanceContainsPoint;
    g_InstanceSkeletonHooks.crossesSegment = InstanceCrossesSegment;
    g_InstanceSkeletonHooks.crossesRectangle = InstanceCrossesRectangle;
    g_InstanceSkeletonHooks.touchesEllipse = InstanceTouchesEllipse;
    g_InstanceSkeletonHooks.collidesWith = InstanceCollidesWith;
    SpriteSkeletonDraw = DrawSkeletonSprite;
    SpriteSkeletonFrameCount = SkeletonSpriteFrameCount;
}
