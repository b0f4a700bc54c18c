// The layer manager: depth order of layers, dynamic layers for instance
// depths (sharing, merging, emptying), element order inside layers, and the
// copies a played room makes of its template's layers.
#include <gtest/gtest.h>

#include <vector>

#include "object/instance.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_copy.h"
#include "room/room_instances.h"
#include "room/room_table.h"
#include "room/run_commands.h"
#include "room_fixture.h"
#include "../core/capture_console.h"

namespace {

// Follows the next links from the front, so the result shows list order as well as depths, and
// layers of equal depth appear once each.
std::vector<int32_t> Depths(const CRoom& room)
{
    std::vector<int32_t> out;
    for (const CLayer* l = room.layers.first; l; l = l->next) out.push_back(l->depth);
    return out;
}

// Takes the ids from the elements and never follows their instance pointers, so it can be used on
// a template's layers as well as a played room's. The kind test must come before the cast, since
// other kinds of element are not CLayerInstanceElement.
std::vector<int32_t> InstanceIdsOf(const CLayer* layer)
{
    std::vector<int32_t> out;
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->kind == ELEMENT_INSTANCE) out.push_back(static_cast<const CLayerInstanceElement*>(e)->instanceId);
    return out;
}

// Gives each test an empty room as CurrentRoom with the layer model switched on. The fixture owns
// the instances: At() registers what it creates, and a test that creates one another way must push
// it into m_instances itself, or it is not deleted.
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_wasLayerModel = UseLayersAndCameras;
        UseLayersAndCameras = true;
        CurrentRoom = &m_room;
    }
    void TearDown() override
    {
        // The room lets go of its lists while the instances still exist and CurrentRoom still
        // points to it. Deleting the instances first would leave the room's lists with dangling
        // pointers during the reset.
        m_room.Reset();
        CurrentRoom = nullptr;
        UseLayersAndCameras = m_wasLayerModel;
        for (CInstance* i : m_instances) delete i;
        // This count is not part of m_room, so resetting the room does not clear it for the next
        // test.
        DeadInstanceCount = 0;
    }
    CInstance* At(int32_t depth)
    {
        CInstance* i = Room_CreateInstanceDepth(0, 0, depth, -1);
        m_instances.push_back(i);
        return i;
    }
    // Looks the layer up by id on each call, so a test sees null for a layer that has gone instead
    // of holding a stale pointer.
    CLayer* LayerOf(const CInstance* i) { return LayerManager::GetLayerFromID(&m_room, i->i_layer); }

    CRoom m_room;
    std::vector<CInstance*> m_instances;
    bool m_wasLayerModel = false;
};

TEST_F(LayerTest, NewLayersGoAfterLayersOfEqualDepth)
{
    CLayer* a = LayerManager::AddLayer(&m_room, 100, "a");
    CLayer* b = LayerManager::AddLayer(&m_room, 100, "b");
    LayerManager::AddLayer(&m_room, 50, "front");
    CLayer* c = LayerManager::AddLayer(&m_room, 100, "c");
    // The layer of depth 50 was added third but comes first, while c lands behind a and b, which
    // have its depth.
    EXPECT_EQ(Depths(m_room), (std::vector<int32_t>{50, 100, 100, 100}));
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    // The layer was added as "c", so the lookup ignores case.
    EXPECT_EQ(LayerManager::GetLayerFromName(&m_room, "C"), c);
    EXPECT_LT(a->id, b->id);
}

