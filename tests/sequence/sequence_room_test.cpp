// Sequences playing in a room: instance tracks make their game instances at
// the first update, show and move the instance of the current keyframe and
// hide the others; overrides hand in instances the sequence drives but never
// destroys; the element's end destroys what the sequence made; crossed
// broadcast messages reach the sequences and the instances; a room's plain
// sequence list becomes a layer. (These tests
// load whole games and so run after the property tests; see the start-up
// tests.)
#include <gtest/gtest.h>

#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "object/instance.h"
#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "room/room_load.h"
#include "room/run_commands.h"
#include "room/sequence_update.h"
#include "room_fixture.h"
#include "sequence/sequence.h"
#include "sequence/event_data_variable.h"
#include "sequence/sequence_builtins.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"
#include "value/method_object.h"
#include "value/property_model.h"

namespace {

class SequenceInRoom : public RoomGameTest {
protected:
    void TearDown() override
    {
        SequenceInstance_ClearTable();
        Sequence_ClearTable();
        RoomGameTest::TearDown();
    }

    // A game with objects "a" and "b" and a room with the layer "seq" (id 30);
    // with `listening`, a third object whose broadcast-message event traces
    // "heard", with one instance in the room.
    void StartGame(bool listening = false)
    {
        GameBuilder b;
        for (const char* name : {"a", "b"}) {
            ObjectDesc o;
            o.name = name;
            b.objects.push_back(o);
        }
        if (listening) AddTracedObject(b, "listener", {{7, 76, "heard"}});
        RoomDesc r;
        r.name = "rm";
        RoomLayerDesc layer;
        layer.name = "seq";
        layer.id = 30;
        layer.depth = 0;
        if (listening) {
            RoomInstanceDesc listener;
            listener.object = 2;
            r.instances.push_back(listener);
            layer.instances = {0};
        }
        r.layers = {layer};
        b.rooms.push_back(r);
        LoadOrFail(b);
        Start();
        m_element.layer = LayerManager::GetLayerFromID(CurrentRoom, 30);
        ASSERT_NE(m_element.layer, nullptr);
    }

    // A play-once sequence 60 frames long, one frame per update, whose
    // instance track shows object a over [0, 30) and b over [30, 60) at the
    // position (10, 20).
    Sequence* MakeSequence()
    {
        Sequence* s = Sequence_Create();
        s->length = 60;
        s->playbackSpeedType = 1;
        s->playbackSpeed = 1;
        m_track = new SequenceTrack(TRACK_INSTANCE);
        s->PushTrack(m_track);
        for (int32_t k = 0; k < 2; ++k) {
            auto* data = new SequenceKeyframeData(KEYFRAME_INSTANCE);
            data->channel = 0;
            data->objectIndex = k;
            m_track->keyframeStore->AddKeyframe(30.0f * static_cast<float>(k), 30, false, {data});
        }
        auto* position = new SequenceTrack(TRACK_REAL);
        position->hasName = true;
        position->name = "position";
        position->ComputeSubType();
        auto* x = new SequenceKeyframeData(KEYFRAME_REAL);
        x->channel = 0;
        x->value = 10;
        auto* y = new SequenceKeyframeData(KEYFRAME_REAL);
        y->channel = 1;
        y->value = 20;
        position->keyframeStore->AddKeyframe(0, 60, false, {x, y});
        m_track->PushChild(position);
        return s;
    }

    // The game instance made for keyframe k of the instance track.
    CInstance* MadeFor(SequenceInstance* instance, size_t k)
    {
        SequenceEvalStack_Push(Sequence_Get(instance->sequenceIndex));
        SequenceEvalStack_Push(m_track);
        SequenceEvalStack_Push(m_track->keyframeStore->keyframes[k]);
        SequenceEvalStack_Push(m_track->keyframeStore->keyframes[k]->FirstChannel());
        const TrackInstanceRecord* r = instance->trackInstances.Find(SequencePath::FromEvalStack());
        for (int i = 0; i < 4; ++i) SequenceEvalStack_Pop();
        return r && r->instanceId >= 0 ? InstanceIdMap_Find(r->instanceId) : nullptr;
    }

