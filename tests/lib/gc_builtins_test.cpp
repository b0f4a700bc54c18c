/*
 * Checks the script controls of the garbage collector: the automatic switch, the frame-time
 * budget, the statistics object and the manual request. Built-ins are found by name through
 * MiscFn, and a setter's effect is read back through the matching getter. The switch and the
 * budget outlive a test, so the fixture sets both again after each one, even when an assertion
 * ended it early.
 */
#include "misc_test_support.h"

#include "value/script_object.h"
#include "vm/gc_collector.h"

namespace {

class GcBuiltins : public LibTest {
protected:
    void TearDown() override
    {
        GCSetEnabled(true);
        GCSetTargetFrameTime(100);
        LibTest::TearDown();
    }
};

TEST_F(GcBuiltins, SwitchesAndBudget)
{
    Call(MiscFn("gc_enable"), {Bool(false)});
    EXPECT_EQ(Call(MiscFn("gc_is_enabled"), {}).Real(), 0);
    Call(MiscFn("gc_enable"), {Num(1)});
    EXPECT_EQ(Call(MiscFn("gc_is_enabled"), {}).Real(), 1);

    // A negative budget is raised to 0. The value 1 << 40 does not fit in 32 bits, so it shows
    // that the full 64-bit number is kept.
    struct { int64_t set, got; } budgets[] = {{250, 250}, {-5, 0}, {0, 0}, {int64_t(1) << 40, int64_t(1) << 40}};
    for (auto& b : budgets) {
        Call(MiscFn("gc_target_frame_time"), {I64(b.set)});
        Val got = Call(MiscFn("gc_get_target_frame_time"), {Undef()});
        EXPECT_EQ(KindOf(got.v), VALUE_INT64);
        EXPECT_EQ(got.v.v64, b.got) << b.set;
    }
}

TEST_F(GcBuiltins, StatsAlwaysDescribeFiveGenerations)
{
    Val stats = Call(MiscFn("gc_get_stats"), {});
    ASSERT_EQ(KindOf(stats.v), VALUE_OBJECT);
    ScriptObject* s = stats.v.pObj;
    for (const char* member : {"objects_touched", "objects_collected", "traversal_time", "collection_time",
                               "gc_frame", "generation_collected", "num_generations",
                               "num_objects_in_generation"})
        EXPECT_TRUE(s->HasOwnPropertyByName(member)) << member;
    EXPECT_EQ(s->GetPropertyByName("num_generations")->val, 5);
    const RValue* counts = s->GetPropertyByName("num_objects_in_generation");
    // The assertions on kind and length end the test before the loop can read an array that is
    // absent or too short.
    ASSERT_EQ(KindOf(*counts), VALUE_ARRAY);
    ASSERT_EQ(counts->pRefArray->length, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(KindOf(counts->pRefArray->items[i]), VALUE_REAL);
        EXPECT_GE(counts->pRefArray->items[i].val, 0);
    }
}

TEST_F(GcBuiltins, CollectRequestsAThreeGenerationCollection)
{
    // The request is carried out by the collector's next frame step; here only
    // the built-in's call is checked not to disturb the automatic switch.
    Call(MiscFn("gc_enable"), {Bool(false)});
    Call(MiscFn("gc_collect"), {});
    EXPECT_EQ(Call(MiscFn("gc_is_enabled"), {}).Real(), 0);
}

} // namespace
