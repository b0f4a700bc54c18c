// Data a game finds in its folders or keeps between frames: a CSV file read
// into a grid (the save area's copy before the game folder's), the highscore
// table read from the save area at start-up, and a game state saved into a
// buffer and loaded back, which takes effect at the next frame and brings
// back the globals and the instance as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// A highscore file of the given entries, the rest of the ten as the table
// starts.
std::string HighscoreFile(const std::vector<std::pair<std::string, int>>& entries)
{
    std::string body;
    for (size_t i = 0; i < 10; ++i) {
        const std::string name = i < entries.size() ? entries[i].first : "<nobody>";
        PutU32(body, static_cast<uint32_t>(name.size()));
        body += name + std::string((4 - name.size() % 4) % 4, '\xF0');
        PutU32(body, static_cast<uint32_t>(i < entries.size() ? entries[i].second : 0));
    }
    std::string file = "HISC";
    PutU32(file, static_cast<uint32_t>(8 + body.size()));
    return file + body;
}

// Counts real frames in a list, which a loaded state does not bring back.
std::string AtRealFrame(int frame, const std::string& code)
{
    const std::string label = "not_real_" + std::to_string(frame);
    return Value("ds_list_size", {"push.v global.real\n"}) + "push.i " + std::to_string(frame) +
           "\nset.i.v eq\nbf " + label + "\n" + code + label + ":\n";
}

std::string Cell(int column, int row)
{
    return Value("ds_grid_get", {"push.v global.g\n", Int(column), Int(row)});
}

TEST(SavedDataEndToEnd, CsvFilesAndTheHighscoreFileAreReadFromTheGamesFolders)
{
    const std::string code =
        Say("<<") + Value("load_csv", {Text("data.csv")}) + "pop.v.v global.g\n" +
        Line({Value("ds_grid_width", {"push.v global.g\n"}), Value("ds_grid_height", {"push.v global.g\n"}),
              Cell(0, 0), Cell(2, 0), Cell(2, 1), Cell(0, 2), Cell(2, 2), Cell(2, 3), Cell(1, 3)}) +
        Value("load_csv", {Text("pick.csv")}) + "pop.v.v global.g\n" + Line({Cell(0, 0)}) +
        Line({Value("load_csv", {Text("none.csv")})}) +
        Line({Value("highscore_name", {Int(1)}), Value("highscore_value", {Int(1)}), Value("highscore_name", {Int(2)}),
              Value("highscore_value", {Int(2)}), Value("highscore_name", {Int(3)}), Value("highscore_value", {Int(3)})}) +
        Call("highscore_add", {Text("Cy"), Int(400)}) + Call("highscore_add", {Text("Zero"), Int(0)}) +
        Line({Value("highscore_name", {Int(2)}), Value("highscore_value", {Int(2)}), Value("highscore_name", {Int(3)}),
              Value("highscore_name", {Int(4)}), Value("highscore_value", {Int(10)})}) +
        Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("Data", "debugoff 1") + "code d_create\n" + code +
                              "    exit.i\nend\n\nobject d\n    event 0 0 d_create\nend\n\n"
                              "room first\n    instance d 0 0\nend\n",
                          b);
    const RunnerResult r = RunGameWithFiles(
        b, "",
        {{"data.csv", "name,score,note\r\nann,10,\"x,y\"\r\n\r\nbob,7\nlong,1,\"say \"\"hi\"\"\",4\n"},
         {"pick.csv", "game folder\n"},
         {"Data/pick.csv", "save area\n"},
         {"Data/hiscore.dat", HighscoreFile({{"Ann", 500}, {"Bobby", 300}})}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Three columns from the first line; the blank line makes no row, the
    // short row keeps its third cell as the grid made it, the long one drops
    // its fourth. The table read at start-up takes Cy at place 2; a score of 0
    // goes nowhere.
    EXPECT_EQ(Between(r.output), "3 4 name note x,y bob 0 say \"hi\" 1\n"
                                 "save area\n-1\n"
                                 "Ann 500 Bobby 300 <nobody> 0\n"
                                 "Cy 400 Bobby <nobody> 0\n")
        << r.output;
}

TEST(SavedDataEndToEnd, AStateLoadedFromABufferReturnsAtTheNextFrame)
{
    const std::string step =
        Call("ds_list_add", {"push.v global.real\n", Int(0)}) + CountFrame() + AtRealFrame(1, Say("<<")) +
        Line({Value("ds_list_size", {"push.v global.real\n"}), "push.v global.frames\n", "push.v self.x\n"}) +
        AtRealFrame(2, Value("buffer_create", {Int(256), Int(1), Int(1)}) + "pop.v.v global.buf\n" +
                           Call("game_save_buffer", {"push.v global.buf\n"})) +
        AtRealFrame(3, "push.i 50\npop.v.i self.x\npush.i 100\npop.v.i global.frames\n" +
                           Line({Value("game_load_buffer", {Int(999)})}) +
                           Call("game_load_buffer", {"push.v global.buf\n"}) + Line({"push.v self.x\n"})) +
        AtRealFrame(5, Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("Keep", "debugoff 1") + R"(
code k_create
    push.i 0
    pop.v.i global.frames
    push.i 10
    pop.v.i self.x
)" + Value("ds_list_create") + "pop.v.v global.real\n" + R"(    exit.i
end

code k_step
)" + step + R"(    exit.i
end

object k
    event 0 0 k_create
    event 3 0 k_step
end

room first
    instance k 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Real frames, the frame count and x. Saved in frame 2; in frame 3 the
    // count and x are changed and the load is queued (one of a buffer that
    // does not exist is refused with a warning), and the change holds to the
    // end of that frame; frame 4 starts from the saved state.
    EXPECT_EQ(Between(r.output), "1 1 10\n2 2 10\n3 3 10\nWARNING: No buffer available for 999\nundefined\n50\n"
                                 "4 3 10\n5 4 10\n")
        << r.output;
}

} // namespace
