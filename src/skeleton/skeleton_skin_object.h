// SkeletonSkinObject: a skin that a script assembled from skins of a
// skeleton's data, as a garbage-collected script object (kind 23). Skeleton
// instances that show it hold engine references; while any is held the
// object is pinned in the object container so the collector keeps the skin
// alive. The object disposes the skin it owns when the collector frees it.
#pragma once

#include <cstdint>

#include "value/script_object.h"

struct spSkin;

constexpr int32_t OBJECT_KIND_SKELETON_SKIN = 23;

class SkeletonSkinObject : public ScriptObject {
public:
    // Takes ownership of the skin.
    explicit SkeletonSkinObject(spSkin* skin);
    ~SkeletonSkinObject() override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    void PreFree() override;

    void AddRef();
    void Release();

    spSkin* skin = nullptr;
    bool owns = true;
    int32_t engineReferences = 0;
};
