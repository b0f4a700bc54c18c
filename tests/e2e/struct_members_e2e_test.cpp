// Struct members as a game sees them: literals and members added, read,
// overwritten and removed, small structs and ones of many members, the
// member order of their names and texts, copies through JSON, an array
// held by a dropped struct after a collection, and the structs built-ins
// return printed with their members.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The lines of a text, without their line ends.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// { p0 : 0, p1 : 10, ... } of n members, left on the stack.
std::string Literal(const std::string& prefix, int n)
{
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) {
        args.push_back(Text(prefix + std::to_string(i)));
        args.push_back(Int(i * 10));
    }
    return Value("@@NewObject@@", args);
}

std::string Set(const std::string& name, const std::string& value)
{
    return Call("variable_struct_set", {"push.l.v s\n", Text(name), value});
}

std::string Remove(const std::string& name)
{
    return Call("variable_struct_remove", {"push.l.v s\n", Text(name)});
}

// Prints the struct in local s as JSON text, its names and their count.
std::string ShowStruct()
{
    return Print(Value("json_stringify", {"push.l.v s\n"})) + Print(Value("variable_struct_get_names", {"push.l.v s\n"})) +
           Print(Value("variable_struct_names_count", {"push.l.v s\n"}));
}

struct Case {
    const char* name;
    std::string code;
    const char* expected;
};

