// Games reach the script library through the runner: the built-ins of other
// platforms, the asset lookup and asset tags for every kind of asset, the
// timeline moment built-ins, the sort orders of mixed values, the streamed
// sound information, a looped stream with nothing to play, and a few global
// variables and device queries.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string Game(const std::string& name, const std::string& createCode, const std::string& more = "")
{
    return GameHeader(name, "debugoff 1") + "code main_create\n" + Say("<<") + createCode + Say(">>") + GameEnd(0) +
           "    exit.i\nend\n\nobject main\n    event 0 0 main_create\nend\n\nroom first\n    instance main 0 0\nend\n" +
           more;
}

RunnerResult RunDescription(const std::string& description, const std::vector<SideFile>& files = {})
{
    GameBuilder b;
    GameDescription_Parse(description, b);
    return RunGameWithFiles(b, "", files);
}

std::string Global(const std::string& name)
{
    return "push.v global." + name + "\n";
}

std::string Store(const std::string& push, const std::string& name)
{
    return push + "pop.v.v global." + name + "\n";
}

TEST(ScriptLibraryEndToEnd, StubsOfOtherPlatformsLoadAndGiveTheirFixedResults)
{
    const std::string code =
        Print(Value("switch_get_operation_mode")) +
        Print(Value("switch_controller_acceleration", {Int(1), Int(2), Int(3)})) +
        Print(Value("switch_controller_support_set_all", {Int(1), Int(2), Int(3), Int(4), Int(5), Int(6), Int(7),
                                                          Int(8)})) +
        Print(Value("switch_mask_profanity", {Text("x")})) + Print(Value("xboxone_get_user_count")) +
        Print(Value("push_local_notification", {Int(1), Int(2), Int(3), Int(4)})) +
        Print(Value("extension_stubfunc_string"));
    const RunnerResult r = RunDescription(Game("Stubs", code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "-1\n-1\n-1\n-1\n-1\n0\n\n") << r.output;
}

// One asset of every kind, each tagged with its kind's name and "tagged".
const std::string kAssets = R"(
texturepage 8 8 fill 0xFFFFFFFF
sprite sprite_a size 8 8
    frame 0 0 0 8 8
end
sound sound_a
end
background background_a
path path_a
    point 0 0
end
font font_a
timeline timeline_a
end
code script_a_code
    exit.i
end
script script_a script_a_code
shader shader_a
sequence sequence_a
end
curve curve_a
end
room room_a
end
tags 0 0 object tagged
tags 1 0 sprite tagged
tags 2 0 sound tagged
tags 9 0 tileset tagged
tags 5 0 path tagged
tags 7 0 font tagged
tags 8 0 timeline tagged
tags 6 0 script tagged
tags 3 1 room tagged
tags 10 0 shader tagged
tags 11 0 sequence tagged
tags 12 0 curve tagged
)";

TEST(ScriptLibraryEndToEnd, AssetLookupAndTagsReachEveryKindOfAsset)
{
    const std::vector<std::string> names = {"main",   "sprite_a",   "sound_a",  "background_a", "path_a",
                                            "font_a", "timeline_a", "script_a", "room_a",       "shader_a",
                                            "sequence_a", "curve_a", "nothing"};
    std::string code;
    for (const std::string& name : names)
        code += Print(Value("asset_get_index", {Text(name)})) + Print(Value("asset_get_type", {Text(name)}));
    for (const char* tag : {"sound", "tileset", "font", "shader", "sequence"})
        code += Print(Value("tag_get_assets", {Text(tag)}));
    code += Print(Value("asset_get_tags", {Text("sound_a")}));
    code += Print(Value("asset_add_tags", {Text("shader_a"), Text("added")}));
    code += Print(Value("tag_get_asset_ids", {Text("added"), Int(10)}));
    code += Print(Value("asset_has_tags", {Int(0), Text("font"), Int(7)}));
    const RunnerResult r = RunDescription(Game("Assets", code, kAssets));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n0\n"         // object
                                 "0\n1\n"         // sprite
                                 "0\n2\n"         // sound
                                 "0\n9\n"         // background: a tileset in version-2 data
                                 "0\n5\n"         // path
                                 "0\n7\n"         // font
                                 "0\n8\n"         // timeline
                                 "100000\n6\n"    // script: its function id
                                 "1\n3\n"         // room
                                 "0\n10\n"        // shader
                                 "0\n11\n"        // sequence
                                 "0\n12\n"        // animation curve
                                 "-1\n-1\n"       // no asset
                                 "[ \"sound_a\" ]\n[ \"background_a\" ]\n[ \"font_a\" ]\n[ \"shader_a\" ]\n"
                                 "[ \"sequence_a\" ]\n"
                                 "[ \"sound\",\"tagged\" ]\n"
                                 "1\n[ 0 ]\n1\n")
        << r.output;
}

