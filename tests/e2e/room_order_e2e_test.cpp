// Moving through the rooms by the game's room order rather than the room
// indices: the next and previous room of each room, going to the next and
// previous room and restarting the current one, each between frames with
// the room end and create events of the rooms left and entered; and the
// command line the game was started with and the timer resolution, which
// bounds the frame loop's sleep margin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The lines without the banner the runner prints as it enters the main loop.
std::string WithoutBanner(const std::string& lines)
{
    std::string out;
    size_t start = 0;
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start) + 1;
        const std::string line = lines.substr(start, end - start);
        if (line != "Entering main loop.\n" && line.rfind("*****", 0) != 0) out += line;
        start = end;
    }
    return out;
}

const std::string kRoomName = Value("room_get_name", {"push.v builtin.room\n"});

std::string AtVisit(int visit, const std::string& code)
{
    const std::string label = "not_visit_" + std::to_string(visit);
    return "push.v global.visit\npush.i " + std::to_string(visit) + "\nset.i.v eq\nbf " + label + "\n" + code + label +
           ":\n";
}

// Rooms r_a, r_b, r_c and r_x (indices 0 to 3) played in the order r_c,
// r_a, r_b; r_x is not in the order. Each visit's first step moves on.
TEST(RoomOrderEndToEnd, RoomsFollowTheRoomOrderAndARestartEntersTheRoomAgain)
{
    std::string table;
    for (int room : {2, 0, 1, 3, 9, -1})
        table += Line({Int(room), Value("room_previous", {Int(room)}), Value("room_next", {Int(room)})});
    const std::string game = GameHeader("RoomOrder", "speed 60") + R"(
roomorder 2 0 1

code init
    push.i 0
    pop.v.i global.visit
    exit.i
end

global init

code hop_create
    push.v global.visit
    push.i 1
    add.i.v
    pop.v.v global.visit
    push.i 0
    pop.v.i self.moved
)" + AtVisit(1, Say("<<")) + Line({Text("enter"), kRoomName, "push.v global.visit\n"}) + R"(    exit.i
end

code hop_step
    push.v self.moved
    push.i 0
    set.i.v eq
    bf moved
    push.i 1
    pop.v.i self.moved
)" + AtVisit(1, table +
                    Line({Value("transition_exists", {Int(0)}), Value("transition_define", {Int(0), Int(0)}),
                          Value("parameter_count"), Value("parameter_string", {Int(3)}),
                          Value("parameter_string", {Int(4)}), Value("parameter_string", {Int(-1)}) + "push.s \"|\"\nconv.s.v\nadd.v.v\n"}) +
                    Line({Value("scheduler_resolution_get"), Value("display_get_sleep_margin")}) +
                    Call("scheduler_resolution_set", {Int(4)}) +
                    Line({Value("scheduler_resolution_get"), Value("display_get_sleep_margin")}) +
                    Call("scheduler_resolution_set", {Int(0)}) +
                    Line({Value("scheduler_resolution_get"), Value("display_get_sleep_margin")}) +
                    Call("room_goto_next")) +
                             AtVisit(2, Call("room_restart")) + AtVisit(3, Call("room_goto_previous")) +
                             AtVisit(4, Call("room_goto", {Int(1)})) + AtVisit(5, Call("room_goto_previous")) +
                             AtVisit(6, Say(">>") + GameEnd(0)) + R"(moved:
    exit.i
end

code hop_room_end
)" + Line({Text("leave"), kRoomName}) + R"(    exit.i
end

object hop
    event 0 0 hop_create
    event 3 0 hop_step
    event 7 5 hop_room_end
end

room r_a
    instance hop 0 0
end

room r_b
    instance hop 0 0
end

room r_c
    instance hop 0 0
end

room r_x
    instance hop 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b, "'two words' last");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(WithoutBanner(Between(r.output)), "enter r_c 1\n"
                                 "2 -1 0\n"
                                 "0 2 1\n"
                                 "1 0 -1\n"
                                 "3 -1 -1\n"
                                 "9 -1 -1\n"
                                 "-1 -1 -1\n"
                                 "-1 -1 5 two words last |\n"
                                 "1 1\n"
                                 "Unsetting previous scheduler resolution of 1\n"
                                 "Setting scheduler resolution to 4\n"
                                 "4 4\n"
                                 "Unsetting previous scheduler resolution of 4\n"
                                 "-1 10\n"
                                 "leave r_c\n"
                                 "enter r_a 2\n"
                                 "leave r_a\n"
                                 "enter r_a 3\n"
                                 "leave r_a\n"
                                 "enter r_c 4\n"
                                 "leave r_c\n"
                                 "enter r_b 5\n"
                                 "leave r_b\n"
                                 "enter r_a 6\n")
        << r.output;
}

} // namespace
