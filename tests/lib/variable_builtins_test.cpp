/*
 * Runs the variable_global, variable_struct, variable_instance and static built-ins by name,
 * mostly writing through one and reading back through another. The fixture gives every test a
 * fresh GlobalObject, so global variables set in one test cannot show up in the next. Besides
 * plain reads and writes, the tests pin down how own members differ from those of a prototype, and
 * which bad targets raise an error and which are passed over quietly.
 */
#include "misc_test_support.h"

#include <algorithm>
#include <set>

#include "game/variable_registrar.h"
#include "object/variable_builtins.h"
#include "value/object_free.h"
#include "value/property_model.h"
#include "value/script_object.h"
#include "vm/builtin_variables.h"
#include "vm/variable_access.h"

namespace {

// Swaps GlobalObject for the length of a test; saved holds the earlier pointer, which is put back
// afterwards whatever it was.
class VariableByName : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        // "score" stands for the whole set of built-in variables: if it is missing, all of them
        // are registered, and later tests that find it skip the step.
        if (FindBuiltinVariable("score") < 0) RegisterAllVariables();
        saved = GlobalObject;
        GlobalObject = AllocScriptObject(3, VALUE_UNSET, OBJECT_KIND_STRUCT);
    }
    void TearDown() override
    {
        // The test's object is freed while GlobalObject still points to it; the old pointer is
        // then restored before the base class tears down.
        FreeScriptObject(GlobalObject, false);
        GlobalObject = saved;
        LibTest::TearDown();
    }

    static Val Struct()
    {
        Val s;
        NewPlainObject(&s.v);
        return s;
    }
    // Looks the built-in up by name on each call. Tests that expect an error text pass MiscFn to
    // CallError instead.
    static Val Run(const char* name, std::initializer_list<Val> args) { return Call(MiscFn(name), args); }

    ScriptObject* saved = nullptr;
};

TEST_F(VariableByName, GlobalVariablesSkipBuiltinNames)
{
    EXPECT_EQ(Run("variable_global_exists", {Str("misc_lives")}).Real(), 0);
    EXPECT_EQ(KindOf(Run("variable_global_get", {Str("misc_lives")}).v), VALUE_UNDEFINED);
    Run("variable_global_set", {Str("misc_lives"), Num(3)});
    EXPECT_EQ(Run("variable_global_exists", {Str("misc_lives")}).Real(), 1);
    EXPECT_EQ(Run("variable_global_get", {Str("misc_lives")}).Real(), 3);
    // Writing again replaces the kind along with the value: the number 3 becomes a string.
    Run("variable_global_set", {Str("misc_lives"), Str("many")});
    EXPECT_EQ(Run("variable_global_get", {Str("misc_lives")}).Text(), "many");

    // A built-in variable's name is neither read nor written through the global object.
    const int32_t before = GlobalObject->propertyMap ? GlobalObject->propertyMap->Count() : 0;
    Run("variable_global_set", {Str("score"), Num(50)});
    EXPECT_EQ(KindOf(Run("variable_global_get", {Str("score")}).v), VALUE_UNDEFINED);
    // An object may have no property map yet, which counts as 0 members. An equal count shows that
    // the refused write did not create a member either.
    EXPECT_EQ(GlobalObject->propertyMap ? GlobalObject->propertyMap->Count() : 0, before);
}

