// The array built-ins that call back into the game, run from an instance's
// event: callbacks see the built-in's self and other (or a method's bound
// self), walk the range the offset and length give (backwards for a
// negative length), write in place for the _ext forms, and an error inside
// a callback leaves the built-in as a script error. Also the accessor forms
// compiled code calls for one- and two-dimensional element access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string G(const std::string& name)
{
    return "push.v global." + name + "\n";
}

std::string Store(const std::string& push, const std::string& name)
{
    return push + "pop.v.v global." + name + "\n";
}

std::string Arr(const std::vector<int>& values)
{
    std::vector<std::string> pushes;
    for (int v : values) pushes.push_back(Int(v));
    return Value("@@NewQESArray@@", pushes);
}

// method(global.<holder>, script id)
std::string MethodOn(const std::string& holder, int scriptId)
{
    return Value("method", {G(holder), Int(scriptId)});
}

// `body` run with the struct in global.<holder> as self (a with block).
std::string WithStruct(const std::string& label, const std::string& holder, const std::string& body)
{
    return G(holder) + "pushenv struct " + label + "_pop\n" + label + ":\n" + body + label + "_pop:\npopenv " + label +
           "\n";
}

// Script ids, in the order of the script lines below.
constexpr int kShowEach = 100000, kIsEven = 100001, kScaled = 100002, kBelowLimit = 100003, kFailAtThree = 100004,
              kOrderButThree = 100005;

const std::string kScripts = R"(
code show_each
)" + Line({"push.v self.tag\n", "push.v other.tag\n", "push.v -15.argument0\n", "push.v -15.argument1\n"}) +
                             R"(    exit.i
end

code is_even
    push.v -15.argument0
    push.i 2
    mod.i.v
    push.i 0
    set.i.v eq
    conv.b.v
    ret.v
end

code scaled
    push.v -15.argument0
    push.v self.k
    mul.v.v
    ret.v
end

code below_limit
    push.v -15.argument0
    push.v self.limit
    set.v.v lt
    conv.b.v
    ret.v
end

code fail_at_three
    push.v -15.argument0
    push.i 3
    set.i.v eq
    bf fine
    call.i @@NewObject@@ 0
    push.v stacktop.missing
    ret.v
fine:
    push.i 1
    conv.i.v
    ret.v
end

code order_but_three
    push.v -15.argument0
    push.i 3
    set.i.v eq
    bt broken
    push.v -15.argument1
    push.i 3
    set.i.v eq
    bt broken
    push.v -15.argument0
    push.v -15.argument1
    sub.v.v
    ret.v
broken:
    call.i @@NewObject@@ 0
    push.v stacktop.missing
    ret.v
end

script script_show_each show_each
script script_is_even is_even
script script_scaled scaled
script script_below_limit below_limit
script script_fail_at_three fail_at_three
script script_order_but_three order_but_three
)";

std::string ArrayGame(const std::string& createCode)
{
    return GameHeader("ArrayCallbacks", "debugoff 1") + kScripts + "code tester_create\n" +
           "    push.s \"inst\"\n    conv.s.v\n    pop.v.v self.tag\n    push.i 10\n    pop.v.i self.k\n"
           "    push.i 25\n    pop.v.i self.limit\n" +
           Store(Value("@@NewObject@@", {Text("tag"), Text("st"), Text("k"), Int(100), Text("limit"), Int(15)}), "st") +
           createCode + "    exit.i\nend\n\nobject tester\n    event 0 0 tester_create\nend\n\nroom first\n"
                        "    instance tester 0 0\nend\n";
}

RunnerResult RunDescription(const std::string& description)
{
    GameBuilder b;
    GameDescription_Parse(description, b);
    return RunGame(b);
}

