/*
 * Checks how animations are read from JSON and what their timelines write to a skeleton. Apart
 * from the refusal test, which loads small JSON texts of its own, the tests build an AnimFixture,
 * stop if the walk animation is missing, then inspect its timelines or apply them to the fixture's
 * skeleton. The skeleton keeps its state between applies, so the order of steps matters wherever a
 * blend starts from the current value. Some tests also overwrite loaded key frames in place, and
 * later applies in the same test read the changed numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton_fixture.h"

namespace {

// Absolute tolerance for values that went through blending or interpolation; numbers expected
// straight from the reader use the float comparison instead.
constexpr float kTolerance = 1e-4f;

// Members are destroyed only after the destructor body has run, so the skeleton is disposed while
// loaded is still alive.
struct AnimFixture {
    LoadedSkeleton loaded{"", ReadFixture("anim.json")};
    spSkeleton* skeleton = nullptr;
    spAnimation* walk = nullptr;

    AnimFixture()
    {
        // After a failed load both pointers stay null, so a test must assert on walk before it
        // calls Find or Apply, which read through it.
        if (!loaded.data) return;
        skeleton = spSkeleton_create(loaded.data);
        walk = spSkeletonData_findAnimation(loaded.data, "walk");
    }
    ~AnimFixture()
    {
        if (skeleton) spSkeleton_dispose(skeleton);
    }
    // Returns the first timeline of the given type, or null if walk has none. The pointer leads
    // into the loaded animation, not to a copy, so frames changed through it affect later applies.
    spTimeline* Find(int type) const
    {
        for (int i = 0; i < walk->timelines->size; ++i)
            if (walk->timelines->items[i]->type == type) return walk->timelines->items[i];
        return nullptr;
    }
    // Applies a single timeline without the rest of walk. The last time is fixed at -1 and there
    // is no event buffer, so the event test calls spTimeline_apply itself.
    void Apply(int type, float time, float alpha, int blend, int direction = SP_MIX_DIRECTION_IN)
    {
        spTimeline_apply(Find(type), skeleton, -1, time, nullptr, nullptr, alpha, blend, direction);
    }
};

TEST(SkeletonAnimationReader, BuildsTimelinesInReadingOrder)
{
    AnimFixture f;
    ASSERT_NE(f.loaded.data, nullptr) << f.loaded.Error();
    ASSERT_NE(f.walk, nullptr);
    // Timelines are grouped by what they drive: slots, bones, constraints, deforms, draw order and
    // then events. Applying an animation walks them in this order.
    const int expected[] = {SP_TIMELINE_RGBA,        SP_TIMELINE_RGBA2,         SP_TIMELINE_ALPHA,
                            SP_TIMELINE_ATTACHMENT,  SP_TIMELINE_ROTATE,        SP_TIMELINE_TRANSLATE,
                            SP_TIMELINE_SCALE,       SP_TIMELINE_IKCONSTRAINT,  SP_TIMELINE_TRANSFORMCONSTRAINT,
                            SP_TIMELINE_PATHCONSTRAINTPOSITION, SP_TIMELINE_DEFORM, SP_TIMELINE_DRAWORDER,
                            SP_TIMELINE_EVENT};
    // Has to stop the test on a mismatch, since the loop below indexes expected by the timeline
    // count.
    ASSERT_EQ(f.walk->timelines->size, static_cast<int>(std::size(expected)));
    for (int i = 0; i < f.walk->timelines->size; ++i) EXPECT_EQ(f.walk->timelines->items[i]->type, expected[i]) << i;
    EXPECT_FLOAT_EQ(f.walk->duration, 2.25f);
    // An animation without timelines is still found by name, with duration 0.
    const spAnimation* idle = spSkeletonData_findAnimation(f.loaded.data, "idle");
    EXPECT_EQ(idle->timelines->size, 0);
    EXPECT_FLOAT_EQ(idle->duration, 0);

    auto* rotate = reinterpret_cast<spCurveTimeline*>(f.Find(SP_TIMELINE_ROTATE));
    // The property id combines the kind of property with the index of the bone, here 1.
    EXPECT_EQ(rotate->super.propertyIds[0], spPropertyId_make(SP_PROPERTY_ROTATE, 1));
    // The first 2 marks a Bezier, the second counts the per-frame entries that precede the curve
    // data.
    EXPECT_FLOAT_EQ(rotate->curves->items[0], 2 + 2);  // bezier 0 starts after the two frame entries
    EXPECT_FLOAT_EQ(rotate->curves->items[1], 1);      // the last frame is stepped

    auto* translate = reinterpret_cast<spCurveTimeline*>(f.Find(SP_TIMELINE_TRANSLATE));
    // Each translate frame is three floats: time, x, y. Index 1 is therefore the x of frame 0 and
    // index 2 its y.
    const float* frames = translate->super.frames->items;
    EXPECT_FLOAT_EQ(frames[1], 5);
    EXPECT_FLOAT_EQ(frames[2], 0);
    EXPECT_FLOAT_EQ(translate->curves->items[1], 1);
    auto* scale = f.Find(SP_TIMELINE_SCALE);
    // Scale keys are factors on the setup scale, so 1 is the neutral value where translation has
    // 0.
    EXPECT_FLOAT_EQ(scale->frames->items[1], 1);
    EXPECT_FLOAT_EQ(scale->frames->items[2], 1);

    auto* rgba2 = f.Find(SP_TIMELINE_RGBA2);
    // Time, four light channels and three dark ones make 8 floats per frame. Dark red is entry 5,
    // so frame 0 has it at 5, and the dark green of frame 1 is at 8 + 6 = 14.
    EXPECT_EQ(rgba2->frameEntries, 8);
    EXPECT_FLOAT_EQ(rgba2->frames->items[5], 1);   // dark red of frame 0
    EXPECT_FLOAT_EQ(rgba2->frames->items[14], 1);  // dark green of frame 1

    auto* transform = f.Find(SP_TIMELINE_TRANSFORMCONSTRAINT);
    EXPECT_FLOAT_EQ(transform->frames->items[3], 0.5f);  // mixY takes the key's mixX
    EXPECT_FLOAT_EQ(transform->frames->items[6], 1);

    auto* drawOrder = reinterpret_cast<spDrawOrderTimeline*>(f.Find(SP_TIMELINE_DRAWORDER));
    ASSERT_NE(drawOrder->drawOrders[0], nullptr);
    // Entry i is the index of the slot drawn at position i: slots 1 and 2 have changed places.
    const int order[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(drawOrder->drawOrders[0][i], order[i]);
    // A null order stands for the setup order; the draw order test below applies this key at time
    // 1.
    EXPECT_EQ(drawOrder->drawOrders[1], nullptr);

    auto* events = reinterpret_cast<spEventTimeline*>(f.Find(SP_TIMELINE_EVENT));
    EXPECT_EQ(events->events[0]->intValue, 7);
    EXPECT_STREQ(events->events[0]->stringValue, "pow");
    EXPECT_FLOAT_EQ(events->events[0]->volume, 0);
    EXPECT_STREQ(events->events[1]->stringValue, "hey");
    EXPECT_FLOAT_EQ(events->events[1]->floatValue, 1.5f);
    EXPECT_FLOAT_EQ(events->events[1]->volume, 1);
    EXPECT_FLOAT_EQ(events->events[1]->balance, -0.5f);

    auto* deform = reinterpret_cast<spDeformTimeline*>(f.Find(SP_TIMELINE_DEFORM));
    // Counts floats, not points: two x, y pairs.
    EXPECT_EQ(deform->frameVertexCount, 4);
    // Frames hold absolute vertices, with the keyed offsets already added to the setup: 2 + 10 =
    // 12 and 3 + 20 = 23, while the outer two values have no offset.
    const float setup[4] = {1, 2, 3, 4}, keyed[4] = {1, 12, 23, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(deform->frameVertices[0][i], setup[i]);
        EXPECT_FLOAT_EQ(deform->frameVertices[1][i], keyed[i]);
    }
}

TEST(SkeletonAnimationReader, RefusesAnimationsNamingWhatDoesNotExist)
{
    // Ends right after the key "x", so each case supplies the animation object and the loop closes
    // the two objects still open. Slot s has index 0 and t index 1, which the draw order cases
    // depend on.
    const std::string head = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"},
        {"name": "t", "bone": "root"}], "events": {"e": {}}, "animations": {"x": )";
    struct Case {
        const char* animation;
        // The full message, including the name that could not be resolved.
        const char* error;
    };
    // With two slots, moving t from 1 by 1 gives position 2, which is out of range. Offsets must
    // also follow slot order, so s after t is refused even with offset 0. The largest int must be
    // refused too, although 1 + 2147483647 does not fit in an int. Names are case-sensitive: "E"
    // does not find "e".
    const Case cases[] = {
        {R"({"slots": {"nope": {}}})", "Slot not found: nope"},
        {R"({"slots": {"s": {"color": [{}]}}})", "Invalid timeline type for a slot: color"},
        {R"({"bones": {"nope": {}}})", "Bone not found: nope"},
        {R"({"bones": {"root": {"translateX": [{}]}}})", "Invalid timeline type for a bone: translateX"},
        {R"({"ik": {"nope": [{}]}})", "IK constraint not found: nope"},
        {R"({"transform": {"nope": [{}]}})", "Transform constraint not found: nope"},
        {R"({"path": {"nope": {}}})", "Path constraint not found: nope"},
        {R"({"deform": {"default": {"s": {"gone": [{}]}}}})", "Attachment not found: gone"},
        {R"({"events": [{"name": "E"}]})", "Event not found: E"},
        {R"({"events": [{}]})", "Event not found: "},
        {R"({"drawOrder": [{"offsets": [{"slot": "t", "offset": 1}]}]})", "Invalid draw order offset: t"},
        {R"({"drawOrder": [{"offsets": [{"slot": "t", "offset": 0}, {"slot": "s", "offset": 0}]}]})",
         "Invalid draw order offset: s"},
        {R"({"drawOrder": [{"offsets": [{"slot": "q"}]}]})", "Slot not found: q"},
        {R"({"drawOrder": [{"offsets": [{"slot": "t", "offset": 2147483647}]}]})", "Invalid draw order offset: t"},
    };
    for (const Case& c : cases) {
        LoadedSkeleton loaded("", head + c.animation + "}}");
        // A refused animation fails the whole load, so no partly filled skeleton data is returned.
        EXPECT_EQ(loaded.data, nullptr) << c.animation;
        EXPECT_STREQ(loaded.Error(), c.error) << c.animation;
    }
}

TEST(SkeletonTimelines, BoneValuesFollowTheBlendRules)
{
    AnimFixture f;
    ASSERT_NE(f.walk, nullptr) << f.loaded.Error();
    spBone* arm = spSkeleton_findBone(f.skeleton, "arm");
    // Rotation keyed at 30 at time 0 on a setup rotation of 10.
    struct Case {
        int blend;
        // The field current is written to the bone before the apply, to show which blends start
        // from it and which ignore it.
        float alpha, current, expected;
    };
    // Setup starts from 10: 10 + 30 * 0.5 = 25. Add puts the weighted key on the current value:
    // 100 + 15 = 115. Replace moves from the current value toward setup plus key: 0 + (40 - 0) *
    // 0.5 = 20. First does the same once the first frame is reached, so alpha 1 lands on 40
    // whatever the bone held.
    const Case rotateCases[] = {
        {SP_MIX_BLEND_SETUP, 1, 0, 40},   {SP_MIX_BLEND_SETUP, 0.5f, 0, 25}, {SP_MIX_BLEND_ADD, 0.5f, 100, 115},
        {SP_MIX_BLEND_REPLACE, 0.5f, 0, 20}, {SP_MIX_BLEND_FIRST, 1, 77, 40},
    };
    for (const Case& c : rotateCases) {
        arm->rotation = c.current;
        f.Apply(SP_TIMELINE_ROTATE, 0, c.alpha, c.blend);
        EXPECT_NEAR(arm->rotation, c.expected, kTolerance) << c.blend << " " << c.alpha;
    }
    // Halfway in time along the Bezier from (0, 30) over (0.25, 40), (0.75, 60)
    // to (1, 90): the time controls are symmetric, so the curve is at its
    // middle parameter, 30/8 + 3 * 40/8 + 3 * 60/8 + 90/8 = 52.5.
    f.Apply(SP_TIMELINE_ROTATE, 0.5f, 1, SP_MIX_BLEND_SETUP);
    // The tolerance is wider here because the curve is read from line segments between stored
    // samples, not solved exactly.
    EXPECT_NEAR(arm->rotation, 10 + 52.5f, 0.05f);
    // Past the last frame its value holds: 10 + 90 = 100.
    f.Apply(SP_TIMELINE_ROTATE, 3, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(arm->rotation, 100, kTolerance);

    // Stepped second key: x holds 6 until 1.5.
    f.Apply(SP_TIMELINE_TRANSLATE, 1.2f, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(arm->x, 6, kTolerance);
    EXPECT_NEAR(arm->y, 8, kTolerance);
    f.Apply(SP_TIMELINE_TRANSLATE, 0.25f, 1, SP_MIX_BLEND_SETUP);
    // Halfway from the 5 of frame 0 to the 6 of frame 1, on a setup x of 0.
    EXPECT_NEAR(arm->x, 5.5f, kTolerance);

    // Before the first frame replace and add leave the bone alone.
    arm->x = 123;
    auto* translate = f.Find(SP_TIMELINE_TRANSLATE);
    // Moves the first key later so that time 0 falls before it. Only this fixture's copy of the
    // data changes.
    translate->frames->items[0] = 0.1f;
    f.Apply(SP_TIMELINE_TRANSLATE, 0, 1, SP_MIX_BLEND_REPLACE);
    f.Apply(SP_TIMELINE_TRANSLATE, 0, 1, SP_MIX_BLEND_ADD);
    EXPECT_NEAR(arm->x, 123, kTolerance);
    // First, unlike replace and add, returns the bone to its setup x before the first frame.
    f.Apply(SP_TIMELINE_TRANSLATE, 0, 1, SP_MIX_BLEND_FIRST);
    EXPECT_NEAR(arm->x, 0, kTolerance);

    // Scale factor -1 on setup scale 2: the sign flips at once when mixing in
    // and stays when mixing out.
    auto* scale = f.Find(SP_TIMELINE_SCALE);
    scale->frames->items[1] = -1;
    // The target is 2 * -1 = -2. Mixing in gives the current 3 the key's sign: -3 + (-2 + 3) * 0.5
    // = -2.5. Mixing out gives the target the bone's sign: 3 + (2 - 3) * 0.5 = 2.5.
    const struct {
        int direction;
        float expected;
    } scaleCases[] = {{SP_MIX_DIRECTION_IN, -2.5f}, {SP_MIX_DIRECTION_OUT, 2.5f}};
    for (const auto& c : scaleCases) {
        // Each apply overwrites the scale, so the start value is set again for every direction.
        arm->scaleX = 3;
        f.Apply(SP_TIMELINE_SCALE, 0, 0.5f, SP_MIX_BLEND_REPLACE, c.direction);
        EXPECT_NEAR(arm->scaleX, c.expected, kTolerance) << c.direction;
    }
    arm->scaleX = 3;
    scale->frames->items[1] = 1;
    // Add contributes only the difference from the setup scale: 3 + (1 * 2 - 2) = 3.
    f.Apply(SP_TIMELINE_SCALE, 0, 1, SP_MIX_BLEND_ADD);
    EXPECT_NEAR(arm->scaleX, 3, kTolerance);

    // An inactive bone is never written.
    arm->active = 0;
    arm->rotation = 5;
    f.Apply(SP_TIMELINE_ROTATE, 0, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(arm->rotation, 5, kTolerance);
}

TEST(SkeletonTimelines, SlotColoursAndAttachments)
{
    AnimFixture f;
    ASSERT_NE(f.walk, nullptr) << f.loaded.Error();
    spSlot* a = spSkeleton_findSlot(f.skeleton, "a");
    f.Apply(SP_TIMELINE_RGBA, 0, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(a->color.r, 1, kTolerance);
    // Colour channels are read as bytes and divided by 255.
    EXPECT_NEAR(a->color.a, 128.0f / 255, kTolerance);
    // The second of four curves belongs to green: the Bezier from (0, 0) over
    // (0.1, 0), (0.2, 0.5) to (1, 1) is at 0.26 at time 0.2, while red's own
    // curve keeps it near 1.
    f.Apply(SP_TIMELINE_RGBA, 0.2f, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(a->color.g, 0.26f, 0.01f);
    EXPECT_GT(a->color.r, 0.9f);

    auto* rgba = f.Find(SP_TIMELINE_RGBA);
    // Frame 0 is laid out as time, r, g, b, a, so these are red and blue, pushed beyond both ends
    // of the range.
    rgba->frames->items[1] = 2;
    rgba->frames->items[3] = -1;
    f.Apply(SP_TIMELINE_RGBA, 0, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(a->color.r, 1, kTolerance);  // clamped
    EXPECT_NEAR(a->color.b, 0, kTolerance);

    f.Apply(SP_TIMELINE_ALPHA, 0, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(a->color.a, 1.5f, kTolerance);  // alpha is never clamped

    // Two colours: the dark tint mixes unclamped when alpha is below 1.
    auto* rgba2 = f.Find(SP_TIMELINE_RGBA2);
    // Frame 1 starts at 8, and dark red is entry 5 within it.
    rgba2->frames->items[13] = 1.4f;  // dark red of frame 1
    a->darkColor->r = 1;
    f.Apply(SP_TIMELINE_RGBA2, 0.5f, 0.5f, SP_MIX_BLEND_REPLACE);
    // From 1 toward 1.4 by half: 1.2. At alpha 1 the key is assigned and clamped, giving 1.
    EXPECT_NEAR(a->darkColor->r, 1.2f, kTolerance);
    f.Apply(SP_TIMELINE_RGBA2, 0.5f, 1, SP_MIX_BLEND_REPLACE);
    EXPECT_NEAR(a->darkColor->r, 1, kTolerance);

    spSlot* c = spSkeleton_findSlot(f.skeleton, "c");
    // Kept so that later checks can compare the pointer itself and not only the name.
    spAttachment* spot = c->attachment;
    ASSERT_NE(spot, nullptr);
    f.Apply(SP_TIMELINE_ATTACHMENT, 0.2f, 1, SP_MIX_BLEND_REPLACE);
    EXPECT_EQ(c->attachment, spot);
    f.Apply(SP_TIMELINE_ATTACHMENT, 0.7f, 1, SP_MIX_BLEND_REPLACE);
    EXPECT_STREQ(c->attachment->name, "other");
    // The key at time 1 clears the slot, but mixing out with replace does not apply keys, so the
    // attachment of the previous step stays.
    f.Apply(SP_TIMELINE_ATTACHMENT, 1, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_OUT);
    EXPECT_STREQ(c->attachment->name, "other");
    f.Apply(SP_TIMELINE_ATTACHMENT, 1, 1, SP_MIX_BLEND_REPLACE);
    EXPECT_EQ(c->attachment, nullptr);
    // The slot is empty at this point, so the attachment has to come from this apply.
    f.Apply(SP_TIMELINE_ATTACHMENT, 0.2f, 1, SP_MIX_BLEND_FIRST);
    EXPECT_EQ(c->attachment, spot);
}

TEST(SkeletonTimelines, DeformDrawOrderAndConstraints)
{
    AnimFixture f;
    ASSERT_NE(f.walk, nullptr) << f.loaded.Error();
    spSlot* a = spSkeleton_findSlot(f.skeleton, "a");
    f.Apply(SP_TIMELINE_DEFORM, 0.5f, 1, SP_MIX_BLEND_REPLACE);
    // The deform array is filled by the apply, so its size is checked before it is indexed.
    ASSERT_EQ(a->deformCount, 4);
    EXPECT_NEAR(a->deform[1], 7, kTolerance);  // halfway from 2 to 12
    // Starts from the 7 left by the previous apply: 7 + (12 - 7) * 0.5 = 9.5.
    f.Apply(SP_TIMELINE_DEFORM, 5, 0.5f, SP_MIX_BLEND_REPLACE);
    EXPECT_NEAR(a->deform[1], 9.5f, kTolerance);  // half way on to the last frame
    f.Apply(SP_TIMELINE_DEFORM, 5, 1, SP_MIX_BLEND_ADD);
    // Vertex 2 went from 13 to 18 in the two applies above; its key lies 23 - 3 = 20 from the
    // setup.
    EXPECT_NEAR(a->deform[2], 18 + 20, kTolerance);  // adds the keyed offset from the setup value
    // Another attachment on the slot: untouched.
    spSlot_setAttachment(a, nullptr);
    f.Apply(SP_TIMELINE_DEFORM, 0.5f, 1, SP_MIX_BLEND_SETUP);
    EXPECT_EQ(a->deformCount, 0);

    f.Apply(SP_TIMELINE_DRAWORDER, 0.5f, 1, SP_MIX_BLEND_REPLACE);
    EXPECT_EQ(f.skeleton->drawOrder[1], f.skeleton->slots[2]);
    EXPECT_EQ(f.skeleton->drawOrder[2], f.skeleton->slots[1]);
    // Mixing out with replace must not bring the setup order back.
    f.Apply(SP_TIMELINE_DRAWORDER, 0.5f, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_OUT);
    EXPECT_EQ(f.skeleton->drawOrder[1], f.skeleton->slots[2]);
    f.Apply(SP_TIMELINE_DRAWORDER, 1, 1, SP_MIX_BLEND_REPLACE);
    EXPECT_EQ(f.skeleton->drawOrder[1], f.skeleton->slots[1]);

    spIkConstraint* ik = f.skeleton->ikConstraints[0];
    // The mix is a number and still blends when mixing out, while the bend direction can only
    // switch and is left alone.
    f.Apply(SP_TIMELINE_IKCONSTRAINT, 0, 0.5f, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_OUT);
    EXPECT_NEAR(ik->mix, 0.75f, kTolerance);
    EXPECT_EQ(ik->bendDirection, 1);  // mixed out: kept
    f.Apply(SP_TIMELINE_IKCONSTRAINT, 0, 1, SP_MIX_BLEND_REPLACE);
    EXPECT_EQ(ik->bendDirection, -1);
    EXPECT_EQ(ik->compress, 1);

    spTransformConstraint* tc = f.skeleton->transformConstraints[0];
    tc->mixRotate = 0.6f;
    f.Apply(SP_TIMELINE_TRANSFORMCONSTRAINT, 0, 0.5f, SP_MIX_BLEND_ADD);
    // Even with add the mix moves toward the key instead of being summed: from 0.6, a key of 0.2
    // at alpha 0.5 gives 0.4.
    EXPECT_NEAR(tc->mixRotate, 0.4f, kTolerance);

    spPathConstraint* pc = f.skeleton->pathConstraints[0];
    // An inactive constraint is skipped; the same call writes the position once it is active
    // again.
    pc->active = 0;
    f.Apply(SP_TIMELINE_PATHCONSTRAINTPOSITION, 0, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(pc->position, 0, kTolerance);
    pc->active = 1;
    f.Apply(SP_TIMELINE_PATHCONSTRAINTPOSITION, 0, 1, SP_MIX_BLEND_SETUP);
    EXPECT_NEAR(pc->position, 3, kTolerance);
}

TEST(SkeletonTimelines, EventsFireOncePerPass)
{
    AnimFixture f;
    ASSERT_NE(f.walk, nullptr) << f.loaded.Error();
    spTimeline* timeline = f.Find(SP_TIMELINE_EVENT);
    struct Case {
        float last, time;
        int fired;
    };
    // An event fires when its time is after last and not after time, so a frame that ends on a key
    // and the next one that starts there report it once. A last greater than time means the
    // animation wrapped: 1.8 to 0.4 fires the late event but does not reach the early one, and 2.3
    // to 0.6 fires only the early one.
    const Case cases[] = {
        {-1, 0.5f, 1}, {0.5f, 1, 0}, {0.4f, 0.5f, 1}, {0.5f, 3, 1}, {2.25f, 3, 0}, {2.3f, 0.6f, 1}, {1.8f, 0.4f, 1},
        {-1, 0.4f, 0},
    };
    // The apply call is told no capacity, so the buffer must have room for the events of a whole
    // pass.
    spEvent* buffer[8];
    for (const Case& c : cases) {
        // The apply appends at count and raises it, so it has to start at 0 for every case.
        int count = 0;
        spTimeline_apply(timeline, f.skeleton, c.last, c.time, buffer, &count, 1, SP_MIX_BLEND_REPLACE,
                         SP_MIX_DIRECTION_IN);
        EXPECT_EQ(count, c.fired) << c.last << " -> " << c.time;
    }
    int count = 0;
    // Without a buffer nothing is counted, though the span from -1 to 3 covers both events.
    spTimeline_apply(timeline, f.skeleton, -1, 3, nullptr, &count, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(count, 0);

    // The whole animation, looped: time 5 in a 2.25 animation is 0.5.
    count = 0;
    // The last time 2.2 lies after the wrapped 0.5, so the end of the old pass is reported first
    // and then the start of the new one.
    spAnimation_apply(f.walk, f.skeleton, 2.2f, 5, 1, buffer, &count, 1, SP_MIX_BLEND_REPLACE, SP_MIX_DIRECTION_IN);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(buffer[0]->data->name, "shout");
    EXPECT_STREQ(buffer[1]->data->name, "hit");
}

TEST(SkeletonTimelines, HandBuiltFramesReadBackThroughTheirCurves)
{
    AnimFixture f;
    ASSERT_NE(f.walk, nullptr) << f.loaded.Error();

    spIkConstraintTimeline* ik = spIkConstraintTimeline_create(2, 0, 0);
    // After the frame index come time, mix, softness, bend direction, compress and stretch.
    spIkConstraintTimeline_setFrame(ik, 0, 0, 0.25f, 2, -1, 1, 0);
    spIkConstraintTimeline_setFrame(ik, 1, 1, 0.75f, 4, 1, 0, 1);
    // A stepped frame 0 keeps its own values until frame 1 at time 1, so 0.5 reads 0.25 and 2.
    spCurveTimeline_setStepped(&ik->super, 0);
    spTimeline_apply(&ik->super.super, f.skeleton, -1, 0.5f, nullptr, nullptr, 1, SP_MIX_BLEND_REPLACE,
                     SP_MIX_DIRECTION_IN);
    const spIkConstraint* constraint = f.skeleton->ikConstraints[0];
    EXPECT_FLOAT_EQ(constraint->mix, 0.25f);
    EXPECT_FLOAT_EQ(constraint->softness, 2);
    EXPECT_EQ(constraint->bendDirection, -1);
    EXPECT_EQ(constraint->compress, 1);
    EXPECT_EQ(constraint->stretch, 0);
    spCurveTimeline_setLinear(&ik->super, 0);
    spTimeline_apply(&ik->super.super, f.skeleton, -1, 0.5f, nullptr, nullptr, 1, SP_MIX_BLEND_REPLACE,
                     SP_MIX_DIRECTION_IN);
    // Linear at half time: 0.25 + 0.5 * 0.5 = 0.5, and 2 + 2 * 0.5 = 3 for softness.
    EXPECT_FLOAT_EQ(constraint->mix, 0.5f);
    EXPECT_FLOAT_EQ(constraint->softness, 3);
    // Timelines built here belong to no animation, so the test disposes of them itself.
    spTimeline_dispose(&ik->super.super);

    // A one-frame timeline holds its value at every time from its frame on.
    spScaleTimeline* scale = spScaleTimeline_create(1, 0, 1);
    spCurveTimeline2_setFrame(&scale->super, 0, 0.5f, 3, 0.5f);
    EXPECT_FLOAT_EQ(spTimeline_getDuration(&scale->super.super), 0.5f);
    spTimeline_apply(&scale->super.super, f.skeleton, -1, 9, nullptr, nullptr, 1, SP_MIX_BLEND_SETUP,
                     SP_MIX_DIRECTION_IN);
    const spBone* arm = spSkeleton_findBone(f.skeleton, "arm");
    EXPECT_FLOAT_EQ(arm->scaleX, 6);  // factor 3 of the setup scale 2
    EXPECT_FLOAT_EQ(arm->scaleY, 0.5f);
    spTimeline_dispose(&scale->super.super);

    // Equal frame times resolve to the last frame of the run.
    spFloatArray* frames = spArray_create<float>(4);
    for (float time : {0.0f, 1.0f, 1.0f, 2.0f}) spArray_add(frames, time);
    // The search returns the last index whose time is not after the target; in 0, 1, 1, 2 that is
    // index 2.
    EXPECT_EQ(spTimeline_search(frames, 1), 2);
    spArray_dispose(frames);
}

}  // namespace
