// The sequence built-ins: argument forms, setters and queries, keyframe
// maps, the life cycle of script-made sequences and the constructors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_builtins.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"
#include "script_values.h"

namespace {

// Calls the sequence built-ins directly and checks their result or error text, along with the
// state left in sequences, tracks and curves. Arrays and maps they return are unpacked into plain
// numbers by the two helpers. One result value is reused within a test and reset by the next call,
// so object pointers and map numbers still needed are copied out of it first. Sequences and curves
// live in global tables, which the fixture empties after a test.
std::vector<double> Numbers(const RValue& v)
{
    std::vector<double> out;
    // Anything but an array becomes an empty list, so a built-in that answers -1 fails the
    // comparison instead of being read as an array.
    if (KindOf(v) != VALUE_ARRAY) return out;
    const auto* array = static_cast<const RefArray*>(v.pObj);
    for (int32_t i = 0; i < array->length; ++i) out.push_back(array->items[i].val);
    return out;
}

// An entry of a map made by a built-in.
double MapNumber(int32_t map, const char* key)
{
    RValue k;
    CreateStringRValue(&k, key);
    const DsMapNode* node = DsMap_Get(map)->Find(&k);
    // The key is needed just for the search; the node found belongs to the map and stays valid
    // after the key is released.
    FreeRValue(&k);
    // -999 stands for a missing key. It must differ from -1, which is a real answer for entries
    // such as curve_index.
    return node ? node->value.val : -999;
}

class SequenceBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name tables outlive a single test, so they are set up once and then kept.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    }
    void TearDown() override
    {
        Sequence_ClearTable();
        AnimationCurve_ClearTable();
    }
};

TEST_F(SequenceBuiltins, SettersKeepTheirRangesAndQueriesReadBack)
{
    RValue r;
    ASSERT_EQ(Call(F_sequence_create, &r, {}), "");
    ASSERT_EQ(KindOf(r), static_cast<uint32_t>(VALUE_OBJECT));
    // Taken out of r now, because the next call overwrites it. The sequence itself stays in the
    // table.
    auto* s = static_cast<Sequence*>(r.pObj);
    EXPECT_EQ(Call(F_sequence_get_name, &r, {Num(s->index)}), "");
    EXPECT_STREQ(GetStringOrEmpty(&r), "");
    FreeRValue(&r);

    // Length is held at 0 or above and loses its fraction: -5 becomes 0 and 40.7 becomes 40.
    EXPECT_EQ(Call(F_sequence_length, &r, {Obj(s), Num(-5)}), "");
    EXPECT_EQ(s->length, 0);
    EXPECT_EQ(Call(F_sequence_length, &r, {Obj(s), Num(40.7)}), "");
    EXPECT_EQ(s->length, 40);
    EXPECT_EQ(Call(F_sequence_fps, &r, {Obj(s), Num(-3)}), "");
    EXPECT_EQ(s->playbackSpeed, 0);
    // Unlike length and speed, the loop mode is stored as given, even where no such mode is known.
    EXPECT_EQ(Call(F_sequence_loopmode, &r, {Obj(s), Num(7)}), "");
    EXPECT_EQ(s->loopmode, 7);
    RValue name;
    CreateStringRValue(&name, "intro");
    EXPECT_EQ(Call(F_sequence_name, &r, {Obj(s), name}), "");
    FreeRValue(&name);
    // A name, a struct and an index all find it.
    CreateStringRValue(&name, "intro");
    EXPECT_EQ(Call(F_sequence_get_loopmode, &r, {name}), "");
    EXPECT_EQ(r.val, 7);
    FreeRValue(&name);
    EXPECT_EQ(Call(F_sequence_get_length, &r, {Num(s->index)}), "");
    EXPECT_EQ(r.val, 40);
    // An index without a sequence answers -1, while a call without arguments raises a script
    // error.
    EXPECT_EQ(Call(F_sequence_get_fps, &r, {Num(99)}), "");
    EXPECT_EQ(r.val, -1);
    EXPECT_EQ(Call(F_sequence_get_length, &r, {}), "sequence_get_length() - wrong number of arguments");

    // Tracks by id, in list order.
    auto* a = new SequenceTrack(TRACK_GROUP);
    auto* b = new SequenceTrack(TRACK_GRAPHIC);
    auto* c = new SequenceTrack(TRACK_REAL);
    // Pushing puts a track at the front: b goes in before a, yet the list below reads a, b.
    s->PushTrack(b);
    s->PushTrack(a);
    a->PushChild(c);
    EXPECT_EQ(Call(F_sequence_get_tracks, &r, {Obj(s)}), "");
    EXPECT_EQ(Numbers(r), (std::vector<double>{double(a->id), double(b->id)}));
    FreeRValue(&r);
    // A child is listed under its parent alone, which is why c was missing from the sequence's own
    // list.
    EXPECT_EQ(Call(F_sequence_track_get_tracks, &r, {Num(a->id)}), "");
    EXPECT_EQ(Numbers(r), (std::vector<double>{double(c->id)}));
    FreeRValue(&r);
    EXPECT_EQ(Call(F_sequence_track_get_type, &r, {Obj(c)}), "");
    EXPECT_EQ(r.val, TRACK_REAL);
    EXPECT_EQ(Call(F_sequence_track_get_type, &r, {Obj(s)}), "");  // a struct that is no track
    EXPECT_EQ(r.val, -1);
}

