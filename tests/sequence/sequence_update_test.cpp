// The per-frame update of sequence elements: head movement and finishing,
// parameter tracks evaluated into nodes (held and linear channels, colours,
// apply-once tracks, parents and children), integrals of image speed, sprite
// frames, and moments called after the update.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/main_loop.h"
#include "room/layer_records.h"
#include "room/sequence_update.h"
#include "sequence/sequence.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/variable_names.h"

namespace {

// Filled by NoteMoment and emptied in SetUp, so a test sees just the moments called during its own
// run.
std::vector<std::string> g_Called;

// A moment's method gets the sequence instance as self, not a room instance, so the static_cast is
// valid only for functions called from a sequence. The instance index goes into the text so that a
// test can tell whose moment ran.
void NoteMoment(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    g_Called.push_back("moment@" + std::to_string(static_cast<SequenceInstance*>(AsObject(self))->index));
}

class SequenceUpdates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name tables belong to the process, not to a test: the first test to get here builds
        // them and later ones reuse them.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        // HeadsMoveBySpeedAndPlayOnceSequencesFinish depends on this rate: a speed of 30 frames
        // per second becomes 30 / 60 = 0.5 frames per update.
        SetTargetFrameRate(60);
        g_Called.clear();
    }
    void TearDown() override
    {
        // Instances go first and the sequences they play go after them. Both tables are global, so
        // without this the next test would start with leftovers.
        SequenceInstance_ClearTable();
        Sequence_ClearTable();
    }

    // A keyed track with one keyframe per {key, length, stretch, channel
    // values}; a colour track's value is its packed colour.
    struct Key {
        float key, length;
        bool stretch;
        // The position in this list is the channel number: {10, 20} on a position track gives
        // channel 0 the value 10 (x) and channel 1 the value 20 (y).
        std::vector<double> channels;
    };
    // Builds the track in the order the evaluator needs: type and name first, then ComputeSubType,
    // then the keyframes. An empty key list gives a named track without keyframes.
    static SequenceTrack* ParameterTrack(int32_t type, const char* name, const std::vector<Key>& keys)
    {
        auto* track = new SequenceTrack(type);
        track->hasName = true;
        track->name = name;
        track->ComputeSubType();
        for (const Key& k : keys) {
            std::vector<SequenceKeyframeData*> data;
            for (size_t c = 0; c < k.channels.size(); ++c) {
                auto* d = new SequenceKeyframeData(type);
                d->channel = static_cast<int32_t>(c);
                // The same number goes into both fields, whatever the track type. A float has 24
                // bits of precision, too few for some packed colours such as 0xFF00FFFF, so the
                // exact 32 bits go into colour. A double holds them without loss.
                d->value = static_cast<float>(k.channels[c]);
                d->colour = static_cast<uint32_t>(k.channels[c]);
                data.push_back(d);
            }
            track->keyframeStore->AddKeyframe(k.key, k.length, k.stretch, data);
        }
        return track;
    }
    // Reads a channel of a real track. The evaluator hands back 32 raw bits, which for a real
    // track are a float, so they are copied with memcpy rather than converted: a cast would turn
    // 1.0f (0x3F800000) into a huge number.
    static float Value(SequenceTrack* track, float time, int32_t channel = 0)
    {
        uint32_t bits = 0;
        EXPECT_TRUE(SequenceParameterTrack_EvaluateChannel(track, channel, time, 100, &bits));
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }

    // The element that the tests pass to UpdateSequenceElement. It finds its instance through
    // instanceSlot, so Play must come before the first update.
    CLayerSequenceElement m_element;
    SequenceInstance* Play(Sequence* s)
    {
        m_element.instanceSlot = SequenceInstance_CreateForElement(s->index, 0, 1);
        return SequenceInstance_Get(m_element.instanceSlot);
    }
};

