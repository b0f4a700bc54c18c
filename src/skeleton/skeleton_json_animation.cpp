#include "skeleton/animation.h"
#include "skeleton/json.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"

spAnimation* spSkeletonJson_readAnimation(spSkeletonJson*, Json* root, const spSkeletonData*)
{
    return spAnimation_create(root->name ? root->name : "", nullptr, 0);
}
