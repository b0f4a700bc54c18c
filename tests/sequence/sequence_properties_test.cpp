// Script properties of sequences, tracks, keyframes and keyframe data:
// enumerations and clamps, list assignment orders, tag toggling, keyframe and
// channel lists, colours, curves, text alignment and broadcast messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"
#include "script_values.h"

namespace {

// Properties are reached by name through their accessors, as a script would reach them, and the
// tests then compare both the values read back and the C++ fields behind them. An empty error
// string means the access was accepted.
class SequenceProperties : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    }
    void TearDown() override
    {
        Sequence_ClearTable();
        AnimationCurve_ClearTable();
    }

    // Reads or writes a property through its accessor (on the prototype, or
    // the object's own for stores); the error text, "" when none.
    static std::string Access(ScriptObject* o, const char* name, RValue* value, bool write,
                              int32_t index = ARRAY_INDEX_WHOLE)
    {
        const int32_t id = Variable_GetSlotId(name);
        RValue* slot = o->prototype ? o->prototype->FindOwnProperty(id) : nullptr;
        // The prototype's entry is used only if it is an accessor. A missing or ordinary value
        // sends the lookup to the object itself, which is how the keyframe store's "keyframes" is
        // found.
        if (!slot || KindOf(*slot) != VALUE_OBJECT || slot->pObj->objectKind != OBJECT_KIND_PROPERTY)
            slot = o->FindOwnProperty(id);
        return AccessProperty(slot, o, value, write, index);
    }
    // Takes over v and frees it whether or not the write was accepted, so a caller must not free
    // or reuse the value it passed in.
    static std::string Set(ScriptObject* o, const char* name, RValue v, int32_t index = ARRAY_INDEX_WHOLE)
    {
        const std::string e = Access(o, name, &v, true, index);
        FreeRValue(&v);
        return e;
    }
    static RValue Get(ScriptObject* o, const char* name, int32_t index = ARRAY_INDEX_WHOLE, std::string* error = nullptr)
    {
        RValue v;
        // Gives v a defined kind, so it can be returned and freed even when the read is refused
        // and writes nothing.
        InitUndefined(v);
        const std::string e = Access(o, name, &v, false, index);
        // Without an error argument the read is expected to succeed and a refusal fails the test.
        // With one, judging the text is left to the caller.
        if (error) *error = e;
        else EXPECT_EQ(e, "") << name;
        return v;
    }
    // Takes the value from the double field, so it suits properties that answer with a real. Those
    // that answer with an int32, such as traits and alignmentV, are read through Get.
    static double Real(ScriptObject* o, const char* name)
    {
        RValue v = Get(o, name);
        const double d = v.val;
        FreeRValue(&v);
        return d;
    }
    static RValue Array(const std::vector<RValue>& items)
    {
        RefArray* array = CreateRefArray();
        // The array holds its own reference to each item, so the caller's values stay valid and
        // are still the caller's to free.
        for (const RValue& item : items) array->Push(&item);
        RValue v;
        CreateArrayRValue(&v, array);
        return v;
    }
    template <typename T>
    static RValue Objects(const std::vector<T*>& objects)
    {
        std::vector<RValue> items;
        for (T* o : objects) items.push_back(Obj(o));
        return Array(items);
    }
    // The objects of an array value (released).
    static std::vector<ScriptObject*> ObjectsOf(RValue v)
    {
        std::vector<ScriptObject*> out;
        EXPECT_EQ(KindOf(v), static_cast<uint32_t>(VALUE_ARRAY));
        // The expectation above does not stop the test, so the kind is checked again before the
        // value is treated as an array. A wrong kind gives an empty list.
        if (KindOf(v) == VALUE_ARRAY) {
            const auto* array = static_cast<const RefArray*>(v.pObj);
            for (int32_t i = 0; i < array->length; ++i) out.push_back(array->items[i].pObj);
        }
        // The pointers in out are not references. They stay good only while something other than
        // the released array keeps the objects alive.
        FreeRValue(&v);
        return out;
    }
};

