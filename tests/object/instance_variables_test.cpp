/*
 * Drives an instance's built-in variables by name, as script code would, and checks both the
 * stored field and the state derived from it. The fixture installs a host whose callbacks count
 * requests for box, collision tree, depth and layer work, so a test can tell whether a write
 * caused any. Later tests go through the general slot access, which has to tell instances from
 * structs and refuse writes to managed instances during rollback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../vm/builtin_var_test_util.h"
#include "object/instance.h"
#include "object/instance_access_impl.h"
#include "object/instance_variables.h"
#include "object/object.h"
#include "value/object_free.h"
#include "value/variable_names.h"
#include "vm/instance_access.h"
#include "vm/variable_access.h"

namespace {

// Tallies the host calls; a test reads it to see that a write was passed on or that an unchanged
// value was ignored.
struct Counters {
    int boxes = 0;
    int treeUpdates = 0;
    int treeRemovals = 0;
    int depthChanges = 0;
    int layerAdds = 0;
};
Counters g_Count;

class InstanceVars : public BuiltinVarTest {
protected:
    void SetUp() override
    {
        BuiltinVarTest::SetUp();
        // The counts are global, so they are reset for each test.
        g_Count = Counters{};
        InstanceVariableHost host;
        // Counts the request but leaves i_bbox as it is, which lets a test plant a value there and
        // read it back.
        host.computeBoundingBox = [](CInstance*) { ++g_Count.boxes; };
        host.queueTreeUpdate = [](CInstance*) { ++g_Count.treeUpdates; };
        host.removeFromCollisionTree = [](CInstance*) { ++g_Count.treeRemovals; };
        host.addDepthChange = [](CInstance*) { ++g_Count.depthChanges; };
        // Only id 7 is a known layer here.
        host.layerKind = [](int32_t id) { return id == 7 ? 1 : 0; };
        // The flag has to be set as part of adding: reading the layer variable gives -1 without
        // it.
        host.addToLayer = [](CInstance* i, int32_t) {
            ++g_Count.layerAdds;
            i->m_Instflags |= INSTANCE_ON_LAYER;
        };
        InstanceVariableHost_Set(host);
        // Creates the instance at (10, 20) with id 100001 and no object; tests that need an object
        // bind one themselves.
        self = CInstance::Create(10, 20, 100001, -1, false);
        ASSERT_NE(self, nullptr);
    }

    void TearDown() override
    {
        // Tests bind objects from their own stack, which are gone by now, so the pointer is
        // cleared before the instance is freed.
        self->i_object = nullptr;
        FreeScriptObject(self, false);
        BuiltinVarTest::TearDown();
    }

    CInstance* self = nullptr;
};

TEST_F(InstanceVars, DirectionIsReducedAndDrivesTheSpeedComponents)
{
    struct Case {
        double written;
        float stored;
    };
    // Directions are brought into the range from 0 up to 360 with fractions kept: -90 becomes 270
    // and 450 becomes 90.
    const Case cases[] = {{-90, 270}, {720, 0}, {450, 90}, {359.5, 359.5f}};
    for (const Case& c : cases) {
        SetReal("direction", c.written, self);
        EXPECT_EQ(self->i_direction, c.stored) << c.written;
    }
    SetReal("speed", 2, self);
    // 90 degrees points up, which is negative y, so speed 2 gives a vspeed of -2.
    SetReal("direction", 90, self);
    EXPECT_EQ(self->i_hspeed, 0.0f);
    EXPECT_EQ(self->i_vspeed, -2.0f);
    // The same direction again still recomputes the components.
    self->i_hspeed = 5;
    SetReal("direction", 90, self);
    EXPECT_EQ(self->i_hspeed, 0.0f);

    SetReal("hspeed", 3, self);
    SetReal("vspeed", -3, self);
    EXPECT_FLOAT_EQ(self->i_direction, 45.0f);
    EXPECT_FLOAT_EQ(self->i_speed, std::sqrt(18.0f));
}

TEST_F(InstanceVars, EqualSpeedComponentChangesNothing)
{
    // Deliberately inconsistent values: an hspeed of 0 can't produce a direction of 45, so any
    // recomputation would show.
    self->i_direction = 45;
    self->i_speed = 1;
    self->i_hspeed = 0;
    SetReal("hspeed", 0, self);
    EXPECT_EQ(self->i_direction, 45.0f);
    EXPECT_EQ(self->i_speed, 1.0f);
}

TEST_F(InstanceVars, DrawSimpleFlagFollowsTheImageTransform)
{
    // Cleared by hand to show that the alpha write works the flag out again. Afterwards a blend
    // other than white clears it and white brings it back.
    self->m_Instflags &= ~INSTANCE_SIMPLE_DRAW;
    SetReal("image_alpha", 1, self);
    EXPECT_NE(self->m_Instflags & INSTANCE_SIMPLE_DRAW, 0u);
    SetReal("image_blend", 0xFF0000, self);
    EXPECT_EQ(self->m_Instflags & INSTANCE_SIMPLE_DRAW, 0u);
    SetReal("image_blend", 0xFFFFFF, self);
    EXPECT_NE(self->m_Instflags & INSTANCE_SIMPLE_DRAW, 0u);
    // Earlier writes may have queued updates too, so the checks compare against the count at this
    // point.
    const int updates = g_Count.treeUpdates;
    SetReal("image_xscale", 1, self);   // equal: nothing happens
    EXPECT_EQ(g_Count.treeUpdates, updates);
    SetReal("image_xscale", 2, self);
    EXPECT_EQ(self->m_Instflags & INSTANCE_SIMPLE_DRAW, 0u);
    EXPECT_NE(self->m_Instflags & INSTANCE_BBOX_DIRTY, 0u);
    EXPECT_EQ(g_Count.treeUpdates, updates + 1);
}

TEST_F(InstanceVars, ImageSingle)
{
    self->i_imageindex = 4;
    self->i_imagespeed = 0;
    // A negative value sets the animation speed to 1 and keeps the current image; 2 selects that
    // image and stops the animation. Reading gives -1 while the speed is nonzero and the image
    // index once it is 0.
    SetReal("image_single", -1, self);
    EXPECT_EQ(self->i_imagespeed, 1.0f);
    EXPECT_EQ(self->i_imageindex, 4.0f);
    EXPECT_EQ(Real("image_single", self), -1);
    SetReal("image_single", 2, self);
    EXPECT_EQ(self->i_imageindex, 2.0f);
    EXPECT_EQ(self->i_imagespeed, 0.0f);
    EXPECT_EQ(Real("image_single", self), 2);
}

TEST_F(InstanceVars, AlarmIndexRuleAndTruncation)
{
    struct Case {
        int32_t index;
        double written;
        int32_t slot;
        int32_t stored;
    };
    // Values are cut towards zero, so -2.5 is stored as -2, not -3. An index of 12, -1 or none at
    // all lands in slot 0, whereas SetAlarm on the instance ignores an index out of range.
    const Case cases[] = {
        {3, 3.9, 3, 3}, {5, -2.5, 5, -2}, {12, 8, 0, 8}, {BUILTIN_NO_INDEX, 9, 0, 9}, {-1, 6, 0, 6},
    };
    for (const Case& c : cases) {
        SetReal("alarm", c.written, self, c.index);
        EXPECT_EQ(self->i_timer[c.slot], c.stored) << c.index;
        EXPECT_EQ(Real("alarm", self, c.index), c.stored);
    }
    EXPECT_EQ(Real("alarm", self, 11), -1);
}

TEST_F(InstanceVars, BoundingBoxIsRecomputedOnceAfterAMove)
{
    // Starts with a clean box, so the one recomputation counted below must come from the write to
    // x.
    self->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
    SetReal("x", 50, self);
    EXPECT_EQ(self->i_x, 50.0f);
    EXPECT_EQ(g_Count.treeUpdates, 1);
    // A planted value: the counting callback does not overwrite it, so reading 42 shows that the
    // stored edge is returned. The second edge read finds the box up to date and must not ask for
    // it again.
    self->i_bbox[0] = 42;
    EXPECT_EQ(Real("bbox_left", self), 42);
    EXPECT_EQ(Real("bbox_top", self), 0);
    EXPECT_EQ(g_Count.boxes, 1);
}

TEST_F(InstanceVars, PathAndTimelineRecordIsCreatedByTheFirstWrite)
{
    // Reading must not create the record; without one, these variables give -1. After the first
    // write, timeline_speed reads 1, the default of a new record.
    EXPECT_EQ(self->pPath, nullptr);
    EXPECT_EQ(Real("timeline_speed", self), -1);
    EXPECT_EQ(Real("timeline_position", self), -1);
    EXPECT_EQ(Real("path_index", self), -1);
    SetReal("path_speed", 3, self);
    ASSERT_NE(self->pPath, nullptr);
    EXPECT_EQ(Real("timeline_speed", self), 1);
    EXPECT_EQ(Real("path_speed", self), 3);
    // Path positions are limited to the range 0 to 1, on both the current and the previous
    // position.
    SetReal("path_position", 1.5, self);
    EXPECT_EQ(Real("path_position", self), 1);
    SetReal("path_positionprevious", -0.5, self);
    EXPECT_EQ(Real("path_positionprevious", self), 0);
    SetReal("timeline_index", 2.5, self);
    EXPECT_EQ(self->pPath->i_timelineindex, 2);
    // The running state is a flag on the instance and not a field of the path record.
    SetReal("timeline_running", 1, self);
    EXPECT_NE(self->m_Instflags & INSTANCE_TIMELINE_RUNNING, 0u);
}

TEST_F(InstanceVars, MaskDepthAndSolidKeepTheirDerivedState)
{
    self->i_maskindex = 3;
    self->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
    // 3.2 becomes 3, which equals the stored mask, so the box stays clean; 4 is a real change and
    // marks it.
    SetReal("mask_index", 3.2, self);
    EXPECT_EQ(self->m_Instflags & INSTANCE_BBOX_DIRTY, 0u);
    SetReal("mask_index", 4, self);
    EXPECT_EQ(self->i_maskindex, 4);
    EXPECT_NE(self->m_Instflags & INSTANCE_BBOX_DIRTY, 0u);

    // The depth is already 0, so no change is reported for this write.
    SetReal("depth", 0, self);
    EXPECT_EQ(g_Count.depthChanges, 0);
    SetReal("depth", -10, self);
    EXPECT_EQ(g_Count.depthChanges, 1);

    // An instance whose object has collision events stays in the collision tree even when it is no
    // longer solid. Without such events, writing 0 asks for its removal, and does so although
    // solid was already 0.
    CObject collider(0);
    collider.m_flags |= OBJECT_HAS_COLLISION_EVENTS;
    self->i_object = &collider;
    SetReal("solid", 1, self);
    EXPECT_NE(self->m_Instflags & INSTANCE_SOLID, 0u);
    SetReal("solid", 0, self);
    EXPECT_EQ(self->m_Instflags & INSTANCE_SOLID, 0u);
    EXPECT_EQ(g_Count.treeRemovals, 0);
    collider.m_flags &= ~OBJECT_HAS_COLLISION_EVENTS;
    SetReal("solid", 0, self);
    EXPECT_EQ(g_Count.treeRemovals, 1);
    // The collider lives on this test's stack, so the instance must not keep pointing to it.
    self->i_object = nullptr;
}

TEST_F(InstanceVars, LayerWrites)
{
    // An unknown layer id is stored but nothing is added, so reading the variable still gives -1.
    SetReal("layer", 99, self);
    EXPECT_EQ(self->i_layer, 99);
    EXPECT_EQ(self->m_Instflags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(Real("layer", self), -1);
    SetReal("layer", 7, self);
    EXPECT_EQ(g_Count.layerAdds, 1);
    EXPECT_EQ(Real("layer", self), 7);
}

TEST_F(InstanceVars, IdIsAnInstanceReference)
{
    RValue id = Get("id", self);
    EXPECT_EQ(KindOf(id), VALUE_REF);
    // The low bits of the reference hold the instance id, 100001.
    EXPECT_EQ(static_cast<uint64_t>(id.v64), 0x7FF8000000000000ULL | 100001u);
    EXPECT_EQ(KindOf(Get("sequence_instance", self)), VALUE_UNDEFINED);
}

TEST_F(InstanceVars, SlotAccessReachesTheTableOnlyForInstances)
{
    RValue v;
    InitReal(v, 33);
    // On an instance, a built-in id leads to the field itself, so i_x changes; a variable without
    // write access, such as object_index below, raises an error instead.
    ASSERT_TRUE(Variable_SetSlot(self, FindBuiltinVariable("x"), BUILTIN_NO_INDEX, &v));
    EXPECT_EQ(self->i_x, 33.0f);
    RValue out;
    ASSERT_TRUE(Variable_GetSlot(self, FindBuiltinVariable("x"), BUILTIN_NO_INDEX, &out, false, false));
    EXPECT_EQ(out.val, 33);
    EXPECT_EQ(ErrorOf([&] { Variable_SetSlot(self, FindBuiltinVariable("object_index"), BUILTIN_NO_INDEX, &v); }),
              "unable to set built in variable object_index\n");

    // On a struct, id 0 is an ordinary slot.
    ScriptObject* s = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ASSERT_TRUE(Variable_SetSlot(s, 0, BUILTIN_NO_INDEX, &v));
    ASSERT_TRUE(Variable_GetSlot(s, 0, BUILTIN_NO_INDEX, &out, false, false));
    EXPECT_EQ(out.val, 33);
    // The write to the struct's slot 0 must not have reached the instance's x.
    EXPECT_EQ(self->i_x, 33.0f);
    FreeScriptObject(s, false);
}

TEST_F(InstanceVars, ManagedInstancesRefuseWritesWhileRollbackIsReadOnly)
{
    // Access hooks, name tables and the guard are global, so the test saves the hooks here and
    // undoes all three at the end.
    const InstanceAccess savedAccess = g_InstanceAccess;
    InstanceAccess_Install();
    Variable_InitNameTables(0, 16);
    // Registers the name under the id written below, because the error message reports the
    // variable by name.
    Variable_InsertUserName("hp", 100000);
    CObject managed(0);
    managed.m_flags |= OBJECT_MANAGED;
    managed.SetName("player");
    self->i_object = &managed;
    g_ManagedGuard.active = true;
    // Writes are refused while this count is above 0; once it is back at 0 the same write
    // succeeds, even with the guard still active.
    g_ManagedGuard.readOnlyCount = 1;
    g_ManagedGuard.reason = "(during rollback)";
    RValue v;
    InitReal(v, 5);
    std::string message;
    bool result = false;
    message = ErrorOf([&] { result = Variable_SetSlot(self, 100000, BUILTIN_NO_INDEX, &v); });
    EXPECT_EQ(message, "Writing to variable 'hp' in managed object 'player' which is read-only. (during rollback)");
    g_ManagedGuard.readOnlyCount = 0;
    EXPECT_TRUE(Variable_SetSlot(self, 100000, BUILTIN_NO_INDEX, &v));
    g_ManagedGuard = ManagedInstanceGuard{};
    self->i_object = nullptr;
    Variable_FreeNameTables();
    InstanceAccess_Set(savedAccess);
}

} // namespace