const std::vector<Case> kCases = {
    // a literal of few members and one of many
    {"literal_small", Literal("a", 2) + "pop.v.v local.s\n" + ShowStruct(),
     "{ \"a0\": 0.0, \"a1\": 10.0 }\n"
     "[ \"a0\",\"a1\" ]\n"
     "2\n"},
    {"literal_many", Literal("a", 12) + "pop.v.v local.s\n" + ShowStruct(),
     "{ \"a9\": 90.0, \"a11\": 110.0, \"a4\": 40.0, \"a0\": 0.0, \"a2\": 20.0, \"a5\": 50.0, \"a8\": 80.0, \"a10\": 100.0, \"a7\": 70.0, \"a1\": 10.0, \"a3\": 30.0, \"a6\": 60.0 }\n"
     "[ \"a9\",\"a11\",\"a4\",\"a0\",\"a2\",\"a5\",\"a8\",\"a10\",\"a7\",\"a1\",\"a3\",\"a6\" ]\n"
     "12\n"},
    // members added one at a time to an empty struct, past a handful
    {"added", Value("@@NewObject@@") + "pop.v.v local.s\n" + [] {
         std::string code;
         for (int i = 0; i < 11; ++i) code += Set("m" + std::to_string(i), Int(100 + i));
         return code;
     }() + ShowStruct(),
     "{ \"m1\": 101.0, \"m3\": 103.0, \"m5\": 105.0, \"m7\": 107.0, \"m9\": 109.0, \"m0\": 100.0, \"m2\": 102.0, \"m4\": 104.0, \"m6\": 106.0, \"m8\": 108.0, \"m10\": 110.0 }\n"
     "[ \"m1\",\"m3\",\"m5\",\"m7\",\"m9\",\"m0\",\"m2\",\"m4\",\"m6\",\"m8\",\"m10\" ]\n"
     "11\n"},
    // members removed from a struct, then others added into their room
    {"removed_refilled", Literal("a", 9) + "pop.v.v local.s\n" + Remove("a1") + Remove("a3") + Remove("a8") +
                             ShowStruct() + Set("b0", Int(1)) + Set("b1", Int(2)) + Set("b2", Int(3)) +
                             Set("b3", Int(4)) + ShowStruct() +
                             Print(Value("variable_struct_get", {"push.l.v s\n", Text("b2")})) +
                             Print(Value("variable_struct_exists", {"push.l.v s\n", Text("a3")})) +
                             Print(Value("variable_struct_exists", {"push.l.v s\n", Text("a4")})),
     "{ \"a7\": 70.0, \"a4\": 40.0, \"a0\": 0.0, \"a2\": 20.0, \"a5\": 50.0, \"a6\": 60.0 }\n"
     "[ \"a7\",\"a4\",\"a0\",\"a2\",\"a5\",\"a6\" ]\n"
     "6\n"
     "{ \"b1\": 2.0, \"b2\": 3.0, \"b3\": 4.0, \"a7\": 70.0, \"a4\": 40.0, \"a0\": 0.0, \"a2\": 20.0, \"a5\": 50.0, \"a6\": 60.0, \"b0\": 1.0 }\n"
     "[ \"b1\",\"b2\",\"b3\",\"a7\",\"a4\",\"a0\",\"a2\",\"a5\",\"a6\",\"b0\" ]\n"
     "10\n"
     "3\n"
     "0\n"
     "1\n"},
    // every member removed, then the struct filled again
    {"emptied", Literal("a", 3) + "pop.v.v local.s\n" + Remove("a0") + Remove("a1") + Remove("a2") + ShowStruct() +
                    Set("c0", Text("x")) + Set("c1", Text("y")) + ShowStruct(),
     "{ }\n"
     "[  ]\n"
     "0\n"
     "{ \"c0\": \"x\", \"c1\": \"y\" }\n"
     "[ \"c0\",\"c1\" ]\n"
     "2\n"},
    // members overwritten by name and read back as members
    {"overwritten", Literal("a", 8) + "pop.v.v local.s\n" + Set("a0", Text("first")) + Set("a7", Text("last")) +
                        Set("a4", Literal("n", 2)) + ShowStruct() + Print("push.l.v s\npush.v stacktop.a7\n") +
                        Print("push.l.v s\npush.v stacktop.a4\npush.v stacktop.n1\n"),
     "{ \"a7\": \"last\", \"a4\": { \"n0\": 0.0, \"n1\": 10.0 }, \"a0\": \"first\", \"a1\": 10.0, \"a2\": 20.0, \"a3\": 30.0, \"a5\": 50.0, \"a6\": 60.0 }\n"
     "[ \"a7\",\"a4\",\"a0\",\"a1\",\"a2\",\"a3\",\"a5\",\"a6\" ]\n"
     "8\n"
     "last\n"
     "10\n"},
    // a copy through JSON text, of a struct with a struct and an array in it
    {"json_copy", Literal("a", 9) + "pop.v.v local.s\n" + Set("inner", Literal("n", 3)) +
                      Set("list", Value("array_create", {Int(3), Int(7)})) +
                      Value("json_parse", {Value("json_stringify", {"push.l.v s\n"})}) + "pop.v.v local.s\n" +
                      ShowStruct(),
     "{ \"a4\": 40.0, \"list\": [ 7.0, 7.0, 7.0 ], \"a0\": 0.0, \"a2\": 20.0, \"a5\": 50.0, \"a8\": 80.0, \"a7\": 70.0, \"inner\": { \"n0\": 0.0, \"n1\": 10.0, \"n2\": 20.0 }, \"a1\": 10.0, \"a3\": 30.0, \"a6\": 60.0 }\n"
     "[ \"a4\",\"list\",\"a0\",\"a2\",\"a5\",\"a8\",\"a7\",\"inner\",\"a1\",\"a3\",\"a6\" ]\n"
     "11\n"},
    // an array kept only by members of dropped structs, small and large,
    // lives on in the local that still holds it after collections
    {"array_after_collection", Value("array_create", {Int(2), Int(5)}) + "pop.v.v local.k\n" +
                                   Value("@@NewObject@@", {Text("held"), "push.l.v k\n"}) + "pop.v.v local.s\n" +
                                   Literal("a", 10) + "pop.v.v local.t\n" +
                                   Call("variable_struct_set", {"push.l.v t\n", Text("more"), "push.l.v k\n"}) +
                                   "push.i.e 0\npop.v.i local.s\npush.i.e 0\npop.v.i local.t\n" +
                                   Call("gc_collect") + Literal("z", 3) + "popz.v\n" + Call("gc_collect") +
                                   Literal("z", 3) + "popz.v\n" + Print("push.l.v k\n"),
     "[ 5,5 ]\n"},
};

