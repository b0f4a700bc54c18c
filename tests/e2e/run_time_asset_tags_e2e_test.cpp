// Tags on assets the game makes while it runs: a duplicated sprite and an
// added room take tags and are found by them under their generated names;
// tags come off one at a time or all at once; a deleted sprite is no
// longer named among the tagged assets, though its index still is.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

TEST(RunTimeAssetTagsEndToEnd, AssetsMadeAtRunTimeCarryAndLoseTags)
{
    const std::string spr = "push.v global.spr\n", room = "push.v global.room\n";
    const std::string both = Value("array_create", {Int(1), Text("made")}) + "pop.v.v global.tags\n" +
                             Call("array_push", {"push.v global.tags\n", Text("blue")});
    const std::string create =
        Value("sprite_duplicate", {Int(0)}) + "pop.v.v global.spr\n" + Value("room_add") + "pop.v.v global.room\n" +
        both + Say("<<") + Print(Value("asset_add_tags", {spr, "push.v global.tags\n", Int(1)})) +
        Print(Value("asset_add_tags", {Value("room_get_name", {room}), Text("made")})) +
        Print(Value("tag_get_assets", {Text("made")})) + Print(Value("tag_get_asset_ids", {Text("blue"), Int(1)})) +
        Print(Value("asset_has_any_tag", {Value("sprite_get_name", {spr}), Value("array_create", {Int(1), Text("red")})})) +
        Print(Value("asset_has_any_tag", {spr, "push.v global.tags\n", Int(1)})) +
        Print(Value("asset_remove_tags", {spr, Text("made"), Int(1)})) + Print(Value("asset_get_tags", {spr, Int(1)})) +
        Print(Value("asset_remove_tags", {spr, Text("made"), Int(1)})) +
        Print(Value("asset_clear_tags", {Value("room_get_name", {room})})) + Print(Value("tag_get_assets", {Text("made")})) +
        Call("sprite_delete", {spr}) + Print(Value("tag_get_assets", {Text("blue")})) +
        Print(Value("tag_get_asset_ids", {Text("blue"), Int(-1)})) + Say(">>") + GameEnd(0);
    const std::string game = GameHeader("RunTimeTags", "speed 60") + R"(
texturepage 4 4 fill 0xFFFFFFFF
sprite sprite_data size 4 4
    frame 0 0 0 4 4
end
tags 1 0 data

code tagger_create
)" + create + R"(    exit.i
end

object tagger
    event 0 0 tagger_create
end

room first
    instance tagger 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n1\n"
                                 "[ \"__newsprite1\",\"__newroom1\" ]\n"
                                 "[ 1 ]\n"
                                 "0\n1\n"
                                 "1\n[ \"blue\" ]\n0\n"
                                 "1\n[  ]\n"
                                 "[  ]\n[ 1 ]\n")
        << r.output;
}

} // namespace
