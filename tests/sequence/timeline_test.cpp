// Timelines: moment editing and lookups, the timeline table, the reader of
// the timeline chunk, and playing a timeline on instances frame by frame
// (speed, looping, position jumps, which moments run and which are passed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_data.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "object_fixture.h"
#include "sequence/timeline.h"
#include "sequence/timeline_builtins.h"
#include "sequence/timeline_load.h"
#include "sequence/timeline_play.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "vm/code.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

// Goes over the slots and not over live moments, so the empty slots that ClearMoment leaves at the
// end are listed too, with the step they still carry.
std::vector<int32_t> Steps(const CTimeLine& t)
{
    std::vector<int32_t> steps;
    for (int32_t i = 0; i < t.GetMomentCount(); ++i) steps.push_back(t.GetMomentTime(i));
    return steps;
}

// Script numbers of the moments (-1 for code moments).
std::vector<int32_t> Scripts(const CTimeLine& t)
{
    std::vector<int32_t> scripts;
    for (int32_t i = 0; i < t.GetMomentCount(); ++i) scripts.push_back(t.GetEvent(i)->isScript ? t.GetEvent(i)->script : -1);
    return scripts;
}

TEST(TimelineMoments, ScriptMomentsKeepStepOrderAndReplaceAtTheirStep)
{
    CTimeLine t;
    t.AddScriptMoment(20, 2);
    t.AddScriptMoment(10, 1);
    t.AddScriptMoment(40, 4);
    t.AddScriptMoment(30, 3);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 2, 3, 4}));
    // Three edits at steps that are already taken, so the count stays 4. Adding or setting a
    // script replaces the script number, while AddMoment at 30 leaves the script 3 that is there.
    t.AddScriptMoment(20, 7);
    t.SetScriptMoment(20, 9);
    t.AddMoment(30);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 9, 3, 4}));

    t.AddMoment(25);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 20, 25, 30, 40}));
    // A new moment without a script gets a code holder with nothing compiled in it: code is set,
    // code->code is null. Callers have to check both levels.
    ASSERT_NE(t.GetEvent(2)->code, nullptr);
    EXPECT_EQ(t.GetEvent(2)->code->code, nullptr);
    // A script replaces compiled code at its step.
    t.SetScriptMoment(25, 5);
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 9, 5, 3, 4}));
    EXPECT_EQ(t.GetEvent(2)->code, nullptr);

    // Clearing moves the later moments down and leaves an empty last slot
    // at the former last step.
    t.ClearMoment(25);
    // The moments at 30 and 40 move down one slot over the cleared 25. The last slot is not
    // removed: it keeps step 40 but has neither script nor code, so the count stays 5.
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 20, 30, 40, 40}));
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{1, 9, 3, 4, -1}));
    EXPECT_EQ(t.GetEvent(4)->code, nullptr);
    t.ClearMoment(10);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{20, 30, 40, 40, 40}));
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{9, 3, 4, -1, -1}));
    // Steps without a moment, between two moments, before the first and after the last, change
    // nothing.
    for (int32_t missing : {25, 5, 50}) t.ClearMoment(missing);
    EXPECT_EQ(t.GetMomentCount(), 5);
    // Three slots carry step 40 by now. The edit lands on the first of them, the one that held
    // script 4, and the empty slots behind it stay empty.
    t.SetScriptMoment(40, 8);
    EXPECT_EQ(Scripts(t), (std::vector<int32_t>{9, 3, 8, -1, -1}));

    // Out-of-range indices are answered, not refused: a null event and step 0. As 0 is also a
    // valid step, a caller cannot use GetMomentTime to find out whether a moment exists.
    EXPECT_EQ(t.GetEvent(5), nullptr);
    EXPECT_EQ(t.GetEvent(-1), nullptr);
    EXPECT_EQ(t.GetMomentTime(5), 0);
    t.Clear();
    EXPECT_EQ(t.GetMomentCount(), 0);
}