TEST_F(SequenceUpdates, RealChannelsHoldOrInterpolateBetweenPoints)
{
    // The first keyframe covers 0 to 10 and the second starts at 20. Held, the first value also
    // fills the gap up to 19.9, times before the first key give its value and times after the last
    // keyframe give the last value.
    SequenceTrack* track = ParameterTrack(TRACK_REAL, "gain", {{0, 10, false, {1}}, {20, 1, false, {5}}});
    for (const std::pair<float, float>& c : {std::pair{5.0f, 1.0f}, {10.0f, 1.0f}, {19.9f, 1.0f}, {20.0f, 5.0f},
                                            {-4.0f, 1.0f}, {80.0f, 5.0f}})
        EXPECT_FLOAT_EQ(Value(track, c.first), c.second) << c.first;
    track->interpolation = 1;
    // 15 is halfway from the first keyframe's end (0 + 10) to the key at 20, so the result is 1 +
    // 0.5 * (5 - 1) = 3.
    EXPECT_FLOAT_EQ(Value(track, 15), 3);

    // Changed keyframes rebuild the cached points (scripts mark what they change).
    track->keyframeStore->keyframes[1]->FirstChannel()->value = 9;
    // The mark is needed because the evaluator works from cached points; here it is set on the
    // channel data, further down on the keyframe itself.
    track->keyframeStore->keyframes[1]->FirstChannel()->MarkChanged();
    EXPECT_FLOAT_EQ(Value(track, 20), 9);
    track->interpolation = 0;
    // Moving the key from 20 to 30 puts time 25 back into the stretch held by the first keyframe.
    // Points still built from the old key would give 9 instead of 1.
    track->keyframeStore->keyframes[1]->key = 30;
    track->keyframeStore->keyframes[1]->MarkChanged();
    EXPECT_FLOAT_EQ(Value(track, 25), 1);

    // A disabled track, or one without keyframes, gives nothing.
    uint32_t bits;
    // Tags are stored under their own id, so this entry is what marks the track as disabled; its
    // keyframes stay in place and evaluation still returns false.
    track->tags[TRACK_TAG_DISABLED] = TrackTag{TRACK_TAG_DISABLED};
    EXPECT_FALSE(SequenceParameterTrack_EvaluateChannel(track, 0, 5, 100, &bits));
    EXPECT_FALSE(SequenceParameterTrack_EvaluateChannel(new SequenceTrack(TRACK_REAL), 0, 5, 100, &bits));
}

TEST_F(SequenceUpdates, ColourChannelsPackIntoOneColour)
{
    // Each row holds one component of the keyframes' packed colours.
    SequenceTrack* track = ParameterTrack(TRACK_COLOUR, "image_blend",
                                          {{0, 10, false, {double{0xFF00FF00u}}},
                                           {20, 10, false, {double{0x0000FFFFu}}}});
    uint32_t packed = 0;
    // For a colour track the result bits are the packed colour itself, so they are compared as an
    // integer and do not go through Value.
    ASSERT_TRUE(SequenceParameterTrack_EvaluateChannel(track, 0, 3, 100, &packed));
    EXPECT_EQ(packed, 0xFF00FF00u);
    ASSERT_TRUE(SequenceParameterTrack_EvaluateChannel(track, 0, 25, 100, &packed));
    EXPECT_EQ(packed, 0x0000FFFFu);
    track->interpolation = 1;  // halfway from the first colour's last frame (9) to the second key
    ASSERT_TRUE(SequenceParameterTrack_EvaluateChannel(track, 0, 14.5f, 100, &packed));
    // Each byte is blended on its own. Halfway, FF to 00 and 00 to FF both give 127.5, cut to 7F,
    // while the two bytes that are equal in both colours stay 00 and FF.
    EXPECT_EQ(packed, 0x7F00FF7Fu);
}

TEST_F(SequenceUpdates, ImageSpeedIntegratesOverTheKeyframe)
{
    // Integrating the speed over a span of time gives the number of images passed. Held from 5 to
    // 15 this is 5 * 1 + 5 * 3 = 20. Linear, the speed climbs from 2 at time 5 to 3 at time 10, so
    // 5 * 2.5 + 5 * 3 = 27.5. Past the last key it stays 3, so 50 to 60 gives 30 either way.
    SequenceTrack* track = ParameterTrack(TRACK_REAL, "image_speed", {{0, 1, false, {1}}, {10, 1, false, {3}}});
    Value(track, 0);  // builds the points (0, 1) and (10, 3)
    struct Case {
        int32_t interpolation;
        float from, to, expected;
    };
    for (const Case& c : {Case{0, 5, 15, 20}, Case{1, 5, 15, 27.5f}, Case{0, 50, 60, 30}, Case{1, 50, 60, 30},
                          Case{0, 15, 15, 0}}) {
        track->interpolation = c.interpolation;
        // Starts at a value that no case expects, so a call that returns true without writing the
        // result fails even in the empty range 15..15, where 0 is right.
        float out = -1;
        ASSERT_TRUE(SequenceParameterTrack_IntegrateChannel(track, c.from, c.to, &out));
        EXPECT_FLOAT_EQ(out, c.expected) << c.from << ".." << c.to << " interpolation " << c.interpolation;
    }
}

