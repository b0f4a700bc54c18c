/*
 * Moves the active instances one step, then raises the geometric events for the current room and
 * its views. HandleInstanceMovement walks the active list itself, while HandleOther reduces an
 * instance to an Extent and compares that with the room rectangle or a view's region. Both take
 * stamps from BeginPass, and the movement pass uses its stamp to withhold End of Path from
 * instances created after it began.
 */
#include "game/other_events.h"

#include "core/profiler.h"
#include "game/event_pass.h"
#include "game/game_header.h"
#include "game/view_region.h"
#include "object/instance_bbox.h"
#include "object/room_services.h"
#include "room/room.h"

namespace {

enum : int32_t {
    kOutsideRoom = 0,
    kIntersectBoundary = 1,
    kEndOfPath = 8,
    kOutsideView0 = 40,
    kBoundaryView0 = 50,
};

constexpr int32_t kViews = 8;

// Without a collision sprite the extent is the single point i_x, i_y and shape is false, which
// keeps the instance out of Boundary View events.
Extent ExtentOf(CInstance* instance)
{
    Extent e;
    e.shape = Instance_CollisionSprite(instance) != nullptr;
    if (e.shape) {
        const float* box = instance->GetBoundingBox();
        e.left = box[0];
        e.top = box[1];
        e.right = box[2];
        e.bottom = box[3];
    } else {
        e.left = e.right = instance->i_x;
        e.top = e.bottom = instance->i_y;
    }
    return e;
}

} // namespace

void HandleInstanceMovement()
{
    const int64_t s = BeginPass();
    for (CInstance* instance = Room_FirstActive(); instance;) {
        // Read before the path event, whose code may unlink this instance.
        CInstance* next = instance->i_roomnext;
        if (instance->i_friction != 0.0f || instance->i_gravity != 0.0f) instance->ApplyFrictionAndGravity();
        if (instance->pPath && instance->AdvancePath() && instance->i_creationstamp <= s)
            DispatchEvent(instance, instance, EVENT_OTHER, kEndOfPath);
        instance->SetPosition(instance->i_x + instance->i_hspeed, instance->i_y + instance->i_vspeed);
        instance = next;
    }
}

void HandleOther()
{
    const ProfileProbe probe(kProfileRegion, kRegionHandleOther);
    if (!CurrentRoom) return;
    const float width = static_cast<float>(CurrentRoom->width);
    const float height = static_cast<float>(CurrentRoom->height);

    DispatchPassIf(EVENT_OTHER, kOutsideRoom, [&](CInstance* instance) {
        const Extent e = ExtentOf(instance);
        const bool outside = e.right < 0.0f || e.left > width || e.bottom < 0.0f || e.top > height;
        if (!outside) {
            // Coming back inside rearms the event, so it fires once per exit and not on each step
            // spent outside.
            instance->m_Instflags &= ~INSTANCE_WAS_OUTSIDE;
            return false;
        }
        const bool raise = !(instance->m_Instflags & INSTANCE_WAS_OUTSIDE);
        instance->m_Instflags |= INSTANCE_WAS_OUTSIDE;
        return raise;
    });
    DispatchPassIf(EVENT_OTHER, kIntersectBoundary, [&](CInstance* instance) {
        const Extent e = ExtentOf(instance);
        // In a room 640 wide, a box from 630 to 650 passes, and so does one from 650 to 660 that
        // is wholly outside.
        return e.left < 0.0f || e.right > width || e.top < 0.0f || e.bottom > height;
    });

    // Regions are taken before the view events run, so a view changed by their code counts from
    // the next call.
    ViewRegion regions[kViews];
    for (int32_t j = 0; j < kViews; ++j) {
        const RoomView& view = CurrentRoom->views[j];
        if (!CurrentRoom->viewsEnabled || !view.visible) continue;
        regions[j] = UseLayerModel ? ViewRegion_FromCamera(view.cameraId) : ViewRegion_FromLegacyView(view);
    }
    const int64_t outsidePass = BeginPass();
    for (int32_t j = 0; j < kViews; ++j) {
        if (!regions[j].active) continue;
        // View 3 raises subtype 43 here and 53 in the boundary pass.
        ForEachListedInstance(EVENT_OTHER, kOutsideView0 + j, outsidePass, [&](CInstance* instance) {
            if (ViewRegion_Outside(regions[j], ExtentOf(instance)))
                DispatchEvent(instance, instance, EVENT_OTHER, kOutsideView0 + j);
        });
    }
    const int64_t boundaryPass = BeginPass();
    for (int32_t j = 0; j < kViews; ++j) {
        if (!regions[j].active) continue;
        ForEachListedInstance(EVENT_OTHER, kBoundaryView0 + j, boundaryPass, [&](CInstance* instance) {
            const Extent e = ExtentOf(instance);
            if (e.shape && ViewRegion_OnBoundary(regions[j], e))
                DispatchEvent(instance, instance, EVENT_OTHER, kBoundaryView0 + j);
        });
    }
}
