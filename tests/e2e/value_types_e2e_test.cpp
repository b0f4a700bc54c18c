// The type predicates, typeof and instanceof over a value of every kind a
// running game makes (instances and methods included), is_instanceof over
// constructors with a parent, and weak references whose targets the
// collector takes across frames.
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

// Script ids, in the order of the script lines below.
constexpr int kNone = 100000, kBase = 100001, kDerived = 100002, kOther = 100003, kTesterFn = 100004;

const std::string kScripts = R"(
code none
    exit.i
end

code base_new
    isstaticok.e
    bt statics_done
    push.s "base"
    conv.s.v
    pop.v.v static.kind
    setstatic.e
statics_done:
    push.i 1
    pop.v.i self.a
    push.v self.kind
    pop.v.v self.seen
    exit.i
end

code derived_new
    call.i Base 0
    popz.v
    push.i 100001
    conv.i.v
    call.i @@CopyStatic@@ 1
    popz.v
    push.i 2
    pop.v.i self.b
    exit.i
end

code other_new
    exit.i
end

script nothing none
script Base base_new constructor
script Derived derived_new constructor
script Other other_new constructor
script tester none
)";

std::string New(int scriptId)
{
    return Value("@@NewQESObject@@", {Int(scriptId)});
}

std::string TypesGame(const std::string& create, const std::string& step = "")
{
    return GameHeader("ValueTypes", "debugoff 1") + kScripts + "code tester_create\n    push.i 0\n    pop.v.i global.frames\n" +
           create + "    exit.i\nend\n\ncode tester_step\n" + step +
           "    exit.i\nend\n\nobject tester\n    event 0 0 tester_create\n    event 3 0 tester_step\nend\n\n"
           "room first\n    instance tester 0 0\nend\n";
}

RunnerResult RunDescription(const std::string& description)
{
    GameBuilder b;
    GameDescription_Parse(description, b);
    return RunGame(b);
}

const char* const kPredicates[] = {"is_real",  "is_numeric", "is_bool",   "is_string", "is_array", "is_undefined",
                                   "is_int32", "is_int64",   "is_ptr",    "is_vec3",   "is_vec4",  "is_matrix",
                                   "is_struct", "is_method", "is_nan",    "is_infinity"};

// "typeof instanceof" then each predicate's result, of the value global.v.
std::string Classify()
{
    std::vector<std::string> pushes = {Value("typeof", {G("v")}), Value("instanceof", {G("v")})};
    for (const char* p : kPredicates) pushes.push_back(Value(p, {G("v")}));
    return Line(pushes);
}