    CLayerSequenceElement m_element;
    SequenceTrack* m_track = nullptr;
};

TEST_F(SequenceInRoom, TheCurrentKeyframesInstanceFollowsTheSequence)
{
    StartGame();
    Sequence* s = MakeSequence();
    m_element.instanceSlot = SequenceInstance_CreateForElement(s->index, 9, 1);
    SequenceInstance* instance = SequenceInstance_Get(m_element.instanceSlot);
    UpdateSequenceElement(&m_element, false);  // head 10

    CInstance* a = MadeFor(instance, 0);
    CInstance* b = MadeFor(instance, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->i_objectindex, 0);
    EXPECT_EQ(b->i_objectindex, 1);
    EXPECT_EQ(a->i_layer, 30);
    EXPECT_TRUE(a->m_Instflags & INSTANCE_VISIBLE);
    EXPECT_FALSE(b->m_Instflags & INSTANCE_VISIBLE);
    EXPECT_EQ(a->i_x, 10);
    EXPECT_EQ(a->i_y, 20);
    for (CInstance* i : {a, b}) {
        EXPECT_EQ(i->i_sequenceinstance, instance);
        EXPECT_TRUE(i->m_Instflags & INSTANCE_IN_SEQUENCE);
    }
    EXPECT_EQ(instance->activeTracks->instanceID, a->i_id);

    instance->headPosition = 39;
    UpdateSequenceElement(&m_element, false);  // head 40
    EXPECT_FALSE(a->m_Instflags & INSTANCE_VISIBLE);
    EXPECT_TRUE(b->m_Instflags & INSTANCE_VISIBLE);
    EXPECT_EQ(b->i_x, 10);

    // Finishing lets the instances go: alive, no longer driven.
    instance->headPosition = 59;
    UpdateSequenceElement(&m_element, false);
    EXPECT_TRUE(instance->finished);
    EXPECT_EQ(b->i_sequenceinstance, nullptr);
    EXPECT_FALSE(b->m_Instflags & INSTANCE_IN_SEQUENCE);
    EXPECT_NE(InstanceIdMap_Find(b->i_id), nullptr);

    // The element's end destroys what the sequence made.
    const int32_t aId = a->i_id;
    SequenceInstance_DestroyForElement(m_element.instanceSlot);
    EXPECT_EQ(SequenceInstance_Get(m_element.instanceSlot), nullptr);
    CInstance* gone = InstanceIdMap_Find(aId);
    EXPECT_TRUE(gone == nullptr || (gone->m_Instflags & INSTANCE_SKIP_MASK)) << "the made instance is destroyed";
}

TEST_F(SequenceInRoom, TheElementTransformPlacesAndTurnsTheInstances)
{
    // An element at (100, 50) turned by 90 degrees, playing a sequence whose
    // origin is (10, 0): the track's point (10, 20) lands at (120, 50).
    StartGame();
    Sequence* s = MakeSequence();
    s->xorigin = 10;
    m_element.x = 100;
    m_element.y = 50;
    m_element.angle = 90;
    m_element.changeFlags = PARAM_ROTATION;
    m_element.instanceSlot = SequenceInstance_CreateForElement(s->index, 0, 1);
    UpdateSequenceElement(&m_element, false);
    CInstance* a = MadeFor(SequenceInstance_Get(m_element.instanceSlot), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->i_x, 120, 1e-3);
    EXPECT_NEAR(a->i_y, 50, 1e-3);
    EXPECT_NEAR(a->i_imageangle, 90, 1e-3);
    EXPECT_EQ(a->i_imagescalex, 1);
}

TEST_F(SequenceInRoom, OverridesReplaceTheObjectOrHandInAnInstance)
{
    StartGame();
    Sequence* s = MakeSequence();
    m_element.instanceSlot = SequenceInstance_CreateForElement(s->index, 0, 1);
    SequenceInstance* instance = SequenceInstance_Get(m_element.instanceSlot);

    // Before the first update: object a's channel makes an instance of b instead.
    RValue r;
    RValue args[3];
    args[0].pObj = instance;
    args[0].flags = 0;
    args[0].kind = VALUE_OBJECT;
    InitReal(args[1], 0);
    InitReal(args[2], 1);
    F_sequence_instance_override_object(r, nullptr, nullptr, 3, args);
    UpdateSequenceElement(&m_element, false);
    CInstance* made = MadeFor(instance, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->i_objectindex, 1);

    // An instance handed in is driven, and survives the element.
    CInstance* handed = Run_InstanceCreateLayer(0, 0, 0, 30, nullptr, nullptr);
    ASSERT_NE(handed, nullptr);
    InitReal(args[1], 1);
    InitReal(args[2], handed->i_id);
    F_sequence_instance_override_object(r, nullptr, nullptr, 3, args);
    instance->headPosition = 39;
    UpdateSequenceElement(&m_element, false);
    EXPECT_EQ(MadeFor(instance, 1), handed);
    EXPECT_EQ(handed->i_sequenceinstance, instance);
    EXPECT_TRUE(handed->m_Instflags & INSTANCE_VISIBLE);
    EXPECT_EQ(handed->i_x, 10);
    SequenceInstance_DestroyForElement(m_element.instanceSlot);
    EXPECT_EQ(InstanceIdMap_Find(handed->i_id), handed);
    EXPECT_EQ(handed->i_sequenceinstance, nullptr);
}

TEST_F(SequenceInRoom, APlainSequenceListBecomesOneLayer)
{
    StartGame();
    Sequence* s = MakeSequence();
    const int32_t layers = CurrentRoom->layers.count;
    Room_AddSequenceLayer(CurrentRoom, {s->index, 99});  // 99 names no sequence
    EXPECT_EQ(CurrentRoom->layers.count, layers + 1);
    CLayer* layer = LayerManager::GetLayerFromName(CurrentRoom, "Sequence");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->depth, 0);
    ASSERT_EQ(layer->elements.count, 1);
    const auto* element = static_cast<const CLayerSequenceElement*>(layer->elements.first);
    EXPECT_EQ(element->kind, ELEMENT_SEQUENCE);
    EXPECT_EQ(element->sequenceIndex, s->index);
    EXPECT_EQ(element->instanceSlot, -1);
    EXPECT_EQ(LayerManager::GetElementFromID(CurrentRoom, element->id), element);
    Room_AddSequenceLayer(CurrentRoom, {});
    EXPECT_EQ(CurrentRoom->layers.count, layers + 1);
}

