// Instance variables as a compiled game reads and writes them, run on the
// runner over values of every kind: variables and built-ins of self and
// other, of an instance named by its id (in the instruction, popped, or as a
// value on the stack), of the first instance of an object with several, of
// noone and of instances destroyed during the step; unset variables, arrays
// held in instance variables, and built-in names on a struct. The fast loop
// takes these shapes; each gives the results and error texts the general
// push and pop handlers give. The expected texts are what the handlers print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The room: three things (ids 100001 to 100003, object 0), each with w = 10,
// then the tester (id 100004, object 1) whose create event runs the shapes.
const std::vector<std::string> kValues = {
    Real("5.5"),
    Int(7),
    Value("int64", {Int(7)}),
    Text("abc"),
    Value("bool", {Int(1)}),
    "call.i nothing 0\n",
    Value("array_create", {Int(2)}),
    Value("@@NewObject@@", {Text("x"), Int(4)}),
};

using Shape = ShapeScript;

// with (100001) { <body> }: self is the first thing, other the tester.
std::string WithFirstThing(const std::string& body)
{
    return "push.i 100001\npushenv end\nbody:\n" + body + "end:\npopenv body\n";
}

const std::vector<Shape> kShapes = {
    // self's variable written and read, an int32 stored over it, and updated
    {"self_rw", "push.v -15.argument0\npop.v.v self.w\npush.v self.w\nret.v\n"},
    {"self_popi", "push.v -15.argument0\npop.v.v self.w\npush.i.e 4\npop.v.i self.w\npush.v self.w\nret.v\n"},
    {"self_add", "push.v -15.argument0\npop.v.v self.w\npush.v self.w\npush.i.e 3\nadd.i.v\npop.v.v self.w\n"
                 "push.v self.w\nret.v\n"},
    // other's variable from inside a with-block, and other's int32 store
    {"other_rw", WithFirstThing("push.v -15.argument0\npop.v.v other.q\npush.v other.q\npop.v.v local.r\n") +
                     "push.l.v r\nret.v\n"},
    {"other_popi", WithFirstThing("push.v -15.argument0\npop.v.v other.q\npush.i.e 6\npop.v.i other.q\n") +
                       "push.v self.q\nret.v\n"},
    // built-ins of self and other: position, an int32 store, speed and its parts
    {"builtin_x", "push.v -15.argument0\npop.v.v self.x\npush.v self.x\nret.v\n"},
    {"builtin_popi", "push.i.e 4\npop.v.i self.y\npush.v -15.argument0\npop.v.v self.y\npush.v self.y\nret.v\n"},
    {"builtin_speed", "push.v -15.argument0\npop.v.v self.speed\npush.v self.hspeed\nret.v\n"},
    {"builtin_other", WithFirstThing("push.v -15.argument0\npop.v.v other.x\npush.v other.x\npop.v.v local.r\n") +
                          "push.l.v r\nret.v\n"},
    {"builtin_readonly", "push.v -15.argument0\npop.v.v self.id\npush.v self.id\nret.v\n"},
    // variables never set, on self and on other
    {"unset_self", "push.v self.never\nret.v\n"},
    {"unset_other", WithFirstThing("push.v other.never\npop.v.v local.r\n") + "push.l.v r\nret.v\n"},
    // an instance id in the instruction, popped from the stack, and as a value
    {"id_rw", "push.v -15.argument0\npop.v.v 100002.w\npush.v 100002.w\nret.v\n"},
    {"id_popped", "push.v -15.argument0\npush.i 100002\npop.v.v stack.w\npush.i 100002\npush.v stack.w\nret.v\n"},
    {"id_value", "push.v -15.argument0\npush.i 100002\nconv.i.v\npop.v.v stacktop.w\npush.i 100002\nconv.i.v\n"
                 "push.v stacktop.w\nret.v\n"},
    {"id_ref", "push.v -15.argument0\npush.v 100002.id\npop.v.v stacktop.w\npush.v 100002.id\npush.v stacktop.w\n"
               "ret.v\n"},
    {"id_unset", "push.v 100002.never\nret.v\n"},
    // the value itself as the target of a read
    {"value_target", "push.v -15.argument0\npush.v stacktop.w\nret.v\n"},
    // an object with three instances: a store reaches every one, a read the first
    {"object_rw", "push.v -15.argument0\npop.v.v 0.w\npush.v 0.w\nret.v\n"},
    {"object_all", "push.v -15.argument0\npop.v.v 0.w\npush.v 100003.w\nret.v\n"},
    {"object_popped", "push.v -15.argument0\npush.i.e 0\npop.v.v stack.w\npush.i.e 0\npush.v stack.w\nret.v\n"},
    {"object_none", "push.v 7.w\nret.v\n"},
    {"noone", "push.v noone.w\nret.v\n"},
    {"global_rw", "push.v -15.argument0\npop.v.v global.g\npush.v global.g\nret.v\n"},
    // an array in an instance variable: an element written, then read, then the whole
    {"array_element", "push.v -15.argument0\npop.v.v self.w\npush.i.e 5\nconv.i.v\npush.i.e -1\npush.i.e 1\n"
                      "pop.v.v stack.w[]\npush.i.e -1\npush.i.e 1\npush.v stack.w[]\nret.v\n"},
    {"array_whole", "push.v -15.argument0\npop.v.v self.w\npush.i.e 5\nconv.i.v\npush.i.e -1\npush.i.e 0\n"
                    "pop.v.v stack.w[]\npush.v self.w\nret.v\n"},
    // a built-in's name on a struct is an ordinary member
    {"struct_x", "push.v -15.argument0\npushenv struct send\nsbody:\npush.v self.x\npop.v.v local.r\nsend:\n"
                 "popenv sbody\npush.l.v r\nret.v\n"},
    // the first thing destroyed during the step: the object's first live
    // instance is the second; the destroyed one is read, written and named
    // as a value
    {"destroyed_object", Call("instance_destroy", {Int(100001)}) +
                             "push.v -15.argument0\npop.v.v 100002.w\npush.v 0.w\nret.v\n"},
    {"destroyed_id", "push.v 100001.w\nret.v\n"},
    {"destroyed_store", "push.v -15.argument0\npop.v.v 100001.w\npush.i.e 1\nconv.i.v\nret.v\n"},
    {"destroyed_value", "push.i 100001\nconv.i.v\npush.v stacktop.w\nret.v\n"},
};