TEST(ValueTypesEndToEnd, PredicatesTypeofAndInstanceofNameEveryKindOfValue)
{
    std::vector<std::string> matrix;
    for (int i = 0; i < 16; ++i) matrix.push_back(Int(i));
    const std::vector<std::string> values = {
        Real("1.5"),
        Int(7),
        Value("int64", {Int(7)}),
        Value("bool", {Int(1)}),
        Text("12"),
        Value("nothing"),
        Value("ptr", {Int(5)}),
        Value("@@NewQESArray@@", {Int(1), Int(2)}),
        Value("@@NewQESArray@@", matrix),
        "call.i @@NewObject@@ 0\n",
        "call.i @@This@@ 0\n",
        Value("method", {"call.i nothing 0\n", Int(kNone)}),
        Value("weak_ref_create", {"call.i @@NewObject@@ 0\n"}),
        New(kBase),
        Real("inf"),
        Real("nan"),
    };
    std::string code = Say("<<");
    for (const std::string& v : values) code += Store(v, "v") + Classify();
    code += Say(">>") + GameEnd(0);
    const RunnerResult r = RunDescription(TypesGame(code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Columns: typeof, instanceof, then is_real, is_numeric, is_bool,
    // is_string, is_array, is_undefined, is_int32, is_int64, is_ptr, is_vec3,
    // is_vec4, is_matrix, is_struct, is_method, is_nan, is_infinity. A
    // whole number pushed by compiled code is a number, not an int32; an
    // object converts to a number through its toString, which a plain
    // struct without prototype lacks (no number, so not NaN either).
    EXPECT_EQ(Between(r.output), "number undefined 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "number undefined 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "int64 undefined 0 1 0 0 0 0 0 1 0 0 0 0 0 0 0 0\n"
                                 "bool undefined 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "string undefined 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "undefined undefined 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n"
                                 "ptr undefined 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n"
                                 "array undefined 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "array undefined 0 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0\n"
                                 "struct Object 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0\n"
                                 "struct instance 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "method function 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 0\n"
                                 "struct weakref 0 0 0 0 0 0 0 0 0 0 0 0 1 0 1 0\n"
                                 "struct Base 0 0 0 0 0 0 0 0 0 0 0 0 1 0 1 0\n"
                                 "number undefined 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
                                 "number undefined 1 1 0 0 0 0 0 0 0 0 0 0 0 0 1 0\n")
        << r.output;
}

// Derived's constructor runs Base's as its parent and links Base's statics
// behind its own, as compiled child constructors do. Base reads its static
// through self while it runs as the parent, and Derived's structs read it
// through their prototypes afterwards. Derived's structs are
// instances of both, their prototype is Derived's static struct (named after
// it) and that one's prototype Base's. An instance is an instance of a
// function named like its object.
TEST(ValueTypesEndToEnd, IsInstanceofFollowsConstructorsAndTheirParents)
{
    const std::string o = G("o"), p = G("p");
    const std::string code =
        Say("<<") + Store(New(kDerived), "o") + Store(New(kBase), "p") +
        Line({Value("instanceof", {o}), Value("is_instanceof", {o, Int(kDerived)}),
              Value("is_instanceof", {o, Int(kBase)}), Value("is_instanceof", {o, Int(kOther)}),
              Value("is_instanceof", {p, Int(kDerived)}), Value("is_instanceof", {p, Int(kBase)}),
              "push.v global.o\npush.v stacktop.a\n", "push.v global.o\npush.v stacktop.b\n",
              "push.v global.o\npush.v stacktop.seen\n", "push.v global.o\npush.v stacktop.kind\n"}) +
        Line({Value("is_instanceof", {"call.i @@This@@ 0\n", Int(kTesterFn)}),
              Value("is_instanceof", {"call.i @@This@@ 0\n", Int(kBase)}),
              Value("static_get", {o}) + Value("static_get", {Int(kDerived)}) + "set.v.v eq\nconv.b.v\n",
              Value("static_get", {Value("static_get", {o})}) + Value("static_get", {Int(kBase)}) + "set.v.v eq\nconv.b.v\n",
              Value("instanceof", {Value("static_get", {Int(kDerived)})})}) +
        Say(">>") + GameEnd(0);
    const RunnerResult r = RunDescription(TypesGame(code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "Derived 1 1 0 0 1 1 2 base base\n1 0 1 1 Derived\n") << r.output;
}

// Weak references to structs the game drops: alive until a collection in a
// later frame takes the struct; weak_ref_any_alive over a range of them is
// true while one lives, undefined when the range holds anything else.
TEST(ValueTypesEndToEnd, WeakReferencesDieWithTheirStructsAcrossCollections)
{
    const std::string ws = G("ws");
    const std::string create =
        Say("<<") + Store("call.i @@NewObject@@ 0\n", "s1") + Store("call.i @@NewObject@@ 0\n", "s2") +
        Store(Value("@@NewQESArray@@", {Value("weak_ref_create", {G("s1")}), Value("weak_ref_create", {G("s2")})}),
              "ws") +
        Line({Value("weak_ref_any_alive", {ws}),
              Value("weak_ref_any_alive", {Value("@@NewQESArray@@", {Value("weak_ref_create", {G("s1")}), Int(5)})}),
              Value("weak_ref_any_alive", {ws, Int(5)}), Value("weak_ref_any_alive", {ws, Int(1), Int(1)}),
              Value("weak_ref_any_alive", {ws, Int(-1), Int(2)})}) +
        Store(Int(0), "s1");
    const std::string state = Line({Value("weak_ref_alive", {Value("array_get", {ws, Int(0)})}),
                                    Value("weak_ref_alive", {Value("array_get", {ws, Int(1)})}),
                                    Value("weak_ref_any_alive", {ws}), Value("weak_ref_any_alive", {ws, Int(0), Int(1)})});
    const std::string step = Call("gc_collect") + CountFrame() + AtFrame(3, state + Store(Int(0), "s2")) +
                             AtFrame(6, state + Say(">>") + GameEnd(0));
    const RunnerResult r = RunDescription(TypesGame(create, step));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A negative offset shortens the count: (-1, 2) looks at element 0 only.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "1 undefined undefined 1 1\n0 1 1 0\n0 0 0 0\n") << r.output;
}

} // namespace
