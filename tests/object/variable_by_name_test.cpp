/*
 * Exercises the built-ins that read, write and list instance variables by name, and the alarm
 * built-ins, by calling them through the function table as a script would. SetUp loads a game with
 * two objects and registers what is missing; Run then packs plain C++ values into arguments, finds
 * the routine by name and returns its result. The tests compare these results with each other and
 * with the instance's own fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/variable_registrar.h"
#include "object/alarm_builtins.h"
#include "object/instance.h"
#include "object/variable_builtins.h"
#include "object_fixture.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "vm/builtin_variables.h"

namespace {

class VariableOnInstances : public ObjectGameTest {
protected:
    void SetUp() override
    {
        ObjectGameTest::SetUp();
        GameBuilder b;
        b.objects = {Obj("hero"), Obj("enemy")};
        LoadOrFail(b);
        // The name tables and the function table are global and may already be filled by an
        // earlier test, so each registration runs only when its own entry is missing.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        if (!Fn("variable_instance_get")) RegisterVariableFunctions();
        if (!Fn("alarm_get")) RegisterAlarmFunctions();
    }

    // Returns null for an unknown name, which SetUp uses as its sign that registration is still
    // needed. Run calls the result without a check, so a name must be registered before it is used
    // there.
    static TRoutine Fn(const char* name)
    {
        for (int32_t i = 0; i < BuiltinFunctionCount; ++i)
            if (std::strcmp(BuiltinFunctions[i].name, name) == 0) return BuiltinFunctions[i].function;
        return nullptr;
    }

    // Calls a built-in on self with a number target (or index), an optional name and value.
    static RValue Run(const char* name, CInstance* self, double target, const char* text = nullptr,
                      double value = 0, int argc = -1)
    {
        RValue args[3];
        InitReal(args[0], target);
        // With a text the arguments are target, name, value; without one the value moves up to the
        // second place, as alarm_set needs it.
        if (text) CreateStringRValue(&args[1], text); else InitReal(args[1], value);
        InitReal(args[2], value);
        RValue result;
        InitUndefined(result);
        // The default count is 3 with a text and 1 without. Getters that take a name therefore
        // pass 2, or they would be handed a value as well.
        const int count = argc >= 0 ? argc : (text ? 3 : 1);
        Fn(name)(result, self, self, count, args);
        // The second argument is the only one that can hold a string. The result is left to the
        // caller, who has to free it when it holds an array.
        FreeRValue(&args[1]);
        return result;
    }
};

TEST_F(VariableOnInstances, TargetsNameSelfIdsObjectsAndAll)
{
    CInstance* a = Spawn(0);
    CInstance* b = Spawn(0);
    CInstance* e = Spawn(1);
    Run("variable_instance_set", a, -1, "misc_hp", 10);
    Run("variable_instance_set", nullptr, double(b->i_id), "misc_hp", 20);
    // An object index sets the first instance of the object.
    Run("variable_instance_set", nullptr, 1, "misc_ammo", 5);

    EXPECT_EQ(Run("variable_instance_get", a, -1, "misc_hp", 0, 2).val, 10);
    EXPECT_EQ(Run("variable_instance_get", nullptr, double(b->i_id), "misc_hp", 0, 2).val, 20);
    EXPECT_EQ(Run("variable_instance_get", nullptr, double(e->i_id), "misc_ammo", 0, 2).val, 5);
    // Object 1 has one instance, which was given misc_ammo but not misc_hp. The next line finds
    // misc_ammo because target -3 searches across the instances of every object.
    EXPECT_EQ(Run("variable_instance_exists", nullptr, 1, "misc_hp", 0, 2).val, 0);
    EXPECT_EQ(Run("variable_instance_exists", nullptr, -3, "misc_ammo", 0, 2).val, 1);
    EXPECT_EQ(Run("variable_instance_names_count", nullptr, double(a->i_id)).val, 1);
    RValue names = Run("variable_instance_get_names", a, -1);
    ASSERT_EQ(KindOf(names), VALUE_ARRAY);
    ASSERT_EQ(names.pRefArray->length, 1);
    EXPECT_STREQ(GetStringOrEmpty(&names.pRefArray->items[0]), "misc_hp");
    FreeRValue(&names);
}

TEST_F(VariableOnInstances, BuiltinVariablesOfInstancesGoThroughTheirAccessors)
{
    if (FindBuiltinVariable("x") < 0) RegisterAllVariables();
    CInstance* a = Spawn(0, 12, 34);
    EXPECT_EQ(Run("variable_instance_get", nullptr, double(a->i_id), "x", 0, 2).val, 12);
    EXPECT_EQ(Run("variable_instance_exists", nullptr, double(a->i_id), "y", 0, 2).val, 1);
    Run("variable_instance_set", nullptr, double(a->i_id), "x", 50);
    EXPECT_EQ(a->i_x, 50);
    // Built-in variables are not members: they are neither counted nor listed.
    EXPECT_EQ(Run("variable_instance_names_count", nullptr, double(a->i_id)).val, 0);
}

TEST_F(VariableOnInstances, ExistenceOverAllSkipsInactiveInstances)
{
    CInstance* off = Spawn(0);
    CInstance* dead = Spawn(0);
    Spawn(1);
    Run("variable_instance_set", nullptr, double(off->i_id), "misc_key", 1);
    Run("variable_instance_set", nullptr, double(dead->i_id), "misc_key", 1);
    // The flags are set after the values are written, so both hidden instances do hold misc_key.
    // The active third instance lacks it, which makes the answer 0 until one flag is cleared
    // below.
    off->m_Instflags |= INSTANCE_DEACTIVATED;
    dead->m_Instflags |= INSTANCE_PENDING_DESTROY;
    EXPECT_EQ(Run("variable_instance_exists", nullptr, -3, "misc_key", 0, 2).val, 0);
    dead->m_Instflags &= ~INSTANCE_PENDING_DESTROY;
    EXPECT_EQ(Run("variable_instance_exists", nullptr, -3, "misc_key", 0, 2).val, 1);
}

TEST_F(VariableOnInstances, AlarmsOfTheCallingInstance)
{
    CInstance* a = Spawn(0);
    RValue ignored = Run("alarm_set", a, 3, nullptr, 40, 2);
    EXPECT_EQ(Run("alarm_get", a, 3).val, 40);
    EXPECT_EQ(a->GetAlarm(3), 40);
    // Valid alarms run from 0 to 11, so these are the nearest indices outside on each side.
    // Setting them is ignored and reading them gives -1.
    for (double index : {12.0, -1.0}) {
        Run("alarm_set", a, index, nullptr, 5, 2);
        EXPECT_EQ(Run("alarm_get", a, index).val, -1) << index;
    }
    // Looking at all twelve alarms would reveal a refused write that landed in a neighbour; an
    // alarm that was not set reads -1.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a->GetAlarm(i), i == 3 ? 40 : -1) << i;
    FreeRValue(&ignored);
}

} // namespace