// A layer stops at the near edge of its new equals. From 200 it starts behind x and y and moves
// forward to index 0, before both. From 0 it starts in front and moves back past both to index 2.
TEST_F(LayerTest, DepthChangesPlaceTheLayerBeforeOrAfterItsNewEquals)
{
    struct Case {
        int32_t from, to;
        int position;   // index in the list afterwards
    };
    for (const Case& c : {Case{200, 100, 0}, Case{0, 100, 2}, Case{100, 100, 0}}) {
        // Drops the previous case's layers, as the expected positions count from a list of just
        // three.
        m_room.Reset();
        CLayer* moved = LayerManager::AddLayer(&m_room, c.from, "moved");
        LayerManager::AddLayer(&m_room, 100, "x");
        LayerManager::AddLayer(&m_room, 100, "y");
        // At equal depth, moved is first because it was added first. Taking it out and inserting
        // it again would put it behind y, which is what this case rules out.
        if (c.from == 100) {
            // Same depth: nothing moves, also not in the list.
            LayerManager::SetLayerDepth(&m_room, moved, c.to, false);
            EXPECT_EQ(m_room.layers.first, moved);
            continue;
        }
        LayerManager::SetLayerDepth(&m_room, moved, c.to, false);
        EXPECT_EQ(LayerManager::GetLayerByIndex(&m_room, c.position), moved) << c.from << " -> " << c.to;
        EXPECT_TRUE(LayerManager::IsLayerListSorted(&m_room));
    }
}

// Nobody names the layer here: the first instance at depth 50 brings it into being and the second
// finds it. It lives as long as it has elements, so the room ends with no layers.
TEST_F(LayerTest, InstancesOfOneDepthShareADynamicLayerThatGoesWithTheLast)
{
    CInstance* a = At(50);
    CInstance* b = At(50);
    ASSERT_NE(LayerOf(a), nullptr);
    EXPECT_EQ(LayerOf(a), LayerOf(b));
    EXPECT_TRUE(LayerOf(a)->dynamic);
    EXPECT_EQ(m_room.layers.count, 1);
    Room_DestroyInstance(a);
    Room_DestroyInstance(b);
    // The counts are read after this sweep. With false it spares instances whose deferred deletion
    // is not yet due, which does not concern these two.
    Room_RemoveDeadInstances(false);
    EXPECT_EQ(m_room.layers.count, 0);
    EXPECT_EQ(m_room.activeInstances.count, 0);
}

TEST_F(LayerTest, InstanceDepthsUseTheTruncatedDepth)
{
    CInstance* i = Room_CreateInstance(0, 0, -1);
    m_instances.push_back(i);
    // Truncation goes toward zero, so -0.9 gives 0, where rounding down would give -1.
    i->i_depth = -0.9f;
    // Writing i_depth does not move the instance by itself. Taking it off its layer and adding it
    // again makes the manager choose a layer from the new depth.
    LayerManager::RemoveInstance(&m_room, i);
    LayerManager::AddInstance(&m_room, i);
    ASSERT_NE(LayerOf(i), nullptr);
    EXPECT_EQ(LayerOf(i)->depth, 0);
}

// For a small step the dynamic layer itself changes depth, so its id survives. If a dynamic layer
// already stands at the target depth, the instance joins that one and its old layer goes.
TEST_F(LayerTest, SmallDepthChangeMovesTheInstancesOwnLayerAndMergesIntoAnEqual)
{
    CInstance* a = At(100);
    const int32_t firstLayer = a->i_layer;
    // 100.7 truncates to 100, the depth the layer already has, so the layer stays where it is.
    a->i_depth = 100.7f;
    LayerManager::UpdateInstanceDepth(a);
    EXPECT_EQ(LayerOf(a)->depth, 100);

    a->i_depth = 110;
    LayerManager::UpdateInstanceDepth(a);
    // The unchanged id shows that the layer was moved from 100 to 110, not replaced by a new one.
    EXPECT_EQ(a->i_layer, firstLayer);
    EXPECT_EQ(LayerOf(a)->depth, 110);

    CInstance* b = At(120);
    const int32_t otherLayer = b->i_layer;
    a->i_depth = 120;
    LayerManager::UpdateInstanceDepth(a);
    EXPECT_EQ(a->i_layer, otherLayer);
    EXPECT_EQ(LayerManager::GetLayerFromID(&m_room, firstLayer), nullptr);
    // The arriving instance goes in front of the one already there, so a precedes b although b was
    // on this layer first.
    EXPECT_EQ(InstanceIdsOf(LayerOf(b)), (std::vector<int32_t>{a->i_id, b->i_id}));
}

