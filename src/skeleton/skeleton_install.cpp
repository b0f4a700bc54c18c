#include <memory>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "object/instance.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_sprite.h"

namespace {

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

} // namespace

void Skeleton_Install()
{
    Skeleton_InstallMemoryHooks();
    Skeleton_InstallTextureHooks();
    Skeleton_InstallSpriteLoader();
    g_InstanceSkeletonHooks.create = CreateInstanceSkeleton;
    g_InstanceSkeletonHooks.copy = CopyInstanceSkeleton;
}
