// A map of many text keys built by joins, as games key their maps: after
// additions, removals and additions again while the map grows, every key
// is found with its value, a walk either way visits every entry once and
// then ends, and the map's text form reads back to the same text.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string Local(const std::string& name)
{
    return "push.l.v " + name + "\n";
}

std::string SetLocal(const std::string& name)
{
    return "pop.v.v local." + name + "\n";
}

// for (<counter> = 0; <counter> < limit; <counter>++) body
std::string For(const std::string& label, const std::string& counter, int limit, const std::string& body)
{
    return Int(0) + SetLocal(counter) + label + ":\n" + Local(counter) + Int(limit) + "set.v.v lt\nbf " + label +
           "_end\n" + body + Local(counter) + "push.i.e 1\nadd.i.v\n" + SetLocal(counter) + "b " + label + "\n" +
           label + "_end:\n";
}

// "key" + string(x div 7) + "_" + string(x mod 7) for the local x.
std::string Key()
{
    return "push.s \"key\"\n" + Value("string", {Local("x") + "push.i.e 7\nrem.i.v\n"}) +
           "add.v.s\npush.s \"_\"\nadd.s.v\n" + Value("string", {Local("x") + "push.i.e 7\nmod.i.v\n"}) + "add.v.v\n";
}

// x = j * step + offset
std::string SetX(int step, int offset)
{
    return Local("j") + Int(step) + "mul.v.v\n" + Int(offset) + "add.v.v\n" + SetLocal("x");
}

std::string Add(const std::string& to, const std::string& push)
{
    return Local(to) + push + "add.v.v\n" + SetLocal(to);
}

TEST(MapEntriesEndToEnd, ManyJoinedKeysAreFoundWalkedAndWrittenAfterRemovalsAndAdditions)
{
    constexpr int kKeys = 30000;
    const std::string m = Local("m");
    std::string code = Value("ds_map_create") + SetLocal("m");
    code += For("fill", "j", kKeys, SetX(1, 0) + Call("ds_map_add", {m, Key(), Local("x")}));
    code += For("drop", "j", kKeys / 3, SetX(3, 0) + Call("ds_map_delete", {m, Key()}));
    code += For("again", "j", kKeys / 6,
                SetX(6, 0) + Call("ds_map_add", {m, Key(), Local("x") + Int(-1) + "mul.v.v\n"}));
    code += Print(Value("ds_map_size", {m}));

    // Lookups: every key that should be there, and the count found of all.
    code += Real("0") + SetLocal("s") + Real("0") + SetLocal("c");
    const std::string lookup = Add("s", Value("ds_map_find_value", {m, Key()}));
    code += For("one", "j", kKeys / 3, SetX(3, 1) + lookup) + For("two", "j", kKeys / 3, SetX(3, 2) + lookup) +
            For("six", "j", kKeys / 6, SetX(6, 0) + lookup);
    code += For("all", "j", kKeys, SetX(1, 0) + Add("c", Value("ds_map_exists", {m, Key()})));
    code += Line({Local("s"), Local("c")});

    // Walks: as many steps as entries, then the end.
    for (const auto& [label, first, next] : {std::tuple{"forth", "ds_map_find_first", "ds_map_find_next"},
                                             std::tuple{"back", "ds_map_find_last", "ds_map_find_previous"}}) {
        code += Value(first, {m}) + SetLocal("k") + Real("0") + SetLocal("s");
        code += For(label, "j", kKeys / 6 * 5,
                    Add("s", Value("ds_map_find_value", {m, Local("k")})) + Value(next, {m, Local("k")}) +
                        SetLocal("k"));
        code += Line({Local("s"), Local("k")});
    }

    // The text form read into a new map writes the same text.
    code += Value("ds_map_write", {m}) + SetLocal("w") + Value("ds_map_create") + SetLocal("r") +
            Call("ds_map_read", {Local("r"), Local("w")}) +
            Print(Value("ds_map_write", {Local("r")}) + Local("w") + "set.v.v eq\nconv.b.v\n" + "call.i string 1\n");

    GameBuilder b;
    b.AddCode("tester_create", Say("<<") + code + Say(">>") + GameEnd(0) + "exit.i\n", 8);
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;

    long long sum = 0;
    for (int i = 0; i < kKeys; ++i) {
        if (i % 3 != 0) sum += i;
        if (i % 6 == 0) sum -= i;
    }
    const std::string total = std::to_string(sum);
    EXPECT_EQ(Between(r.output), std::to_string(kKeys / 6 * 5) + "\n" + total + " " + std::to_string(kKeys / 6 * 5) +
                                     "\n" + total + " undefined\n" + total + " undefined\n1\n")
        << r.output;
}

}  // namespace