// A step of 30 is too large for moving the layer along, unlike the steps of 10 in the test before.
// The instance changes layers, and the dynamic layer it leaves empty is removed.
TEST_F(LayerTest, LargeDepthChangeLeavesForTheDynamicLayerAtTheNewDepth)
{
    CInstance* a = At(100);
    const int32_t firstLayer = a->i_layer;
    a->i_depth = 130;
    LayerManager::UpdateInstanceDepth(a);
    EXPECT_EQ(LayerManager::GetLayerFromID(&m_room, firstLayer), nullptr);
    EXPECT_EQ(LayerOf(a)->depth, 130);
    EXPECT_FLOAT_EQ(a->i_depth, 130.0f);

    // A fractional depth lands on the dynamic layer of its truncated depth
    // and takes that layer's depth.
    a->i_depth = 170.6f;
    LayerManager::UpdateInstanceDepth(a);
    EXPECT_EQ(LayerOf(a)->depth, 170);
    EXPECT_FLOAT_EQ(a->i_depth, 170.0f);

    // From a named layer the instance leaves even for a small change, and
    // the named layer stays although empty.
    CLayer* named = LayerManager::AddLayer(&m_room, 100, "named");
    CInstance* b = Room_CreateInstanceOnLayer(0, 0, named, -1);
    m_instances.push_back(b);
    b->i_depth = 105;
    LayerManager::UpdateInstanceDepth(b);
    EXPECT_EQ(LayerOf(b)->depth, 105);
    EXPECT_TRUE(LayerOf(b)->dynamic);
    EXPECT_EQ(LayerManager::GetLayerFromName(&m_room, "named"), named);
    EXPECT_EQ(named->elements.count, 0);
}

// Expects the order active instances, then other elements, then deactivated instances.
// Deactivating b leaves a, sprite, b.
TEST_F(LayerTest, OtherElementsFollowActiveInstancesAndParkedInstancesTrail)
{
    CLayer* layer = LayerManager::AddLayer(&m_room, 0, "mixed");
    CInstance* a = Room_CreateInstanceOnLayer(0, 0, layer, -1);
    m_instances.push_back(a);
    CLayerElement* sprite = AllocElement(ELEMENT_SPRITE);
    LayerManager::AddNewElement(&m_room, layer, sprite, false);
    CInstance* b = Room_CreateInstanceOnLayer(0, 0, layer, -1);
    m_instances.push_back(b);
    b->m_Instflags |= INSTANCE_DEACTIVATED;
    // Acts on the changed flag: b moves to the room's deactivated list and to the end of its layer
    // in the same pass, so the two lists agree.
    Room_UpdateActivation();
    ASSERT_EQ(layer->elements.count, 3);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->elements.first)->instance, a);
    EXPECT_EQ(layer->elements.first->next, sprite);
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->elements.last)->instance, b);
    EXPECT_EQ(m_room.deactivatedInstances.first, b);

    b->m_Instflags &= ~INSTANCE_DEACTIVATED;
    Room_UpdateActivation();
    // Once active again, b goes to the very front, ahead of a as well as the sprite.
    EXPECT_EQ(static_cast<CLayerInstanceElement*>(layer->elements.first)->instance, b);
    EXPECT_EQ(m_room.activeInstances.count, 2);
}

TEST_F(LayerTest, DestroyingALayerDestroysOnlyItsInstances)
{
    CLayer* doomed = LayerManager::AddLayer(&m_room, 10, "doomed");
    CInstance* on = Room_CreateInstanceOnLayer(0, 0, doomed, -1);
    CInstance* elsewhere = At(20);
    m_instances.push_back(on);
    LayerManager::DestroyLayer(&m_room, doomed->id);
    // The instance is only flagged dead and can still be read after its layer has gone; the
    // fixture deletes it later.
    EXPECT_TRUE(on->m_Instflags & INSTANCE_DEAD);
    EXPECT_FALSE(elsewhere->m_Instflags & INSTANCE_DEAD);
    EXPECT_EQ(LayerManager::GetLayerFromName(&m_room, "doomed"), nullptr);
}

