// The sequence reader: a built game's sequences field by field (snapped
// event keys, list orders, track classes and tags, every channel kind,
// owned and embedded curves, event functions) and damaged chunks refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_load.h"
#include "sequence/sequence_track.h"
#include "value/variable_names.h"

namespace {

// Offsets are counted from the start of image, not of the chunk. A payload of 0 means no SEQN
// chunk was found: the walk starts at byte 8, so a real payload can't begin before byte 16.
struct BuiltChunk {
    std::vector<uint8_t> image;
    uint32_t payload = 0;
    uint32_t length = 0;
};

BuiltChunk BuildSeqn(const std::string& description)
{
    GameBuilder builder;
    GameDescription_Parse(description, builder);
    BuiltChunk out;
    out.image = builder.Build();
    // Chunks start after the 8-byte outer header, and each has a four-character tag and a 32-bit
    // size that leaves out those 8 bytes. Stepping by 8 + size lands on the next tag. The size is
    // copied out with memcpy because pos need not be aligned for a uint32_t.
    for (size_t pos = 8; pos + 8 <= out.image.size();) {
        uint32_t size;
        std::memcpy(&size, &out.image[pos + 4], 4);
        if (std::memcmp(&out.image[pos], "SEQN", 4) == 0) {
            out.payload = static_cast<uint32_t>(pos + 8);
            out.length = size;
        }
        pos += 8 + size;
    }
    return out;
}

// The reader gets the whole image as well as the chunk's bounds, because the offsets stored in the
// chunk count from the start of the file.
bool Load(const BuiltChunk& c, std::string* error)
{
    return Sequence_Load(c.image.data(), static_cast<uint32_t>(c.image.size()), c.payload, c.length, error);
}

std::vector<std::string> Names(const std::vector<SequenceTrack*>& tracks)
{
    std::vector<std::string> names;
    for (const SequenceTrack* t : tracks) names.push_back(t->name);
    return names;
}

std::vector<float> Keys(const SequenceKeyframeStore* store)
{
    std::vector<float> keys;
    for (const SequenceKeyframe* k : store->keyframes) keys.push_back(k->key);
    return keys;
}

// Gives null when the keyframe has no data on that channel. Channels are looked up by their
// number, not by their position in the keyframe.
SequenceKeyframeData* Channel(const SequenceKeyframe* keyframe, int32_t channel)
{
    const auto* slot = keyframe->channels.Find(static_cast<uint32_t>(channel));
    return slot ? slot->value : nullptr;
}

class SequenceLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name tables are shared by the whole process, so they are set up once and later tests
        // reuse them. The curve table is emptied for each test, because the tests rely on the
        // first owned curve getting index 0.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        AnimationCurve_ClearTable();
    }
    void TearDown() override
    {
        // Loaded tracks hold pointers to curves, in ownedCurves and in channel data, so the
        // sequences are cleared before the curve table.
        Sequence_ClearTable();
        AnimationCurve_ClearTable();
    }
};

// Tracks are read in file order, so their ids follow the counter from the
// value it has when reading starts.
std::string MainDescription(int32_t firstTrackId)
{
    // The parent numbers count the sequence's tracks from 0 in file order: "rotation" is 0 and
    // "group" is 1, so "flags" and "caption" go under the group. The link takes a run-time track
    // id instead, which is why the caller passes in the id that "rotation" is going to get.
    return "curve wobble\n"
           "    channel x\n"
           "    point 0 0\n"
           "    point 1 1\n"
           "end\n"
           "curve owned\n"
           "    channel y\n"
           "    point 0 2\n"
           "end\n"
           "sequence sequence_main length 100 loop 2 speed 60.0 speedtype 1 origin 12 -3 volume 0.5\n"
           "    message 99.9999 ch 0 2 \"hello\" \"world\"\n"
           "    message 99.9997 ch 1 1 \"\"\n"
           "    message 5.0 ch 0 1 \"first\"\n"
           "    message 5.0 ch 0 1 \"dropped\"\n"
           "    moment 10.0 ch 0 1 \"script_moment\"\n"
           "    moment 20.0 ch 3 0 ch 4 1 \"\"\n"
           "    event 3 \"script_step\"\n"
           "    event -1 \"script_step\"\n"
           "    event 4 \"\"\n"
           "    event 5 \"no_such_function\"\n"
           "    track RealTrack \"rotation\" subtype 8 interp 1 owns owned resource \"Other\"\n"
           "    key 0.0 10.0 ch 0 1.5 0 3\n"
           "    key 10.0 10.0 stretch ch 0 2.5 1 -1 embed wobble\n"
           "    track GroupTrack \"group\" hidden disabled tag 5\n"
           "    track BoolTrack \"flags\" parent 1\n"
           "    key 0.0 1.0 ch 0 256 ch 1 1\n"
           "    track TextTrack \"caption\" parent 1\n"
           "    key 0.0 1.0 ch 0 \"hi\" 2 0x0102 4 ch 1 \"\" 1 0 -1\n"
           "    track GraphicTrack \"follower\" link " +
           std::to_string(firstTrackId) +
           "\n"
           "    key 30.0 1.0 ch 0 7\n"
           "    track ClipMaskTrack \"clip\"\n"
           "    track AudioTrack \"sound\"\n"
           "    key 0.0 5.0 ch 2 11 12 1\n"
           "end\n";
}