// Prints the names and the JSON text of the struct in local s on one line.
std::string ShowOrder()
{
    return Print(Value("string", {Value("variable_struct_get_names", {"push.l.v s\n"})}) + "push.s \" \"\nconv.s.v\nadd.v.v\n" +
                 Value("json_stringify", {"push.l.v s\n"}) + "add.v.v\n");
}

} // namespace

// A literal stores its members one by one in the order written, as stores
// of them one at a time into an empty struct do: both give the same member
// order, whether the literal is built in one go or name by name (past a
// handful of members, or naming one twice), and through the growth of the
// struct's member table.
TEST(StructMembersEndToEnd, LiteralsOrderTheirMembersAsStoresOneAtATimeDo)
{
    const std::vector<int> sizes = {1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 15, 16, 17, 20, 25, 40};
    std::string code = Say("<<");
    for (int n : sizes) {
        code += Literal("k", n) + "pop.v.v local.s\n" + ShowOrder();
        code += Value("@@NewObject@@") + "pop.v.v local.s\n";
        for (int i = 0; i < n; ++i) code += Set("k" + std::to_string(i), Int(i * 10));
        code += ShowOrder();
        // the same members with k0 named twice, first holding another value
        std::vector<std::string> args = {Text("k0"), Text("first")};
        for (int i = 0; i < n; ++i) {
            args.push_back(Text("k" + std::to_string(i)));
            args.push_back(Int(i * 10));
        }
        code += Value("@@NewObject@@", args) + "pop.v.v local.s\n" + ShowOrder();
    }
    code += Say(">>") + GameEnd(0) + "exit.i\n";
    GameBuilder b;
    b.AddCode("tester_create", code);
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string shown = Between(r.output);
    const std::vector<std::string> lines = LinesOf(shown);
    ASSERT_EQ(lines.size(), sizes.size() * 3) << shown;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string& literal = lines[3 * i];
        EXPECT_EQ(literal, lines[3 * i + 1]) << sizes[i] << " members";
        EXPECT_EQ(literal, lines[3 * i + 2]) << sizes[i] << " members";
        EXPECT_NE(literal.find("\"k" + std::to_string(sizes[i] - 1) + "\": " + std::to_string((sizes[i] - 1) * 10)),
                  std::string::npos)
            << literal;
    }
}

// Literals built again and again at their call sites, between collections
// that recycle the dropped structs: one naming constant members of every
// kind a literal takes as it is (a number, a text made at run time, a
// struct, a constant text), one whose name changes from one construction
// to the next, and one whose name and value (an array) are made at run time.
// The last structs keep what their literals gave them.
TEST(StructMembersEndToEnd, LiteralsBuiltAgainAtOneSiteKeepTheirMembers)
{
    const std::string i = "push.l.v i\n";
    const std::string body =
        Value("@@NewObject@@", {Text("n"), i, Text("t"), Value("string", {i}), Text("o"),
                                Value("@@NewObject@@", {Text("v"), i}), Text("k"), Text("k")}) +
        "pop.v.v local.s\n" + Value("@@NewObject@@", {"push.l.v nm\n", i}) + "pop.v.v local.u\n" +
        "push.l.v nm\npush.l.v other\npop.v.v local.nm\npop.v.v local.other\n" +
        Value("@@NewObject@@", {Text("m") + Value("string", {i}) + "add.v.v\n", Value("array_create", {Int(1), i})}) +
        "pop.v.v local.w\n";
    const std::string code = Text("p") + "pop.v.v local.nm\n" + Text("q") + "pop.v.v local.other\n" +
                             "push.i.e 0\npop.v.i local.r\nround:\npush.l.v r\npush.i 4\nset.i.v lt\nbf done\n"
                             "push.i.e 0\npop.v.i local.i\nnext:\npush.l.v i\npush.i 500\nset.i.v lt\nbf collect\n" +
                             body + "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb next\ncollect:\n" +
                             Call("gc_collect") + "push.l.v r\npush.i.e 1\nadd.i.v\npop.v.v local.r\nb round\ndone:\n" +
                             Say("<<") +
                             Line({Value("variable_struct_get", {"push.l.v s\n", Text("n")}),
                                   Value("variable_struct_get", {"push.l.v s\n", Text("t")}),
                                   Value("variable_struct_get", {Value("variable_struct_get", {"push.l.v s\n", Text("o")}), Text("v")}),
                                   Value("variable_struct_get", {"push.l.v s\n", Text("k")}),
                                   Value("variable_struct_names_count", {"push.l.v s\n"})}) +
                             Print(Value("json_stringify", {"push.l.v u\n"})) +
                             Print(Value("json_stringify", {"push.l.v w\n"})) + Say(">>") + GameEnd(0) + "exit.i\n";
    GameBuilder b;
    b.AddCode("tester_create", code);
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "499 499 499 k 4\n{ \"q\": 499.0 }\n{ \"m499\": [ 499.0 ] }\n");
}

