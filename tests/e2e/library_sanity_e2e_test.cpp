// One sanity pass over the pure library built-ins through a running game:
// array edits and searches, the callback forms with a script as predicate,
// text searches and edits, the maths helpers and the date arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Builds one game as text, runs it once and compares what it printed between two marks with a
// fixed transcript. The helpers return snippets of game code, so nesting them here nests pushes in
// the game. The array, text, maths and date snippets are joined in that order into one object's
// create event. These two pushes read globals, so the code that stores global.a or global.d has to
// run ahead of them.
const std::string kA = "push.v global.a\n", kD = "push.v global.d\n";

// Returns code that leaves an array of these integers on the stack when the game runs it, so the
// result can stand as an argument to another built-in.
std::string Arr(const std::vector<int>& values)
{
    std::vector<std::string> pushes;
    for (int v : values) pushes.push_back(Int(v));
    return Value("@@NewQESArray@@", pushes);
}

TEST(LibrarySanityEndToEnd, PureBuiltInsGiveTheirResultsInARunningGame)
{
    // Order matters, as these calls edit one array. array_pop takes the 1 before array_last looks,
    // so the last is 3; array_delete at index 1 then leaves [5, 8, 3] for the second line.
    // array_reverse leaves its input alone, so array_map still gives 10, 16, 6. 100000 to 100002
    // are the scripts in their declared order: summed, starting from 0, reduces to 16, and doubled
    // turns the indices 0, 1, 2 into 0, 2, 4.
    const std::string arrays =
        Arr({5, 3, 8, 3, 1}) + "pop.v.v global.a\n" +
        Line({Value("array_pop", {kA}), Value("array_first", {kA}), Value("array_last", {kA}),
              Value("array_find_index", {kA, Int(100000)}), Value("array_get_index", {kA, Int(3)}),
              Value("array_contains", {kA, Int(8)}), Value("array_contains_ext", {kA, Arr({3, 9}), Int(1)}),
              Value("array_any", {kA, Int(100000)}), Value("array_all", {kA, Int(100000)})}) +
        Call("array_delete", {kA, Int(1), Int(1)}) +
        Line({kA, Value("array_unique", {kA}), Value("array_reverse", {kA}), Value("array_filter", {kA, Int(100000)}),
              Value("array_map", {kA, Int(100001)}), Value("array_reduce", {kA, Int(100002), Int(0)}),
              Value("array_concat", {Arr({1, 2}), Arr({3})}), Value("array_union", {Arr({1, 2}), Arr({2, 3})}),
              Value("array_intersection", {Arr({1, 2, 3}), Arr({2, 3, 4})}),
              Value("array_create_ext", {Int(3), Int(100001)}), Value("array_length_2d", {kA, Int(0)})}) +
        Call("random_set_seed", {Int(1)}) + Line({Value("array_shuffle", {Arr({1, 2, 3, 4, 5})})});
    // Positions count from 1: deleting 3 characters at position 2 of abcdef leaves aef. The
    // accented letter takes two bytes in UTF-8, hence a byte length of 3. Code appended to a Value
    // works on the result still on the stack: the bar shows that trailing blanks are gone, and
    // string_length prints 4 instead of a raw line break.
    const std::string strings =
        Line({Value("string_format", {Real("3.14159"), Int(5), Int(2)}), Value("chr", {Int(65)}),
              Value("ord", {Text("a")}), Value("string_pos_ext", {Text("b"), Text("abcabc"), Int(3)}),
              Value("string_last_pos", {Text("b"), Text("abcabc")}), Value("string_byte_length", {Text("h\u00e9")}),
              Value("string_byte_at", {Text("AB"), Int(2)}), Value("string_delete", {Text("abcdef"), Int(2), Int(3)}),
              Value("string_upper", {Text("MiXed")}), Value("string_letters", {Text("a1b2")}),
              Value("string_digits", {Text("a1b2")}), Value("string_replace_all", {Text("a-b-c"), Text("-"), Text("+")}),
              Value("string_count", {Text("a"), Text("banana")})}) +
        Line({Value("string_trim", {Text("  x  ")}) + "push.s \"|\"\nconv.s.v\nadd.v.v\n",
              Value("string_starts_with", {Text("hello"), Text("he")}),
              Value("string_ends_with", {Text("hello"), Text("lo")}),
              Value("string_split", {Text("a,b,,c"), Text(",")}), Value("string_join", {Text("-"), Int(1), Int(2)}),
              Value("string_concat", {Text("x"), Int(1), Text("y")}), Value("string_ext", {Text("{1}{0}"), Arr({7, 8})}),
              Value("string_hash_to_newline", {Text("a#b")}) + "call.i string_length 1\n"});
    // Angles turn anticlockwise while y grows downwards, so straight down is 270 and lengthdir_y
    // at 90 is -10. angle_difference takes the short way round: 10 against 350 is 20, not -340.
    const std::string maths =
        Line({Value("ceil", {Real("1.2")}), Value("frac", {Real("2.75")}), Value("sqr", {Int(7)}),
              Value("log2", {Int(8)}), Value("log10", {Int(1000)}), Value("power", {Int(2), Int(10)}),
              Value("logn", {Int(3), Int(81)}), Value("median", {Int(5), Int(1), Int(3)}),
              Value("clamp", {Int(15), Int(0), Int(10)}), Value("lerp", {Int(0), Int(10), Real("0.25")}),
              Value("dsin", {Int(30)}), Value("darctan2", {Int(1), Int(1)}), Value("point_distance", {Int(0), Int(0), Int(3), Int(4)}),
              Value("point_direction", {Int(0), Int(0), Int(0), Int(10)}), Value("lengthdir_y", {Int(10), Int(90)}),
              Value("dot_product", {Int(1), Int(2), Int(3), Int(4)}), Value("angle_difference", {Int(10), Int(350)}),
              Value("is_nan", {Real("1.5")}), Value("is_numeric", {Int(1)}), Value("is_string", {Text("s")})});
    // From 23:30 an added hour crosses midnight into day 29, and 31 minutes reach 00:01, so
    // comparing dates alone gives -1. The day of the year is 31 + 28 = 59.
    const std::string dates =
        Value("date_create_datetime", {Int(2024), Int(2), Int(28), Int(23), Int(30), Int(0)}) + "pop.v.v global.d\n" +
        Line({Value("date_datetime_string", {Value("date_inc_day", {kD, Int(1)})}),
              Value("date_get_day", {Value("date_inc_hour", {kD, Int(1)})}), Value("date_get_weekday", {kD}),
              Value("date_get_day_of_year", {kD}), Value("date_days_in_month", {kD}), Value("date_leap_year", {kD}),
              Value("date_day_span", {kD, Value("date_inc_week", {kD, Int(1)})}),
              Value("date_compare_date", {kD, Value("date_inc_minute", {kD, Int(31)})}),
              Value("date_valid_datetime", {Int(2023), Int(2), Int(29), Int(0), Int(0), Int(0)})});
    GameBuilder b;
    // The order of the script lines sets the numbers the callbacks use, so a new script belongs
    // after these three.
    GameDescription_Parse(GameHeader("Sanity", "debugoff 1") + R"(
code is_three
    push.v -15.argument0
    push.i 3
    set.i.v eq
    conv.b.v
    ret.v
end

code doubled
    push.v -15.argument0
    push.i 2
    mul.i.v
    ret.v
end

code summed
    push.v -15.argument0
    push.v -15.argument1
    add.v.v
    ret.v
end

script script_is_three is_three
script script_doubled doubled
script script_summed summed

code s_create
)" + Say("<<") + arrays + strings + maths + dates + Say(">>") + GameEnd(0) + R"(    exit.i
end

object s
    event 0 0 s_create
end

room first
    instance s 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    // A failed EXPECT does not stop the test, so the transcript is still compared after a wrong
    // exit code.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // [5, 3, 8, 3, 1] popped; [3, 9] is not all in it although 3 is there
    // twice. Shuffled from seed 1; "#" becomes a carriage return and a line
    // feed; 28 February 2024 is a Wednesday of a leap year.
    EXPECT_EQ(Between(r.output),
              "1 5 3 1 1 1 0 1 0\n"
              "[ 5,8,3 ] [ 5,8,3 ] [ 3,8,5 ] [ 3 ] [ 10,16,6 ] 16 [ 1,2,3 ] [ 1,2,3 ] [ 2,3 ] [ 0,2,4 ] 0\n"
              "[ 1,5,2,4,3 ]\n"
              "    3.14 A 97 5 5 3 66 aef MIXED ab 12 a+b+c 3\n"
              "x| 1 1 [ \"a\",\"b\",\"\",\"c\" ] 1-2 x1y 87 4\n"
              "2 0.75 49 3 3 1024 4 3 10 2.50 0.50 45 5 270 -10 11 20 0 1 1\n"
              "Thu Feb 29 23:30:00 2024 29 3 59 29 1 7 -1 0\n")
        << r.output;
}

} // namespace