TEST(ScriptLibraryEndToEnd, BackgroundsAreBackgroundsInOlderGameData)
{
    const RunnerResult r = RunDescription(
        "header major 1\n" + Game("OldAssets",
                                  Print(Value("asset_get_type", {Text("background_a")})) +
                                      Print(Value("tag_get_assets", {Text("old")})),
                                  "background background_a\ntags 4 0 old\n"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "4\n[ \"background_a\" ]\n") << r.output;
}

TEST(ScriptLibraryEndToEnd, TimelineMomentsAreReplacedAndClearedInPlace)
{
    // Moments at 30 (script_a, then replaced by script_c) and 10 (script_b); clearing
    // moment 10 keeps the count. The instance then plays the timeline from
    // step 25: only script_c runs.
    const std::string t = Global("t");
    const std::string code =
        Store(Value("timeline_add"), "t") +
        Call("timeline_moment_add_script", {t, Int(30), Int(100000)}) +
        Call("timeline_moment_add_script", {t, Int(10), Int(100001)}) +
        Call("timeline_moment_add_script", {t, Int(30), Int(100002)}) +
        Print(Value("timeline_size", {t})) + Print(Value("timeline_max_moment", {t})) +
        Call("timeline_moment_clear", {t, Int(10)}) +
        Print(Value("timeline_size", {t})) + Print(Value("timeline_max_moment", {t})) +
        Call("timeline_moment_clear", {t, Int(10)}) + Print(Value("timeline_size", {t})) +
        "push.v global.t\npop.v.v self.timeline_index\npush.i 25\nconv.i.v\npop.v.v self.timeline_position\n"
        "push.i 1\nconv.i.v\npop.v.v self.timeline_running\n";
    const std::string scripts = R"(
code say_a
)" + Say("a") + R"(    exit.i
end
code say_b
)" + Say("b") + R"(    exit.i
end
code say_c
)" + Say("c") + R"(    exit.i
end
script script_a say_a
script script_b say_b
script script_c say_c
code main_step
    push.v self.timeline_position
    push.i 40
    set.i.v lt
    bt running
)" + Say("done") + GameEnd(0) + R"(running:
    exit.i
end
)";
    // The create event leaves the game running; the step event ends it.
    const std::string description = GameHeader("Moments", "debugoff 1") + "code main_create\n" + code +
                                    "    exit.i\nend\n" + scripts +
                                    "object main\n    event 0 0 main_create\n    event 3 0 main_step\nend\n"
                                    "room first\n    instance main 0 0\nend\n";
    const RunnerResult r = RunDescription(description);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(LinesAmong(r.output, {"2", "30", "a", "b", "c", "done"}), "2\n30\n2\n30\n2\nc\ndone\n") << r.output;
}

