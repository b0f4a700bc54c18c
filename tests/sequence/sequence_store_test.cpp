// Keyframe stores: insertion order and duplicate keys, lookups by time over
// plain and stretched keyframes, interpolation lengths, the ranges a moving
// head crosses in each loop mode, and change stamps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sequence/animcurve.h"
#include "sequence/sequence_keyframe.h"
#include "value/variable_names.h"

namespace {

class KeyframeStores : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    }

    struct Key {
        float key;
        float length;
        bool stretch;
    };
    static SequenceKeyframeStore* Store(const std::vector<Key>& keys)
    {
        auto* store = new SequenceKeyframeStore(KEYFRAME_GRAPHIC);
        for (const Key& k : keys) store->AddKeyframe(k.key, k.length, k.stretch, {});
        return store;
    }
    static std::vector<float> Keys(const SequenceKeyframeStore* store)
    {
        std::vector<float> keys;
        for (const SequenceKeyframe* k : store->keyframes) keys.push_back(k->key);
        return keys;
    }
};

TEST_F(KeyframeStores, KeyframesAreKeptInKeyOrderAndAKeyIsTakenOnce)
{
    SequenceKeyframeStore* store = Store({{10, 1, false}, {0, 1, false}, {5, 1, false}});
    EXPECT_EQ(Keys(store), (std::vector<float>{0, 5, 10}));

    // A taken key is refused: nothing changes, not even the change stamp.
    const int64_t stamp = store->serial;
    auto* data = new SequenceKeyframeData(KEYFRAME_GRAPHIC);
    EXPECT_FALSE(store->AddKeyframe(5, 3, true, {data}));
    EXPECT_EQ(Keys(store), (std::vector<float>{0, 5, 10}));
    EXPECT_EQ(store->keyframes[1]->length, 1);
    EXPECT_EQ(store->serial, stamp);

    // A NaN key equals nothing and goes last, every time.
    EXPECT_TRUE(store->AddKeyframe(NAN, 1, false, {}));
    EXPECT_TRUE(store->AddKeyframe(NAN, 1, false, {}));
    EXPECT_EQ(store->GetNumKeyframes(), 5);
    EXPECT_TRUE(std::isnan(store->keyframes[4]->key));
}

TEST_F(KeyframeStores, TimeLookupsFollowTheKeyframeExtents)
{
    struct Case {
        std::vector<Key> keys;
        float time;
        float end;
        int32_t expected;
    };
    const Case cases[] = {
        {{}, 0, 10, -1},
        {{{0, 10, false}, {10, 10, false}}, 19.5f, 20, 1},
        {{{0, 10, false}, {10, 10, false}}, 20, 20, 1},   // ends exactly at the sequence end
        {{{0, 10, false}, {10, 10, false}}, 25, 20, -1},
        {{{0, 10, false}, {10, 10, false}}, 10, 20, 1},   // extents are half-open
        {{{0, 10, false}, {10, 5, false}}, 20, 20, -1},   // the end rule needs the extent to end there
        {{{0, 5, false}, {10, 5, false}}, 7, 20, -1},     // a gap
        {{{0, 1, true}, {10, 1, true}, {20, 1, true}}, 25, 30, 2},
        {{{0, 1, true}, {10, 1, true}, {20, 1, true}}, 15, 30, 1},
        {{{0, 1, true}, {10, 1, true}, {20, 1, true}}, 1e30f, 30, 2},  // the last stretched keyframe never ends
        {{{0, 1, true}, {10, 1, true}, {20, 1, true}}, -1, 30, -1},
        {{{0, 10, false}}, NAN, 10, -1},
    };
    for (const Case& c : cases) {
        SequenceKeyframeStore* store = Store(c.keys);
        EXPECT_EQ(store->FindKeyframe(c.time, c.end), c.expected) << "time " << c.time;
        SequenceKeyframe* found = store->GetKeyframeAtTime(c.time, c.end);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : store->keyframes[static_cast<size_t>(c.expected)]);
    }

    // The keyframe and the next one; nothing written in a gap.
    SequenceKeyframeStore* store = Store({{0, 5, false}, {10, 5, false}, {20, 5, false}});
    SequenceKeyframe* keyframe = nullptr;
    SequenceKeyframe* next = nullptr;
    store->FindKeyframeAndNext(11, &keyframe, &next);
    EXPECT_EQ(keyframe, store->keyframes[1]);
    EXPECT_EQ(next, store->keyframes[2]);
    keyframe = next = nullptr;
    store->FindKeyframeAndNext(7, &keyframe, &next);
    EXPECT_EQ(keyframe, nullptr);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(store->FindKeyframeWithKey(20), store->keyframes[2]);
    EXPECT_EQ(store->FindKeyframeWithKey(21), nullptr);
}

