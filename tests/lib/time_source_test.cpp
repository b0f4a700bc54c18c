// Time sources: ticking by real time, frame time and frames with an injected
// clock, repetitions, expiry, the state operations over subtrees, destroying
// (also from a running callback), the index rules, and the built-ins.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../core/capture_console.h"
#include "lib/time_source.h"
#include "lib/time_source_builtins.h"
#include "lib_test_support.h"

namespace {

// Calls of the "ts_hit" callback: its first argument, or -1 without one.
std::vector<double> Hits;
// What the next calls of "ts_hit" do besides recording.
std::function<void()> OnHit;

// Native callback behind the sources in these tests. It records before running OnHit, so code in
// OnHit already finds its own firing counted in Hits. An argument that is not a real is recorded
// as -1 too.
void F_TsHit(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Hits.push_back(argc > 0 && KindOf(args[0]) == VALUE_REAL ? args[0].val : -1);
    if (OnHit) OnHit();
}

// Fixture that drives time by hand: no clock runs, and sources advance only when a test calls
// Frame. Callbacks end up in Hits, and error messages in the captured console.
class TimeSourceTest : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        int32_t id = -1;
        // The registrations may already exist from an earlier test, and the presence of "ts_hit"
        // stands for both of them.
        if (!FindFunctionIndex("ts_hit", &id)) {
            AddBuiltinFunction("ts_hit", F_TsHit, -1);
            RegisterTimeSourceFunctions();
        }
        Hits.clear();
        OnHit = nullptr;
        // The captured console is a member of the fixture, so the global pointer has to go back to
        // its old value before the fixture is destroyed.
        saved = OutputConsole;
        OutputConsole = &console;
    }
    void TearDown() override
    {
        // The stored function may hold references to locals of the test that just ended, so it is
        // dropped first.
        OnHit = nullptr;
        // Sources live outside the fixture; any left over would fire during the next test.
        TimeSource_FreeAll();
        OutputConsole = saved;
        LibTest::TearDown();
    }

    // Builds a valid configuration calling "ts_hit", endless by default (-1 repetitions). Tests
    // change single fields of it to get special or refused settings.
    static TimeSourceConfig Config(double period, int32_t units, int64_t reps = -1,
                                   int32_t expiry = TIME_SOURCE_EXPIRE_AFTER)
    {
        TimeSourceConfig c;
        c.period = period;
        c.units = units;
        InitReal(c.callback, FunctionIndex("ts_hit"));
        c.repetitions = reps;
        c.expiry = expiry;
        return c;
    }
    // The cast is unchecked, so the index must belong to a created source, not to a built-in one.
    // An unknown index still gives null.
    static UserTimeSource* User(int32_t index) { return static_cast<UserTimeSource*>(TimeSource_Find(index)); }
    // One frame: the main loop's real time, then the update stage's step.
    static size_t Frame(int64_t realMicros, int64_t deltaMicros)
    {
        const size_t before = Hits.size();
        // Real time has to be added before the update, which then already uses it: at 0.4 s a
        // frame, a source of 1 s fires in the third frame, not the fourth.
        TimeSource_AddRealTime(realMicros);
        TimeSource_UpdateAll(deltaMicros);
        // Firings are measured by the growth of Hits, so a callback must not clear that list
        // during a frame.
        return Hits.size() - before;
    }

    CaptureConsole console;
    IDebugConsole* saved = nullptr;
};