TEST_F(SequenceUpdates, SpriteFramesMoveTowardsTheNextImage)
{
    // Sprite frame keyframes carry an image index in their own kind of data instead of a value or
    // colour, so ParameterTrack cannot build them. The first entry of channels is taken as the
    // index.
    auto frames = [](const std::vector<Key>& keys) {
        auto* track = new SequenceTrack(TRACK_SPRITE_FRAMES);
        for (const Key& k : keys) {
            auto* d = new SequenceKeyframeData(KEYFRAME_SPRITE_FRAMES);
            d->channel = 0;
            d->imageIndex = static_cast<int32_t>(k.channels[0]);
            track->keyframeStore->AddKeyframe(k.key, k.length, k.stretch, {d});
        }
        return track;
    };
    // The stretched keyframe runs on to the next key at 10, so its own length of 1 does not count:
    // at 5 the index is halfway from image 0 to image 5.
    SequenceTrack* stretched = frames({{0, 1, true, {0}}, {10, 1, false, {5}}});
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetImageIndex(stretched, 5), 2.5f);
    // With no later keyframe the index moves towards the following image over the keyframe's
    // length: 3 + 2 / 4 = 3.5. Time 6 is past the end at 4 and the keyframe is not stretched, so
    // there is no image and the result is -1.
    SequenceTrack* single = frames({{0, 4, false, {3}}});
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetImageIndex(single, 2), 3.5f);
    EXPECT_EQ(SpriteFramesTrack_GetImageIndex(single, 6), -1);
    SequenceTrack* instant = frames({{0, 0, true, {2}}});
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetImageIndex(instant, 0.5f), 2.5f);  // no length: one image per frame
}

TEST_F(SequenceUpdates, HeadsMoveBySpeedAndPlayOnceSequencesFinish)
{
    Sequence* s = Sequence_Create();
    s->length = 60;
    s->playbackSpeed = 30;
    SequenceInstance* instance = Play(s);
    UpdateSequenceElement(&m_element, false);
    EXPECT_FLOAT_EQ(instance->headPosition, 0.5f);  // 30 frames per second at 60 updates per second
    EXPECT_TRUE(instance->started);

    s->playbackSpeedType = 1;  // frames per update
    s->playbackSpeed = 1;
    // Two updates from the end: 58 + 1 = 59 is still inside the length of 60, and the next update
    // reaches 60, where the head stops and the instance finishes.
    instance->headPosition = 58;
    UpdateSequenceElement(&m_element, false);
    EXPECT_FALSE(instance->finished);
    UpdateSequenceElement(&m_element, false);
    EXPECT_FLOAT_EQ(instance->headPosition, 60);
    EXPECT_TRUE(instance->finished);
    UpdateSequenceElement(&m_element, false);  // finished: no more updates
    EXPECT_FLOAT_EQ(instance->headPosition, 60);

    // A script change forces one update without moving the head, which can clear finished.
    instance->headPosition = 30;
    // Any non-zero changeFlags gets a finished instance past the early exit for one update. The
    // finished state is then worked out again from the head, 30 of 60, and the flags are reset, so
    // the next update is an ordinary one.
    m_element.changeFlags = PARAM_POSITION;
    UpdateSequenceElement(&m_element, false);
    EXPECT_FALSE(instance->finished);
    EXPECT_EQ(m_element.changeFlags, 0u);

    // Paused and started: left alone; drawing never moves the head.
    instance->Pause();
    UpdateSequenceElement(&m_element, false);
    EXPECT_FLOAT_EQ(instance->headPosition, 30);
    instance->Play();
    // The second argument marks a call made while drawing. The instance is playing again at 1
    // frame per update, so an ordinary update would have moved the head to 31.
    UpdateSequenceElement(&m_element, true);
    EXPECT_FLOAT_EQ(instance->headPosition, 30);
}

