/*
 * Ties the lifetime of a script-built skin to a garbage-collected object, with engine references
 * counted apart from the collector.
 */
#include "skeleton/skeleton_skin_object.h"

#include "skeleton/skeleton_data.h"
#include "value/method_object.h"

SkeletonSkinObject::SkeletonSkinObject(spSkin* ownedSkin) : skin(ownedSkin)
{
    objectKind = OBJECT_KIND_SKELETON_SKIN;
    className = "SkeletonSkin";
    RegisterNewObject(this);
}

SkeletonSkinObject::~SkeletonSkinObject()
{
    // ThreadFree gets here without PreFree, so the skin is disposed here as well; the null left by
    // PreFree prevents a second disposal.
    if (owns && skin)
        spSkin_dispose(skin);
    skin = nullptr;
}

void SkeletonSkinObject::PreFree()
{
    ClearWeakRefs();
    if (owns && skin)
        spSkin_dispose(skin);
    skin = nullptr;
}

void SkeletonSkinObject::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

void SkeletonSkinObject::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

void SkeletonSkinObject::AddRef()
{
    // Only the step from 0 to 1 adds the object to the container.
    if (engineReferences++ == 0)
        AddToObjectContainer(this);
}

void SkeletonSkinObject::Release()
{
    if (engineReferences > 0 && --engineReferences == 0)
        RemoveFromObjectContainer(this);
}