TEST_F(SequenceBuiltins, KeyframesReadAsMapsOfTheirFirstChannel)
{
    auto* track = new SequenceTrack(TRACK_REAL);
    AnimationCurve* owned = AnimationCurve_Create();
    AnimationCurve* other = AnimationCurve_Create();
    track->AddOwnedCurve(owned);
    track->AddOwnedCurve(other);
    auto* d0 = new SequenceKeyframeData(KEYFRAME_REAL);
    d0->value = 2.5f;
    // Points at the second owned curve, so the map has to report the index stored in the data and
    // not simply the first curve of the track.
    d0->curveIndex = other->index;
    auto* d1 = new SequenceKeyframeData(KEYFRAME_REAL);
    d1->curveIndex = 7;  // no such curve
    // The arguments are key, length, stretch and the channel data, read back below as 0, 10, 1 and
    // 2.5.
    track->keyframeStore->AddKeyframe(0, 10, true, {d0});
    track->keyframeStore->AddKeyframe(10, 5, false, {d1});

    RValue r;
    EXPECT_EQ(Call(F_sequence_track_get_keyframe, &r, {Obj(track), Num(0)}), "");
    // The built-in returns the number of a new map, and the caller has to destroy it.
    const auto map = static_cast<int32_t>(r.val);
    EXPECT_EQ(MapNumber(map, "key"), 0);
    EXPECT_EQ(MapNumber(map, "length"), 10);
    EXPECT_EQ(MapNumber(map, "stretch"), 1);
    EXPECT_EQ(MapNumber(map, "disabled"), 0);
    EXPECT_EQ(MapNumber(map, "value"), 2.5);
    EXPECT_EQ(MapNumber(map, "curve_index"), other->index);
    DsMap_Destroy(map);
    EXPECT_EQ(Call(F_sequence_track_get_keyframe, &r, {Obj(track), Num(1)}), "");
    // Index 7 names no curve of the track, so it is reported as -1 and not passed through.
    EXPECT_EQ(MapNumber(static_cast<int32_t>(r.val), "curve_index"), -1);
    DsMap_Destroy(static_cast<int32_t>(r.val));
    // Past the end, negative, and tracks without keyframes: -1.
    for (const RValue& index : {Num(2), Num(-1)}) {
        EXPECT_EQ(Call(F_sequence_track_get_keyframe, &r, {Obj(track), index}), "");
        EXPECT_EQ(r.val, -1);
    }
    auto* group = new SequenceTrack(TRACK_GROUP);
    EXPECT_EQ(Call(F_sequence_track_get_keyframe, &r, {Obj(group), Num(0)}), "");
    EXPECT_EQ(r.val, -1);

    EXPECT_EQ(Call(F_sequence_track_get_animcurves, &r, {Num(track->id)}), "");
    // Curves come back in the order they were added, unlike pushed tracks.
    EXPECT_EQ(Numbers(r), (std::vector<double>{double(owned->index), double(other->index)}));
    FreeRValue(&r);

    // A linked track counts the keyframes of the track it links to.
    auto* follower = new SequenceTrack(TRACK_REAL);
    TrackTag link;
    link.linkedTrackId = track->id;
    // The follower has no keyframes of its own, so the 2 can come from the linked track alone.
    follower->tags[TRACK_TAG_LINK] = link;
    EXPECT_EQ(Call(F_sequence_track_get_numkeyframes, &r, {Obj(follower)}), "");
    EXPECT_EQ(r.val, 2);
    // For a track that cannot hold keyframes the count is 0, although asking it for a keyframe
    // gave -1.
    EXPECT_EQ(Call(F_sequence_track_get_numkeyframes, &r, {Obj(group)}), "");
    EXPECT_EQ(r.val, 0);

    // Text keyframes report their alignment bytes.
    auto* text = new SequenceTrack(TRACK_TEXT);
    auto* t = new SequenceKeyframeData(KEYFRAME_TEXT);
    // The low byte is the horizontal and the next byte the vertical alignment, so 0x0201 reads
    // back as 1 and 2.
    t->alignment = 0x0201;
    t->wrap = true;
    t->text = "hello";
    text->keyframeStore->AddKeyframe(3, 1, false, {t});
    EXPECT_EQ(Call(F_sequence_track_get_keyframe, &r, {Obj(text), Num(0)}), "");
    EXPECT_EQ(MapNumber(static_cast<int32_t>(r.val), "alignmentV"), 2);
    EXPECT_EQ(MapNumber(static_cast<int32_t>(r.val), "alignmentH"), 1);
    EXPECT_EQ(MapNumber(static_cast<int32_t>(r.val), "wrap"), 1);
    DsMap_Destroy(static_cast<int32_t>(r.val));
}