TEST_F(KeyframeStores, StretchedKeyframesInterpolateUpToTheNextKeyOrTheEnd)
{
    SequenceKeyframeStore* store = Store({{0, 3, false}, {4, 2, true}, {10, 2, true}});
    EXPECT_FLOAT_EQ(store->GetKeyframeLength(0, 30), 3);
    EXPECT_FLOAT_EQ(store->GetKeyframeLength(1, 30), 5);   // 10 - 4 - 1
    EXPECT_FLOAT_EQ(store->GetKeyframeLength(2, 30), 19);  // 30 - 10 - 1
    EXPECT_FLOAT_EQ(store->GetKeyframeLength(-1, 30), 0);
    EXPECT_FLOAT_EQ(store->GetKeyframeLength(3, 30), 0);
}

TEST_F(KeyframeStores, RangesComeInTheOrderTheHeadMeetsThem)
{
    std::vector<Key> eleven;
    for (int i = 0; i <= 10; ++i) eleven.push_back({static_cast<float>(i), 1, false});
    SequenceKeyframeStore* store = Store(eleven);
    struct Case {
        float from, to, direction;
        bool ends;
        float length;
        bool found;
        int32_t first, last;
    };
    const Case cases[] = {
        {8, 3, -1, false, 10, true, 8, 3},
        {3, 8, 1, false, 10, true, 3, 7},      // the upper bound is exclusive forwards
        {3, 10, 1, true, 10, true, 3, 10},     // ... unless it is the sequence end
        {3, 8, -1, false, 10, true, 3, 8},     // travelling up: first and last in index order
        {0, 5, -1, true, 10, true, 0, 5},      // ... unless it is frame 0
        {11.5f, 20, 1, false, 30, false, -1, -1},  // after the last keyframe's end
        {-5, -1, 1, false, 30, false, -1, -1},     // before the first key
    };
    for (const Case& c : cases) {
        int32_t first = -1, last = -1;
        EXPECT_EQ(store->FindKeyframesInRange(c.from, c.to, &first, &last, c.direction, c.ends, c.length), c.found)
            << c.from << " to " << c.to;
        EXPECT_EQ(first, c.first) << c.from << " to " << c.to;
        EXPECT_EQ(last, c.last) << c.from << " to " << c.to;
    }
    // Moving down onto the exact end of a keyframe does not reach it.
    int32_t first = -1, last = -1;
    SequenceKeyframeStore* gaps = Store({{0, 1, false}, {5, 1, false}});
    EXPECT_TRUE(gaps->FindKeyframesInRange(6, 1, &first, &last, -1, false, 10));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1);
    EXPECT_TRUE(gaps->FindKeyframesInRange(6, 0.5f, &first, &last, -1, false, 10));
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(Store({})->FindKeyframesInRange(0, 10, &first, &last, 1, true, 10));
}