TEST_F(LayerTest, ElementLookupUsesTheCacheAndForgetsDeletedElements)
{
    CLayer* layer = LayerManager::AddDynamicLayer(&m_room, 5);
    const int32_t id = LayerManager::AddNewElement(&m_room, layer, AllocElement(ELEMENT_TILE), false);
    CLayer* found = nullptr;
    CLayerElement* e = LayerManager::GetElementFromID(&m_room, id, &found);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(found, layer);
    // The room remembers the last element found. Deletion has to clear this pointer, or a later
    // lookup could hand out a released element.
    EXPECT_EQ(m_room.lastElement, e);
    LayerManager::RemoveElement(&m_room, id, true, false);
    EXPECT_EQ(m_room.lastElement, nullptr);
    EXPECT_EQ(LayerManager::GetElementFromID(&m_room, id), nullptr);
    // The tile was the only element of a dynamic layer, so the layer goes with it.
    EXPECT_EQ(m_room.layers.count, 0);
}

// Loading puts the instance records 1, 2, 3 on the template layer as 3, 2, 1, and copying reverses
// them again, so the played room has 1, 2, 3. A change to one of the two steps alone would turn
// the order round in play.
TEST_F(RoomGameTest, TemplateLayersAreReversedAndPlayedCopiesRestoreRecordOrder)
{
    GameBuilder b;
    ObjectDesc thing;
    thing.name = "thing";
    b.objects.push_back(thing);
    RoomDesc r;
    r.name = "room_layers";
    RoomLayerDesc instances;
    instances.name = "Instances";
    instances.id = 40;
    instances.depth = 0;
    instances.instances = {0, 1, 2};
    RoomLayerDesc back;
    back.name = "Back";
    back.id = 7;
    back.depth = 100;
    back.type = 1;
    r.layers = {back, instances};
    for (int32_t k = 1; k <= 3; ++k) {
        RoomInstanceDesc d;
        d.object = 0;
        d.id = 100000 + k;
        r.instances.push_back(d);
    }
    b.rooms.push_back(r);
    LoadOrFail(b);

    CRoom* templ = Room_Get(0);
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(Depths(*templ), (std::vector<int32_t>{0, 100}));
    CLayer* layer = LayerManager::GetLayerFromName(templ, "instances");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->id, 40);
    EXPECT_EQ(InstanceIdsOf(layer), (std::vector<int32_t>{100003, 100002, 100001}));
    // The highest id in the loaded room is 40, so new ids must start above it to avoid a clash
    // with a loaded layer.
    EXPECT_GE(LayerManager::NewLayerId(), 41);

    Start();
    CLayer* played = LayerManager::GetLayerFromID(CurrentRoom, 40);
    ASSERT_NE(played, nullptr);
    EXPECT_NE(played, layer);
    EXPECT_EQ(InstanceIdsOf(played), (std::vector<int32_t>{100001, 100002, 100003}));
    // Element ids are carried over by the copy. The played first element matches the template's
    // last because the order is reversed.
    EXPECT_EQ(played->elements.first->id, layer->elements.last->id);
    for (int32_t k = 1; k <= 3; ++k) {
        CInstance* i = InstanceIdMap_Find(100000 + k);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->i_layer, 40);
        EXPECT_TRUE(i->m_Instflags & INSTANCE_ON_LAYER);
    }
    // A second copy replaces the first set of layers.
    LayerManager::CopyLayers(CurrentRoom, templ);
    EXPECT_EQ(CurrentRoom->layers.count, 2);
}

} // namespace