TEST_F(VariableByName, StructMembersByName)
{
    Val s = Struct();
    EXPECT_EQ(Run("variable_struct_exists", {s, Str("misc_hp")}).Real(), 0);
    EXPECT_EQ(KindOf(Run("variable_struct_get", {s, Str("misc_hp")}).v), VALUE_UNDEFINED);
    Run("variable_struct_set", {s, Str("misc_hp"), Num(7)});
    // The variable_instance functions accept a struct as target and reach the same members as the
    // variable_struct ones, so the two families are mixed here on purpose.
    Run("variable_instance_set", {s, Str("misc_name"), Str("bob")});
    EXPECT_EQ(Run("variable_instance_exists", {s, Str("misc_hp")}).Real(), 1);
    EXPECT_EQ(Run("variable_struct_get", {s, Str("misc_hp")}).Real(), 7);
    EXPECT_EQ(Run("variable_instance_get", {s, Str("misc_name")}).Text(), "bob");
    EXPECT_EQ(Run("variable_struct_names_count", {s}).Real(), 2);

    Val names = Run("variable_struct_get_names", {s});
    ASSERT_EQ(names.Length(), 2);
    // Compared as a set because the order of the names is not part of what is checked. The ASSERT
    // on the length comes first so that At(0) and At(1) are in range.
    std::set<std::string> got{GetStringOrEmpty(&names.At(0)), GetStringOrEmpty(&names.At(1))};
    EXPECT_EQ(got, (std::set<std::string>{"misc_hp", "misc_name"}));

    Run("variable_struct_remove", {s, Str("misc_hp")});
    EXPECT_EQ(Run("variable_struct_exists", {s, Str("misc_hp")}).Real(), 0);
    EXPECT_EQ(Run("variable_struct_names_count", {s}).Real(), 1);
    // Removing a name the struct does not have changes nothing and leaves the count at 1.
    Run("variable_struct_remove", {s, Str("misc_never_named")});
    EXPECT_EQ(Run("variable_struct_names_count", {s}).Real(), 1);

    Val empty = Struct();
    EXPECT_EQ(Run("variable_struct_get_names", {empty}).Length(), 0);
    EXPECT_EQ(Run("variable_struct_names_count", {empty}).Real(), 0);
}

TEST_F(VariableByName, ReadingAMissingMemberDoesNotMakeItExist)
{
    Val s = Struct();
    Run("variable_struct_set", {s, Str("misc_a"), Num(1)});
    // A read of a missing member through the property chain leaves an empty entry behind.
    s.v.pObj->FindPropertyInChain(Variable_GetSlotId("misc_ghost"));
    // The entry's presence alone must not count as existence; the answer has to depend on whether
    // it holds a value.
    EXPECT_EQ(Run("variable_struct_exists", {s, Str("misc_ghost")}).Real(), 0);
}

TEST_F(VariableByName, PrototypeMembersExistButAreNotOwnNames)
{
    Val proto = Struct();
    Run("variable_struct_set", {proto, Str("misc_shared"), Num(1)});
    Val s = Struct();
    // Makes proto the prototype of s. From here on, exists and get follow the chain, while
    // names_count looks only at own members and stays 0.
    Run("static_set", {s, proto});
    EXPECT_EQ(Run("variable_struct_exists", {s, Str("misc_shared")}).Real(), 1);
    EXPECT_EQ(Run("variable_struct_get", {s, Str("misc_shared")}).Real(), 1);
    EXPECT_EQ(Run("variable_struct_names_count", {s}).Real(), 0);
    Val got = Run("static_get", {s});
    ASSERT_EQ(KindOf(got.v), VALUE_OBJECT);
    // static_get hands back the same object, not a copy of it.
    EXPECT_EQ(got.v.pObj, proto.v.pObj);
    // Removing an own member does not hide the prototype's.
    Run("variable_struct_set", {s, Str("misc_shared"), Num(2)});
    // The own value 2 was in front of the prototype's 1; once it is removed, the lookup reaches
    // the prototype again.
    Run("variable_struct_remove", {s, Str("misc_shared")});
    EXPECT_EQ(Run("variable_struct_exists", {s, Str("misc_shared")}).Real(), 1);
}