TEST(TimelineMoments, LookupsAroundTheSteps)
{
    CTimeLine t;
    // With no moments the two lookups give 0 and -1, the same values a search gives when it runs
    // off the end or the start of the list.
    EXPECT_EQ(t.FindMomentAtOrAfter(3), 0);
    EXPECT_EQ(t.FindMomentAtOrBefore(3), -1);
    t.AddMoment(10);
    t.AddMoment(20);
    // FindMomentAtOrAfter returns the first index whose step is at least x, or the count if there
    // is none; FindMomentAtOrBefore returns the last index whose step is at most x, or -1. For
    // 19.5 between the steps 10 and 20 that is 1 and 0, and for 25 it is 2, the count, and 1.
    const struct { double x; int32_t after, before, exact; } cases[] = {
        {5, 0, -1, -1}, {10, 0, 0, 0}, {19, 1, 0, -1}, {19.5, 1, 0, -1}, {20, 1, 1, 1}, {25, 2, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.FindMomentAtOrAfter(c.x), c.after) << c.x;
        EXPECT_EQ(t.FindMomentAtOrBefore(c.x), c.before) << c.x;
        // FindMoment takes a whole step, so the fractional 19.5 is left out; cutting it to 19
        // would test another case.
        if (c.x == static_cast<int32_t>(c.x)) {
            EXPECT_EQ(t.FindMoment(static_cast<int32_t>(c.x)), c.exact) << c.x;
        }
    }
}

// The timeline table is global, so it is set up and freed around each test.
class TimelineTable : public ::testing::Test {
protected:
    void SetUp() override { TimeLine_Init(); }
    void TearDown() override { TimeLine_Free(); }
};

TEST_F(TimelineTable, AddDeleteAndNames)
{
    // Slot 1 stays empty. TimeLine_Add appends at index 3 rather than filling the gap and builds
    // the default name from that index, which leaves 3 timelines in a table of length 4.
    TimeLine_SetTableLength(3);
    TimeLine_Store(0, new CTimeLine, "timeline_a");
    TimeLine_Store(2, new CTimeLine, "timeline_c");
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_STREQ(TimeLine_GetName(3), "__newtimeline3");
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_GetTableLength(), 4);
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");

    // Kept to show that deleting moves the same object to a lower index and does not build a new
    // one.
    CTimeLine* c = TimeLine_Get(2);
    EXPECT_FALSE(TimeLine_Delete(1));
    // Later entries move down by one together with their names: timeline_c goes from 2 to 1 and
    // __newtimeline3 from 3 to 2, keeping the number in its name. The table keeps its length of 4
    // and the last slot becomes empty, so any stored index above the deleted one now names another
    // timeline.
    EXPECT_TRUE(TimeLine_Delete(0));
    EXPECT_EQ(TimeLine_Get(1), c);
    EXPECT_STREQ(TimeLine_GetName(1), "timeline_c");
    EXPECT_EQ(TimeLine_Find("timeline_c"), 1);
    EXPECT_EQ(TimeLine_Find("timeline_a"), -1);
    EXPECT_STREQ(TimeLine_GetName(2), "__newtimeline3");
    EXPECT_FALSE(TimeLine_Exists(3));
    EXPECT_STREQ(TimeLine_GetName(3), "<undefined>");
    EXPECT_EQ(TimeLine_GetTableLength(), 4);
    // Just below the table, exactly at its length of 4, and far past it.
    for (int32_t bad : {-1, 4, 100}) {
        EXPECT_FALSE(TimeLine_Delete(bad));
        EXPECT_EQ(TimeLine_Get(bad), nullptr);
    }

    // A timeline may be stored without a name. It exists, yet its name reads the same as that of
    // an empty slot, so use TimeLine_Exists to tell the two apart.
    TimeLine_Store(3, new CTimeLine, nullptr);
    EXPECT_TRUE(TimeLine_Exists(3));
    EXPECT_STREQ(TimeLine_GetName(3), "<undefined>");
    EXPECT_EQ(TimeLine_Find(""), -1);
}