// Literals of locals' values stored into a local, built again and again at
// their sites between collections, beside the same literals stored into an
// instance variable: values of the kinds a local holds (a number, an int64,
// undefined, a text, a struct), more members than a site keeps, a member
// named twice, and a literal holding the struct its own local held before.
// Each pair prints alike, and the last structs keep their members.
TEST(StructMembersEndToEnd, LiteralsStoredIntoLocalsMatchThoseStoredElsewhere)
{
    const auto local = [](const char* name) { return std::string("push.l.v ") + name + "\n"; };
    std::vector<std::string> many;
    for (int k = 0; k < 9; ++k) {
        many.push_back(Text("m" + std::to_string(k)));
        many.push_back(local(k % 2 == 0 ? "i" : "j"));
    }
    const std::vector<std::vector<std::string>> forms = {
        {Text("x"), local("i"), Text("y"), local("j")},
        {Text("big"), local("w"), Text("none"), local("u")},
        {Text("t"), local("t"), Text("n"), local("i")},
        {Text("inner"), local("o"), Text("n"), local("i")},
        many,
        {Text("d"), local("i"), Text("d"), local("j")},
    };
    std::string body = "push.l.v i\npush.i.e 2\nmul.i.v\npop.v.v local.j\n" +
                       Value("string", {local("i")}) + "pop.v.v local.t\n" +
                       Value("@@NewObject@@", {Text("v"), local("i")}) + "pop.v.v local.o\n";
    std::string show;
    for (size_t f = 0; f < forms.size(); ++f) {
        const std::string member = "g" + std::to_string(f);
        body += Value("@@NewObject@@", forms[f]) + "pop.v.v local.s" + std::to_string(f) + "\n" +
                Value("@@NewObject@@", forms[f]) + "pop.v.v self." + member + "\n";
        show += Line({Value("json_stringify", {local(("s" + std::to_string(f)).c_str())}),
                      Value("variable_struct_names_count", {local(("s" + std::to_string(f)).c_str())})}) +
                Line({Value("json_stringify", {"push.v self." + member + "\n"}),
                      Value("variable_struct_names_count", {"push.v self." + member + "\n"})});
    }
    // c = { prev : c, n : i }, c holding a number before the first round
    body += Value("@@NewObject@@", {Text("prev"), local("c"), Text("n"), local("i")}) + "pop.v.v local.c\n";
    show += Print(Value("json_stringify", {local("c")}));
    const std::string code = "push.i.e 0\npop.v.i local.c\npush.i.e 0\npop.v.i local.i\n" +
                             Value("int64", {Int(5000000)}) + "pop.v.v local.w\n" +
                             "push.v builtin.undefined\npop.v.v local.u\n"
                             "next:\npush.l.v i\npush.i 3\nset.i.v lt\nbf done\n" +
                             body + Call("gc_collect") +
                             "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb next\ndone:\n" + Say("<<") + show +
                             Say(">>") + GameEnd(0) + "exit.i\n";
    GameBuilder b;
    b.AddCode("tester_create", code);
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string shown = Between(r.output);
    const std::vector<std::string> lines = LinesOf(shown);
    ASSERT_EQ(lines.size(), 2 * forms.size() + 1) << shown;
    for (size_t f = 0; f < forms.size(); ++f) EXPECT_EQ(lines[2 * f], lines[2 * f + 1]) << "form " << f;
    EXPECT_EQ(lines[0], "{ \"x\": 2.0, \"y\": 4.0 } 2");
    EXPECT_EQ(lines[2], "{ \"none\": null, \"big\": 5000000 } 2");
    EXPECT_EQ(lines[4], "{ \"n\": 2.0, \"t\": \"2\" } 2");
    EXPECT_EQ(lines[6], "{ \"n\": 2.0, \"inner\": { \"v\": 2.0 } } 2");
    EXPECT_EQ(lines[8], "{ \"m5\": 4.0, \"m6\": 2.0, \"m7\": 4.0, \"m8\": 2.0, \"m0\": 2.0, \"m1\": 4.0, "
                        "\"m2\": 2.0, \"m3\": 4.0, \"m4\": 2.0 } 9");
    EXPECT_EQ(lines[10], "{ \"d\": 4.0 } 1");
    EXPECT_EQ(lines[12], "{ \"n\": 2.0, \"prev\": { \"n\": 1.0, \"prev\": { \"n\": 0.0, \"prev\": 0.0 } } }");
}

