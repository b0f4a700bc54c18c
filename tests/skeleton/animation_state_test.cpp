/*
 * Plays animations on a small skeleton loaded from JSON and checks the pose, the timing of track
 * entries and the order of listener notifications. StateFixture builds the skeleton, the mix table
 * and the state on the loaded data and frees them in reverse. Notifications go into one global
 * list that each new fixture empties. Step calls update, which moves time, delays and mixes on,
 * and then apply, which poses the skeleton; an entry replaced before its first apply is dropped
 * without a mix, so tests that want one step first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skeleton/animation_state.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton_fixture.h"

namespace {

// For values that come from summed time steps or from interpolation; exact settings are compared
// with EXPECT_FLOAT_EQ.
constexpr float kTolerance = 1e-3f;

// The arm is rotated by "a" and "b", 20 degrees apart across the 180 seam, and moved by "two" (x
// from 2 to 4 in 2 s) and "loop" (x from 0 to 10 in 1 s, event at 0.5). "show" switches the slot
// from its setup attachment p to q at 0.5.
const char* const kJson = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": "p"}],
  "skins": [{"name": "default", "attachments": {"s": {"p": {"type": "point"}, "q": {"type": "point"}}}}],
  "events": {"step": {"int": 4, "string": "left"}},
  "animations": {
    "a": {"bones": {"arm": {"rotate": [{"value": 170}]}}},
    "b": {"bones": {"arm": {"rotate": [{"value": -170}]}}},
    "two": {"bones": {"arm": {"translate": [{"x": 2}, {"time": 2, "x": 4}]}}},
    "loop": {"bones": {"arm": {"translatex": [{"value": 0}, {"time": 1, "value": 10}]}},
             "events": [{"time": 0.5, "name": "step"}]},
    "show": {"slots": {"s": {"attachment": [{"time": 0.5, "name": "q"}]}}}
  }})";

// The event name and the track are copied while the listener runs. The entry pointer is good for
// comparing but must not be followed later, since the entry may have been disposed by then.
struct Notification {
    int type;
    spTrackEntry* entry;
    std::string event;
    int track;
};

std::vector<Notification> notifications;

void RecordListener(spAnimationState*, int type, spTrackEntry* entry, spEvent* event)
{
    // Just SP_ANIMATION_EVENT notifications bring an event; for the others the pointer is null and
    // the name is left empty.
    notifications.push_back({type, entry, event ? event->data->name : "", entry->trackIndex});
}

struct StateFixture {
    // Declared first, so it is destroyed after the destructor body has freed the skeleton, mix
    // table and state that use its data.
    LoadedSkeleton loaded{"", kJson};
    spSkeleton* skeleton = nullptr;
    spAnimationStateData* mixes = nullptr;
    spAnimationState* state = nullptr;

    StateFixture()
    {
        notifications.clear();
        // If loading failed, the pointers stay null and the destructor skips them. That is why the
        // tests check f.state before anything else.
        if (!loaded.data) return;
        skeleton = spSkeleton_create(loaded.data);
        mixes = spAnimationStateData_create(loaded.data);
        state = spAnimationState_create(mixes);
        state->listener = RecordListener;
    }
    ~StateFixture()
    {
        // The state refers to the mix table, so it goes first.
        if (state) spAnimationState_dispose(state);
        if (mixes) spAnimationStateData_dispose(mixes);
        if (skeleton) spSkeleton_dispose(skeleton);
    }
    spAnimation* Animation(const char* name) const { return spSkeletonData_findAnimation(loaded.data, name); }
    // A delta of 0 is useful as well: it moves no time but poses the skeleton and marks the
    // current entries as applied.
    void Step(float delta)
    {
        spAnimationState_update(state, delta);
        spAnimationState_apply(state, skeleton);
    }
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const Notification& n : notifications) types.push_back(n.type);
        return types;
    }
};

TEST(SkeletonMixTable, KeepsOneDirectionalDurationPerPair)
{
    StateFixture f;
    ASSERT_NE(f.state, nullptr) << f.loaded.Error();
    spAnimation* a = f.Animation("a");
    spAnimation* b = f.Animation("b");
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(f.mixes, a, b), 0);
    f.mixes->defaultMix = 0.1f;
    // Set twice for the same pair, by pointer and by name: the second call overwrites 0.3 with
    // 0.4. The unknown name below it changes nothing.
    spAnimationStateData_setMix(f.mixes, a, b, 0.3f);
    spAnimationStateData_setMixByName(f.mixes, "a", "b", 0.4f);
    spAnimationStateData_setMixByName(f.mixes, "a", "nothing", 0.9f);
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(f.mixes, a, b), 0.4f);
    // The duration belongs to the direction a to b. The reverse pair has no entry of its own and
    // falls back to the default of 0.1.
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(f.mixes, b, a), 0.1f);
    EXPECT_EQ(f.mixes->entries != nullptr, true);
}

TEST(SkeletonAnimationState, SetsQueuesAndReplacesEntries)
{
    StateFixture f;
    ASSERT_NE(f.state, nullptr) << f.loaded.Error();
    spTrackEntry* first = spAnimationState_setAnimationByName(f.state, 3, "a", 0);
    ASSERT_NE(first, nullptr);
    // Using track 3 first makes the track list 4 long, with tracks 0 to 2 empty. Asking for track
    // 4, past the end, gives null.
    EXPECT_EQ(f.state->tracksCount, 4);
    EXPECT_EQ(f.Types(), std::vector<int>({SP_ANIMATION_START}));
    EXPECT_EQ(spAnimationState_getCurrent(f.state, 4), nullptr);
    EXPECT_EQ(spAnimationState_setAnimationByName(f.state, 0, "missing", 0), nullptr);

    // Replaced before any apply: no mix; interrupt, end and dispose for the old entry.
    spAnimationStateData_setMixByName(f.mixes, "a", "b", 0.5f);
    notifications.clear();
    spTrackEntry* second = spAnimationState_setAnimationByName(f.state, 3, "b", 0);
    EXPECT_EQ(f.Types(), std::vector<int>({SP_ANIMATION_INTERRUPT, SP_ANIMATION_END, SP_ANIMATION_DISPOSE,
                                           SP_ANIMATION_START}));
    EXPECT_EQ(second->mixingFrom, nullptr);
    // The 0.5 set for this pair is not used: with nothing to mix from, the entry starts at full
    // strength.
    EXPECT_FLOAT_EQ(second->mixDuration, 0);

    // Queued after a non-looping entry of duration 2 at track time 0.7 with a 0.5 mix.
    spAnimationStateData_setMixByName(f.mixes, "two", "a", 0.5f);
    spAnimationState_setAnimationByName(f.state, 1, "two", 0)->trackTime = 0.7f;
    spTrackEntry* queued = spAnimationState_addAnimationByName(f.state, 1, "a", 0, 0);
    // A delay of 0 asks for a start that lets the mix end when the previous entry completes: 2 -
    // 0.5 = 1.5, counted on that entry's track time. The 0.7 already played does not change it.
    EXPECT_NEAR(queued->delay, 1.5f, kTolerance);
    spAnimationState_setAnimationByName(f.state, 2, "two", 1)->trackTime = 5;
    spAnimationStateData_setMixByName(f.mixes, "two", "b", 0.5f);
    // A looping entry is followed at its next completion. At track time 5 with a duration of 2
    // that is 6, and 6 - 0.5 = 5.5.
    EXPECT_NEAR(spAnimationState_addAnimationByName(f.state, 2, "b", 0, 0)->delay, 5.5f, kTolerance);

    // An empty track starts the added entry at once.
    notifications.clear();
    spAnimationState_addAnimationByName(f.state, 5, "a", 0, 0);
    EXPECT_EQ(f.Types(), std::vector<int>({SP_ANIMATION_START}));

    notifications.clear();
    spAnimationState_clearTracks(f.state);
    EXPECT_EQ(f.state->tracksCount, 0);
    // Tracks 1, 2, 3 and 5 have a current entry, and tracks 1 and 2 also have one queued: 4 + 2 =
    // 6. Queued entries are disposed too, although they never started.
    int disposed = 0;
    for (const Notification& n : notifications) disposed += n.type == SP_ANIMATION_DISPOSE;
    EXPECT_EQ(disposed, 6);  // five current entries and the one still queued on track 2
}

TEST(SkeletonAnimationState, CountsDownDelaysAndScalesTime)
{
    StateFixture f;
    ASSERT_NE(f.state, nullptr) << f.loaded.Error();
    spTrackEntry* entry = spAnimationState_setAnimationByName(f.state, 0, "loop", 1);
    // After two updates of 0.1 a delay of 0.05 is left and the track time is still 0. The third
    // uses up that delay and gives the remaining 0.05 to the track, so no time is lost.
    entry->delay = 0.25f;
    spAnimationState_update(f.state, 0.1f);
    spAnimationState_update(f.state, 0.1f);
    EXPECT_FLOAT_EQ(entry->trackTime, 0);
    spAnimationState_update(f.state, 0.1f);
    EXPECT_NEAR(entry->trackTime, 0.05f, kTolerance);

    f.state->timeScale = 2;
    spAnimationStateData_setMixByName(f.mixes, "loop", "two", 5);
    // Applies "loop" once. Without this, setting "two" would drop it at once and there would be no
    // mix to time.
    f.Step(0);
    spTrackEntry* next = spAnimationState_setAnimationByName(f.state, 0, "two", 0);
    next->timeScale = 0.5f;
    spAnimationState_update(f.state, 1);
    // The track time is scaled by both the state and the entry: 1 * 2 * 0.5 = 1. The mix time
    // follows the state's scale alone, so it reaches 2, still within the mix of 5.
    EXPECT_NEAR(next->trackTime, 1, kTolerance);
    EXPECT_NEAR(next->mixTime, 2, kTolerance);
}

TEST(SkeletonAnimationState, PosesFiresEventsAndCompletesLoops)
{
    StateFixture f;
    ASSERT_NE(f.state, nullptr) << f.loaded.Error();
    spAnimationState_setAnimationByName(f.state, 0, "loop", 1);
    notifications.clear();
    f.Step(0.25f);
    spBone* arm = spSkeleton_findBone(f.skeleton, "arm");
    // "loop" moves x by 10 in one second, so 0.25 s gives 2.5.
    EXPECT_NEAR(arm->x, 2.5f, kTolerance);
    EXPECT_TRUE(notifications.empty());
    // From 0.25 to 0.75, past the event at 0.5.
    f.Step(0.5f);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].type, SP_ANIMATION_EVENT);
    EXPECT_EQ(notifications[0].event, "step");
    EXPECT_EQ(notifications[0].track, 0);
    notifications.clear();
    // From 0.75 to 1.25: the loop completes at 1, but the event of the second pass is not due
    // until 1.5.
    f.Step(0.5f);  // passes the end of the loop
    EXPECT_EQ(f.Types(), std::vector<int>({SP_ANIMATION_COMPLETE}));
    notifications.clear();
    f.Step(0.5f);  // 1.75: the event of the second pass
    EXPECT_EQ(f.Types(), std::vector<int>({SP_ANIMATION_EVENT}));

    // A non-looping last entry with trackEnd 1 ends after an apply has seen 1.
    spTrackEntry* once = spAnimationState_setAnimationByName(f.state, 1, "two", 0);
    once->trackEnd = 1;
    f.Step(0);
    f.Step(1);
    EXPECT_EQ(spAnimationState_getCurrent(f.state, 1), once);
    notifications.clear();
    f.Step(0.1f);
    EXPECT_EQ(spAnimationState_getCurrent(f.state, 1), nullptr);
    ASSERT_FALSE(notifications.empty());
    // The end comes from update, before apply gets to pose the other track, so it is the first
    // notification of this step.
    EXPECT_EQ(notifications[0].type, SP_ANIMATION_END);
}

TEST(SkeletonAnimationState, MixesRotationAlongTheShorterArc)
{
    StateFixture f;
    ASSERT_NE(f.state, nullptr) << f.loaded.Error();
    spAnimationStateData_setMixByName(f.mixes, "a", "b", 1);
    spAnimationState_setAnimationByName(f.state, 0, "a", 1);
    // Makes 170 the applied pose of "a", so that setting "b" starts a mix instead of replacing the
    // entry.
    f.Step(0);
    spBone* arm = spSkeleton_findBone(f.skeleton, "arm");
    EXPECT_NEAR(arm->rotation, 170, kTolerance);
    spTrackEntry* b = spAnimationState_setAnimationByName(f.state, 0, "b", 1);
    EXPECT_EQ(b->mixingFrom->animation, f.Animation("a"));
    float previous = 170;
    for (int i = 0; i < 4; ++i) {
        f.Step(0.25f);
        // From 170 through 180 towards 190 (= -170): never back through 0.
        float r = arm->rotation;
        // Rotations past 180 may come back as negative angles. Adding 360 turns -170 into 190, so
        // the climb can be checked as one rising series.
        float unwrapped = r < 0 ? r + 360 : r;
        EXPECT_GE(unwrapped, previous - kTolerance) << i;
        previous = unwrapped;
    }
    EXPECT_NEAR(previous, 190, 0.01f);
    // The mix reaches its full second in the last pass of the loop; the old entry is let go by the
    // following update.
    f.Step(0.1f);
    EXPECT_EQ(b->mixingFrom, nullptr);  // the mix ended and the old entry left
}

TEST(SkeletonAnimationState, RestoresUnkeyedAttachmentsAndSurvivesReentrantListeners)
{
    StateFixture f;
    ASSERT_NE(f.state, nullptr) << f.loaded.Error();
    spSlot* slot = spSkeleton_findSlot(f.skeleton, "s");
    ASSERT_NE(slot->attachment, nullptr);
    spAnimationState_setAnimationByName(f.state, 0, "show", 0);
    f.Step(0.75f);
    EXPECT_STREQ(slot->attachment->name, "q");

    // Mixed out over a mix of 0: after the mix the slot shows its setup attachment.
    spAnimationState_setAnimationByName(f.state, 0, "a", 0);
    f.Step(0.1f);
    f.Step(0.1f);
    EXPECT_STREQ(slot->attachment->name, "p");

    // A listener that sets an animation from inside an end notification.
    static StateFixture* current = nullptr;
    current = &f;
    f.state->listener = [](spAnimationState* state, int type, spTrackEntry* entry, spEvent*) {
        notifications.push_back({type, entry, "", entry->trackIndex});
        // Limited to the end on track 4, so the animation started on track 5 cannot set off a
        // further one when it ends.
        if (type == SP_ANIMATION_END && entry->trackIndex == 4)
            spAnimationState_setAnimation(state, 5, current->Animation("b"), 0);
    };
    notifications.clear();
    spAnimationState_setAnimationByName(f.state, 4, "two", 0);
    spAnimationState_clearTrack(f.state, 4);
    EXPECT_NE(spAnimationState_getCurrent(f.state, 5), nullptr);
    // The start on track 5 is requested during the end notification but delivered after the old
    // entry's dispose: notifications are queued and sent in order, not nested.
    std::vector<int> expected = {SP_ANIMATION_START, SP_ANIMATION_END, SP_ANIMATION_DISPOSE, SP_ANIMATION_START};
    EXPECT_EQ(f.Types(), expected);
}

TEST(SkeletonAnimationState, EmptyAnimationsMixTracksBackToTheSetupPose)
{
    StateFixture f;
    ASSERT_NE(f.state, nullptr) << f.loaded.Error();
    f.mixes->defaultMix = 0.2f;
    spAnimationState_setAnimationByName(f.state, 0, "two", 0);
    // The delay is worked out first with the default mix, 2 - 0.2 = 1.8, and then corrected for
    // the requested mix of 0.3: 1.8 + 0.2 - 0.3 = 1.7.
    spTrackEntry* empty = spAnimationState_addEmptyAnimation(f.state, 0, 0.3f, 0);
    // Starts so that its 0.3 mix ends when the 2 second entry completes.
    EXPECT_NEAR(empty->delay, (2 - 0.2f) + 0.2f - 0.3f, kTolerance);
    EXPECT_FLOAT_EQ(empty->mixDuration, 0.3f);
    EXPECT_EQ(empty->animation, spAnimationState_getEmptyAnimation());

    spAnimationState_setAnimationByName(f.state, 1, "a", 1);
    f.Step(0.5f);
    spBone* arm = spSkeleton_findBone(f.skeleton, "arm");
    EXPECT_NEAR(arm->rotation, 170, kTolerance);
    // Puts an empty animation with a 0.5 mix on both tracks. Its track end equals the mix
    // duration, so the track clears itself once the old animation has faded out.
    spAnimationState_setEmptyAnimations(f.state, 0.5f);
    spTrackEntry* track1 = spAnimationState_getCurrent(f.state, 1);
    ASSERT_NE(track1, nullptr);
    EXPECT_EQ(track1->animation, spAnimationState_getEmptyAnimation());
    EXPECT_FLOAT_EQ(track1->trackEnd, 0.5f);
    // One second in steps of 0.1 covers the 0.5 mix and leaves updates to spare in which the
    // finished tracks are removed.
    for (int i = 0; i < 10; ++i) f.Step(0.1f);
    EXPECT_EQ(spAnimationState_getCurrent(f.state, 0), nullptr);
    EXPECT_EQ(spAnimationState_getCurrent(f.state, 1), nullptr);
    spSkeleton_setBonesToSetupPose(f.skeleton);
    EXPECT_NEAR(arm->rotation, 0, kTolerance);
}

TEST(SkeletonAnimationState, AReversedEntryFiresNoEventsButStillCompletes)
{
    StateFixture f;
    ASSERT_NE(f.state, nullptr) << f.loaded.Error();
    spTrackEntry* entry = spAnimationState_setAnimationByName(f.state, 0, "loop", 1);
    // The pose is read from the end, so at 0.25 s it shows the animation at 1 - 0.25 = 0.75, where
    // x is 7.5.
    entry->reverse = 1;
    notifications.clear();
    f.Step(0.25f);
    spBone* arm = spSkeleton_findBone(f.skeleton, "arm");
    EXPECT_NEAR(arm->x, 7.5f, kTolerance);  // played from the end
    f.Step(0.5f);
    // The track time is 1.25 now. The event time has been passed without a notification, while the
    // end of the loop at 1 was still reported, once.
    f.Step(0.5f);
    EXPECT_EQ(f.Types(), std::vector<int>({SP_ANIMATION_COMPLETE}));
}

TEST(SkeletonAnimationState, MixedOutPropertiesFadeToSetupUnlessHeld)
{
    for (int hold : {0, 1}) {
        SCOPED_TRACE(hold);
        StateFixture f;
        ASSERT_NE(f.state, nullptr) << f.loaded.Error();
        spAnimationStateData_setMixByName(f.mixes, "a", "two", 1);
        spAnimationState_setAnimationByName(f.state, 0, "a", 1);
        f.Step(0);
        spTrackEntry* two = spAnimationState_setAnimationByName(f.state, 0, "two", 0);
        // With the flag set, what the old entry posed stays at full strength during the mix
        // instead of fading towards the setup pose.
        two->holdPrevious = hold;
        f.Step(0);
        // Halfway through the mix of 1 s: unheld, the rotation is 170 * (1 - 0.5) = 85. "two"
        // itself is at 0.5 of its 2 s, where x is 2 + 2 * 0.25 = 2.5.
        f.Step(0.5f);
        spBone* arm = spSkeleton_findBone(f.skeleton, "arm");
        // Only the old entry keys rotation: it fades with the mix, or is held.
        EXPECT_NEAR(arm->rotation, hold ? 170 : 85, 0.01f);
        EXPECT_NEAR(arm->x, 2.5f * 0.5f, 0.01f);  // the new entry's 2.5 at 0.5 s, mixed in halfway
    }
}

}  // namespace