TEST_F(SequenceBuiltins, LifeCycleAndConstructorsCheckTheirArguments)
{
    RValue r;
    Call(F_sequence_create, &r, {});
    auto* made = static_cast<Sequence*>(r.pObj);
    auto* loaded = new Sequence();
    Sequence_Store(5, loaded);
    // Stored by hand at index 5 and marked as the loader would mark it, so that it is protected
    // from scripts.
    loaded->createdInIDE = true;

    EXPECT_EQ(Call(F_sequence_destroy, &r, {Num(5)}), "sequence_destroy() - can't delete a sequence created in the IDE");
    // A refused destroy must leave the sequence where it was.
    EXPECT_TRUE(Sequence_Exists(5));
    EXPECT_EQ(Call(F_sequence_destroy, &r, {Num(42)}), "sequence_destroy() - specified sequence not valid");
    EXPECT_EQ(Call(F_sequence_destroy, &r, {Obj(made)}), "");
    // The struct is still accepted after the destroy; the answer is 0 because the sequence has
    // left the table.
    EXPECT_EQ(Call(F_sequence_exists, &r, {Obj(made)}), "");
    EXPECT_EQ(r.val, 0);
    EXPECT_EQ(Call(F_sequence_exists, &r, {Num(5)}), "");
    EXPECT_EQ(r.val, 1);
    // An index beyond the table is an ordinary "no", where sequence_get and sequence_destroy raise
    // an error for an invalid one.
    EXPECT_EQ(Call(F_sequence_exists, &r, {Num(500)}), "");
    EXPECT_EQ(r.val, 0);
    EXPECT_EQ(Call(F_sequence_exists, &r, {}), "sequence_exists() - requires a sequence ID or struct");
    EXPECT_EQ(Call(F_sequence_get, &r, {Num(5)}), "");
    EXPECT_EQ(r.pObj, loaded);
    EXPECT_EQ(Call(F_sequence_get, &r, {Num(6)}), "sequence_get() - specified sequence not valid");

    struct Case {
        ScriptBuiltin f;
        double type;
        const char* error;
        int32_t kind;
    };
    // Pairs a refused type with an accepted one for the three constructors. The kind is 0 where an
    // error is expected.
    const Case cases[] = {
        {F_sequence_track_new, 12, "Unsupported track type", 0},
        {F_sequence_track_new, 17, "", OBJECT_KIND_SEQUENCE_TRACK},
        {F_sequence_keyframe_new, 8, "Unsupported keyframe type", 0},
        {F_sequence_keyframe_new, 16, "", OBJECT_KIND_SEQUENCE_KEYFRAME},
        {F_sequence_keyframedata_new, 12, "Unsupported keyframe type", 0},
        {F_sequence_keyframedata_new, 13, "", OBJECT_KIND_SEQUENCE_KEYFRAME_DATA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.f, &r, {Num(c.type)}), c.error) << c.type;
        // After an error the result holds no object, so its kind may be looked at just in the
        // successful cases.
        if (c.kind) {
            EXPECT_EQ(r.pObj->objectKind, c.kind) << c.type;
        }
    }
    EXPECT_EQ(Call(F_sequence_track_new, &r, {}), "sequencetrack_new() - requires a type parameter");
    EXPECT_EQ(Call(F_sequence_instance_override_object, &r, {Num(0), Num(1), Num(2)}),
              "sequence_instance_override_object() - specified sequence instance is not valid");
}

