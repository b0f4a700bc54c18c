// The pure library built-ins through a running game, one table each: the
// trigonometry and vector helpers, the comparison epsilon as compiled
// comparisons and the array searches see it, seeded random ranges, the
// text helpers, the tempo conversions, and the dates in local time and in
// UTC under a fixed time zone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string Arr(const std::vector<std::string>& pushes)
{
    return Value("@@NewQESArray@@", pushes);
}

// "[" + text + "]"
std::string Bracketed(const std::string& push)
{
    return Text("[") + push + "add.v.v\n" + Text("]") + "add.v.v\n";
}

// left <op> right as a compiled comparison of two reals, then of two variables.
std::string CompareReals(const char* left, const char* op, const char* right)
{
    return std::string("push.d ") + left + "\npush.d " + right + "\nset.d.d " + op + "\nconv.b.v\n";
}
std::string CompareValues(const char* left, const char* op, const char* right)
{
    return Real(left) + Real(right) + "set.v.v " + op + "\nconv.b.v\n";
}

// The comparisons the epsilon decides, then the array search and sin of a
// small angle.
std::string EpsilonLine()
{
    return Line({CompareReals("1", "eq", "1.000001"), CompareValues("1", "eq", "1.000001"),
                 CompareReals("1", "lt", "1.000001"), CompareValues("1", "lt", "1.000001"),
                 Value("array_get_index", {Arr({Real("1.000001")}), Int(1)}),
                 Value("sin", {Real("0.000001")}) + "push.d 1000000\nmul.d.v\n"});
}

std::string LibraryGame(const std::string& code)
{
    return GameHeader("LibraryTables", "debugoff 1") + "code tester_create\n" + Say("<<") + code + Say(">>") + GameEnd(0) +
           "    exit.i\nend\n\nobject tester\n    event 0 0 tester_create\nend\n\nroom first\n    instance tester 0 0\nend\n";
}

RunnerResult RunDescription(const std::string& description, const std::string& environment = "")
{
    GameBuilder b;
    GameDescription_Parse(description, b);
    return RunGame(b, "", environment);
}