TEST_F(VariableByName, SetPreAndPostReportTheStoredAndPreviousValues)
{
    Val s = Struct();
    // The pre form returns the value just stored, 5. The post form below stores 6 but returns the
    // 5 it replaced.
    Val pre = Run("variable_struct_set_pre", {s, Str("misc_n"), Num(5)});
    EXPECT_EQ(pre.Real(), 5);
    Val post = Run("variable_struct_set_post", {s, Str("misc_n"), Num(6)});
    EXPECT_EQ(post.Real(), 5);
    EXPECT_EQ(Run("variable_struct_get", {s, Str("misc_n")}).Real(), 6);
    Val fresh = Run("variable_struct_set_post", {s, Str("misc_fresh"), Str("x")});
    // With no previous value, post returns unset, not the undefined that a plain get of a missing
    // member gives.
    EXPECT_EQ(KindOf(fresh.v), VALUE_UNSET);
    EXPECT_EQ(Run("variable_struct_get", {s, Str("misc_fresh")}).Text(), "x");
    // On the global object the ordinary variable write is used.
    Val global;
    // Wraps GlobalObject in a value by hand, as the struct functions take their target as an
    // argument.
    global.v.pObj = GlobalObject;
    global.v.flags = 0;
    global.v.kind = VALUE_OBJECT;
    Run("variable_struct_set_post", {global, Str("misc_g"), Num(9)});
    EXPECT_EQ(Run("variable_struct_set_post", {global, Str("misc_g"), Num(10)}).Real(), 9);
    EXPECT_EQ(Run("variable_global_get", {Str("misc_g")}).Real(), 10);
    // Drops the reference before the wrapper goes out of scope, because the object belongs to the
    // fixture and is freed in TearDown.
    global.v.kind = VALUE_UNDEFINED;
}

TEST_F(VariableByName, ErrorsAndTargetsThatDenoteNothing)
{
    // A valid struct as target leaves the name as the only possible reason for the error.
    Val s = Struct();
    for (const char* name : {"variable_struct_set", "variable_instance_set", "variable_struct_set_pre",
                             "variable_struct_set_post"}) {
        EXPECT_EQ(CallError(MiscFn(name), {s, Str("@@internal"), Num(1)}),
                  "illegal to use internal names (names that start with @@)")
            << name;
    }
    // Targets that name no instance (no room, no self) are quiet.
    for (double target : {-1.0, -3.0, 5.0, 100123.0}) {
        EXPECT_EQ(KindOf(Run("variable_instance_get", {Num(target), Str("misc_hp")}).v), VALUE_UNDEFINED);
        EXPECT_EQ(Run("variable_instance_exists", {Num(target), Str("misc_hp")}).Real(), 0);
        // The count is -1 when the target denotes nothing, which tells it apart from the 0 of an
        // empty struct. The list of names is empty in both cases.
        EXPECT_EQ(Run("variable_instance_names_count", {Num(target)}).Real(), -1);
        EXPECT_EQ(Run("variable_instance_get_names", {Num(target)}).Length(), 0);
        EXPECT_EQ(CallError(MiscFn("variable_instance_set"), {Num(target), Str("misc_hp"), Num(1)}), "");
    }
}

TEST_F(VariableByName, StaticSetRefusesNonStructs)
{
    // Each call has one wrong argument and one valid struct, so the number in the message shows
    // which of them was checked.
    Val s = Struct();
    EXPECT_EQ(CallError(MiscFn("static_set"), {Num(3), s}),
              "static_set argument 1 incorrect type (number) needs to be a struct");
    EXPECT_EQ(CallError(MiscFn("static_set"), {s, Str("x")}),
              "static_set argument 2 incorrect type (string) needs to be a struct");
    // Functions without a script have no static struct.
    EXPECT_EQ(KindOf(Run("static_get", {Num(3)}).v), VALUE_UNDEFINED);
}

TEST_F(VariableByName, StaticSetRefusesChainsThatComeBackRound)
{
    Val a = Struct();
    Val b = Struct();
    const std::string loop = "static_set :: the static struct leads back to the struct it would be set on";
    // The shortest loop is a struct set on itself. Next a is given b, which is allowed, and then b
    // given a would close the ring a, b, a, in which a walk up the prototypes finds no end.
    EXPECT_EQ(CallError(MiscFn("static_set"), {a, a}), loop);
    EXPECT_EQ(CallError(MiscFn("static_set"), {a, b}), "");
    EXPECT_EQ(CallError(MiscFn("static_set"), {b, a}), loop);
    EXPECT_EQ(KindOf(Run("static_get", {b}).v), VALUE_UNDEFINED);   // left as it was
}

} // namespace
