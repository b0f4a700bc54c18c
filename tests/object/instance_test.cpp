/*
 * Follows an instance through its life: defaults taken from its object, membership in the objects'
 * instance lists, setters, activation, copying and the debug dump. The fixture loads a parent
 * object and a child, with a stub that supplies sprite frame counts. Object changes and
 * deactivation are queued in global lists, which the tests empty themselves because no game step
 * runs here to do it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/debug_console.h"

#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "object_fixture.h"

namespace {

class InstanceTest : public ObjectGameTest {
protected:
    void SetUp() override
    {
        ObjectGameTest::SetUp();
        GameBuilder b;
        ObjectDesc thing;
        thing.name = "thing";
        thing.sprite = 3;
        thing.depth = -5;
        thing.solid = true;
        ObjectDesc child;
        child.name = "child";
        // The child names object 0 as its parent, so its instances also belong in the parent's
        // recursive list.
        child.parent = 0;
        child.sprite = 1;
        child.persistent = true;
        b.objects = {thing, child};
        LoadOrFail(b);
        // Takes a copy of the current services and swaps one entry, which keeps the fixture's
        // other services in place.
        ObjectServices s = ObjectServices_Get();
        // Sprite 1 has 4 frames and sprite 3 has 8; other sprites report -1.
        s.spriteFrameCount = [](int32_t sprite) { return sprite == 1 ? 4 : sprite == 3 ? 8 : -1; };
        ObjectServices_Set(s);
    }
};

TEST_F(InstanceTest, NewInstanceTakesItsObjectsDefaults)
{
    CInstance* i = Spawn(0, 10, 20);
    EXPECT_EQ(i->i_xstart, 10);
    EXPECT_EQ(i->i_yprevious, 20);
    EXPECT_EQ(i->i_depth, -5.0f);
    EXPECT_EQ(i->i_spriteindex, 3);
    // -1 marks an alarm that is not running.
    for (int a = 0; a < 12; ++a)
        EXPECT_EQ(i->i_timer[a], -1);
    EXPECT_EQ(i->i_gravitydir, 270);
    EXPECT_EQ(i->i_imageblend, 0xFFFFFFu);
    // Compares the whole flag word, so a changed default shows up here. The box starts out dirty
    // because it has not been computed yet.
    EXPECT_EQ(i->m_Instflags, INSTANCE_DRAWN_BY_SEQUENCE | INSTANCE_BBOX_DIRTY | INSTANCE_SOLID | INSTANCE_VISIBLE);
    EXPECT_EQ(AsObject(i)->objectKind, OBJECT_KIND_INSTANCE);
    EXPECT_STREQ(AsObject(i)->prototype->className, "[[Instance]]");
    EXPECT_EQ(InstanceIdMap_Find(i->i_id), i);
    EXPECT_EQ(InstanceIdMap_Find(-1), nullptr);
    EXPECT_EQ(ObjectTable_Find(0)->m_instances.count, 1);
}

TEST_F(InstanceTest, ObjectListsFollowBindingChangeAndDestruction)
{
    CInstance* c = Spawn(1);
    CObject* parent = ObjectTable_Find(0);
    CObject* child = ObjectTable_Find(1);
    // An instance sits in the direct list of its own object only, but in the recursive list of
    // that object and of its ancestors.
    EXPECT_EQ(child->m_instances.count, 1);
    EXPECT_EQ(child->m_instancesRecursive.count, 1);
    EXPECT_EQ(parent->m_instances.count, 0);
    EXPECT_EQ(parent->m_instancesRecursive.count, 1);
    EXPECT_TRUE(c->m_Instflags & INSTANCE_PERSISTENT);

    // A change waits in the changed-object list until it is committed.
    c->ChangeObject(0);
    // The binding and the values taken from the new object switch at once, while the lists still
    // hold the instance under the old one; i_previousobject keeps the old object until
    // CommitObjectChange moves the entry.
    EXPECT_EQ(c->i_object, parent);
    EXPECT_EQ(c->i_previousobject, child);
    EXPECT_EQ(child->m_instances.count, 1);
    ASSERT_EQ(g_ChangedObjectList.size(), 1u);
    EXPECT_FALSE(c->m_Instflags & INSTANCE_PERSISTENT);
    EXPECT_EQ(c->i_spriteindex, 3);
    c->CommitObjectChange();
    EXPECT_EQ(child->m_instancesRecursive.count, 0);
    EXPECT_EQ(parent->m_instances.count, 1);
    g_ChangedObjectList.clear();

    // The test deletes the instance itself, so the room and the id map have to let go of it first
    // or they would keep a dangling pointer. Deleting it also takes it out of the object lists, as
    // the counts below show.
    room.clear();
    c->RemoveFromIdMap();
    delete c;
    EXPECT_EQ(parent->m_instances.count, 0);
    EXPECT_EQ(parent->m_instancesRecursive.count, 0);
}

TEST_F(InstanceTest, BindingToNoObject)
{
    CInstance* i = Spawn(0);
    // With -1 the object pointer is cleared and the index becomes 0, so the index alone does not
    // tell whether an instance is bound. ChangeObject with the unknown index 42 keeps 42 but also
    // leaves the pointer null.
    i->SetObject(-1, true);
    EXPECT_EQ(i->i_objectindex, 0);
    EXPECT_EQ(i->i_object, nullptr);
    EXPECT_EQ(ObjectTable_Find(0)->m_instances.count, 0);
    i->ChangeObject(42);
    EXPECT_EQ(i->i_object, nullptr);
    EXPECT_EQ(i->i_objectindex, 42);
    g_ChangedObjectList.clear();
}

TEST_F(InstanceTest, SpriteAndImageSetters)
{
    CInstance* i = Spawn(0);
    // Cleared by hand so the next check can show that setting the same sprite does not mark the
    // box again.
    i->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
    i->SetSpriteIndex(3);
    EXPECT_FALSE(i->m_Instflags & INSTANCE_BBOX_DIRTY);

    struct Case {
        float image;
        float after;
    };
    // Sprite 1 has 4 frames, so an image index of 6.5 or exactly 4 restarts at 0, while 2.5 is
    // kept. Going back to sprite 3 first makes the second call a real change each time.
    for (const Case c : {Case{6.5f, 0.0f}, Case{2.5f, 2.5f}, Case{4.0f, 0.0f}}) {
        i->SetSpriteIndex(3);
        i->i_imageindex = c.image;
        i->SetSpriteIndex(1);   // 4 frames
        EXPECT_EQ(i->i_imageindex, c.after) << c.image;
    }

    // The simple-draw flag follows the current scale: it goes away at 2 and returns at 1.
    i->SetImageXScale(2);
    EXPECT_FALSE(i->m_Instflags & INSTANCE_SIMPLE_DRAW);
    i->SetImageXScale(1);
    EXPECT_TRUE(i->m_Instflags & INSTANCE_SIMPLE_DRAW);
    i->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
    i->SetImageAngle(0);
    EXPECT_FALSE(i->m_Instflags & INSTANCE_BBOX_DIRTY);
    // NaN is unequal to every value, so it gets past the check for an unchanged angle that stopped
    // the call above.
    i->SetImageAngle(std::nanf(""));
    EXPECT_TRUE(i->m_Instflags & INSTANCE_BBOX_DIRTY);
}

TEST_F(InstanceTest, AlarmsPathStateAndActivation)
{
    CInstance* i = Spawn(0);
    // Valid alarms are 0 to 11; other indexes read as -1, and the write to 12 below has no effect.
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);
    i->SetAlarm(12, 5);
    i->SetAlarm(11, 5);
    EXPECT_EQ(i->GetAlarm(11), 5);

    EXPECT_EQ(i->GetTimelinePrevPosition(), -1.0f);
    // The path record is created on demand. This setter leaves it absent, while SetPathPosition
    // creates it and limits the position to the range 0 to 1.
    i->SetPathPositionPreviousIfPresent(0.5f);
    EXPECT_EQ(i->pPath, nullptr);
    i->SetPathPosition(1.5f);
    EXPECT_EQ(i->pPath->i_pathposition, 1.0f);
    i->SetPathPosition(-0.2f);
    EXPECT_EQ(i->pPath->i_pathposition, 0.0f);
    EXPECT_EQ(i->pPath->i_pathindex, -1);
    EXPECT_EQ(i->pPath->i_timelinespeed, 1.0f);

    g_ActiveListDirty = false;
    // The second call must not queue the instance twice, and once it is deactivated, a further
    // call no longer marks the active list as dirty.
    i->Deactivate();
    i->Deactivate();
    EXPECT_EQ(g_PendingActivationList.size(), 1u);
    EXPECT_TRUE(i->m_Instflags & INSTANCE_DEACTIVATED);
    EXPECT_TRUE(g_ActiveListDirty);
    g_ActiveListDirty = false;
    i->Deactivate();
    EXPECT_FALSE(g_ActiveListDirty);
    i->Activate();
    EXPECT_FALSE(i->m_Instflags & INSTANCE_DEACTIVATED);
    // The global list still points to this instance, so it is emptied before the fixture disposes
    // of it.
    g_PendingActivationList.clear();
}

TEST_F(InstanceTest, CopyKeepsStateButNotIdentity)
{
    CInstance* src = Spawn(0, 4, 5);
    src->SetAlarm(3, 9);
    src->i_speed = 2.5f;
    src->SetPathSpeed(3);
    // Gives the source a script variable of its own, stored apart from the built-in fields, to see
    // that it is copied too.
    RValue* v = AsObject(src)->GetOrCreateProperty(100001);
    InitReal(*v, 42);

    // Spawned from the other object, so the copy also has to move from object 1's instance list to
    // object 0's.
    CInstance* copy = Spawn(1);
    const int32_t ownId = copy->i_id;
    const int64_t stamp = copy->i_creationstamp;
    const int32_t handle = AsObject(copy)->handle;
    // The copy takes over the source's id but keeps its own creation stamp and handle. Until the
    // id is put back at the end, two instances carry the same one.
    copy->CopyFrom(src, true);
    EXPECT_EQ(copy->i_id, src->i_id);
    EXPECT_EQ(copy->GetAlarm(3), 9);
    EXPECT_EQ(copy->i_speed, 2.5f);
    EXPECT_EQ(copy->pPath->i_pathspeed, 3.0f);
    // The path record is duplicated; a shared one would tie the motion of both instances together
    // and leave its ownership unclear.
    EXPECT_NE(copy->pPath, src->pPath);
    EXPECT_EQ(copy->i_object, ObjectTable_Find(0));
    EXPECT_EQ(ObjectTable_Find(0)->m_instances.count, 2);
    EXPECT_EQ(ObjectTable_Find(1)->m_instances.count, 0);
    EXPECT_EQ(copy->i_creationstamp, stamp);
    EXPECT_EQ(AsObject(copy)->handle, handle);
    const RValue* copied = AsObject(copy)->FindOwnProperty(100001);
    ASSERT_NE(copied, nullptr);
    // A different address shows that the copy has its own storage for the value.
    EXPECT_NE(copied, v);
    EXPECT_EQ(copied->val, 42);
    copy->i_id = ownId;   // the fixture removes it from the id map by id
}

} // namespace

namespace {

// Collects the console output in one string, so the test can check both the text and its order.
class LineConsole final : public IDebugConsole {
public:
    std::string text;
    // The format attribute counts the implicit object as argument 1, so the format string is 2 and
    // the variable arguments start at 3.
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
        return 0;
    }
};

TEST_F(InstanceTest, DebugDumpListsFieldsInOrder)
{
    CInstance* i = Spawn(0, 10, 20);
    i->SetAlarm(2, 30);
    LineConsole console;
    i->DebugDump(&console);
    // A match at position 0 means that the id is the first thing printed.
    EXPECT_EQ(console.text.find("i_id                   = " + std::to_string(i->i_id) + "\n"), 0u);
    EXPECT_NE(console.text.find("i_spriteindex          = 3(<undefined>)\n"), std::string::npos);
    EXPECT_NE(console.text.find("i_imageblend           = 16777215\n"), std::string::npos);
    // The search text spans two lines, so it also proves that x directly follows depth.
    EXPECT_NE(console.text.find("i_depth                = -5.000000\ni_x                    = 10.000000\n"),
              std::string::npos);
    EXPECT_NE(console.text.find("i_bbox.left            = 0\ni_bbox.right           = 0\n"), std::string::npos);
    EXPECT_NE(console.text.find("i_objindex             = 0\ni_timer[0]           = -1\n"), std::string::npos);
    EXPECT_NE(console.text.find("i_timer[2]           = 30\n"), std::string::npos);
}

} // namespace