TEST_F(KeyframeStores, CrossingsSplitAtAWrapOrABounce)
{
    SequenceKeyframeStore* store = Store({{0, 1, false}, {50, 1, false}, {98, 1, false}});
    int32_t firsts[2], lasts[2];
    // Looping forward over the end: the tail, then the start.
    EXPECT_TRUE(store->FindKeyframesCrossed(1, 1, 100, 95, 5, 1, firsts, lasts, true, true));
    EXPECT_EQ(firsts[0], 2);
    EXPECT_EQ(lasts[0], 2);
    EXPECT_EQ(firsts[1], 0);
    EXPECT_EQ(lasts[1], 0);
    // Looping backward over frame 0.
    EXPECT_TRUE(store->FindKeyframesCrossed(1, 1, 100, 2, 97, -1, firsts, lasts, true, true));
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(lasts[0], 0);
    EXPECT_EQ(firsts[1], 2);
    EXPECT_EQ(lasts[1], 2);
    // Playing once: one plain range.
    EXPECT_TRUE(store->FindKeyframesCrossed(0, 1, 100, 45, 55, 1, firsts, lasts, true, false));
    EXPECT_EQ(firsts[0], 1);
    EXPECT_EQ(firsts[1], -1);
    // Ping-pong: a forward move shorter than 0.99 of a step bounced off frame 0.
    SequenceKeyframeStore* early = Store({{0, 1, false}, {1, 1, false}, {2, 1, false}});
    EXPECT_TRUE(early->FindKeyframesCrossed(2, 1, 100, 1.5f, 2.0f, 1, firsts, lasts, true, false));
    EXPECT_EQ(firsts[0], 1);  // back from 1.5 to 0 ...
    EXPECT_EQ(lasts[0], 0);
    EXPECT_EQ(firsts[1], 0);  // ... then forward from 0 to 2
    EXPECT_EQ(lasts[1], 1);
    // A full step forward is a plain range.
    EXPECT_TRUE(early->FindKeyframesCrossed(2, 1, 100, 0.5f, 1.5f, 1, firsts, lasts, true, false));
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(lasts[0], 1);
    EXPECT_EQ(firsts[1], -1);
    // Other modes and empty stores find nothing and clear every output.
    EXPECT_FALSE(store->FindKeyframesCrossed(3, 1, 100, 45, 55, 1, firsts, lasts, true, false));
    EXPECT_FALSE(Store({})->FindKeyframesCrossed(0, 1, 100, 0, 50, 1, firsts, lasts, true, false));
    EXPECT_EQ(firsts[0], -1);
    EXPECT_EQ(lasts[0], -1);
    EXPECT_EQ(firsts[1], -1);
    EXPECT_EQ(lasts[1], -1);
}

TEST_F(KeyframeStores, AStoreIsNewerWhenAnythingBelowItChanged)
{
    SequenceKeyframeStore* store = Store({});
    auto* data = new SequenceKeyframeData(KEYFRAME_GRAPHIC);
    ASSERT_TRUE(store->AddKeyframe(0, 1, false, {data}));
    const int64_t built = store->serial;
    EXPECT_FALSE(store->IsNewerThan(built));
    data->MarkChanged();
    EXPECT_TRUE(store->IsNewerThan(built));
    EXPECT_EQ(store->serial, data->serial);

    // A real store follows the curves its channels name from the curve table.
    auto* real = new SequenceKeyframeStore(KEYFRAME_REAL);
    AnimationCurve* curve = AnimationCurve_Create();
    auto* channel = new AnimationCurveChannel();
    curve->AppendChannel(channel);
    auto* value = new SequenceKeyframeData(KEYFRAME_REAL);
    value->curveIndex = curve->index;
    ASSERT_TRUE(real->AddKeyframe(0, 10, false, {value}));
    const int64_t stamp = real->serial;
    EXPECT_FALSE(real->IsNewerThan(stamp));
    auto* point = new CurvePoint();
    channel->AppendPoint(point);
    point->MarkChanged();
    EXPECT_TRUE(real->IsNewerThan(stamp));
    AnimationCurve_ClearTable();
}

} // namespace