// Runs a built-in by name; a raised script error comes back as its message.
std::string CallBuiltin(const char* name, std::initializer_list<double> numbers, RValue* result)
{
    int32_t id = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &id)) << name;
    std::vector<RValue> args;
    for (double d : numbers) {
        RValue v;
        InitReal(v, d);
        args.push_back(v);
    }
    InitUndefined(*result);
    try {
        // Self and other are null: the timeline built-ins used here work on the table alone and
        // need no instance.
        BuiltinFunctions[id].function(*result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

TEST_F(TimelineTable, BuiltinsWorkOnTheTable)
{
    // The built-in table is global too. It is emptied first so that just the timeline functions
    // are in it, and emptied again at the end for the tests that follow.
    ClearBuiltinFunctions();
    RegisterTimelineFunctions();
    RValue r;
    // For calls that must succeed with a number: it checks that no script error was raised and
    // returns the value left in the shared r.
    auto num = [&](const char* name, std::initializer_list<double> a) {
        EXPECT_EQ(CallBuiltin(name, a, &r), "") << name;
        return r.val;
    };
    EXPECT_EQ(num("timeline_add", {}), 0);
    EXPECT_EQ(num("timeline_add", {}), 1);
    EXPECT_EQ(num("timeline_exists", {1}), 1);
    EXPECT_EQ(num("timeline_exists", {2}), 0);
    EXPECT_EQ(num("timeline_size", {0}), 0);
    EXPECT_EQ(num("timeline_max_moment", {0}), 0);
    // A missing timeline gives -1 from both size and max_moment, while an existing one without
    // moments gives 0.
    EXPECT_EQ(num("timeline_size", {7}), -1);
    EXPECT_EQ(num("timeline_max_moment", {-1}), -1);

    // The arguments are the timeline, the step and the function number, which is stored as it is
    // given.
    num("timeline_moment_add_script", {0, 30, 100004});
    num("timeline_moment_add_script", {0, 10, 100002});
    num("timeline_moment_add_script", {0, 30, 100009});
    EXPECT_EQ(Steps(*TimeLine_Get(0)), (std::vector<int32_t>{10, 30}));
    // Adding at a step that has a moment replaces that moment's function.
    EXPECT_EQ(Scripts(*TimeLine_Get(0)), (std::vector<int32_t>{100002, 100009}));
    EXPECT_EQ(num("timeline_size", {0}), 2);
    EXPECT_EQ(num("timeline_max_moment", {0}), 30);
    // The cleared moment's slot moves to the end and keeps the last step, 30. Size and max_moment
    // therefore do not change; timeline_clear is what brings the size down to 0.
    num("timeline_moment_clear", {0, 10});
    EXPECT_EQ(num("timeline_size", {0}), 2);
    EXPECT_EQ(num("timeline_max_moment", {0}), 30);
    EXPECT_EQ(Scripts(*TimeLine_Get(0)), (std::vector<int32_t>{100009, -1}));
    num("timeline_clear", {0});
    EXPECT_EQ(num("timeline_size", {0}), 0);

    EXPECT_EQ(CallBuiltin("timeline_get_name", {1}, &r), "");
    EXPECT_STREQ(GetStringOrEmpty(&r), "__newtimeline1");
    // The result holds a string, so it is released before the next call sets r to undefined.
    FreeRValue(&r);
    // Timeline 1 moves down to index 0 and keeps its name, as the next call shows. Index 1 is then
    // empty, and deleting it raises a script error, where TimeLine_Delete itself would return
    // false.
    EXPECT_EQ(CallBuiltin("timeline_delete", {0}, &r), "");
    EXPECT_EQ(r.val, 1);
    EXPECT_EQ(CallBuiltin("timeline_get_name", {0}, &r), "");
    EXPECT_STREQ(GetStringOrEmpty(&r), "__newtimeline1");
    FreeRValue(&r);
    EXPECT_EQ(CallBuiltin("timeline_delete", {1}, &r), "Trying to delete non-existing timeline.");
    ClearBuiltinFunctions();
}

// Games whose objects play timelines whose moments trace "m<step>".
class TimelineGame : public ObjectGameTest {
protected:
    void SetUp() override
    {
        ObjectGameTest::SetUp();
        // Added after the base SetUp so that the games loaded by the tests can call it by name.
        AddBuiltinFunction("note_event", NoteEvent, 0);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the timelines go first, while the game that their code comes
        // from is still loaded.
        TimeLine_Free();
        ObjectGameTest::TearDown();
    }

    // Records the current event's type, object and number as a moment's script sees them, not as
    // they are before or after the step.
    static void NoteEvent(RValue& result, CInstance*, CInstance*, int, RValue*)
    {
        InitUndefined(result);
        trace.push_back("event " + std::to_string(Current_Event_Type) + " " + std::to_string(Current_Event_Object) +
                        " " + std::to_string(Current_Event_Number));
    }

    // One object; timeline 0 has moments at `steps`, each tracing "m<step>".
    void LoadTimeline(const std::vector<int32_t>& steps, GameBuilder b = {})
    {
        // The builder is taken by value, so a test can add its own code, scripts or timelines
        // first. Timelines already in it come before timeline_main, which is then no longer index
        // 0.
        b.objects.push_back(Obj("player"));
        TimelineDesc t;
        t.name = "timeline_main";
        for (int32_t step : steps) {
            TraceCode(b, "moment_" + std::to_string(step), "m" + std::to_string(step));
            t.moments.push_back({step, "moment_" + std::to_string(step)});
        }
        b.timelines.push_back(t);
        LoadOrFail(b);
        std::string error;
        ASSERT_TRUE(LoadKeptTimelines(&error)) << error;
    }

    // Reads the timeline chunk again from the image in memory, so a test can change words of the
    // image and load once more. Without the chunk the source's payload fields keep their defaults.
    static bool LoadKeptTimelines(std::string* error)
    {
        TimelineChunkSource source;
        source.image = g_pWadBase;
        source.imageSize = g_WadSize;
        if (const GameChunk* c = GameData_KeptChunk(ChunkTag("TMLN"))) {
            source.payloadOffset = c->offset;
            source.payloadLength = c->length;
        }
        return TimeLine_Load(source, error);
    }

    // Spawns object 0 on timeline 0. The running flag has to be set by hand: giving an instance an
    // index, position and speed does not start it.
    CInstance* Player(float position, float speed, bool loop)
    {
        CInstance* i = Spawn(0);
        i->SetTimelineIndex(0);
        i->SetTimelinePosition(position);
        i->SetTimelineSpeed(speed);
        i->m_Instflags |= INSTANCE_TIMELINE_RUNNING;
        if (loop) i->m_Instflags |= INSTANCE_TIMELINE_LOOP;
        return i;
    }

    // Runs the timeline step once and returns the moments traced, space-separated.
    std::string Frame()
    {
        trace.clear();
        HandleTimelines();
        std::string out;
        // Drops the "@<instance id>" that the trace adds, so "m0@5" becomes "m0"; an entry without
        // an '@' is kept whole. Tests that need to know who ran a moment read trace directly.
        for (const std::string& t : trace) out += (out.empty() ? "" : " ") + t.substr(0, t.find('@'));
        return out;
    }
};

TEST_F(TimelineGame, ChunkGivesTimelinesWithTheirCode)
{
    GameBuilder b;
    TimelineDesc empty;
    empty.name = "timeline_empty";
    b.timelines.push_back(empty);
    LoadTimeline({0, 4, 9}, b);
    ASSERT_EQ(TimeLine_GetTableLength(), 2);
    EXPECT_STREQ(TimeLine_GetName(0), "timeline_empty");
    EXPECT_EQ(TimeLine_Get(0)->GetMomentCount(), 0);
    const CTimeLine* t = TimeLine_Get(1);
    EXPECT_STREQ(TimeLine_GetName(1), "timeline_main");
    EXPECT_EQ(Steps(*t), (std::vector<int32_t>{0, 4, 9}));
    for (int32_t i = 0; i < 3; ++i) {
        // Both levels are checked: a moment without compiled code would still have the outer
        // holder.
        ASSERT_NE(t->GetEvent(i)->code, nullptr);
        EXPECT_NE(t->GetEvent(i)->code->code, nullptr);
    }
    EXPECT_EQ(TimeLine_Find("timeline_main"), 1);
}

TEST_F(TimelineGame, DamagedChunksAreRefused)
{
    LoadTimeline({0, 4});
    const uint32_t payload = GameImage_FindChunk(m_image, "TMLN").payload;
    const uint32_t record = GameImage_Word(m_image, payload + 4);
    // Layout as the words are used here: the payload starts with the timeline count and then the
    // record offsets. A record holds the name, the moment count, and then a step and an event
    // offset for each moment, so record + 12 is the event of the first one. The word at event + 4
    // leads to its action, which has the code number at + 32.
    const uint32_t event = GameImage_Word(m_image, record + 12);
    // Each case changes one word. Counts are read as signed, so 0xFFFFFFFF is reported as -1 and
    // 0x80000000 as -2147483648. The offset 0xFFFFFFF0 lies so near the top that adding 16 wraps
    // to 0 in 32 bits, and 0x10000000 moments of 8 bytes come to 2^31 bytes.
    const struct { uint32_t at, value; const char* message; } cases[] = {
        {payload, 1000, "timeline count 1000 does not fit the chunk"},
        {payload, 0xFFFFFFFF, "timeline count -1 does not fit the chunk"},
        {payload + 4, 0xFFFFFFF0, "timeline record at offset"},
        {record, 8, "timeline name: offset 8 is not a string"},
        {record + 4, 0x10000000, "timeline moments at offset"},
        {record + 4, 0x80000000, "moment count -2147483648 is negative"},
        {event + 4, 0xFFFFFF00, "moment action at offset"},
        {GameImage_Word(m_image, event + 4) + 32, 999, "names code entry 999 outside the code table"},
    };
    const std::vector<uint8_t> original = m_image;
    for (const auto& c : cases) {
        GameImage_SetWord(m_image, c.at, c.value);
        std::string error;
        EXPECT_FALSE(LoadKeptTimelines(&error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refused chunk leaves no timelines at all, not those read before the damaged word nor
        // those of an earlier load.
        EXPECT_EQ(TimeLine_GetTableLength(), 0);
        // Undoes the change so that the next case again has a single damaged word.
        m_image = original;
    }

    // Offsets of 0 leave an empty entry, and a moment without code.
    GameImage_SetWord(m_image, payload + 4, 0);
    std::string error;
    EXPECT_TRUE(LoadKeptTimelines(&error)) << error;
    EXPECT_FALSE(TimeLine_Exists(0));
    m_image = original;
    // Clears the event offset of the first moment. The moment keeps its place without compiled
    // code, and the second one still loads its own.
    GameImage_SetWord(m_image, record + 12, 0);
    ASSERT_TRUE(LoadKeptTimelines(&error)) << error;
    EXPECT_EQ(TimeLine_Get(0)->GetEvent(0)->code->code, nullptr);
    EXPECT_NE(TimeLine_Get(0)->GetEvent(1)->code->code, nullptr);
}

TEST_F(TimelineGame, MomentsRunAsThePositionPassesThem)
{
    LoadTimeline({0, 1, 3});
    // Forwards, a step runs the moments from the position up to, not including, position + speed.
    // At speed 2 the first frame covers 0 and 1 and the second covers 2 and 3, so m3 comes in
    // frame two. At speed 0.5 the frame from 0.5 to 1 runs nothing and the one from 1 to 1.5 runs
    // m1.
    const struct {
        const char* name;
        float position, speed;
        bool loop;
        std::vector<std::string> frames;
        // Without looping the position runs on past either end, as 6 and -2 show. Looping forwards
        // it goes back to 0 once it has passed the last step: 0, 1, 2, 3, then 0 and 1, ending at
        // 2. Looping backwards from 1 it passes 0, continues at the last step, 3, and ends at 1.
        float finalPosition;
    } cases[] = {
        {"speed 1", 0, 1, false, {"m0", "m1", "", "m3", "", ""}, 6},
        {"speed 2", 0, 2, false, {"m0 m1", "m3", ""}, 6},
        {"speed 0.5", 0, 0.5f, false, {"m0", "", "m1", "", "", "", "m3", ""}, 4},
        {"passing several", 1, 3, false, {"m1 m3", ""}, 7},
        {"looping", 0, 1, true, {"m0", "m1", "", "m3", "m0", "m1"}, 2},
        // Backwards a step runs the moments from the last one at or before
        // the position down to, not including, the first one at or after
        // the target: a moment runs only when another one lies between it
        // and the target.
        {"backwards", 3, -1, false, {"", "", "m1", "", ""}, -2},
        {"backwards looping", 1, -1, true, {"m1", "", "", ""}, 1},
        {"backwards past several", 3, -3, false, {"m3 m1", ""}, -3},
        {"stopped", 1, 0, false, {"m0", ""}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* i = Player(c.position, c.speed, c.loop);
        for (size_t f = 0; f < c.frames.size(); ++f) EXPECT_EQ(Frame(), c.frames[f]) << "frame " << f;
        EXPECT_EQ(i->pPath->i_timelineposition, c.finalPosition);
        // The instance leaves the room list and the id map before it is deleted; otherwise the
        // next case's Frame would step a freed instance.
        room.clear();
        i->RemoveFromIdMap();
        delete i;
    }
}

TEST_F(TimelineGame, ScriptsMovingThePositionSkipOrReplayMoments)
{
    LoadTimeline({0, 1, 2, 5});
    CInstance* i = Player(0, 1, false);
    EXPECT_EQ(Frame(), "m0");
    // Jumping from 1 to 5 skips the moment at 2: a step starts from the position it finds and does
    // not catch up on what lies between. Going back to 1 below runs m1 for the same reason.
    i->SetTimelinePosition(5);
    EXPECT_EQ(Frame(), "m5");
    i->SetTimelinePosition(1);
    EXPECT_EQ(Frame(), "m1");

    // At speed 0 the moments from the previous position (where the last
    // step found the timeline) up to the current one run.
    i->SetTimelineSpeed(0);
    EXPECT_EQ(Frame(), "m1");
    EXPECT_EQ(i->GetTimelinePrevPosition(), 2);
    // Now the range is 2 up to, not including, 5: m2 runs and m5 does not. On the following frame
    // both ends are 5, so nothing is left to run.
    i->SetTimelinePosition(5);
    EXPECT_EQ(Frame(), "m2");
    EXPECT_EQ(Frame(), "");
}

TEST_F(TimelineGame, OnlyRunningInstancesWithATimelinePlay)
{
    LoadTimeline({0, 1});
    CInstance* stopped = Player(0, 1, false);
    stopped->m_Instflags &= ~INSTANCE_TIMELINE_RUNNING;
    CInstance* missing = Player(0, 1, false);
    // The table holds just timeline 0, so index 5 names nothing; the instance is passed over and
    // its position stays where it is.
    missing->SetTimelineIndex(5);
    CInstance* deactivated = Player(0, 1, false);
    deactivated->m_Instflags |= INSTANCE_DEACTIVATED;
    CInstance* plays = Player(0, 1, false);
    EXPECT_EQ(Frame(), "m0");
    // Shows that the one moment traced belongs to the instance that may play, not to one of the
    // three others.
    EXPECT_EQ(trace.front(), "m0@" + std::to_string(plays->i_id));
    EXPECT_EQ(stopped->pPath->i_timelineposition, 0);
    EXPECT_EQ(missing->pPath->i_timelineposition, 0);
    EXPECT_EQ(deactivated->pPath->i_timelineposition, 0);

    // While a room change is pending the position moves on but no moment runs.
    switchCode = 3;
    EXPECT_EQ(Frame(), "");
    EXPECT_EQ(plays->pPath->i_timelineposition, 2);
}

TEST_F(TimelineGame, MomentsRunAsTheTimelineEventAndRestoreTheCurrentEvent)
{
    GameBuilder b;
    b.AddCode("noting", "call.i note_event 0\npopz.v\nexit.i\n");
    b.AddScript("script_note", "noting");
    LoadTimeline({0, 2}, b);
    ASSERT_TRUE(Script_Prepare());
    // Script 0 is script_note, the only script in the builder. It goes between the two compiled
    // moments and calls note_event.
    TimeLine_Get(0)->AddScriptMoment(1, 0);
    // Step 2 already has compiled code, and adding a script there does not displace it: the third
    // frame still traces m2. SetScriptMoment is the call that replaces the code.
    TimeLine_Get(0)->AddScriptMoment(2, 0);
    Player(0, 1, false);
    // Values that differ from the timeline event's type 100000 and object 0, so the checks at the
    // end show that they were put back after the moments had run.
    Current_Event_Type = 3;
    Current_Event_Object = 7;
    Current_Event_Number = 1;
    EXPECT_EQ(Frame(), "m0");
    EXPECT_EQ(Frame(), "event 100000 0 1");
    EXPECT_EQ(Frame(), "m2");
    EXPECT_EQ(Current_Event_Type, 3);
    EXPECT_EQ(Current_Event_Object, 7);
    EXPECT_EQ(Current_Event_Number, 1);

    Script_Free();
}

TEST_F(TimelineGame, AMomentMayDeleteItsOwnTimeline)
{
    RegisterTimelineFunctions();
    GameBuilder b;
    // Deletes timeline 0, the one that is playing it, and then traces "after" to show that the
    // running code gets to its end although its timeline is gone.
    b.AddCode("delete_own", "push.i 0\nconv.i.v\ncall.i timeline_delete 1\npopz.v\n"
                            "push.s \"after\"\nconv.s.v\ncall.i trace 1\npopz.v\nexit.i\n");
    TimelineDesc t;
    t.name = "timeline_self";
    // Both moments use the same code. If the step went on to the second one after the deletion,
    // "after" would appear twice and timeline_main, by then at index 0, would be deleted too.
    t.moments = {{0, "delete_own"}, {1, "delete_own"}};
    b.timelines.push_back(t);
    LoadTimeline({}, b);
    // At speed 5 the first frame covers both moments, at 0 and 1, so the deletion happens while a
    // moment is still due.
    CInstance* i = Player(0, 5, true);
    EXPECT_EQ(Frame(), "after");
    EXPECT_EQ(TimeLine_Find("timeline_self"), -1);
    EXPECT_STREQ(TimeLine_GetName(0), "timeline_main");
    // The loop point is taken from what index 0 names now: no moments, so 0.
    EXPECT_EQ(i->pPath->i_timelineposition, 0);
    EXPECT_EQ(Frame(), "");
}

} // namespace