TEST(LibraryTablesEndToEnd, MathsEpsilonRandomAndTextBuiltInsGiveTheirResults)
{
    const std::string pi = Real("3.141592653589793");
    const std::string code =
        Line({Value("exp", {Int(1)}), Value("ln", {Int(1)}), Value("sin", {pi}), Value("cos", {Int(0)}),
              Value("tan", {Real("0.7853981633974483")}), Value("arcsin", {Real("1.000001")}),
              Value("arccos", {Int(-1)}), Value("arctan", {Int(1)}), Value("arctan2", {Int(1), Int(-1)}),
              Value("dcos", {Int(90)}), Value("dtan", {Int(45)}), Value("darcsin", {Real("0.5")}),
              Value("darccos", {Real("0.5")}), Value("darctan", {Int(1)}), Value("degtorad", {Int(180)}),
              Value("radtodeg", {pi}), Value("is_infinity", {Value("ln", {Int(0)})})}) +
        Line({Value("lengthdir_x", {Int(10), Int(90)}), Value("lengthdir_x", {Int(10), Int(60)}),
              Value("point_distance_3d", {Int(0), Int(0), Int(0), Int(1), Int(2), Int(2)}),
              Value("dot_product_normalised", {Int(1), Int(0), Int(0), Int(1)}),
              Value("dot_product_normalized", {Int(3), Int(4), Int(3), Int(4)}),
              Value("dot_product_3d", {Int(1), Int(2), Int(3), Int(4), Int(5), Int(6)}),
              Value("dot_product_3d_normalised", {Int(1), Int(0), Int(0), Int(2), Int(0), Int(0)}),
              Value("is_nan", {Value("dot_product_3d_normalized", {Int(1), Int(0), Int(0), Int(0), Int(0), Int(0)})}),
              Value("time_seconds_to_bpm", {Real("0.5")}), Value("time_bpm_to_seconds", {Int(120)}),
              Value("is_infinity", {Value("time_bpm_to_seconds", {Int(0)})}),
              Value("is_infinity", {Value("time_seconds_to_bpm", {Int(-2)})})}) +
        // The epsilon: the default, then 0 (stored as 1e-11); 1 and -0.5 are ignored.
        Line({Value("math_get_epsilon") + "push.d 100000\nmul.d.v\n"}) + EpsilonLine() +
        Call("math_set_epsilon", {Int(0)}) + Call("math_set_epsilon", {Int(1)}) +
        Call("math_set_epsilon", {Real("-0.5")}) +
        Line({Value("math_get_epsilon") + "push.d 100000000000\nmul.d.v\n"}) + EpsilonLine() +
        // Seed 42 replays the same ranges; randomise hands back the seed it set.
        Call("random_set_seed", {Int(42)}) +
        Line({Value("irandom_range", {Int(1), Int(6)}), Value("irandom_range", {Int(1), Int(6)}),
              Value("irandom_range", {Int(1), Int(6)}), Value("irandom_range", {Int(1), Int(6)}),
              Value("random_range", {Int(10), Int(20)}), Value("irandom_range", {Int(5), Int(2)}),
              Value("random_range", {Int(20), Int(10)}), Value("random_range", {Int(4), Int(4)})}) +
        Call("random_set_seed", {Int(42)}) +
        Line({Value("irandom_range", {Int(1), Int(6)}), Value("irandom_range", {Int(1), Int(6)}),
              Value("irandom_range", {Int(1), Int(6)}), Value("irandom_range", {Int(1), Int(6)}),
              Value("random_range", {Int(10), Int(20)})}) +
        Line({Value("randomise") + Value("random_get_seed") + "set.v.v eq\nconv.b.v\n"}) +
        // Text helpers.
        Line({Value("ansi_char", {Int(65)}), Bracketed(Value("ansi_char", {Int(0)})),
              Value("string_last_pos_ext", {Text("c"), Text("abc"), Int(10)}),
              Value("string_last_pos_ext", {Text("a"), Text("abc"), Int(0)}),
              Value("string_last_pos_ext", {Text("b"), Text("abcabc"), Int(4)}),
              Value("string_set_byte_at", {Text("abc"), Int(2), Int(88)}),
              Value("string_lettersdigits", {Text("a-1 b_2\u00e9")}),
              Value("string_replace", {Text("a-b-c"), Text("-"), Text("+")}),
              Bracketed(Value("string_trim_start", {Text(" \\t x  ")})),
              Bracketed(Value("string_trim_end", {Text("  x \\t")}))}) +
        Line({Value("string_split_ext", {Text("a;b,c"), Arr({Text(","), Text(";")})}),
              Value("string_split_ext", {Text("a;;b,c,"), Arr({Text(";"), Text(",")}), Int(1)}),
              Value("string_join_ext", {Text(","), Arr({Int(1), Int(2), Int(3)}), Int(-1), Int(-2)}),
              Value("string_join_ext", {Text(","), Arr({Int(1), Int(2), Int(3)}), Int(1)}),
              Value("string_concat_ext", {Arr({Int(1), Int(2), Int(3)}), Int(-1), Int(-2)}),
              Value("string_concat_ext", {Arr({Text("a"), Text("b")})}), Value("hvAsm", {Text("nop")})});
    const RunnerResult r = RunDescription(LibraryGame(code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              "2.72 0 0 1 1.00 1.57 3.14 0.79 2.36 0 1.00 30.00 60.00 45 3.14 180 1\n"
              "0 5.00 3 0 1 32 1 1 120 0.50 1 1\n"
              // Within the default epsilon 1 and 1.000001 are equal and sin snaps to 0.
              "1\n1 1 0 0 0 0\n"
              "1.00\n0 0 1 1 -1 1.00\n"
              // The generator's values for seed 42.
              "3 5 4 1 15.48 3 10.61 4\n3 5 4 1 15.48\n1\n"
              "A [] 3 0 2 aXc a1b2 a+b-c [x  ] [  x]\n"
              "[ \"a\",\"b\",\"c\" ] [ \"a\",\"b\",\"c\" ] 3,2 2,3 32 ab undefined\n")
        << r.output;
}

// Dates broken down in local time (a zone five and a half hours east of
// UTC) and in UTC, and the current-time variables that follow the same
// setting.
TEST(LibraryTablesEndToEnd, DatesFollowTheTimeZoneSetting)
{
    const std::string d = "push.v global.d\n";
    auto parts = [&]() {
        return Line({Value("date_get_month", {d}), Value("date_get_day", {d}), Value("date_get_hour", {d}),
                     Value("date_get_minute", {d}), Value("date_get_second", {d}), Value("date_get_week", {d}),
                     Value("date_get_hour_of_year", {d}), Value("date_get_minute_of_year", {d}),
                     Value("date_get_second_of_year", {d}),
                     Value("date_compare_date", {d, Value("date_inc_hour", {d, Int(5)})}),
                     Value("date_compare_time", {d, Value("date_inc_second", {d, Int(-1)})}),
                     Value("date_datetime_string", {Value("date_date_of", {d})}),
                     Value("date_get_hour", {Value("date_time_of", {d})}), Value("date_date_string", {d}),
                     Value("date_time_string", {d})});
    };
    // Minutes of the day of the current time (current_hour * 60 + current_minute).
    const std::string minutes = "push.v builtin.current_hour\npush.i 60\nmul.i.v\npush.v builtin.current_minute\nadd.v.v\n";
    const std::string code =
        Value("date_create_datetime", {Int(2024), Int(2), Int(28), Int(23), Int(30), Int(15)}) + "pop.v.v global.d\n" +
        minutes + "pop.v.v global.local\n" + parts() +
        Line({Value("date_days_in_year", {d}), Value("date_get_week", {Value("date_create_datetime", {Int(2024), Int(1), Int(7), Int(0), Int(0), Int(0)})}),
              Value("date_datetime_string", {Value("date_inc_year", {d, Int(1)})}),
              Value("date_datetime_string", {Value("date_inc_month", {d, Int(-3)})}),
              Value("date_datetime_string", {Value("date_inc_second", {d, Int(45)})}),
              Value("date_compare_datetime", {d, Value("date_inc_second", {d, Int(1)})}),
              Value("date_year_span", {d, Value("date_inc_year", {d, Int(4)})}),
              Value("date_month_span", {d, Value("date_inc_day", {d, Int(-365)})}),
              Value("date_week_span", {d, Value("date_inc_week", {d, Int(3)})}),
              Value("date_hour_span", {d, Value("date_inc_hour", {d, Int(-30)})}),
              Value("date_minute_span", {d, Value("date_inc_minute", {d, Int(90)})}),
              Value("date_second_span", {d, Value("date_inc_second", {d, Int(7)})})}) +
        Call("date_set_timezone", {Int(1)}) + Line({Value("date_get_timezone")}) +
        minutes + "pop.v.v global.utc\n" + parts() +
        // 330 minutes between local and UTC time of day.
        Line({"push.v global.local\npush.v global.utc\nsub.v.v\npush.i 1440\nadd.i.v\npush.i 1440\nmod.i.v\n"});
    const RunnerResult r = RunDescription(LibraryGame(code), "TZ=XST-5:30");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // 23:30:15 on 28 February 2024 in local time is 18:00:15 in UTC: the
    // fields, the positions in the year, the day comparison with five hours
    // later, the date and time parts and the texts all follow the setting,
    // and so does the clock's time of day.
    EXPECT_EQ(Between(r.output),
              "2 28 23 30 15 8 1415 84930 5095815 -1 1 Wed Feb 28 00:00:00 2024 23 02/28/24 23:30:15\n"
              "366 1 Fri Feb 28 23:30:15 2025 Tue Nov 28 23:30:15 2023 Wed Feb 28 23:31:00 2024 -1 4 11.99 3 30 90 7.00\n"
              "1\n"
              "2 28 18 0 15 8 1410 84600 5076015 0 1 Wed Feb 28 00:00:00 2024 18 02/28/24 18:00:15\n"
              "330\n")
        << r.output;
}

// testFailed raises its text as a script error.
TEST(LibraryTablesEndToEnd, TestFailedRaisesItsTextAsAScriptError)
{
    const RunnerResult r = RunDescription(LibraryGame(Call("testFailed", {Text("case broke")}) + Say("not reached")));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("case broke"), std::string::npos) << r.output;
}

} // namespace