TEST(ArrayCallbacksEndToEnd, CallbacksSeeSelfAndOtherAndWalkTheRangeTheyAreGiven)
{
    const std::string code =
        Say("<<") + Store(Arr({10, 20, 30}), "a") +
        // array_foreach: whole, backwards from the end, from 1 inside a
        // with block over the struct, and a method bound to the struct.
        Call("array_foreach", {G("a"), Int(kShowEach)}) +
        Call("array_foreach", {G("a"), Int(kShowEach), Int(-1), Int(-2)}) +
        WithStruct("w1", "st", Call("array_foreach", {G("a"), Int(kShowEach), Int(1)})) +
        Print(Value("array_foreach", {G("a"), MethodOn("st", kShowEach), Int(0), Int(1)})) +
        // array_filter_ext keeps the even values at the front of the walk.
        Store(Arr({1, 2, 3, 4, 5, 6}), "b") + Store(Arr({1, 2, 3, 4, 5, 6}), "c") +
        Line({Value("array_filter_ext", {G("b"), Int(kIsEven)}), G("b"),
              Value("array_filter_ext", {G("c"), Int(kIsEven), Int(-1), Int(-4)}), G("c")}) +
        // array_map_ext with the instance's k, a method on the struct's k
        // over the last two backwards, and the struct's k as self.
        Store(Arr({1, 2, 3, 4}), "d") + Store(Arr({1, 2}), "e") +
        Line({Value("array_map_ext", {G("d"), Int(kScaled)}), G("d"),
              Value("array_map_ext", {G("d"), MethodOn("st", kScaled), Int(-1), Int(-2)}), G("d")}) +
        WithStruct("w2", "st", Call("array_map_ext", {G("e"), Int(kScaled)})) + Line({G("e")}) +
        // array_copy_while under the instance's limit 25, then the struct's 15 backwards.
        Line({Value("array_copy_while", {Arr({10, 20, 30, 5}), Int(kBelowLimit)}),
              Value("array_copy_while", {Arr({10, 20, 30, 5}), MethodOn("st", kBelowLimit), Int(-1), Int(-4)})}) +
        // array_unique_ext and array_reverse_ext write their walk back in place.
        Store(Arr({1, 1, 2, 3, 2, 3}), "u") + Store(Arr({1, 2, 2, 3, 3}), "v") +
        Line({Value("array_unique_ext", {G("u")}), G("u"), Value("array_unique_ext", {G("v"), Int(-1), Int(-3)}),
              G("v")}) +
        Store(Arr({1, 2, 3, 4, 5}), "r") +
        Line({Value("array_reverse_ext", {G("r"), Int(1), Int(2)}), G("r"),
              Value("array_reverse_ext", {G("r"), Int(-1), Int(-3)}), G("r")}) +
        // A seeded shuffle in place matches the copying shuffle of the same
        // seed; a backward range of two shuffles only those two.
        Call("random_set_seed", {Int(7)}) + Store(Arr({1, 2, 3, 4, 5, 6, 7, 8}), "s1") +
        Print(Value("array_shuffle_ext", {G("s1")})) + Call("random_set_seed", {Int(7)}) +
        Store(Value("array_shuffle", {Arr({1, 2, 3, 4, 5, 6, 7, 8})}), "s2") +
        Line({G("s1"), Value("array_equals", {G("s1"), G("s2")})}) + Call("random_set_seed", {Int(7)}) +
        Store(Arr({1, 2, 3, 4, 5, 6, 7, 8}), "s3") + Call("array_shuffle_ext", {G("s3"), Int(6), Int(-2)}) +
        Line({G("s3")}) +
        // A callback's error leaves the built-in; the elements before it are written.
        Store(Arr({1, 2, 3, 4}), "f") +
        PrintCaught("fail", Call("array_map_ext", {G("f"), Int(kFailAtThree)})) + Line({G("f")}) +
        Store(Arr({5, 1, 4, 3, 2, 6}), "h") +
        PrintCaught("unsorted", Call("array_sort", {G("h"), Int(kOrderButThree)})) +
        Line({G("h")}) +
        // The accessor forms compiled code calls.
        Line({Value("array_length_1d", {G("a")}), Value("array_height_2d", {G("a")}),
              Value("array_set_pre", {G("a"), Int(1), Int(99)}), Value("array_set_post", {G("a"), Int(1), Int(7)}),
              G("a")}) +
        Store(Value("@@NewQESArray@@", {Arr({1, 2}), Arr({3, 4})}), "g") +
        Call("array_set_2D", {G("g"), Int(1), Int(1), Int(9)}) + Call("array_set_2D", {G("g"), Int(2), Int(0), Int(7)}) +
        Line({Value("array_get_2D", {G("g"), Int(1), Int(0)}), Value("array_set_2D_pre", {G("g"), Int(0), Int(1), Int(8)}),
              Value("array_set_2D_post", {G("g"), Int(0), Int(0), Int(5)}), G("g")}) +
        Say(">>") + GameEnd(0);
    const RunnerResult r = RunDescription(ArrayGame(code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              // foreach: self and other the instance; backwards from the end;
              // the struct as self with the instance as other, twice.
              "inst inst 10 0\ninst inst 20 1\ninst inst 30 2\n"
              "inst inst 30 2\ninst inst 20 1\n"
              "st inst 20 1\nst inst 30 2\n"
              "st inst 10 0\nundefined\n"
              // filter_ext: [1..6] keeps 3 at the front; walking 6, 5, 4, 3 keeps 6 and 4 at 5 and 4.
              "3 [ 2,4,6,4,5,6 ] 2 [ 1,2,3,4,4,6 ]\n"
              // map_ext: the instance's 10, then the struct's 100 over the last two.
              "4 [ 10,20,30,40 ] 2 [ 10,20,3000,4000 ]\n[ 100,200 ]\n"
              "[ 10,20 ] [ 5 ]\n"
              "3 [ 1,2,3,3,2,3 ] 2 [ 1,2,2,2,3 ]\n"
              "2 [ 1,3,2,4,5 ] 3 [ 1,3,5,4,2 ]\n"
              // The shuffles of seed 7 as the generator's definition gives them.
              "undefined\n[ 6,4,1,5,2,7,3,8 ] 1\n[ 1,2,3,4,5,7,6,8 ]\n"
              // The error at 3 ends the walk: 3 and 4 stay as they were.
              "Variable <unknown_object>.missing(100003, -2147483648) not set before reading it.\n"
              "[ 1,1,3,4 ]\n"
              // A comparator's error leaves the array in its order.
              "Variable <unknown_object>.missing(100003, -2147483648) not set before reading it.\n"
              "[ 5,1,4,3,2,6 ]\n"
              "3 3 99 99 [ 10,7,30 ]\n"
              "3 8 1 [ [ 5,8 ],[ 3,9 ],[ 7 ] ]\n")
        << r.output;
}

// An error in a callback that nothing catches is reported like one in the
// script itself: the callback at the top of the call stack, the event below.
TEST(ArrayCallbacksEndToEnd, AnUncaughtErrorInACallbackReportsTheCallbackAndTheEvent)
{
    const RunnerResult r = RunDescription(
        ArrayGame(Call("array_filter", {Arr({1, 2, 3}), Int(kFailAtThree)}) + Say("not reached")));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
    const std::string expected = TesterCreateError(
        "Variable <unknown_object>.missing(100003, -2147483648) not set before reading it.\nat fail_at_three\n",
        {"fail_at_three (line 0)", "tester_create (line 0)"});
    const size_t at = r.output.find("ERROR!!! :: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(at, expected.size()), expected) << r.output;
}

// string_foreach hands each character and its position to the callback,
// forwards, backwards from the end and over a part, with the caller's self
// or a method's.
TEST(ArrayCallbacksEndToEnd, StringForeachWalksCharactersWithTheCallersSelf)
{
    const std::string text = Text("a\u00e9\u20ac");
    const RunnerResult r = RunDescription(ArrayGame(
        Say("<<") + Print(Value("string_foreach", {text, Int(kShowEach)})) +
        Call("string_foreach", {text, Int(kShowEach), Int(-1), Int(-3)}) +
        Call("string_foreach", {text, MethodOn("st", kShowEach), Int(2), Int(1)}) +
        WithStruct("w", "st", Call("string_foreach", {text, Int(kShowEach), Int(3)})) + Say(">>") + GameEnd(0)));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "inst inst a 1\ninst inst \u00e9 2\ninst inst \u20ac 3\nundefined\n"
                                 "inst inst \u20ac 3\ninst inst \u00e9 2\ninst inst a 1\n"
                                 "st inst \u00e9 2\n"
                                 "st inst \u20ac 3\n")
        << r.output;
}

} // namespace