TEST(ScriptLibraryEndToEnd, SortsCompareMixedValuesByValue)
{
    struct Case {
        std::vector<std::string> values;
        bool ascending;
        std::string sorted;  // the values printed one per line after sorting
    };
    const std::vector<Case> cases = {
        {{Int(3), Text("2"), Int(1), Real("5.5"), Text("4")}, true, "1\n2\n3\n4\n5.50\n"},
        {{Int(3), Text("2"), Int(1), Real("5.5"), Text("4")}, false, "5.50\n4\n3\n2\n1\n"},
        {{Text("b"), Text("a"), Text("c")}, true, "a\nb\nc\n"},
        {{Value("int64", {Int(5)}), Int(2), Text("7")}, true, "2\n5\n7\n"},
    };
    std::string code;
    for (const Case& c : cases) {
        // A bool: array_sort takes a number as the index of a comparator function.
        const std::string ascending = Value("bool", {Int(c.ascending ? 1 : 0)});
        const int n = static_cast<int>(c.values.size());
        // An array.
        code += Store(Value("array_create", {Int(0)}), "a");
        for (const std::string& v : c.values) code += Call("array_push", {Global("a"), v});
        code += Call("array_sort", {Global("a"), ascending});
        for (int i = 0; i < n; ++i) code += Print(Value("array_get", {Global("a"), Int(i)}));
        // A list.
        code += Store(Value("ds_list_create"), "l");
        for (const std::string& v : c.values) code += Call("ds_list_add", {Global("l"), v});
        code += Call("ds_list_sort", {Global("l"), ascending});
        for (int i = 0; i < n; ++i) code += Print(Value("ds_list_find_value", {Global("l"), Int(i)}));
        // A grid sorted by column 0; column 1 keeps the same values, which move with their rows.
        code += Store(Value("ds_grid_create", {Int(2), Int(n)}), "g");
        for (int i = 0; i < n; ++i) {
            code += Call("ds_grid_set", {Global("g"), Int(0), Int(i), c.values[static_cast<size_t>(i)]});
            code += Call("ds_grid_set", {Global("g"), Int(1), Int(i), c.values[static_cast<size_t>(i)]});
        }
        code += Call("ds_grid_sort", {Global("g"), Int(0), ascending});
        for (int i = 0; i < n; ++i) code += Print(Value("ds_grid_get", {Global("g"), Int(1), Int(i)}));
    }
    const RunnerResult r = RunDescription(Game("Sorts", code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string expected;
    for (const Case& c : cases) expected += c.sorted + c.sorted + c.sorted;
    EXPECT_EQ(Between(r.output), expected) << r.output;
}

TEST(ScriptLibraryEndToEnd, DataStructureRulesAsGamesSeeThem)
{
    // A grid of negative width keeps its size and has no cells; a list entry
    // marked as a map whose value is a string still names the map for JSON;
    // a map or grid copied onto itself keeps its contents.
    const std::string code =
        Store(Value("ds_grid_create", {Int(-2), Int(3)}), "g") + Print(Value("ds_grid_width", {Global("g")})) +
        Print(Value("ds_grid_height", {Global("g")})) + Print(Value("ds_grid_get", {Global("g"), Int(0), Int(0)})) +
        Store(Value("ds_map_create"), "inner") + Call("ds_map_add", {Global("inner"), Text("a"), Int(1)}) +
        Store(Value("ds_list_create"), "l") +
        Call("ds_list_add", {Global("l"), Value("string", {Global("inner")})}) +
        Call("ds_list_mark_as_map", {Global("l"), Int(0)}) + Store(Value("ds_map_create"), "m") +
        Call("ds_map_add_list", {Global("m"), Text("l"), Global("l")}) + Print(Value("json_encode", {Global("m")})) +
        Call("ds_map_copy", {Global("inner"), Global("inner")}) +
        Print(Value("ds_map_find_value", {Global("inner"), Text("a")})) +
        Store(Value("ds_grid_create", {Int(2), Int(2)}), "square") +
        Call("ds_grid_set", {Global("square"), Int(1), Int(1), Int(7)}) +
        Call("ds_grid_copy", {Global("square"), Global("square")}) +
        Print(Value("ds_grid_get", {Global("square"), Int(1), Int(1)}));
    const RunnerResult r = RunDescription(Game("DataRules", code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "-2\n3\nGrid 0, index out of bounds reading [0,0] - size is [-2,3]\nundefined\n"
                                 "{ \"l\": [ { \"a\": 1.0 } ] }\n1\n7\n")
        << r.output;
}

// A list written as text reads back from the text in either case; a last
// odd digit is not a byte and is left out.
TEST(ScriptLibraryEndToEnd, DataStructureTextsReadBackInEitherCase)
{
    const std::string code =
        Store(Value("ds_list_create"), "l") + Call("ds_list_add", {Global("l"), Int(7), Text("hi")}) +
        Store(Value("ds_list_write", {Global("l")}), "text") + Print(Global("text")) +
        Store(Value("ds_list_create"), "back") +
        Call("ds_list_read", {Global("back"), Value("string_lower", {Global("text")}) + Text("7") + "add.v.v\n"}) +
        Print(Value("ds_list_size", {Global("back")})) +
        Print(Value("ds_list_find_value", {Global("back"), Int(0)})) +
        Print(Value("ds_list_find_value", {Global("back"), Int(1)}));
    const RunnerResult r = RunDescription(Game("DataTexts", code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "2F01000002000000000000000000000000001C4001000000020000006869\n"
                                 "2\n7\nhi\n")
        << r.output;
}

TEST(ScriptLibraryEndToEnd, ScriptNamesDevicesDirectoriesAndAdapter)
{
    const std::string info = Global("info");
    const std::string code =
        Print(Value("script_get_name", {Global("show_debug_message")})) +
        Print(Value("device_mouse_raw_x", {Int(10)})) + Print(Value("device_mouse_raw_y", {Int(10)})) +
        Print(Value("device_mouse_raw_x", {Int(11)})) + Print(Value("device_mouse_raw_y", {Int(-1)})) +
        Print("push.v builtin.temp_directory\n") + Print("push.v builtin.program_directory\n") +
        Store(Value("os_get_info"), "info") +
        Print(Value("ds_map_find_value", {info, Text("video_adapter_description")})) +
        Print(Value("is_real", {Value("ds_map_find_value", {info, Text("video_adapter_vendorid")})})) +
        Print(Value("ds_map_find_value", {info, Text("is64bit")}));
    const RunnerResult r = RunDescription(Game("Queries", code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string between = Between(r.output);
    std::vector<std::string> lines;
    for (size_t at = 0; at < between.size();) {
        const size_t end = between.find('\n', at);
        lines.push_back(between.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 10u) << r.output;
    EXPECT_EQ(lines[0], "show_debug_message");
    EXPECT_EQ(lines[1] + lines[2] + lines[3] + lines[4], "0000");
    for (const std::string& directory : {lines[5], lines[6]}) {
        ASSERT_FALSE(directory.empty());
        EXPECT_EQ(directory.back(), '/') << directory;
        EXPECT_EQ(directory.find('\\'), std::string::npos) << directory;
    }
    EXPECT_EQ("OpenGL: Using device " + lines[7] + "\n", LinesStartingWith(r.output, "OpenGL: Using device "));
    EXPECT_FALSE(lines[7].empty());
    EXPECT_EQ(lines[8] + lines[9], "11");
}

TEST(ScriptLibraryEndToEnd, StreamedSoundLengthComesFromItsFileBeforeItPlays)
{
    const std::string ogg = FileBytes(std::string(ZK_SOURCE_DIR) + "/tests/audio/data/sine_mono.ogg");
    ASSERT_FALSE(ogg.empty());
    const std::string code = Print(Value("audio_sound_length", {Int(0)})) +
                             Print(Value("audio_sound_length", {Int(1)}));
    // Option bit 2 switches the game's audio system on.
    const std::string sounds = "option flags 4\n"
                               "sound sound_music kind 100 file \"music.ogg\"\nend\n"
                               "sound sound_gone kind 100 file \"gone.ogg\"\nend\n";
    const RunnerResult r = RunDescription(Game("Streams", code, sounds), {{"music.ogg", ogg}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // 400 frames at 8000 Hz; the missing file is reported where it was looked
    // for and leaves the length unknown.
    const std::string log = LinesStartingWith(r.output, "can't find file for gone.ogg at /");
    ASSERT_NE(log, "") << r.output;
    EXPECT_EQ(log.substr(log.size() - 10), "/gone.ogg\n");
    EXPECT_EQ(Between(r.output), "0.05\n" + log + "-1\n") << r.output;
}

// The first `count` pages of an Ogg file.
std::string OggPages(const std::string& ogg, int count)
{
    size_t at = 0;
    for (int page = 0; page < count && at + 27 <= ogg.size(); ++page) {
        const size_t segments = uint8_t(ogg[at + 26]);
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments && at + 27 + i < ogg.size(); ++i) length += uint8_t(ogg[at + 27 + i]);
        at += length;
    }
    return ogg.substr(0, at);
}

// A stream whose file holds the Vorbis headers and no audio, played looped:
// it has nothing to loop, so its voice ends as a stream at its end does, and
// the game goes on and ends.
TEST(ScriptLibraryEndToEnd, ALoopedStreamWithoutSamplesEndsItsVoice)
{
    const std::string ogg = FileBytes(std::string(ZK_SOURCE_DIR) + "/tests/audio/data/sine_mono.ogg");
    ASSERT_FALSE(ogg.empty());
    const std::string voice = "push.v global.voice\n";
    const std::string create = Value("audio_create_stream", {Text("silent.ogg")}) + "pop.v.v global.stream\n" +
                               Value("audio_play_sound", {"push.v global.stream\n", Int(0), Int(1)}) +
                               "pop.v.v global.voice\npush.i 0\npop.v.i global.frames\n";
    const std::string step = CountFrame() + AtFrame(30, Say("<<") + Print(Value("audio_is_playing", {voice})) +
                                                            Say(">>") + GameEnd(0));
    const std::string game = GameHeader("SilentStream", "speed 60") + "option flags 4\n\ncode on_create\n" + create +
                             "    exit.i\nend\n\ncode on_step\n" + step +
                             "    exit.i\nend\n\nobject player\n    event 0 0 on_create\n    event 3 0 on_step\nend\n\n"
                             "room first\n    instance player 0 0\nend\n";
    // The identification page and the page of the comment and setup headers.
    const RunnerResult r = RunDescription(game, {{"silent.ogg", OggPages(ogg, 2)}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n") << r.output;
}

} // namespace

// A built-in read as a value is a function whose length is the argument
// count it is registered with: the declared count for built-ins that also
// read optional arguments, -1 only for those of any count.
TEST(ScriptLibraryEndToEnd, BuiltinFunctionValuesCarryTheirRegisteredCounts)
{
    std::string code;
    for (const char* name : {"camera_create_view", "matrix_transform_vertex", "matrix_stack_push",
                             "debug_get_callstack", "draw_rectangle", "show_debug_message"})
        code += Print(Value("variable_struct_get", {Global(name), Text("length")}));
    const RunnerResult r = RunDescription(Game("BuiltinCounts", code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "4\n4\n0\n0\n5\n-1\n") << r.output;
}

// Global variables served by other subsystems: audio_bus_main is the main
// bus, the one a new emitter plays on; display_aa holds the multisample
// levels the display supports (bits of 2, 4, 8 and 16 samples); the
// calendar variables follow the date functions' time zone, so in a zone
// five and a half hours east of UTC the local clock reads 330 minutes
// ahead of the UTC one.
TEST(ScriptLibraryEndToEnd, GlobalVariablesReachTheSubsystemsBehindThem)
{
    const std::string hourMinute = Print("push.v builtin.current_hour\n") + Print("push.v builtin.current_minute\n");
    const std::string code =
        Print(Value("typeof", {"push.v builtin.audio_bus_main\n"})) + Store(Value("audio_emitter_create"), "em") +
        Print(Value("audio_emitter_get_bus", {Global("em")}) + "push.v builtin.audio_bus_main\nset.v.v eq\nconv.b.v\n") +
        Print("push.v builtin.display_aa\n") + Call("date_set_timezone", {Int(1)}) + hourMinute +
        Call("date_set_timezone", {Int(0)}) + hourMinute + Call("date_set_timezone", {Int(1)}) + hourMinute;
    GameBuilder b;
    // Option bit 2 switches the audio system on.
    GameDescription_Parse(Game("GlobalHosts", code, "option flags 4\n"), b);
    const RunnerResult r = RunGameWithFiles(b, "", {}, "TZ=XYZ-5:30");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines;
    const std::string between = Between(r.output);
    for (size_t at = 0, end; (end = between.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(between.substr(at, end - at));
    ASSERT_EQ(lines.size(), 9u) << r.output;
    EXPECT_EQ(lines[0], "struct");
    EXPECT_EQ(lines[1], "1");
    const int aa = std::stoi(lines[2]);
    EXPECT_NE(aa, 0);
    EXPECT_EQ(aa & ~0x1E, 0);
    const auto minutes = [&](size_t i) { return std::stoi(lines[i]) * 60 + std::stoi(lines[i + 1]); };
    const auto ahead = [&](size_t utc) { return (minutes(5) - minutes(utc) + 1440) % 1440; };
    // The clock may pass a minute between two reads: one of them matches.
    EXPECT_TRUE(ahead(3) == 330 || ahead(7) == 330) << r.output;
}

// A method bound to an instance gives that instance's id back as its self,
// as a number.
TEST(ScriptLibraryEndToEnd, MethodsBoundToAnInstanceGiveItsId)
{
    const std::string index = Value("method_get_index", {Global("show_debug_message")});
    const std::string bound = Value("method", {"push.v self.id\n", index});
    const std::string code = Print("push.v self.id\n") + Print(Value("method_get_self", {bound}));
    const RunnerResult r = RunDescription(Game("BoundSelf", code));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string between = Between(r.output);
    const size_t split = between.find('\n');
    ASSERT_NE(split, std::string::npos) << r.output;
    // The id read as a reference, then the same id as a number.
    EXPECT_EQ("ref " + between.substr(split + 1), between.substr(0, split + 1)) << r.output;
}