TEST_F(SequenceUpdates, ParameterTracksFillTheNodesOfTheirParents)
{
    Sequence* s = Sequence_Create();
    s->length = 100;
    s->playbackSpeedType = 1;
    // Speed 0 keeps the head where the test puts it, so the re-evaluation checks at the end depend
    // on nothing but the assignments to headPosition.
    s->playbackSpeed = 0;
    auto* group = new SequenceTrack(TRACK_GROUP);
    auto* child = new SequenceTrack(TRACK_GROUP);
    s->PushTrack(group);
    // Real "Position" (any case) drives posx and posy; a colour track named
    // "image_blend" the multiply colour; rotation through a second name.
    group->PushChild(child);
    group->PushChild(ParameterTrack(TRACK_REAL, "Position", {{0, 50, false, {10, 20}}}));
    group->PushChild(ParameterTrack(TRACK_COLOUR, "image_blend", {{0, 50, false, {double{0xFF00FFFFu}}}}));
    group->PushChild(ParameterTrack(TRACK_REAL, "image_angle", {{0, 50, false, {90}}}));
    group->PushChild(ParameterTrack(TRACK_REAL, "gain", {{0, 50, false, {0.5f}}}));
    group->PushChild(ParameterTrack(TRACK_BOOL, "scale", {}));  // bool tracks give nothing
    child->PushChild(ParameterTrack(TRACK_REAL, "gain", {{0, 50, false, {0.5f}}}));
    SequenceInstance* instance = Play(s);
    instance->headPosition = 5;
    UpdateSequenceElement(&m_element, false);

    // Nodes mirror the groups of the track tree: the parameter tracks below a group write into
    // that group's node and get no node of their own here.
    SequenceEvalNode* node = instance->activeTracks;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->track, group);
    EXPECT_EQ(node->posx, 10);
    EXPECT_EQ(node->posy, 20);
    EXPECT_EQ(node->rotation, 90);
    // Red sits in the lowest byte of the packed colour: 0xFF00FFFF unpacks to red FF, green FF,
    // blue 00 and alpha FF, scaled to 0..1.
    EXPECT_FLOAT_EQ(node->colourMultiply[0], 1);  // red
    EXPECT_FLOAT_EQ(node->colourMultiply[1], 1);
    EXPECT_FLOAT_EQ(node->colourMultiply[2], 0);
    EXPECT_FLOAT_EQ(node->colourMultiply[3], 1);  // alpha
    // The flags name exactly the parameters that some track supplied in this evaluation. Scale is
    // missing because its bool track gave nothing.
    EXPECT_EQ(node->paramFlags, PARAM_POSITION | PARAM_COLOUR_MULTIPLY | PARAM_ROTATION | PARAM_GAIN);
    EXPECT_EQ(node->lastTime, 5);
    // Row 3 of the matrix holds the translation, so this shows that posx reached the matrix and
    // not just the field.
    EXPECT_NEAR(node->matrix.m[3][0], 10, 1e-5);

    // The child combines gains and takes what it lacks from its parent.
    SequenceEvalNode* below = node->firstChild;
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->parent, node);
    // The group's gain and the child's own gain multiply: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(below->gain, 0.25f);
    EXPECT_FLOAT_EQ(below->colourMultiply[2], 0);
    EXPECT_EQ(below->rotation, 0);  // the transform is carried by the matrices, not inherited

    // An unchanged head re-evaluates nothing: a script override lasts.
    node->posx = 99;
    UpdateSequenceElement(&m_element, true);
    // Forces the update through while the head still equals the node's lastTime of 5, so the
    // tracks are skipped and 99 survives. Moving the head to 6 below makes them run again and
    // overwrite it with 10.
    m_element.changeFlags = 1;
    UpdateSequenceElement(&m_element, false);
    EXPECT_EQ(node->posx, 99);
    instance->headPosition = 6;
    m_element.changeFlags = 1;
    UpdateSequenceElement(&m_element, false);
    EXPECT_EQ(node->posx, 10);
}