TEST_F(SequenceBuiltins, ObjectsOfInstanceTracksAreListedOnceInDiscoveryOrder)
{
    // The inner sequence contributes object 3, reachable only through a sequence keyframe of the
    // outer one.
    Sequence* nested = Sequence_Create();
    auto* inner = new SequenceTrack(TRACK_INSTANCE);
    nested->PushTrack(inner);
    auto* i3 = new SequenceKeyframeData(KEYFRAME_INSTANCE);
    i3->objectIndex = 3;
    inner->keyframeStore->AddKeyframe(0, 1, false, {i3});

    Sequence* s = Sequence_Create();
    auto* instances = new SequenceTrack(TRACK_INSTANCE);
    auto* nesting = new SequenceTrack(TRACK_SEQUENCE);
    // Pushed first, so it ends up behind the instance track. That puts object 5 before the nested
    // object 3 in the result.
    s->PushTrack(nesting);
    s->PushTrack(instances);
    auto* i5 = new SequenceKeyframeData(KEYFRAME_INSTANCE);
    i5->objectIndex = 5;
    auto* again = new SequenceKeyframeData(KEYFRAME_INSTANCE);
    again->objectIndex = 5;
    instances->keyframeStore->AddKeyframe(0, 1, false, {i5});
    // A second keyframe with the same object at another key, which must not add a second 5.
    instances->keyframeStore->AddKeyframe(1, 1, false, {again});
    for (Sequence* target : {nested, s}) {  // the sequence nesting itself is not entered again
        auto* data = new SequenceKeyframeData(KEYFRAME_SEQUENCE);
        data->sequence = target->index;
        // The index of the target doubles as the key, which gives the two keyframes different
        // positions.
        nesting->keyframeStore->AddKeyframe(static_cast<float>(target->index), 1, false, {data});
    }
    RValue r;
    EXPECT_EQ(Call(F_sequence_get_objects, &r, {Obj(s)}), "");
    EXPECT_EQ(Numbers(r), (std::vector<double>{5, 3}));
    FreeRValue(&r);
}

} // namespace
