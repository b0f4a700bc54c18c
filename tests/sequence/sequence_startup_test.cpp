// Start-up turns the event functions and moments of loaded sequences into
// methods. (These tests load whole games, which set up the variable names
// anew; the property tests run before them, as the class prototypes keep the
// names of the first game.)
#include <gtest/gtest.h>

#include "gamebuild/game_builder.h"
#include "object_fixture.h"
#include "sequence/sequence.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_table.h"
#include "value/variable_names.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

// Builds a small game whose one sequence names script functions for its events and moments, then
// checks what each name turns into. The load comes first, then Script_Prepare, then
// Sequence_Prepare, and the properties are read only after all three. A name that matches a script
// ends as a method object, and one that matches none ends as -1. TearDown clears the scripts and
// the sequence table before the base fixture takes down the game.
class SequenceStartup : public ObjectGameTest {
protected:
    void TearDown() override
    {
        Script_Free();
        Sequence_ClearTable();
        ObjectGameTest::TearDown();
    }
};

TEST_F(SequenceStartup, EventFunctionsAndMomentsBecomeMethods)
{
    GameBuilder b;
    b.objects.push_back(Obj("any_object"));
    b.AddCode("stepping", "exit.i\n");
    b.AddCode("momenting", "exit.i\n");
    b.AddScript("script_step", "stepping");
    b.AddScript("script_moment", "momenting");
    // No script is called "nothing_here", so one event and one moment cannot be bound, and
    // start-up must still succeed.
    GameDescription_Parse("sequence s length 30\n"
                          "    event 3 \"script_step\"\n"
                          "    event 9 \"script_step\"\n"
                          "    event 4 \"nothing_here\"\n"
                          "    moment 1.0 ch 0 1 \"script_moment\"\n"
                          "    moment 2.0 ch 0 1 \"nothing_here\"\n"
                          "end\n",
                          b);
    LoadOrFail(b);
    ASSERT_TRUE(Script_Prepare());
    Sequence* s = Sequence_Find("s");
    ASSERT_NE(s, nullptr);
    // Before Sequence_Prepare the count still covers the three event lines, while the map holds
    // two entries.
    EXPECT_EQ(s->eventFunctionCount, 3);
    EXPECT_EQ(s->eventFunctions.Count(), 2);
    ASSERT_TRUE(Sequence_Prepare());

    const RValue* step = s->FindOwnProperty(Variable_GetSlotId("event_step"));
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(KindOf(*step), VALUE_OBJECT);
    EXPECT_EQ(step->pObj->objectKind, OBJECT_KIND_METHOD);
    // An event without a method still has its property, holding the real -1, so a lookup gives a
    // value and not null.
    for (const char* unbound : {"event_create", "event_step_begin", "event_broadcast_message"}) {
        const RValue* v = s->FindOwnProperty(Variable_GetSlotId(unbound));
        ASSERT_NE(v, nullptr) << unbound;
        EXPECT_EQ(KindOf(*v), VALUE_REAL) << unbound;
        EXPECT_EQ(v->val, -1) << unbound;
    }

    // Keyframes are kept in key order, so index 0 is the moment at 1.0 and index 1 the one at 2.0.
    SequenceKeyframeData* found = s->momentKeyframes->keyframes[0]->FirstChannel();
    SequenceKeyframeData* missing = s->momentKeyframes->keyframes[1]->FirstChannel();
    const RValue* event = found->FindOwnProperty(Variable_GetSlotId("event"));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(KindOf(*event), VALUE_OBJECT);
    const RValue* none = missing->FindOwnProperty(Variable_GetSlotId("event"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->val, -1);
    // The names are released either way.
    EXPECT_FALSE(found->hasFunctionName);
    EXPECT_FALSE(missing->hasFunctionName);
}

} // namespace