TEST_F(SequenceUpdates, ApplyOnceTracksSetTheirParameterOnce)
{
    Sequence* s = Sequence_Create();
    s->length = 100;
    s->playbackSpeedType = 1;
    // The head must move between the updates. With an unchanged head the tracks would not be
    // evaluated at all, and the second update would prove nothing about applying once.
    s->playbackSpeed = 1;
    auto* group = new SequenceTrack(TRACK_GROUP);
    s->PushTrack(group);
    SequenceTrack* once = ParameterTrack(TRACK_REAL, "position", {{0, 100, false, {7, 8}}});
    once->appliesOnce = true;
    group->PushChild(once);
    SequenceInstance* instance = Play(s);
    UpdateSequenceElement(&m_element, false);
    SequenceEvalNode* node = instance->activeTracks;
    EXPECT_EQ(node->posx, 7);
    EXPECT_EQ(node->paramFlags & PARAM_POSITION, PARAM_POSITION);
    node->posx = 1;
    UpdateSequenceElement(&m_element, false);
    EXPECT_EQ(node->posx, 1);  // not applied again
    EXPECT_EQ(node->paramFlags & PARAM_POSITION, 0u);

    // A disabled apply-once track contributes nothing and sets no once-bit.
    auto* other = new SequenceTrack(TRACK_GROUP);
    // Both ends of the list are reset so that PushTrack starts an empty one. The instance keeps
    // its node, which the next update hands over to the new group; that is why the old node
    // pointer is still used below.
    s->firstTrack = s->lastTrack = nullptr;
    s->PushTrack(other);
    SequenceTrack* disabled = ParameterTrack(TRACK_REAL, "position", {{0, 100, false, {7, 8}}});
    disabled->appliesOnce = true;
    disabled->tags[TRACK_TAG_DISABLED] = TrackTag{TRACK_TAG_DISABLED};
    other->PushChild(disabled);
    // The first half of the test left the position bit set here. It has to be cleared, or the last
    // check could not tell whether the disabled track set it.
    node->onceFlags = 0;
    node->posx = 0;
    UpdateSequenceElement(&m_element, false);
    EXPECT_EQ(node->track, other);
    EXPECT_EQ(node->posx, 0);
    EXPECT_EQ(node->onceFlags & PARAM_POSITION, 0u);
}

TEST_F(SequenceUpdates, CrossedMomentsAreCalledAfterTheUpdateInOrder)
{
    Sequence* s = Sequence_Create();
    s->length = 60;
    s->loopmode = 1;
    s->playbackSpeedType = 1;
    s->playbackSpeed = 6;
    // The keys are added out of order on purpose: AddKeyframe sorts them, so the keyframe with key
    // 1 ends up at index 0.
    for (float key : {59.0f, 1.0f, 30.0f}) {
        auto* data = new SequenceKeyframeData(KEYFRAME_MOMENT);
        data->channel = 0;
        RValue method;
        method.pObj = CreateFunctionObject(NoteMoment, 0);
        method.flags = 0;
        method.kind = VALUE_OBJECT;
        data->AddRValue("event", &method, 0);
        s->momentKeyframes->AddKeyframe(key, 0, false, {data});
    }
    SequenceInstance* instance = Play(s);
    instance->headPosition = 56;
    UpdateSequenceElement(&m_element, false);  // 56 -> 62 wraps to 2: crosses 59, then 1
    EXPECT_FLOAT_EQ(instance->headPosition, 2);
    // The update queues the moments it crossed and this call runs them, once the head and the
    // nodes are in their final state.
    Sequence_CallQueuedMoments();
    const std::string self = "moment@" + std::to_string(instance->index);
    // Two calls, for the moments at 59 and 1. The one at 30 is not on the way from 56 round to 2,
    // so a third entry would mean that the wrap swept the whole sequence.
    EXPECT_EQ(g_Called, (std::vector<std::string>{self, self}));
    EXPECT_EQ(s->momentKeyframes->keyframes[0]->key, 1);
}

} // namespace