TEST_F(SequenceLoading, BuiltSequenceLoadsFieldByField)
{
    // Has to be read before loading: the id counter runs on from test to test, and the
    // description's link must hold the id the first track is about to receive.
    const int32_t firstId = SequenceTrack_PeekNextId();
    BuiltChunk chunk = BuildSeqn(MainDescription(firstId) + "sequence sequence_two length 5\nend\n");
    ASSERT_NE(chunk.payload, 0u);
    // Other leading characters before the real track's type name.
    const std::string stored = "ZKRealTrack";
    const auto at = std::search(chunk.image.begin(), chunk.image.end(), stored.begin(), stored.end());
    ASSERT_NE(at, chunk.image.end());
    // The name keeps its length, so no offset in the image moves. The load below succeeds only if
    // these two bytes play no part in choosing the track class.
    at[0] = 'X';
    at[1] = 'X';
    std::string error;
    ASSERT_TRUE(Load(chunk, &error)) << error;

    EXPECT_EQ(Sequence_Count(), 2);
    EXPECT_EQ(Sequence_FindIndex("sequence_two"), 1);
    Sequence* s = Sequence_Find("sequence_main");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index, 0);
    // Set for a sequence read from the chunk; one loaded through Sequence_LoadForSprite has it
    // false.
    EXPECT_TRUE(s->createdInIDE);
    EXPECT_EQ(s->loopmode, 2);
    EXPECT_FLOAT_EQ(s->playbackSpeed, 60);
    EXPECT_EQ(s->playbackSpeedType, 1);
    EXPECT_FLOAT_EQ(s->length, 100);
    EXPECT_FLOAT_EQ(s->xorigin, 12);
    EXPECT_FLOAT_EQ(s->yorigin, -3);
    EXPECT_FLOAT_EQ(s->volume, 0.5f);

    // Broadcasts: a key just below the length snaps to it; a repeated key is dropped.
    const SequenceKeyframeStore* messages = s->messageEventKeyframes;
    // The file gives 99.9999, 99.9997, 5 and 5 again. 99.9999 is 0.0001 short of the length and
    // becomes 100, while 99.9997 is 0.0003 short and stays. The store is in key order, not file
    // order.
    ASSERT_EQ(Keys(messages), (std::vector<float>{5.0f, 99.9997f, 100.0f}));
    // Of the two broadcasts at 5.0 the one read first wins, so "dropped" appears nowhere.
    EXPECT_EQ(Channel(messages->keyframes[0], 0)->events, (std::vector<std::string>{"first"}));
    EXPECT_EQ(Channel(messages->keyframes[2], 0)->events, (std::vector<std::string>{"hello", "world"}));
    // An empty message still counts as an entry, unlike an empty function name in the moments and
    // event functions below.
    EXPECT_EQ(Channel(messages->keyframes[1], 1)->events, (std::vector<std::string>{""}));
    for (const SequenceKeyframe* k : messages->keyframes) EXPECT_EQ(k->length, 0);

    // Moments keep their function names until start-up binds them.
    const SequenceKeyframeStore* moments = s->momentKeyframes;
    ASSERT_EQ(Keys(moments), (std::vector<float>{10.0f, 20.0f}));
    EXPECT_EQ(Channel(moments->keyframes[0], 0)->functionName, "script_moment");
    // Channel 3 was written with no names at all and channel 4 with one empty name. Both end up
    // without a function name, but their channel data exists.
    EXPECT_FALSE(Channel(moments->keyframes[1], 3)->hasFunctionName);
    EXPECT_FALSE(Channel(moments->keyframes[1], 4)->hasFunctionName);
    EXPECT_STREQ(moments->keyframes[0]->FirstChannel()->className, "SequenceKeyframeData");

    // Entries with an empty name are not counted; no function is found here.
    EXPECT_EQ(s->eventFunctionCount, 3);
    EXPECT_EQ(s->eventFunctions.Count(), 0);

    // Top-level tracks and children list in the reverse of file order.
    EXPECT_EQ(Names(s->Tracks()), (std::vector<std::string>{"sound", "clip", "follower", "group", "rotation"}));
    EXPECT_EQ(s->lastTrack->name, "rotation");
    EXPECT_EQ(s->firstTrack->previousSibling, nullptr);
    // As the list is reversed, lastTrack is the first track of the file, and following
    // previousSibling from it moves forward in file order: rotation, group, follower.
    SequenceTrack* real = s->lastTrack;
    SequenceTrack* group = real->previousSibling;
    SequenceTrack* follower = group->previousSibling;
    EXPECT_EQ(Names(group->Children()), (std::vector<std::string>{"caption", "flags"}));
    EXPECT_EQ(group->firstChild->parent, group);
    EXPECT_EQ(real->parent, nullptr);

    // Ids follow reading order: each track before its sub-tracks.
    EXPECT_EQ(real->id, firstId);
    EXPECT_EQ(group->id, firstId + 1);
    EXPECT_EQ(group->lastChild->id, firstId + 2);
    // The two children of the group take firstId + 2 and firstId + 3 before the next top-level
    // track is read, so the follower gets firstId + 4.
    EXPECT_EQ(follower->id, firstId + 4);
    EXPECT_EQ(TrackRegistry_Find(firstId + 1), group);

    // Classes by stored type name (the first two characters are not compared).
    EXPECT_EQ(real->type, TRACK_REAL);
    EXPECT_STREQ(real->className, "SequenceRealTrack");
    EXPECT_STREQ(real->prototype->className, "SequenceRealTrackPrototype");
    EXPECT_EQ(group->type, TRACK_GROUP);
    // A group has no keyframe store at all, so code that walks tracks must expect null here.
    EXPECT_EQ(group->keyframeStore, nullptr);
    // Not every track type has a script class of its own: a graphic track uses the plain
    // SequenceTrack class and prototype.
    EXPECT_STREQ(follower->className, "SequenceTrack");
    EXPECT_STREQ(follower->prototype->className, "SequenceTrackPrototype");
    EXPECT_STREQ(s->firstTrack->nextSibling->className, "SequenceClipMaskTrack");
    EXPECT_EQ(real->subType, 8);
    EXPECT_EQ(real->interpolation, 1);

    // Tags: hidden and disabled; an unknown kind makes none.
    EXPECT_TRUE(group->HasTag(TRACK_TAG_HIDDEN));
    EXPECT_TRUE(group->HasTag(TRACK_TAG_DISABLED));
    // The description also gives the group a tag of kind 5. It is read past without an error and
    // leaves no entry, so just the two known tags remain.
    EXPECT_EQ(group->tags.size(), 2u);

    // Real channels: a table curve by index, or an embedded curve of their own.
    ASSERT_EQ(real->keyframeStore->GetNumKeyframes(), 3);  // with the follower's keyframe
    const SequenceKeyframeData* byIndex = Channel(real->keyframeStore->keyframes[0], 0);
    EXPECT_FLOAT_EQ(byIndex->value, 1.5f);
    EXPECT_FALSE(byIndex->curveIsObject);
    // The index is stored as written and not checked against the table, which holds a single curve
    // at this point.
    EXPECT_EQ(byIndex->curveIndex, 3);
    const SequenceKeyframe* stretched = real->keyframeStore->keyframes[1];
    EXPECT_TRUE(stretched->stretch);
    const SequenceKeyframeData* embedded = Channel(stretched, 0);
    ASSERT_NE(embedded->curveObject, nullptr);
    EXPECT_TRUE(embedded->curveIsObject);
    // An index of -1 marks a curve that is not in the table. Curve() must then return the embedded
    // object instead of looking up an index.
    EXPECT_EQ(embedded->curveObject->index, -1);
    EXPECT_EQ(embedded->Curve(), embedded->curveObject);
    // The embedded curve runs from (0, 0) to (1, 1), so halfway along it gives 0.5.
    EXPECT_FLOAT_EQ(embedded->curveObject->channels[0]->Evaluate(0.5f), 0.5f);
    // The owned curve went into the table; the embedded one did not.
    ASSERT_EQ(real->ownedCurves.size(), 1u);
    // The owned curve is both in the table and in the track's ownedCurves, as the same object. The
    // count of 1 also shows that embedding "wobble" added nothing to the table.
    EXPECT_EQ(AnimationCurve_Count(), 1);
    EXPECT_EQ(AnimationCurve_Get(0), real->ownedCurves[0]);

    // A linked track's keyframes go to the store it evaluates.
    EXPECT_EQ(follower->GetLinkedTrack(), real);
    EXPECT_EQ(follower->GetKeyframeStore(), real->keyframeStore);
    // The follower does have a store of its own, but it stays empty. Its keyframe at 30 became the
    // third one in the rotation track's store.
    EXPECT_EQ(follower->keyframeStore->GetNumKeyframes(), 0);
    EXPECT_EQ(Channel(real->keyframeStore->keyframes[2], 0)->spriteIndex, 7);

    // Bool words keep their low byte; text wrap is 1 only; the alignment stays whole.
    const SequenceKeyframe* flags = group->lastChild->keyframeStore->keyframes[0];
    // Channel 0 was written as 256, or 0x100, whose low byte is 0, so it reads as false although
    // the word is not zero.
    EXPECT_FALSE(Channel(flags, 0)->boolValue);
    EXPECT_TRUE(Channel(flags, 1)->boolValue);
    const SequenceKeyframe* caption = group->firstChild->keyframeStore->keyframes[0];
    EXPECT_EQ(Channel(caption, 0)->text, "hi");
    // The wrap word here is 2. Testing for non-zero instead of for 1 would turn wrapping on.
    EXPECT_FALSE(Channel(caption, 0)->wrap);
    EXPECT_EQ(Channel(caption, 0)->alignment, 0x0102);
    EXPECT_EQ(Channel(caption, 0)->fontIndex, 4);
    EXPECT_TRUE(Channel(caption, 1)->wrap);
    EXPECT_EQ(Channel(caption, 1)->text, "");

    const SequenceKeyframeData* sound = Channel(s->firstTrack->keyframeStore->keyframes[0], 2);
    EXPECT_EQ(sound->soundIndex, 11);
    EXPECT_EQ(sound->emitterIndex, 12);
    EXPECT_EQ(sound->playbackMode, 1);
}

