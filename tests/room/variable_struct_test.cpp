// The variable struct of instance creation: its values reach the new
// instance, and its script methods bound to the struct act on the instance.
#include <gtest/gtest.h>

#include "object/instance.h"
#include "room/run_commands.h"
#include "room_fixture.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/variable_names.h"
#include "vm/variable_access.h"

namespace {

// Only its address matters: it marks which script a method carries, and no test runs it.
int g_scriptStandIn;

// Reads a variable of the instance by name; a missing one fails the test and comes back undefined.
RValue SlotOf(CInstance* instance, const char* name)
{
    RValue v;
    InitUndefined(v);
    EXPECT_TRUE(Variable_GetSlot(instance, Variable_GetSlotId(name), ARRAY_INDEX_WHOLE, &v, false, false)) << name;
    return v;
}

TEST_F(RoomGameTest, VariableStructValuesAndBoundMethodsMoveToTheNewInstance)
{
    GameBuilder b;
    AddTracedObject(b, "holder", {{0, 0, "create"}});
    RoomDesc room;
    room.name = "rm";
    b.rooms = {room};
    LoadOrFail(b);
    Start();

    RValue holder;
    NewPlainObject(&holder);
    ScriptObject* variables = holder.pObj;
    auto* bound = new MethodObject();
    bound->script = &g_scriptStandIn;
    // The method is bound to the struct itself, which is the case creation has to redirect to the
    // new instance.
    bound->boundSelf.pObj = variables;
    bound->boundSelf.flags = 0;
    bound->boundSelf.kind = VALUE_OBJECT;
    auto* unbound = new MethodObject();
    unbound->script = &g_scriptStandIn;
    variables->AddReal("hp", 12);
    variables->AddObject("act", bound, 0);
    variables->AddObject("plain", unbound, 0);

    CInstance* made = Run_InstanceCreateDepth(0, 0, 0, 0, nullptr, variables);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(SlotOf(made, "hp").val, 12);

    const RValue act = SlotOf(made, "act");
    ASSERT_EQ(KindOf(act), VALUE_OBJECT);
    ASSERT_EQ(act.pObj->objectKind, OBJECT_KIND_METHOD);
    // The instance gets a method object of its own with the same script, bound to the instance.
    // The struct's original is rebound too, so it no longer refers to the struct.
    const auto* copy = static_cast<const MethodObject*>(act.pObj);
    EXPECT_NE(copy, bound);
    EXPECT_EQ(copy->script, &g_scriptStandIn);
    EXPECT_EQ(copy->boundSelf.pObj, made);
    EXPECT_EQ(bound->boundSelf.pObj, made);

    // A method without a bound self is not copied: struct and instance share the one object, and
    // it stays unbound.
    const RValue plain = SlotOf(made, "plain");
    EXPECT_EQ(plain.pObj, unbound);
    EXPECT_EQ(KindOf(unbound->boundSelf), VALUE_UNSET);
}

} // namespace