namespace {

// An instance with destroy frame 10 stays while the settled frame is 10 and goes once it reaches
// 11. Passing true takes it at once, whatever the frames say.
TEST_F(LayerTest, DeferredDeletionWaitsForTheSettledFrameUnlessAllAreTaken)
{
    for (bool takeAll : {false, true}) {
        CInstance* i = At(0);
        i->m_Instflags |= INSTANCE_PENDING_DESTROY;
        i->i_destroyframe = 10;
        // Set by hand to match the one flagged instance; the sweep has to bring it back to zero.
        PendingDeletionCount = 1;
        CurrentFrame = 10;
        SettledFrame = 10;
        Room_RemoveDeadInstances(takeAll);
        if (!takeAll) {
            EXPECT_TRUE(m_room.activeInstances.Contains(i));
            SettledFrame = 11;
            Room_RemoveDeadInstances(false);
        }
        EXPECT_FALSE(m_room.activeInstances.Contains(i)) << takeAll;
        EXPECT_EQ(PendingDeletionCount, 0);
        // The id no longer resolves, though the object itself lives on until TearDown and its i_id
        // can still be read.
        EXPECT_EQ(InstanceIdMap_Find(i->i_id), nullptr);
    }
    CurrentFrame = SettledFrame = 0;
}

} // namespace

namespace {

// Takes layers until the pool must refill; returns how many records the
// refill added.
int32_t RefillOnce(std::vector<CLayer*>& taken)
{
    while (LayerPool_FreeCount(0) > 0) taken.push_back(AllocLayer());
    // The pool is empty here, so this call forces the refill and uses one of its records, which
    // the return value adds back: a refill of 8 would leave 7 free and yield 8.
    taken.push_back(AllocLayer());
    return LayerPool_FreeCount(0) + 1;
}

TEST(LayerPools, EachRefillDoublesAndReleasedRecordsComeBackFirst)
{
    LayerPools_Init();
    std::vector<CLayer*> taken;
    const int32_t first = RefillOnce(taken);
    EXPECT_EQ(RefillOnce(taken), 2 * first);
    CLayer* a = taken.back();
    taken.pop_back();
    // Both records leave the vector because they are released separately; the loop at the end must
    // not release them twice.
    CLayer* b = taken.back();
    taken.pop_back();
    a->SetName("owned");
    // The order matters: a is released last, so it is the first to be handed out again.
    ReleaseLayer(b);
    ReleaseLayer(a);
    CLayer* again = AllocLayer();
    EXPECT_EQ(again, a);
    // The name set before the release and the old id are gone, so a reused record starts out like
    // a new one.
    EXPECT_EQ(again->name, nullptr);
    EXPECT_EQ(again->id, -1);
    ReleaseLayer(again);
    for (CLayer* l : taken) ReleaseLayer(l);
}

} // namespace

TEST_F(LayerTest, ManagedInstancesLeaveTheRoomWithoutEventsAndTheDumpListsTheRest)
{
    CLayer* layer = LayerManager::AddLayer(&m_room, 0, "play");
    CInstance* kept = Room_CreateInstanceOnLayer(0, 0, layer, -1);
    CInstance* managed = Room_CreateInstanceOnLayer(0, 0, layer, -1);
    m_instances.push_back(kept);
    m_instances.push_back(managed);
    managed->m_Instflags |= INSTANCE_MANAGED | INSTANCE_PERSISTENT;
    // The depth now disagrees with the layer's 0, and the instance must still vanish from that
    // layer's elements.
    managed->i_depth = 7;
    Room_RemoveManagedInstances();
    EXPECT_EQ(m_room.activeInstances.count, 1);
    EXPECT_EQ(m_room.activeInstances.first, kept);
    EXPECT_EQ(managed->m_Instflags & INSTANCE_PERSISTENT, 0u);
    EXPECT_EQ(InstanceIdsOf(layer), std::vector<int32_t>{kept->i_id});

    CaptureConsole log;
    IDebugConsole* previous = OutputConsole;
    OutputConsole = &log;
    Room_DumpActiveList();
    // The capture object is a local, so the global pointer must be put back before it goes out of
    // scope.
    OutputConsole = previous;
    // Searching backwards from position 0 can match only at the start of the text, so this checks
    // a prefix.
    EXPECT_EQ(log.text.rfind("Dump active list\n0x", 0), 0u) << log.text;
    EXPECT_NE(log.text.find("\t0.000000\t<undefined>\n"), std::string::npos) << log.text;
}
