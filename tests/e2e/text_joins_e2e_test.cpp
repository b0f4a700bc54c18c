// Joined texts as games make them: a join that reuses the block of a text
// nobody else holds never changes a text a variable, a map or the other
// operand still reads, whatever the length reached; and map keys whose
// hashes agree but whose texts differ stay apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// One instance whose create event prints "<<", runs `code` and prints ">>".
GameBuilder TextGame(const std::string& code)
{
    GameBuilder b;
    b.AddCode("tester_create", Say("<<") + code + Say(">>") + GameEnd(0) + "exit.i\n", 4);
    AddTesterRoom(b, "tester_create");
    return b;
}

std::string RunBetween(GameBuilder& b)
{
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Between(r.output);
}

std::string Str(int v)
{
    return Value("string", {Int(v)});
}

const std::string kSpace = "push.s \" \"\nadd.s.v\n";

TEST(TextJoinsEndToEnd, JoinsGiveTheirTextsAndLeaveHeldTextsAsTheyWere)
{
    // string(7) followed, and then preceded, by 40 pieces of ten letters, one
    // join at a time: the text grows through every block size and past the
    // largest.
    std::string grown = Str(7), grownText = "7";
    std::string front, frontText = "7";
    for (int i = 0; i < 40; ++i) {
        grown += "push.s \"abcdefghij\"\nadd.s.v\n";
        grownText += "abcdefghij";
        front += "push.s \"klmnopqrst\"\n";
        frontText = "klmnopqrst" + frontText;
    }
    front += Str(7);
    for (int i = 0; i < 40; ++i) front += "add.v.s\n";
    struct Case {
        const char* name;
        std::string code;  // leaves the text to print
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"two constants, then a third", "push.s \"ab\"\npush.s \"cd\"\nadd.s.s\npush.s \"ef\"\nadd.s.s\nconv.s.v\n",
         "abcdef"},
        {"a text grown by forty joins", grown, grownText},
        {"a text grown at its front by forty joins", front, frontText},
        {"empty texts on both sides", "push.s \"\"\n" + Str(3) + "add.v.s\npush.s \"\"\nadd.s.v\n", "3"},
        {"a text held by a local keeps its text",
         Str(12) + "pop.v.v local.s\npush.l.v s\npush.s \"a\"\nadd.s.v\npop.v.v local.t\npush.s \"b\"\n" +
             "push.l.v s\nadd.v.s\npop.v.v local.u\npush.l.v s\n" + kSpace + "push.l.v t\nadd.v.v\n" + kSpace +
             "push.l.v u\nadd.v.v\n",
         "12 12a b12"},
        {"a text joined with itself", Str(5) + "dup.v 0\nadd.v.v\n" + kSpace + Str(6) + "push.s \"x\"\nadd.s.v\n" +
                                          "pop.v.v local.s\npush.l.v s\npush.l.v s\nadd.v.v\nadd.v.v\n",
         "55 6x6x"},
        {"a key held by a map keeps its text",
         Value("ds_map_create") + "pop.v.v local.m\n" +
             Call("ds_map_add", {"push.l.v m\n", Str(7) + "push.s \"a\"\nadd.s.v\n", Int(1)}) +
             Value("ds_map_find_first", {"push.l.v m\n"}) + "push.s \"b\"\nadd.s.v\n" + kSpace +
             Value("ds_map_find_first", {"push.l.v m\n"}) + "add.v.v\n" + kSpace +
             Value("ds_map_find_value", {"push.l.v m\n", Text("7a")}) + "call.i string 1\nadd.v.v\n",
         "7ab 7a 1"},
    };
    std::string code, expected;
    for (const Case& c : cases) {
        code += Print(c.code);
        expected += c.expected + "\n";
    }
    GameBuilder b = TextGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

TEST(TextJoinsEndToEnd, NumberTextsHaveEveryDigitAndSignWithOrWithoutTheFastPaths)
{
    // string() of numbers of each kind, across digit counts, signs and the
    // ends of the integer ranges; reals that are not whole, or lie beyond
    // the 64-bit range, take two decimals. Each text is also joined, so a
    // text of the wrong length shows.
    struct Case {
        std::string push;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {Real("0"), "0"},
        {Real("-0.0"), "0"},
        {Real("7"), "7"},
        {Real("10"), "10"},
        {Real("99"), "99"},
        {Real("100"), "100"},
        {Real("28571"), "28571"},
        {Real("-1"), "-1"},
        {Real("-10"), "-10"},
        {Real("-123456"), "-123456"},
        {Real("1000000000000000"), "1000000000000000"},
        {Real("-9223372036854775808"), "-9223372036854775808"},
        {Real("1e19"), "10000000000000000000.00"},
        {Real("0.5"), "0.50"},
        {Real("-1.25"), "-1.25"},
        {Int(0), "0"},
        {Int(2147483647), "2147483647"},
        {Int(-2147483647 - 1), "-2147483648"},
        {Value("int64", {Real("9223372036854774784")}), "9223372036854774784"},
        {Value("int64", {Real("-9223372036854775808")}), "-9223372036854775808"},
        {Value("int64", {Real("-4000000000")}), "-4000000000"},
    };
    std::string code, expected;
    for (const Case& c : cases) {
        code += Print("push.s \"<\"\n" + Value("string", {c.push}) + "add.v.s\npush.s \">\"\nadd.s.v\n");
        expected += std::string("<") + c.expected + ">\n";
    }
    for (const char* flags : {"", "-nofastpaths"}) {
        GameBuilder b = TextGame(code);
        const RunnerResult r = RunGame(b, flags);
        EXPECT_EQ(r.exitCode, 0) << flags << r.output;
        EXPECT_EQ(Between(r.output), expected) << flags;
    }
}

TEST(TextJoinsEndToEnd, MapKeysWithTheSameHashButOtherTextsStayApart)
{
    // "fpdkb" and "vhujmo" (lengths 5 and 6), "ecylwtxz" and "epdnndzu" (both
    // 8): each pair has one CRC-32. Keys are joined from pieces, so every
    // lookup compares texts of different holders.
    const std::vector<std::vector<std::string>> keys = {
        {"fp", "dkb"}, {"vhu", "jmo"}, {"ecyl", "wtxz"}, {"epdn", "ndzu"}};
    auto joined = [](const std::vector<std::string>& parts) {
        return Text(parts[0]) + "push.s \"" + parts[1] + "\"\nadd.s.v\n";
    };
    std::string code = Value("ds_map_create") + "pop.v.v local.m\n";
    for (size_t i = 0; i < keys.size(); ++i)
        code += Call("ds_map_add", {"push.l.v m\n", joined(keys[i]), Int(static_cast<int>(i) + 1)});
    std::string expected;
    for (const auto& key : keys) {
        code += Print(Value("ds_map_find_value", {"push.l.v m\n", joined(key)}));
        expected += std::to_string(&key - keys.data() + 1) + "\n";
    }
    code += Print(Value("ds_map_size", {"push.l.v m\n"})) +
            Print(Value("ds_map_exists", {"push.l.v m\n", Text("fpdkbx")})) +
            Print(Value("ds_map_exists", {"push.l.v m\n", Text("vhujm")}));
    expected += "4\n0\n0\n";
    GameBuilder b = TextGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

}  // namespace