// The same text for every value.
std::vector<std::string> Same(const std::string& text)
{
    return std::vector<std::string>(8, text);
}

// Each value read back as it was stored.
const std::vector<std::string> kStored = {"number 5.50", "number 7",      "int64 7",       "string abc",
                                          "bool 1",      "undefined undefined", "array [ 0,0 ]", "struct "};
// Each value as a built-in that holds a number takes it.
const std::vector<std::string> kAsNumber = {"number 5.50",
                                            "number 7",
                                            "number 7",
                                            "unable to convert string \"abc\" to number",
                                            "number 1",
                                            "REAL argument incorrect type undefined",
                                            "REAL argument incorrect type array",
                                            "number 0"};

// The lines the general handlers print for each shape, one per value of
// kValues in order: the result's type and value, or the error's text.
const std::vector<std::vector<std::string>> kExpected = {
    // self_rw
    kStored,
    // self_popi
    Same("number 4"),
    // self_add
    {"number 8.50", "number 10", "int64 10", "DoAdd :: Execution Error", "number 4", "DoAdd :2: undefined value",
     "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable"},
    // other_rw
    kStored,
    // other_popi
    Same("number 6"),
    // builtin_x
    kAsNumber,
    // builtin_popi
    kAsNumber,
    // builtin_speed
    kAsNumber,
    // builtin_other
    kAsNumber,
    // builtin_readonly
    Same("unable to set built in variable id\n"),
    // unset_self
    Same("Variable tester.never(100003, -2147483648) not set before reading it."),
    // unset_other
    Same("Variable tester.never(100003, -2147483648) not set before reading it."),
    // id_rw
    kStored,
    // id_popped
    kStored,
    // id_value
    kStored,
    // id_ref
    kStored,
    // id_unset
    Same("Variable thing.never(100003, -2147483648) not set before reading it."),
    // value_target
    {"Unable to find instance for object index 5", "Unable to find instance for object index 7",
     "Unable to find instance for object index 7", "unable to convert string \"abc\" to integer", "struct ",
     "Variable <unknown_object>.w(100000, -2147483648) cannot be resolved.", "I32 argument is array",
     "Variable <unknown_object>.w(100000, -2147483648) not set before reading it."},
    // object_rw
    kStored,
    // object_all
    kStored,
    // object_popped
    kStored,
    // object_none
    Same("Variable <unknown_object>.w(100000, -2147483648) not set before reading it."),
    // noone
    Same("Variable <unknown_object>.w(100000, -2147483648) not set before reading it."),
    // global_rw
    kStored,
    // array_element
    Same("number 5"),
    // array_whole
    {"array [ 5 ]", "array [ 5 ]", "array [ 5 ]", "array [ 5 ]", "array [ 5 ]", "array [ 5 ]", "array [ 5,0 ]",
     "array [ 5 ]"},
    // struct_x
    {"FOo", "FOo", "FOo", "FOo", "FOo", "FOo", "FOo", "number 4"},
    // destroyed_object
    kStored,
    // destroyed_id
    Same("Variable <unknown_object>.w(100000, -2147483648) not set before reading it."),
    // destroyed_store
    Same("Pop :: Execution Error - Variable set failed w - read only variable?"),
    // destroyed_value
    Same("Unable to find instance for object index 100001"),
};