// Structs made (many times over) after collections have recycled many
// dropped structs of a literal's shape print exactly as the same structs made from fresh memory:
// a literal of that shape, one naming the same members the other way round,
// one of other members, one built member by member, and one of that shape
// with a member removed and another added. A struct of that shape kept
// through the collections keeps its members. The fast loop and the general
// handlers agree.
TEST(StructMembersEndToEnd, StructsTakenFromDroppedOnesOfALiteralShapeMatchFreshOnes)
{
    const auto local = [](const char* name) { return std::string("push.l.v ") + name + "\n"; };
    const auto show = [&local](const char* name) {
        return Print(Value("json_stringify", {local(name)})) + Print(Value("variable_struct_get_names", {local(name)}));
    };
    const std::string made =
        "push.i.e 7\npop.v.i local.k\n" + Value("string", {local("k")}) + "pop.v.v local.t\n" +
        Value("@@NewObject@@", {Text("a"), local("k"), Text("b"), local("t")}) + "pop.v.v local.s1\n" +
        Value("@@NewObject@@", {Text("b"), local("k"), Text("a"), local("t")}) + "pop.v.v local.s2\n" +
        Value("@@NewObject@@", {Text("c"), local("k")}) + "pop.v.v local.s3\n" +
        Value("@@NewObject@@", {}) + "pop.v.v local.s4\n" +
        Call("variable_struct_set", {local("s4"), Text("b"), local("k")}) +
        Call("variable_struct_set", {local("s4"), Text("a"), local("t")}) +
        Value("@@NewObject@@", {Text("a"), local("k"), Text("b"), local("t")}) + "pop.v.v local.s5\n" +
        Call("variable_struct_remove", {local("s5"), Text("a")}) +
        Call("variable_struct_set", {local("s5"), Text("c"), local("k")});
    const std::string shown = Say("--") + show("s1") + show("s2") + show("s3") + show("s4") + show("s5");
    const std::string code =
        Say("<<") + made + shown + "push.i.e 3\npop.v.i local.i\n" + Text("kept") + "pop.v.v local.t\n" +
        Value("@@NewObject@@", {Text("a"), local("i"), Text("b"), local("t")}) + "pop.v.v local.keep\n" +
        "push.i.e 0\npop.v.i local.r\nround:\npush.l.v r\npush.i 4\nset.i.v lt\nbf done\n"
        "push.i.e 0\npop.v.i local.i\nnext:\npush.l.v i\npush.i 30000\nset.i.v lt\nbf collect\n" +
        Value("string", {local("i")}) + "pop.v.v local.t\n" +
        Value("@@NewObject@@", {Text("a"), local("i"), Text("b"), local("t")}) + "pop.v.v local.s\n" +
        "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb next\ncollect:\n" + Call("gc_collect") +
        "push.l.v r\npush.i.e 1\nadd.i.v\npop.v.v local.r\nb round\ndone:\n"
        "push.i.e 0\npop.v.i local.j\nagain:\npush.l.v j\npush.i 200\nset.i.v lt\nbf shown\n" +
        made + "push.l.v j\npush.i.e 1\nadd.i.v\npop.v.v local.j\nb again\nshown:\n" + shown + Say("--") + show("keep") +
        Say(">>") + GameEnd(0) + "exit.i\n";
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b;
        b.AddCode("tester_create", code);
        AddTesterRoom(b, "tester_create");
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << r.output;
        const std::vector<std::string> parts = [](const std::string& text) {
            std::vector<std::string> out;
            for (size_t at = 0, end; (end = text.find("--\n", at)) != std::string::npos; at = end + 3)
                out.push_back(text.substr(at, end - at));
            return out;
        }(Between(r.output) + "--\n");
        ASSERT_EQ(parts.size(), 4u) << arguments << r.output;
        EXPECT_EQ(parts[1], parts[2]) << arguments;
        const std::vector<std::string> fresh = LinesOf(parts[1]);
        ASSERT_EQ(fresh.size(), 10u) << parts[1];
        EXPECT_EQ(fresh[4], "{ \"c\": 7.0 }") << arguments;
        EXPECT_EQ(fresh[5], "[ \"c\" ]") << arguments;
        EXPECT_NE(fresh[8].find("\"b\": \"7\""), std::string::npos) << fresh[8];
        EXPECT_EQ(fresh[8].find("\"a\""), std::string::npos) << fresh[8];
        const std::vector<std::string> kept = LinesOf(parts[3]);
        ASSERT_EQ(kept.size(), 2u) << parts[3];
        EXPECT_NE(kept[0].find("\"a\": 3.0"), std::string::npos) << kept[0];
        EXPECT_NE(kept[0].find("\"b\": \"kept\""), std::string::npos) << kept[0];
    }
}