TEST_F(SequenceProperties, SequenceNumbersKeepTheirRanges)
{
    Sequence* s = Sequence_Create();
    struct Case {
        const char* property;
        double value;
        double expected;
    };
    // The cases run in order on one sequence, so a refused value is expected to read back as the
    // one before it: loopmode 3 and -1 both give the 2 set first. Enumerations ignore a value out
    // of range, whereas length and volume clamp a negative one to 0. A negative playback speed is
    // kept.
    const Case cases[] = {
        {"loopmode", 2, 2},       {"loopmode", 3, 2},  {"loopmode", -1, 2},  // out of range: unchanged
        {"playbackSpeedType", 1, 1}, {"playbackSpeedType", 2, 1},
        {"length", 60, 60},       {"length", -5, 0},
        {"volume", 0.25, 0.25},   {"volume", 0, 0},    {"volume", -1, 0},
        {"playbackSpeed", -12.5, -12.5},
        {"xorigin", 3.5, 3.5},
    };
    for (const Case& c : cases) {
        // Ignored and clamped values are no errors for the script: the text is empty in these
        // cases too.
        EXPECT_EQ(Set(s, c.property, Num(c.value)), "") << c.property;
        EXPECT_EQ(Real(s, c.property), c.expected) << c.property << " set to " << c.value;
    }
    EXPECT_EQ(Set(s, "name", Num(1), 0), "trying to index a property which is not an array");
    std::string error;
    // The property is a store object that contains a list, not an array itself, so an index is
    // refused on reading as it is on writing.
    RValue v = Get(s, "messageEventKeyframes", 0, &error);
    EXPECT_EQ(error, "trying to index a property which is not an array");
    FreeRValue(&v);
    // Every sequence carries its eight event properties, -1 at first.
    const RValue* create = s->FindOwnProperty(Variable_GetSlotId("event_broadcast_message"));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->val, -1);
}

TEST_F(SequenceProperties, TrackListsReadBackInTheirOwnOrders)
{
    Sequence* s = Sequence_Create();
    auto* parent = new SequenceTrack(TRACK_GROUP);
    std::vector<SequenceTrack*> abc = {new SequenceTrack(TRACK_GRAPHIC), new SequenceTrack(TRACK_REAL),
                                       new SequenceTrack(TRACK_BOOL)};
    // Held as ScriptObject pointers so they compare directly with what ObjectsOf returns.
    const std::vector<ScriptObject*> forward(abc.begin(), abc.end());
    const std::vector<ScriptObject*> backward(abc.rbegin(), abc.rend());

    // A track's children keep the assigned order; a sequence reverses it,
    // as the data reader builds it. A track stands in one list at a time: the
    // sequence gets the tracks once the parent has let them go.
    EXPECT_EQ(Set(parent, "tracks", Objects(abc)), "");
    EXPECT_EQ(ObjectsOf(Get(parent, "tracks")), forward);
    EXPECT_EQ(abc[2]->parent, parent);
    EXPECT_EQ(Set(s, "tracks", Objects(abc)),
              "Entry 0 in array passed to tracks property is already in another track list");
    // The refusal came at entry 0, and no track was added to the sequence.
    EXPECT_TRUE(ObjectsOf(Get(s, "tracks")).empty());
    // Assigning an empty array takes the tracks out of the parent's list, after which the sequence
    // accepts the same three.
    EXPECT_EQ(Set(parent, "tracks", Array({})), "");
    EXPECT_EQ(Set(s, "tracks", Objects(abc)), "");
    EXPECT_EQ(ObjectsOf(Get(s, "tracks")), backward);
    RValue second = Get(s, "tracks", 1);
    EXPECT_EQ(second.pObj, abc[1]);
    std::string error;
    // Valid indices for three elements are 0 to 2, so 3 is the first one refused.
    Get(s, "tracks", 3, &error);
    EXPECT_EQ(error, "trying to access index 3 from an array with 3 elements");

    // Refusals leave the list as it was.
    EXPECT_EQ(Set(s, "tracks", Array({})), "");
    EXPECT_EQ(Set(parent, "tracks", Objects(abc)), "");
    // Entry 0 is already in this very parent's list and passes; the number at entry 1 is what gets
    // the whole assignment refused. A track's own members therefore don't count as being in
    // another list.
    EXPECT_EQ(Set(parent, "tracks", Array({Obj(abc[0]), Num(4)})),
              "Entry 1 in array passed to tracks property is not a track");
    EXPECT_EQ(Set(parent, "tracks", Objects(abc), 0), "Can't currently set an individual element of the tracks property");
    // A value that is not an array is ignored without an error, unlike an array with a wrong
    // entry.
    EXPECT_EQ(Set(parent, "tracks", Num(7)), "");
    EXPECT_EQ(ObjectsOf(Get(parent, "tracks")), forward);
    EXPECT_EQ(Set(parent, "tracks", Array({})), "");
    EXPECT_TRUE(ObjectsOf(Get(parent, "tracks")).empty());
}