TEST_F(SequenceLoading, ARecordOffsetOfZeroGivesADefaultSequence)
{
    BuiltChunk chunk = BuildSeqn("sequence a length 5\nend\nsequence b length 7\nend\n");
    // The payload has the sequence count at byte 4 and the record offsets from byte 8, so this
    // clears the offset of sequence "a" and leaves "b" alone.
    std::memset(&chunk.image[chunk.payload + 8], 0, 4);
    std::string error;
    ASSERT_TRUE(Load(chunk, &error)) << error;
    const Sequence* empty = Sequence_Get(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->hasName);
    EXPECT_FLOAT_EQ(empty->playbackSpeed, 30);
    EXPECT_FLOAT_EQ(empty->volume, 1);
    EXPECT_TRUE(empty->createdInIDE);
    // The default sequence still takes up index 0. If the zero entry were skipped, "b" would move
    // to index 0 and references by index would point at the wrong sequence.
    EXPECT_EQ(Sequence_FindIndex("b"), 1);
}

TEST_F(SequenceLoading, DamagedChunksAreRefusedAndLeaveAnEmptyTable)
{
    const BuiltChunk good = BuildSeqn(MainDescription(0));
    uint32_t record;
    std::memcpy(&record, &good.image[good.payload + 8], 4);
    struct Damage {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    // Byte positions in the image. The record begins with its name, has the broadcast count at
    // byte 32 and the first broadcast's channel count at byte 52. If the record layout changes, 32
    // and 52 must change with it, or the cases damage other fields.
    const Damage damages[] = {
        {"sequence count too large", good.payload + 4, 1000},
        {"negative sequence count", good.payload + 4, 0xFFFFFFFFu},
        {"record outside the file", good.payload + 8, 0x7FFFFFF0u},
        {"name not a string", record, 3},
        {"broadcast count too large", record + 32, 0x10000000u},
        {"broadcast channel count too large", record + 52, 0x08000000u},
    };
    for (const Damage& d : damages) {
        BuiltChunk bad = good;
        std::memcpy(&bad.image[d.at], &d.value, 4);
        std::string error;
        EXPECT_FALSE(Load(bad, &error)) << d.what;
        EXPECT_FALSE(error.empty()) << d.what;
        // A refusal must not leave behind sequences that were read before the damage was reached.
        EXPECT_EQ(Sequence_Count(), 0) << d.what;
    }

    // Every word of the chunk replaced by a large or negative value: the
    // reader either loads or refuses, and never reads outside the file.
    for (uint32_t at = good.payload; at + 4 <= good.payload + good.length; at += 4) {
        // As signed numbers these are the largest int32, -16 and 65536, so counts and offsets are
        // tried far too big, negative and moderately wrong. A bad read would show up as a crash or
        // a memory checker's report, not as a failed expectation.
        for (uint32_t value : {0x7FFFFFFFu, 0xFFFFFFF0u, 0x00010000u}) {
            BuiltChunk bad = good;
            std::memcpy(&bad.image[at], &value, 4);
            std::string error;
            if (!Load(bad, &error)) {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

TEST_F(SequenceLoading, ASpritesSequenceStaysOutsideTheTable)
{
    const BuiltChunk chunk = BuildSeqn("sequence sprite_walk length 8 origin 12 -3\n"
                                       "    track SpriteFramesTrack \"frames\"\n"
                                       "    key 0.0 4.0 ch 0 1\n"
                                       "end\n");
    uint32_t record;
    std::memcpy(&record, &chunk.image[chunk.payload + 8], 4);
    std::string error;
    // The sprite reader expects the record four bytes after the offset it is given, hence record -
    // 4.
    Sequence* s = Sequence_LoadForSprite(chunk.image.data(), static_cast<uint32_t>(chunk.image.size()), record - 4, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_EQ(s->name, "sprite_walk");
    EXPECT_FLOAT_EQ(s->xorigin, 12);
    EXPECT_FLOAT_EQ(s->yorigin, -3);
    EXPECT_FALSE(s->createdInIDE);
    // The index is 0 although the table is empty, so for a sprite's sequence it can't be used to
    // look the sequence up.
    EXPECT_EQ(s->index, 0);
    EXPECT_EQ(Sequence_Find("sprite_walk"), nullptr);
    EXPECT_EQ(Sequence_Count(), 0);
    ASSERT_NE(s->firstTrack, nullptr);
    EXPECT_EQ(s->firstTrack->keyframeStore->GetNumKeyframes(), 1);

    // Only eight bytes are left from this offset to the end of the file, fewer than the fixed
    // fields of a record need, so the result is null and the error is set.
    EXPECT_EQ(Sequence_LoadForSprite(chunk.image.data(), static_cast<uint32_t>(chunk.image.size()),
                                     static_cast<uint32_t>(chunk.image.size()) - 8, &error),
              nullptr);
    EXPECT_NE(error.find("sprite sequence"), std::string::npos) << error;
}

TEST_F(SequenceLoading, UnknownTrackTypesAndRunawayNestingAreRefused)
{
    std::string error;
    EXPECT_FALSE(Load(BuildSeqn("sequence s\n    track NoSuchTrack \"t\"\nend\n"), &error));
    EXPECT_NE(error.find("NoSuchTrack"), std::string::npos) << error;

    std::string deep = "sequence s\n    track GroupTrack \"t0\"\n";
    // Each group names the one before it as its parent, which makes a single chain 400 levels
    // deep. The reader has to stop at a depth limit instead of following the chain to its end.
    for (int i = 1; i < 400; ++i) deep += "    track GroupTrack \"t\" parent " + std::to_string(i - 1) + "\n";
    EXPECT_FALSE(Load(BuildSeqn(deep + "end\n"), &error));
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
    EXPECT_EQ(Sequence_Count(), 0);
}

} // namespace