TEST(StructMembersEndToEnd, MembersAddedReadRemovedAndCopiedKeepTheirValuesAndOrder)
{
    std::string code = Say("<<");
    std::string expected;
    for (const Case& c : kCases) {
        code += Say(std::string("case ") + c.name) + c.code;
        expected += std::string("case ") + c.name + "\n" + c.expected;
    }
    code += Say(">>") + GameEnd(0) + "exit.i\n";
    GameBuilder b;
    b.AddCode("tester_create", code);
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), expected);
}

// The structs built-ins return are plain structs: they print as "{ ... }"
// with their members, the empty one as "{  }".
TEST(StructMembersEndToEnd, StructsOfBuiltInsPrintTheirMembers)
{
    struct Case {
        std::string push;
        std::string shape;   // a regular expression of the printed line
    };
    const std::vector<Case> cases = {
        {Value("debug_event", {Text("no keyword")}), R"(\{  \})"},
        {Value("debug_event", {Text("GetUsedMem")}), R"(\{ usedMem : -?[0-9]+ \})"},
        {Value("gc_get_stats"),
         R"(\{ .*objects_touched : [0-9]+.*num_objects_in_generation : \[ [0-9]+(,[0-9]+){4} \].* \})"},
        {Value("json_parse", {Text(R"({"a":1})")}), R"(\{ a : 1 \})"},
    };
    std::string code = Say("<<");
    for (const Case& c : cases) code += Print(c.push);
    code += Say(">>") + GameEnd(0) + "exit.i\n";
    GameBuilder b;
    b.AddCode("tester_create", code);
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string shown = Between(r.output);
    const std::vector<std::string> lines = LinesOf(shown);
    ASSERT_EQ(lines.size(), cases.size()) << shown;
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(cases[i].shape))) << lines[i];
}