TEST_F(SequenceProperties, TrackFlagsNamesAndKeyframes)
{
    auto* track = new SequenceTrack(TRACK_REAL);
    // Visibility is a hidden tag: set once however often it is cleared.
    EXPECT_EQ(Set(track, "visible", Num(0)), "");
    EXPECT_EQ(Set(track, "visible", Num(0)), "");
    EXPECT_TRUE(track->HasTag(TRACK_TAG_HIDDEN));
    EXPECT_EQ(track->tags.size(), 1u);
    EXPECT_EQ(Real(track, "visible"), 0);
    EXPECT_EQ(Set(track, "enabled", Num(0)), "");
    // Making the track visible takes away the hidden tag alone. The disabled tag set just before
    // must survive, which the read of "enabled" below confirms.
    EXPECT_EQ(Set(track, "visible", Num(1)), "");
    EXPECT_FALSE(track->HasTag(TRACK_TAG_HIDDEN));
    EXPECT_EQ(Real(track, "enabled"), 0);

    // A name sets the parameter the track drives (compared without case).
    const std::pair<const char*, double> names[] = {{"rotation", 8}, {"Image_Angle", 8}, {"image_blend", 10},
                                                    {"line_spacing", 22}, {"wobble", 0}};
    for (const auto& [name, subType] : names) {
        RValue text;
        CreateStringRValue(&text, name);
        EXPECT_EQ(Set(track, "name", text), "");
        EXPECT_EQ(Real(track, "subType"), subType) << name;
    }
    RValue traits = Get(track, "traits");
    EXPECT_EQ(KindOf(traits), static_cast<uint32_t>(VALUE_INT32));
    // Out of range, so it is ignored without an error and the track keeps its initial 0.
    EXPECT_EQ(Set(track, "interpolation", Num(2)), "");
    EXPECT_EQ(Real(track, "interpolation"), 0);
    EXPECT_EQ(Set(track, "interpolation", Num(1)), "");
    EXPECT_EQ(Real(track, "interpolation"), 1);

    // A track without a store reads -1 and refuses keyframes.
    auto* group = new SequenceTrack(TRACK_GROUP);
    EXPECT_EQ(Real(group, "keyframes"), -1);
    RValue indexed = Get(group, "keyframes", 0);
    // Without a store an index is not checked: the answer is -1 again, not an out-of-range error.
    EXPECT_EQ(indexed.val, -1);
    EXPECT_EQ(Set(group, "keyframes", Array({})), "Track data is corrupted");

    // Keyframe lists are taken in the given order and checked first.
    auto* late = new SequenceKeyframe(KEYFRAME_REAL);
    late->key = 20;
    auto* early = new SequenceKeyframe(KEYFRAME_REAL);
    // The keyframe at 20 is given before the other one and stays first: assignment does not sort
    // by key, so the caller's order is what the store holds.
    EXPECT_EQ(Set(track, "keyframes", Objects(std::vector<SequenceKeyframe*>{late, early})), "");
    EXPECT_EQ(ObjectsOf(Get(track, "keyframes")), (std::vector<ScriptObject*>{late, early}));
    EXPECT_EQ(Get(track, "keyframes", 1).pObj, early);
    EXPECT_EQ(Set(track, "keyframes", Array({Obj(early), Num(1)})),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_EQ(Set(track, "keyframes", Array({}), 0),
              "Can't currently set an individual element of the keyframes property");
    // Both refusals above left the two keyframes in place, since an array is checked as a whole
    // before the list is replaced.
    EXPECT_EQ(track->keyframeStore->GetNumKeyframes(), 2);
    // The store's own property sees the same list.
    EXPECT_STREQ(track->keyframeStore->className, "SequenceKeyframeStore");
    EXPECT_EQ(ObjectsOf(Get(track->keyframeStore, "keyframes")), (std::vector<ScriptObject*>{late, early}));

    // A linked track evaluates, and reports, the linked track's keyframes.
    auto* follower = new SequenceTrack(TRACK_REAL);
    TrackTag link;
    link.linkedTrackId = track->id;
    // The link is a tag that holds the other track's id, not a pointer, so it is resolved each
    // time the store is asked for.
    follower->tags[TRACK_TAG_LINK] = link;
    EXPECT_EQ(Real(follower, "linked"), 1);
    EXPECT_EQ(Get(follower, "linkedTrack").pObj, track);
    EXPECT_EQ(ObjectsOf(Get(follower, "keyframes")).size(), 2u);
    // Links that come back on themselves evaluate nothing.
    TrackTag back;
    back.linkedTrackId = follower->id;
    track->tags[TRACK_TAG_LINK] = back;
    // The follower links to the track and the track back to the follower. Following links has to
    // notice the circle and give null, or it would never end.
    EXPECT_EQ(follower->GetKeyframeStore(), nullptr);
}

TEST_F(SequenceProperties, ClipMasksTakeOnlyTheirOwnTrackKinds)
{
    auto* clip = new SequenceTrack(TRACK_CLIP_MASK);
    auto* mask = new SequenceTrack(TRACK_CLIP_MASK_MASK);
    auto* subject = new SequenceTrack(TRACK_CLIP_MASK_SUBJECT);
    EXPECT_EQ(Real(clip, "mask"), -1);
    // Being a track is not enough: the kind must fit too, so a subject track is refused as the
    // mask.
    EXPECT_EQ(Set(clip, "mask", Obj(subject)), "Attempting to set mask track to an invalid value");
    EXPECT_EQ(Set(clip, "subject", Num(3)), "Attempting to set subject track to an invalid value");
    EXPECT_EQ(Set(clip, "mask", Obj(mask)), "");
    EXPECT_EQ(Set(clip, "subject", Obj(subject)), "");
    EXPECT_EQ(clip->maskTrack, mask);
    EXPECT_EQ(Get(clip, "subject").pObj, subject);
}

TEST_F(SequenceProperties, KeyframeChannelsSortWholeAndIndexBySlot)
{
    auto* keyframe = new SequenceKeyframe(KEYFRAME_GRAPHIC);
    auto* two = new SequenceKeyframeData(KEYFRAME_GRAPHIC);
    two->channel = 2;
    auto* zero = new SequenceKeyframeData(KEYFRAME_GRAPHIC);
    zero->channel = 0;
    EXPECT_EQ(Set(keyframe, "channels", Objects(std::vector<SequenceKeyframeData*>{two, zero})), "");
    // The data were given as channel 2, then channel 0, and come back ordered by channel number.
    EXPECT_EQ(ObjectsOf(Get(keyframe, "channels")), (std::vector<ScriptObject*>{zero, two}));
    EXPECT_EQ(Get(keyframe, "channels", 0).pObj, keyframe->FirstChannel());
    std::string error;
    // The index counts entries, not channel numbers. Data for channel 2 exists, but it is entry 1
    // of two, so index 2 is out of range.
    Get(keyframe, "channels", 2, &error);
    EXPECT_EQ(error, "trying to access index 2 from an array with 2 elements");

    // Two data on one channel: the later stays.
    auto* again = new SequenceKeyframeData(KEYFRAME_GRAPHIC);
    again->channel = 2;
    EXPECT_EQ(Set(keyframe, "channels", Objects(std::vector<SequenceKeyframeData*>{two, again})), "");
    // Assigning replaces the whole set, so channel 0 from the earlier assignment is gone as well.
    EXPECT_EQ(ObjectsOf(Get(keyframe, "channels")), (std::vector<ScriptObject*>{again}));
    EXPECT_EQ(Set(keyframe, "channels", Array({Num(1)})),
              "Entry 0 in array passed to channels property is not an keyframe channel");
    EXPECT_EQ(keyframe->channels.Count(), 1);

    // "frame" moves the key but not the keyframe within its store.
    auto* store = new SequenceKeyframeStore(KEYFRAME_GRAPHIC);
    store->AddKeyframe(0, 1, false, {});
    store->AddKeyframe(10, 1, false, {});
    // The first keyframe now has key 50 and still stands before the one at 10. Code that changes
    // "frame" can't count on the store being in key order afterwards.
    EXPECT_EQ(Set(store->keyframes[0], "frame", Num(50)), "");
    EXPECT_EQ(store->keyframes[0]->key, 50);
    EXPECT_EQ(store->keyframes[1]->key, 10);
}

TEST_F(SequenceProperties, ColoursReadAsAlphaRedGreenBlueAndDropTheCurve)
{
    auto* data = new SequenceKeyframeData(KEYFRAME_COLOUR);
    EXPECT_EQ(RealsOf(Get(data, "color")), (std::vector<double>{1, 1, 1, 1}));
    // Set by hand so the next lines can show that assigning a colour resets the curve index to -1.
    data->curveIndex = 0;
    EXPECT_EQ(Set(data, "colour", Array({Num(1), Num(0), Num(0.5), Num(1)})), "");
    // The array is alpha, red, green, blue, but the packed word runs alpha, blue, green, red from
    // the top byte down. Green 0.5 * 255 is 127.5 and is cut to 127, or 0x7F.
    EXPECT_EQ(data->colour, 0xFFFF7F00u);  // alpha 255, blue 255, green 127, red 0
    EXPECT_EQ(data->curveIndex, -1);
    EXPECT_EQ(Set(data, "color", Array({Num(1.5), Num(0), Num(0), Num(0)})), "");
    // Parts above 1 are not clamped: 1.5 * 255 gives 382, and its low byte, 126, becomes the
    // alpha.
    EXPECT_EQ(data->colour >> 24, 382u & 0xFF);
    EXPECT_EQ(Set(data, "color", Array({Num(1), Num(1), Num(1)})), "Invalid array passed to color property");
    EXPECT_EQ(data->colour >> 24, 382u & 0xFF);
    // As a number this is 4279246896, more than an int32 holds, so the conversion must go through
    // a wider or unsigned type to keep the alpha byte.
    EXPECT_EQ(Set(data, "color", Num(static_cast<double>(0xFF102030u))), "");  // an opaque packed colour
    EXPECT_EQ(data->colour, 0xFF102030u);
    EXPECT_EQ(Set(data, "color", Num(0x11223344)), "");
    // Index 1 is red, which sits in the lowest byte of the packed colour: 0x44, or 68, divided by
    // 255 is about 0.267.
    EXPECT_FLOAT_EQ(static_cast<float>(Get(data, "colour", 1).val), static_cast<float>(0x44 / 255.0));
    std::string error;
    Get(data, "color", 4, &error);
    EXPECT_EQ(error, "trying to access index 4 from an array with 4 elements");
    // Single parts can be read by index but not written; a colour is replaced as a whole.
    EXPECT_EQ(Set(data, "color", Num(0), 1), "trying to index a property which is not an array");
}

TEST_F(SequenceProperties, CurvesAndValuesReplaceEachOther)
{
    auto* data = new SequenceKeyframeData(KEYFRAME_REAL);
    // AnimationCurve_Create puts the curve in the table and gives it an index, while a curve made
    // with new stays outside and can be assigned only as an object.
    AnimationCurve* inTable = AnimationCurve_Create();
    auto* loose = new AnimationCurve();

    EXPECT_EQ(Real(data, "curve"), -1);
    EXPECT_EQ(Set(data, "curve", Obj(loose)), "");
    EXPECT_EQ(Get(data, "curve").pObj, loose);
    EXPECT_TRUE(data->curveIsObject);
    EXPECT_EQ(Set(data, "curve", Num(inTable->index)), "");
    // Assigned as a number, yet read back as the curve object that the index names.
    EXPECT_EQ(Get(data, "curve").pObj, inTable);
    EXPECT_FALSE(data->curveIsObject);
    EXPECT_EQ(Set(data, "curve", Num(9)), "Invalid curve passed to curve property of keyframe channel");
    // The refused index leaves the earlier curve in use instead of dropping it.
    EXPECT_EQ(Get(data, "curve").pObj, inTable);
    // A plain value and a curve exclude each other: setting the value drops the curve, so "curve"
    // reads -1 again.
    EXPECT_EQ(Set(data, "value", Num(4.5)), "");
    EXPECT_EQ(Real(data, "curve"), -1);
    EXPECT_EQ(Real(data, "value"), 4.5);

    // Sequence data names a sequence of the table.
    auto* nested = new SequenceKeyframeData(KEYFRAME_SEQUENCE);
    Sequence* s = Sequence_Create();
    EXPECT_EQ(Real(nested, "sequence"), -1);
    EXPECT_EQ(Set(nested, "sequence", Num(s->index + 5)), "Invalid sequence passed to sequence property of keyframe channel");
    // Either a table index or the sequence object itself is accepted, and reading gives back the
    // object.
    EXPECT_EQ(Set(nested, "sequence", Obj(s)), "");
    EXPECT_EQ(Get(nested, "sequence").pObj, s);
}

TEST_F(SequenceProperties, TextAlignmentAndBroadcastMessages)
{
    auto* text = new SequenceKeyframeData(KEYFRAME_TEXT);
    text->alignment = 0x0102;
    // The vertical part is the second byte of the word and the horizontal part the lowest, so
    // 0x0102 reads as vertical 1 and horizontal 2.
    EXPECT_EQ(Get(text, "alignmentV").v32, 1);
    EXPECT_EQ(Set(text, "alignmentH", Num(0x1FF)), "");
    // Only the low byte of 0x1FF is taken. Without that mask its upper bit could spill into the
    // vertical part.
    EXPECT_EQ(text->alignment, 0x01FF);
    EXPECT_EQ(Set(text, "alignmentV", Num(2)), "");
    EXPECT_EQ(text->alignment, 0x02FF);

    auto* message = new SequenceKeyframeData(KEYFRAME_MESSAGE);
    RValue a, b;
    CreateStringRValue(&a, "start");
    CreateStringRValue(&b, "stop");
    EXPECT_EQ(Set(message, "events", Array({a, b})), "");
    EXPECT_EQ(message->events, (std::vector<std::string>{"start", "stop"}));
    // The first string is valid, but the number after it gets the whole array refused, and both
    // earlier messages stay.
    EXPECT_EQ(Set(message, "events", Array({a, Num(3)})), "Entry 1 in array passed to events property is not a string");
    EXPECT_EQ(message->events, (std::vector<std::string>{"start", "stop"}));
    std::string error;
    Get(message, "events", 2, &error);
    EXPECT_EQ(error, "Trying to access entry 2 in an array with 2 elements");
    // Set has freed the arrays, but a and b were created here and are still held here, so they are
    // freed separately.
    FreeRValue(&a);
    FreeRValue(&b);
}

} // namespace