TEST_F(TimeSourceTest, SourcesFireWhenTheirTimeHasCome)
{
    const struct {
        const char* name;
        // Root 0 runs on real time and root 1 on the frame step. This matters only for periods in
        // seconds; periods in frames advance by one per update under either.
        int32_t root;
        double period;
        // Expiry 0 fires in the frame closest to the due time, even if slightly early; 1 waits
        // until the whole period has passed. At 0.33 s a frame, a 1 s period fires at 0.99 s with
        // the first and at 1.32 s with the second.
        int32_t units, expiry;
        int64_t real, delta;      // microseconds per frame
        // A frame covering several periods fires only once: 2.5 s with a period of 1 s gives a
        // single call.
        std::vector<size_t> fires; // firings per frame
        // Time beyond the period is carried over, so 2.5 s leaves 0.5 s to go and 10.3 s leaves
        // 0.7 s. An early firing is carried as a debt: after two firings at 0.33 s a frame, 1.98 s
        // have passed and the third is 1.02 s away.
        double remaining;          // time remaining at the end
    } cases[] = {
        {"frames", 1, 3, TIME_SOURCE_FRAMES, 1, 0, 0, {0, 0, 1, 0, 0, 1, 0}, 2},
        {"frames under the real-time root", 0, 2, TIME_SOURCE_FRAMES, 1, 0, 0, {0, 1, 0, 1}, 2},
        {"seconds of real time", 0, 1, TIME_SOURCE_SECONDS, 1, 400000, 0, {0, 0, 1, 0, 1}, 1},
        {"seconds of frame time", 1, 1, TIME_SOURCE_SECONDS, 1, 400000, 250000, {0, 0, 0, 1, 0}, 0.75},
        {"2.5 periods in one frame", 0, 1, TIME_SOURCE_SECONDS, 1, 2500000, 0, {1}, 0.5},
        {"a long stall", 0, 1, TIME_SOURCE_SECONDS, 1, 10300000, 0, {1}, 0.7},
        {"nearest expiry fires early", 0, 1, TIME_SOURCE_SECONDS, 0, 330000, 0, {0, 0, 1, 0, 0, 1}, 1.02},
        {"after expiry waits", 0, 1, TIME_SOURCE_SECONDS, 1, 330000, 0, {0, 0, 0, 1, 0, 0}, 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t index = TimeSource_Create(c.root, Config(c.period, c.units, -1, c.expiry));
        // Indices 0 to 2 belong to the built-in sources.
        ASSERT_GE(index, 3);
        TimeSource_Start(index);
        for (size_t f = 0; f < c.fires.size(); ++f) EXPECT_EQ(Frame(c.real, c.delta), c.fires[f]) << "frame " << f;
        const UserTimeSource* s = User(index);
        // Seconds are stored as microseconds and frames as plain counts, so only the former are
        // scaled back.
        const double scale = c.units == TIME_SOURCE_SECONDS ? 1e6 : 1;
        EXPECT_NEAR(static_cast<double>(s->period - s->elapsed) / scale, c.remaining, 1e-9);
        // Without this the source would keep firing and spoil the counts of the next case.
        TimeSource_FreeAll();
    }
}

TEST_F(TimeSourceTest, RepetitionsRunOutAndAStartRefillsThem)
{
    // Three repetitions over five frames: the last two frames must stay silent.
    const int32_t index = TimeSource_Create(1, Config(1, TIME_SOURCE_FRAMES, 3));
    TimeSource_Start(index);
    UserTimeSource* s = User(index);
    // The counters already include a firing while its callback runs.
    std::vector<std::pair<int32_t, int64_t>> seen;
    // Copies the values at the moment of the call, since the source changes them again later.
    OnHit = [&] { seen.emplace_back(s->state, s->repetitionsCompleted); };
    for (int f = 0; f < 5; ++f) Frame(0, 0);
    EXPECT_EQ(Hits.size(), 3u);
    EXPECT_EQ(seen.back(), (std::pair<int32_t, int64_t>{TIME_SOURCE_STOPPED, 3}));
    EXPECT_EQ(s->state, TIME_SOURCE_STOPPED);
    EXPECT_EQ(s->repetitionsRemaining, 0);
    // Starting a source that ran out gives it three new repetitions, while the completed count
    // carries on from 3 to 6.
    TimeSource_Start(index);
    for (int f = 0; f < 5; ++f) Frame(0, 0);
    EXPECT_EQ(Hits.size(), 6u);
    EXPECT_EQ(s->repetitionsCompleted, 6);
}

TEST_F(TimeSourceTest, StateOperationsReachTheWholeSubtree)
{
    const int32_t parent = TimeSource_Create(1, Config(1, TIME_SOURCE_FRAMES));
    const int32_t child = TimeSource_Create(parent, Config(1, TIME_SOURCE_FRAMES));
    const int32_t grandchild = TimeSource_Create(child, Config(1, TIME_SOURCE_FRAMES));
    // Reads the chain from the top down. The numbers are 0 for initial, 1 for active, 2 for paused
    // and 3 for stopped.
    auto states = [&] {
        return std::vector<int32_t>{User(parent)->state, User(child)->state, User(grandchild)->state};
    };
    EXPECT_EQ(states(), (std::vector<int32_t>{0, 0, 0}));
    // Starting the frame-time root activates everything under it, also sources never started.
    TimeSource_Start(1);
    EXPECT_EQ(states(), (std::vector<int32_t>{1, 1, 1}));
    // A change spreads downwards only, so the parent stays active.
    TimeSource_Pause(child);
    EXPECT_EQ(states(), (std::vector<int32_t>{1, 2, 2}));
    // A child advances whatever its parent's state; only its own counts.
    TimeSource_Resume(grandchild);
    // The parent and the grandchild fire; the paused child between them does not.
    EXPECT_EQ(Frame(0, 0), 2u);
    // Resuming the root reaches the child, the only one still paused.
    TimeSource_Resume(1);
    EXPECT_EQ(states(), (std::vector<int32_t>{1, 1, 1}));
    TimeSource_Pause(1);
    // Root 1 has a state of its own, which makes this cast valid; root 0 has none, as the messages
    // below show.
    EXPECT_EQ(static_cast<StatefulTimeSource*>(TimeSource_Root(1))->state, TIME_SOURCE_PAUSED);
    EXPECT_EQ(states(), (std::vector<int32_t>{2, 2, 2}));
    TimeSource_Resume(1);
    TimeSource_Stop(parent);
    EXPECT_EQ(states(), (std::vector<int32_t>{3, 3, 3}));
    TimeSource_Reset(parent);
    EXPECT_EQ(states(), (std::vector<int32_t>{0, 0, 0}));

    // The three operations are refused on root 0 with the same message, which is why it appears
    // three times.
    for (auto op : {TimeSource_Start, TimeSource_Pause, TimeSource_Resume}) op(0);
    // Root 1 can be paused and resumed but not stopped.
    TimeSource_Stop(1);
    TimeSource_Reset(0);
    EXPECT_EQ(console.text, "Error: Cannot change the state of a stateless built-in time source\n"
                            "Error: Cannot change the state of a stateless built-in time source\n"
                            "Error: Cannot change the state of a stateless built-in time source\n"
                            "Error: Cannot stop a built-in time source\n"
                            "Error: Cannot reset a built-in time source\n");
}

TEST_F(TimeSourceTest, DestroyingSourcesAndTrees)
{
    const int32_t parent = TimeSource_Create(0, Config(1, TIME_SOURCE_FRAMES));
    const int32_t child = TimeSource_Create(parent, Config(1, TIME_SOURCE_FRAMES));
    // The child still exists, so this only prints an error and leaves both sources in place.
    TimeSource_Destroy(parent);
    TimeSource_Destroy(1);
    EXPECT_EQ(console.text, "Error: Cannot destroy the time source (index " + std::to_string(parent) +
                                ") until its children have been destroyed\n"
                                "Error: Cannot destroy a built-in time source\n");
    // The built-in sources are not part of this count.
    EXPECT_EQ(TimeSource_CountAll(), 2);
    TimeSource_Destroy(child);
    EXPECT_EQ(TimeSource_Find(child), nullptr);
    // Puts one source below the parent under root 0 and one directly under root 1, so the next
    // call can show that it clears a single tree.
    TimeSource_Create(parent, Config(1, TIME_SOURCE_FRAMES));
    TimeSource_Create(1, Config(1, TIME_SOURCE_FRAMES));
    TimeSource_DestroyTree(0);
    // The root survives the clearing of its own tree.
    EXPECT_NE(TimeSource_Find(0), nullptr);
    EXPECT_EQ(TimeSource_Find(parent), nullptr);
    // What remains is the source under root 1.
    EXPECT_EQ(TimeSource_CountAll(), 1);
}

TEST_F(TimeSourceTest, CallbacksMayDestroyAndCreateSources)
{
    const int32_t self = TimeSource_Create(1, Config(1, TIME_SOURCE_FRAMES));
    const int32_t sibling = TimeSource_Create(1, Config(1, TIME_SOURCE_FRAMES));
    TimeSource_Start(1);
    int32_t created = -1;
    OnHit = [&] {
        // Only the first firing acts; when the sibling calls this, Hits already holds two entries.
        if (Hits.size() != 1) return;
        // Destroying itself: gone for lookups at once, deleted after the callback.
        TimeSource_Destroy(self);
        EXPECT_EQ(TimeSource_Find(self), nullptr);
        EXPECT_TRUE(User(sibling) != nullptr);
        // Creates a source under the same root that is being updated at this moment.
        created = TimeSource_Create(1, Config(1, TIME_SOURCE_FRAMES));
        TimeSource_Start(created);
    };
    EXPECT_EQ(Frame(0, 0), 2u);  // itself and the sibling; the new source waits a frame
    // One source is gone and one was added, leaving the sibling and the new one.
    EXPECT_EQ(TimeSource_CountAll(), 2);
    // Both remaining sources are due in the next frame, so whichever fires first has to keep the
    // other from firing.
    OnHit = [&] { TimeSource_DestroyTree(1); };
    EXPECT_EQ(Frame(0, 0), 1u);  // the first callback marks the whole tree
    EXPECT_EQ(TimeSource_CountAll(), 0);
    EXPECT_EQ(TimeSource_Find(created), nullptr);
}

TEST_F(TimeSourceTest, DeferredCallsAndIndices)
{
    Val hit = Num(FunctionIndex("ts_hit"));
    // A period of 0 is raised to one frame, hence the warning and the firing in the very next
    // frame.
    const int32_t once = TimeSource_CallLater(0, TIME_SOURCE_FRAMES, hit.v, false);
    const int32_t repeating = TimeSource_CallLater(2, TIME_SOURCE_FRAMES, hit.v, true);
    EXPECT_EQ(console.text, "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    // Deferred calls are hidden from the lookup by index, although they do have one.
    EXPECT_EQ(TimeSource_Find(once), nullptr);
    EXPECT_EQ(Frame(0, 0), 1u);
    // The single call removes itself after firing; only the repeating one is left.
    EXPECT_EQ(TimeSource_CountAll(), 1);
    // From here on only the repeating call fires, every second frame: the second and the fourth.
    EXPECT_EQ(Frame(0, 0), 1u);
    EXPECT_EQ(Frame(0, 0), 0u);
    EXPECT_EQ(Frame(0, 0), 1u);

    const int32_t user = TimeSource_Create(0, Config(1, TIME_SOURCE_FRAMES));
    console.text.clear();
    // Cancelling accepts deferred calls only. The index of an ordinary source is reported as not
    // existing, and index 2 as built in.
    TimeSource_CallCancel(user);
    TimeSource_CallCancel(2);
    // This one is a deferred call, so it goes without a message.
    TimeSource_CallCancel(repeating);
    EXPECT_EQ(console.text, "Error: Index " + std::to_string(user) +
                                " does not correspond to an existing time source\n"
                                "Error: Cannot destroy a built-in time source\n");
    EXPECT_EQ(TimeSource_CountAll(), 1);

    // A creation refused by its checks still uses an index.
    TimeSourceConfig bad = Config(1, 7);
    EXPECT_EQ(ErrorOf([&] { TimeSource_Create(0, bad); }), "Illegal time source unit type: 7");
    // The refused creation took user + 1, so the next index is user + 2.
    EXPECT_EQ(TimeSource_Create(0, Config(1, TIME_SOURCE_FRAMES)), user + 2);
    // An unknown parent gives -1 instead of raising an error.
    EXPECT_EQ(TimeSource_Create(99, Config(1, TIME_SOURCE_FRAMES)), -1);
}

TEST_F(TimeSourceTest, ConfigurationChecks)
{
    Val text = Str("not a function");
    Val numbers = NumArr({1, 2});
    // Each case spoils one field of a valid configuration. The callback and argument cases refer
    // to the two locals above, which must outlive the table.
    const struct { std::function<void(TimeSourceConfig&)> change; const char* error; } cases[] = {
        {[](TimeSourceConfig& c) { c.units = -1; }, "Illegal time source unit type: -1"},
        {[&](TimeSourceConfig& c) { c.callback = text.v; }, "Time source callback must be a method or function"},
        {[](TimeSourceConfig& c) { InitReal(c.callback, 99999); }, "Time source callback must be a method or function"},
        {[&](TimeSourceConfig& c) { c.arguments = &text.v; }, "Time source callback arguments must be an array"},
        {[](TimeSourceConfig& c) { c.repetitions = 0; }, "Illegal time source repetition value: 0"},
        {[](TimeSourceConfig& c) { c.repetitions = -2; }, "Illegal time source repetition value: -2"},
        {[](TimeSourceConfig& c) { c.expiry = 2; }, "Illegal time source expiry type: 2"},
    };
    const int32_t index = TimeSource_Create(1, Config(1, TIME_SOURCE_FRAMES));
    for (const auto& c : cases) {
        TimeSourceConfig config = Config(1, TIME_SOURCE_FRAMES);
        c.change(config);
        // The checks run against an existing source, so the test can also see that a refused
        // change leaves its units alone.
        EXPECT_EQ(ErrorOf([&] { TimeSource_Reconfigure(index, config); }), c.error);
        EXPECT_EQ(User(index)->units, TIME_SOURCE_FRAMES);
    }

    // The callback gets a private copy of the arguments.
    TimeSourceConfig withArgs = Config(0.5, TIME_SOURCE_FRAMES);
    withArgs.arguments = &numbers.v;
    TimeSource_Reconfigure(index, withArgs);
    // Changes the caller's array after the configuration was taken; the callback must still
    // receive 1, not 9.
    numbers.v.pRefArray->items[0].val = 9;
    TimeSource_Start(index);
    Frame(0, 0);
    EXPECT_EQ(Hits, (std::vector<double>{1}));
    EXPECT_EQ(User(index)->period, 1);

    TimeSource_Reconfigure(index, Config(1e300, TIME_SOURCE_SECONDS));
    // 1e300 seconds do not fit in 64 bits as microseconds, so the period is held at the largest
    // double below 2^63.
    EXPECT_EQ(User(index)->period, 0x7FFFFFFFFFFFFC00);
    // Reconfiguring puts the source, which had been started, back to its initial state.
    EXPECT_EQ(User(index)->state, TIME_SOURCE_INITIAL);
    TimeSource_Reconfigure(index, Config(2.5, TIME_SOURCE_SECONDS));
    // A period in seconds may have a fraction: 2.5 s is stored as 2500000 microseconds.
    EXPECT_EQ(User(index)->period, 2500000);
}

TEST_F(TimeSourceTest, Builtins)
{
    // Calls a built-in through the function table. The name must be registered, since the index is
    // used as it comes.
    auto call = [](const char* name, std::initializer_list<Val> args) {
        return Call(BuiltinFunctions[FunctionIndex(name)].function, args);
    };
    auto error = [](const char* name, std::initializer_list<Val> args) {
        return CallError(BuiltinFunctions[FunctionIndex(name)].function, args);
    };
    const Val hit = Num(FunctionIndex("ts_hit"));
    // Three arguments are one too few, and the eight in the next call one too many.
    EXPECT_EQ(error("time_source_create", {Num(1), Num(1), Num(1)}), "time_source_create: 4-7 arguments are required");
    EXPECT_EQ(error("time_source_reconfigure", {Num(3), Num(1), Num(1), hit, Undef(), Num(1), Num(1), Num(0)}),
              "time_source_reconfigure: 4-7 arguments are required");
    const Val missing = call("time_source_create", {Num(42), Num(1), Num(1), hit});
    // The kind is checked too: a missing parent gives the number -1, not undefined.
    EXPECT_EQ(KindOf(missing.v), VALUE_REAL);
    EXPECT_EQ(missing.Real(), -1);

    const Val made = call("time_source_create", {Num(1), Num(3), Num(1), hit, Arr({}), Num(-1)});
    const double index = made.Real();
    // Root 0 exists but carries no state, so each of these queries answers undefined for it.
    for (const char* query : {"time_source_get_period", "time_source_get_reps_completed", "time_source_get_units",
                              "time_source_get_time_remaining", "time_source_get_state", "time_source_get_parent",
                              "time_source_get_reps_remaining"}) {
        EXPECT_EQ(KindOf(call(query, {Num(0)}).v), VALUE_UNDEFINED) << query;
    }
    // An endless source has no number of repetitions left to report.
    EXPECT_EQ(KindOf(call("time_source_get_reps_remaining", {Num(index)}).v), VALUE_UNDEFINED);
    EXPECT_EQ(call("time_source_get_period", {Num(index)}).Real(), 3);
    EXPECT_EQ(call("time_source_get_parent", {Num(index)}).Real(), 1);
    EXPECT_EQ(call("time_source_get_state", {Num(1)}).Real(), 1);
    call("time_source_pause", {Num(1)});
    EXPECT_EQ(call("time_source_get_state", {Num(1)}).Real(), 2);
    call("time_source_resume", {Num(1)});
    EXPECT_EQ(Numbers(call("time_source_get_children", {Num(1)})), (std::vector<double>{index}));
    EXPECT_EQ(call("time_source_exists", {Num(0)}).Real(), 1);

    call("time_source_start", {Num(index)});
    // With a period of 3 frames, the third frame fires and the fourth leaves 2 to go.
    for (int f = 0; f < 4; ++f) Frame(0, 0);
    EXPECT_EQ(call("time_source_get_time_remaining", {Num(index)}).Real(), 2);
    EXPECT_EQ(call("time_source_get_reps_completed", {Num(index)}).Real(), 1);

    const Val later = call("call_later", {Num(1), Num(1), hit});
    // The returned value identifies a deferred call, which the ordinary existence check does not
    // see.
    EXPECT_EQ(call("time_source_exists", {later}).Real(), 0);

    // Both conversions divide 60 by the input, so 0.5 and 120 map to each other; zero and negative
    // inputs give infinity.
    const struct { const char* name; double in, out; } tempo[] = {
        {"time_seconds_to_bpm", 0.5, 120}, {"time_bpm_to_seconds", 120, 0.5},
        {"time_seconds_to_bpm", 0, INFINITY}, {"time_bpm_to_seconds", -3, INFINITY},
    };
    for (const auto& t : tempo) EXPECT_EQ(call(t.name, {Num(t.in)}).Real(), t.out) << t.name << " " << t.in;
}

} // namespace
