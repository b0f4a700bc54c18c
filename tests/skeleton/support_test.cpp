/*
 * Checks the runtime's support code: growable arrays, allocation hooks, colours, random and easing
 * helpers, file reading and debug printing. The allocation and random hooks are process-wide, so
 * tests that install their own put replacements back before later tests run. The allocation test
 * runs a whole load, animate and dispose cycle inside an inner scope and counts the blocks still
 * live once that scope has ended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "skeleton/animation_state.h"
#include "skeleton/array.h"
#include "skeleton/debug_print.h"
#include "skeleton/extension.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_bounds.h"
#include "skeleton_fixture.h"

namespace {

TEST(SkeletonSupport, ArraysGrowByTheirRule)
{
    // Starting below the minimum growth of 8 shows that the first step jumps to 8 and not to 2 *
    // 1.75.
    spFloatArray* array = spArray_create<float>(2);
    std::vector<int> capacities;
    for (int i = 0; i < 42; ++i) {
        int before = array->capacity;
        spArray_add(array, static_cast<float>(i));
        if (array->capacity != before) capacities.push_back(array->capacity);
    }
    // A full array grows to the larger of 8 and 1.75 times its size, rounded down: 8 gives 14, 14
    // gives 24.5 and so 24, and 24 gives 42. The 42 values then fill it exactly.
    EXPECT_EQ(capacities, std::vector<int>({8, 14, 24, 42}));
    // The answer is a truth value, not an index: -1 for found and 0 for absent. NaN equals
    // nothing, so it is not found.
    EXPECT_EQ(spArray_contains(array, 41.0f), -1);
    EXPECT_EQ(spArray_contains(array, NAN), 0);
    // Later values move down by one, so the array now holds 1 to 41, pop takes 41 and 40 becomes
    // the last.
    spArray_removeAt(array, 0);
    EXPECT_EQ(array->size, 41);
    EXPECT_FLOAT_EQ(array->items[0], 1);
    EXPECT_FLOAT_EQ(spArray_pop(array), 41);
    EXPECT_FLOAT_EQ(spArray_peek(array), 40);
    spArray_setSize(array, 2);
    EXPECT_EQ(array->capacity, 42);
    EXPECT_FLOAT_EQ(array->items[2], 3);  // values beyond the size are kept
    // Growing through the size uses the same rule, 100 * 1.75 = 175, while ensureCapacity takes
    // the requested number as it is.
    spArray_setSize(array, 100);
    EXPECT_EQ(array->capacity, 175);
    spArray_ensureCapacity(array, 180);
    EXPECT_EQ(array->capacity, 180);
    spArray_clear(array);
    const float values[6] = {0, 1, 2, 3, 4, 5};
    // The last two arguments are offset and count, so this appends values[3] and values[4], which
    // are 3 and 4.
    spArray_addAllValues(array, values, 3, 2);
    EXPECT_EQ(array->size, 2);
    EXPECT_FLOAT_EQ(array->items[1], 4);
    spArray_dispose(array);

    // With capacity 0 a purely proportional rule would stay at 0, so the minimum of 8 is what
    // makes room here.
    spIntArray* empty = spArray_create<int>(0);
    spArray_add(empty, 7);
    EXPECT_EQ(empty->capacity, 8);
    spArray_dispose(empty);
}

// Counts live blocks through the hooks: every block the runtime takes it gives back.
std::map<void*, size_t> liveBlocks;
// Calls that reached the plain hook. With a debug hook installed the runtime should prefer that
// one, so this is expected to stay 0.
int plainMallocCalls = 0;

// A request for 0 bytes is raised to 1, because malloc(0) may return null and such a block could
// not be told apart in the map.
void* CountingMalloc(size_t size, const char*, int)
{
    void* block = malloc(size ? size : 1);
    liveBlocks[block] = size;
    return block;
}

// Blocks from here are not entered in the map, so CountingFree would report them as well.
void* PlainMalloc(size_t size)
{
    ++plainMallocCalls;
    return malloc(size);
}

void* CountingRealloc(void* block, size_t size)
{
    // The old address is forgotten before the call, since realloc may release it. A null block
    // makes this a plain allocation with nothing to forget.
    if (block) liveBlocks.erase(block);
    void* moved = realloc(block, size ? size : 1);
    liveBlocks[moved] = size;
    return moved;
}

void CountingFree(void* block)
{
    if (!block) return;
    // Erase returns how many keys it removed, so 0 means a foreign pointer or one already freed.
    EXPECT_EQ(liveBlocks.erase(block), 1u) << "freed a block the hooks never gave";
    free(block);
}

// Installs the counting hooks for its own lifetime. The destructor restores the standard ones even
// when a fatal assertion leaves the test early. Blocks taken while it lives must be freed while it
// lives, or the counts do not balance.
struct CountingHooks {
    CountingHooks()
    {
        liveBlocks.clear();
        plainMallocCalls = 0;
        spSetDebugMalloc(CountingMalloc);
        spSetMalloc(PlainMalloc);
        spSetRealloc(CountingRealloc);
        spSetFree(CountingFree);
    }
    ~CountingHooks()
    {
        spSetDebugMalloc(nullptr);
        spSetMalloc(malloc);
        spSetRealloc(realloc);
        spSetFree(free);
    }
};

TEST(SkeletonSupport, EveryRuntimeBlockGoesThroughTheHooksAndIsReleased)
{
    // Freed under the counting hooks, these blocks would be reported as unknown.
    spAnimationState_disposeStatics();  // made by earlier tests with the default hooks
    {
        CountingHooks hooks;
        {
            auto hero = LoadHero();
            ASSERT_NE(hero->data, nullptr) << hero->Error();
            spSkeleton* skeleton = spSkeleton_create(hero->data);
            spSkeleton_setSkinByName(skeleton, "alt");
            spSkeleton_updateWorldTransform(skeleton);
            spSkeletonBounds* bounds = spSkeletonBounds_create();
            spSkeletonBounds_update(bounds, skeleton);
            spSkeletonBounds_dispose(bounds);
            spSkeleton_dispose(skeleton);

            LoadedSkeleton anim("", ReadFixture("anim.json"));
            ASSERT_NE(anim.data, nullptr) << anim.Error();
            spSkeleton* animated = spSkeleton_create(anim.data);
            spAnimationStateData* mixes = spAnimationStateData_create(anim.data);
            spAnimationStateData_setMixByName(mixes, "walk", "idle", 0.2f);
            spAnimationState* state = spAnimationState_create(mixes);
            spAnimationState_setAnimationByName(state, 0, "walk", 1);
            for (int i = 0; i < 10; ++i) {
                // Time moves forward first, then the pose is applied to the bones, and the world
                // matrices follow from that pose.
                spAnimationState_update(state, 0.3f);
                spAnimationState_apply(state, animated);
                spSkeleton_updateWorldTransform(animated);
                // Switching halfway starts a mix from walk to idle. Its 0.2 seconds are shorter
                // than one step of 0.3, so the mix ends within the remaining steps and the old
                // entry is released through the normal path.
                if (i == 5) spAnimationState_setAnimationByName(state, 0, "idle", 0);
            }
            spAnimationState_dispose(state);
            spAnimationStateData_dispose(mixes);
            spSkeleton_dispose(animated);

            // A slot that names no bone makes the load fail after a bone has been read, so the
            // blocks of a half-finished load are counted too.
            LoadedSkeleton broken("", "{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\"}]}");
            EXPECT_EQ(broken.data, nullptr);
        }
        // These blocks outlive the single animation state, so they have to go before the map is
        // checked. The loaded data went with the scope that closed above.
        spAnimationState_disposeStatics();
        EXPECT_EQ(plainMallocCalls, 0);
        EXPECT_TRUE(liveBlocks.empty()) << liveBlocks.size() << " blocks left";
    }
}

TEST(SkeletonSupport, ColoursClampWhereTheySay)
{
    spColor color;
    spColor_setFromFloats(&color, 2, -1, 0.5f, 1);
    EXPECT_FLOAT_EQ(color.r, 1);
    EXPECT_FLOAT_EQ(color.g, 0);
    EXPECT_FLOAT_EQ(color.b, 0.5f);
    spColor wide = {3, -2, 0, 1};
    // Copying a colour does not clamp, so 3 and -2 are kept. Adding clamps afterwards: red 3 + 0
    // becomes 1, and green -2 + 2.5 gives 0.5.
    spColor_setFromColor(&color, &wide);
    EXPECT_FLOAT_EQ(color.r, 3);
    spColor_addFloats(&color, 0, 2.5f, 0, 0);
    EXPECT_FLOAT_EQ(color.r, 1);
    EXPECT_FLOAT_EQ(color.g, 0.5f);
    color.a = NAN;
    // Comparisons with NaN are false, so neither limit applies and it passes through.
    spColor_clamp(&color);
    EXPECT_TRUE(std::isnan(color.a));
}

// The random hook is a plain function without a context, so its next result is handed over through
// this global.
float fixedRandom = 0;
float FixedRandom()
{
    return fixedRandom;
}

TEST(SkeletonSupport, RandomAndEasingHelpers)
{
    spSetRandom(FixedRandom);
    fixedRandom = 0.5f;
    // Half of the range from 2 to 4 gives 2 + 2 * 0.5 = 3. The triangular version without a mode
    // peaks in the middle, so 0.5 lands on 1.
    EXPECT_FLOAT_EQ(spMath_random(2, 4), 3);
    EXPECT_FLOAT_EQ(spMath_randomTriangular(0, 2), 1);
    fixedRandom = 0;
    // A mode equal to the minimum leaves no rising side, and the ends 0 and 1 must still map to 0
    // and 2.
    EXPECT_FLOAT_EQ(spMath_randomTriangularWith(0, 2, 0), 0);
    fixedRandom = 1;
    EXPECT_FLOAT_EQ(spMath_randomTriangularWith(0, 2, 0), 2);
    // The hook is global, so a generator based on rand takes the place of the fixed one for the
    // tests that follow.
    spSetRandom([] { return static_cast<float>(rand()) / 32767.0f; });
    // The curve squares on both halves: 0.25 gives (0.5 * 0.5) / 2 = 0.125, and 0.75 mirrors that
    // to 1 - 0.125. The out version gives 1 - 0.5 * 0.5 = 0.75.
    EXPECT_FLOAT_EQ(spMath_pow2Apply(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(spMath_pow2Apply(0.75f), 0.875f);
    EXPECT_FLOAT_EQ(spMath_pow2OutApply(0.5f), 0.75f);
    // Interpolation goes through the same curve and is not linear: 10 + 10 * 0.125 = 11.25.
    EXPECT_FLOAT_EQ(spMath_interpolate(10, 20, 0.25f), 11.25f);
}

TEST(SkeletonSupport, ReadsWholeFilesAndTellsEmptyFromMissing)
{
    std::string path = ::testing::TempDir() + "skeleton_empty_file";
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    char* data = nullptr;
    // Starting at -1 shows that the 0 below was written by the call.
    int length = -1;
    EXPECT_TRUE(spUtil_readFileChecked(path.c_str(), &data, &length));
    EXPECT_EQ(length, 0);
    SP_FREE(data);
    EXPECT_FALSE(spUtil_readFileChecked((path + "_missing").c_str(), &data, &length));
    // The unchecked reader has just its pointer to report with, so a missing file gives null.
    EXPECT_EQ(spUtil_readFile((path + "_missing").c_str(), &length), nullptr);
    remove(path.c_str());

    char* atlas = spUtil_readFile(FixturePath("hero.atlas").c_str(), &length);
    ASSERT_NE(atlas, nullptr);
    // The buffer is compared by its length, as file contents need not end in a zero byte.
    EXPECT_EQ(std::string(atlas, static_cast<size_t>(length)), ReadFixture("hero.atlas"));
    SP_FREE(atlas);
}

TEST(SkeletonSupport, DebugPrintersWriteDataAnimationsAndTimelines)
{
    LoadedSkeleton loaded(ReadFixture("walker.atlas"), ReadFixture("walker.json"));
    ASSERT_NE(loaded.data, nullptr) << loaded.Error();
    testing::internal::CaptureStdout();
    // A null array with count 0 must print as empty without being read.
    spDebug_printFloats(nullptr, 0);
    std::printf("\n");
    spDebug_printSkeletonData(loaded.data);
    spSkeleton* skeleton = spSkeleton_create(loaded.data);
    spSkeleton_updateWorldTransform(skeleton);
    spDebug_printSkeleton(skeleton);
    spSkeleton_dispose(skeleton);
    // A timeline of an unknown type prints nothing.
    spTimeline unknown{};
    unknown.type = 24;
    spDebug_printTimeline(&unknown);
    // Capturing ends before the checks, so that failure messages reach the real output.
    const std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match just at the start, so 0 means the output
    // begins with this text.
    EXPECT_EQ(out.rfind("(0) []\nBone data root: 0.000000, 1.000000, 1.000000, 0.000000, 0.000000, 0.000000 0.000000\n", 0),
              0u)
        << out;
    EXPECT_NE(out.find("Bone data body: 0.000000, 1.000000, 1.000000, 0.000000, 10.000000, 0.000000 0.000000\n"),
              std::string::npos)
        << out;
    // A rotate frame is a time and an angle, so two frames print as 2 * 2 = 4 floats.
    EXPECT_NE(out.find("Animation walk: 2 timelines\n   Timeline Rotate:\n      frame count: 2\n"
                       "      frame entries: 2\n      frames: (4) [0.000000, 0.000000, 1.000000, 90.000000, ]\n"
                       "      curves: ("),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("   Timeline Event:\n      frame count: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Bone head: "), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 1), "\n");
}

}  // namespace