std::vector<std::string> g_Heard;

// A sequence's broadcast-message method: notes the message of the map that
// event_data names while it runs.
void NoteBroadcast(RValue&, CInstance*, CInstance*, int, RValue*)
{
    RValue key;
    CreateStringRValue(&key, "message");
    const DsMapNode* node = DsMap_Get(Sequence_EventDataMap())->Find(&key);
    FreeRValue(&key);
    g_Heard.push_back(node ? GetStringOrEmpty(&node->value) : "?");
}

TEST_F(SequenceInRoom, CrossedMessagesReachTheSequencesThenTheInstances)
{
    StartGame(true);
    g_Heard.clear();
    trace.clear();
    Sequence* s = MakeSequence();
    auto* data = new SequenceKeyframeData(KEYFRAME_MESSAGE);
    data->channel = 0;
    data->events = {"open", "close"};
    s->messageEventKeyframes->AddKeyframe(11, 0, false, {data});
    RValue method;
    method.pObj = CreateFunctionObject(NoteBroadcast, 0);
    method.flags = 0;
    method.kind = VALUE_OBJECT;
    s->AddRValue("event_broadcast_message", &method, 0);
    // The room's element plays it (the room lists the elements it updates).
    auto* element = static_cast<CLayerSequenceElement*>(AllocElement(ELEMENT_SEQUENCE));
    element->sequenceIndex = s->index;
    LayerManager::AddNewElement(CurrentRoom, m_element.layer, element, false);
    element->instanceSlot = SequenceInstance_CreateForElement(s->index, 10, 1);
    CurrentRoom->activeSequenceElements.push_back(element->id);

    Sequence_UpdateElements();  // 10 -> 11: [10, 11) holds no keyframe
    Sequence_DispatchMessages();
    EXPECT_TRUE(g_Heard.empty());
    Sequence_UpdateElements();  // 11 -> 12: crosses the keyframe at 11
    Sequence_DispatchMessages();
    EXPECT_EQ(g_Heard, (std::vector<std::string>{"open", "close"}));
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].substr(0, 6), "heard@");
    EXPECT_EQ(Sequence_EventDataMap(), -1);
}

} // namespace