GameBuilder InstanceGame()
{
    GameBuilder b;
    b.AddCode("qes_Script_nothing", "exit.i\n");
    b.AddScript("nothing", "qes_Script_nothing");
    const std::string create = TryShapes(b, kShapes, kValues) + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_thing_Create_0", "push.i.e 10\npop.v.i self.w\nexit.i\n");
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    ObjectDesc thing;
    thing.name = "thing";
    thing.events = {{0, 0, "qes_Object_thing_Create_0"}};
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "qes_Object_tester_Create_0"}};
    b.objects = {thing, tester};
    AddRoomOfInstances(b, {0, 0, 0, 1});
    return b;
}

TEST(InstanceVariablesEndToEnd, InstanceVariableShapesGiveTheGeneralHandlersResultsOverEveryValueKind)
{
    GameBuilder b = InstanceGame();
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), ShapesOutput(kShapes, kExpected));
}

// Variables of other instances and elements of locals read with a value
// already on the stack below the read, whose bytes could be taken for an
// object index or an instance type: object_main (object 0, id 100002) sets
// self.hp = 10 and hp = 7 on the object_other instance (object 1, id 100001),
// then each row prints one line.
TEST(InstanceVariablesEndToEnd, ReadsOfAnotherInstanceOrOfAnElementLeaveTheValuesBelowThemAlone)
{
    struct Row {
        const char* label;
        std::string code;
        const char* printed;
    };
    const std::string format = "push.s \"{0} {1}\"\nconv.s.v\ncall.i show_debug_message 3\npopz.v\n";
    const std::vector<Row> rows = {
        {"object index below a number", Int(50) + "push.v 1.hp\n" + format, "7 50"},
        {"instance id below a number", Int(50) + "push.v 100001.hp\n" + format, "7 50"},
        {"object index over a member of self", Print("push.v self.x\npush.v 1.hp\nadd.v.v\n"), "7"},
        {"instance id under a member of self", Print("push.v 100001.hp\npush.v self.hp\nsub.v.v\n"), "-3"},
        {"element over an int32 -7", Value("@@NewQESArray@@", {Int(10), Int(20)}) +
                                         "pop.v.v local.a\n" +
                                         Print("push.i.e -7\npush.i.e 1\npush.v local.a[]\nadd.v.i\n"),
         "13"},
    };
    std::string create = "push.i.e 10\nconv.i.v\npop.v.v self.hp\n" +
                         Call("variable_instance_set", {Int(100001), Text("hp"), Int(7)}) + Say("<<");
    std::string printed;
    for (const Row& row : rows) {
        create += row.code;
        printed += std::string(row.printed) + "\n";
    }
    GameBuilder b;
    b.AddCode("qes_Object_obj_main_Create_0", create + Say(">>") + GameEnd(0) + "exit.i\n", 1);
    ObjectDesc main;
    main.name = "object_main";
    main.events = {{0, 0, "qes_Object_obj_main_Create_0"}};
    ObjectDesc other;
    other.name = "object_other";
    b.objects = {main, other};
    AddRoomOfInstances(b, {1, 0});
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), printed);
}

} // namespace
