/*
 * Calls the sprite, texture and texture group builtins by name and checks their results, which
 * textures are uploaded and what reaches the debug log. The fixture creates real textures, so its
 * tests are skipped on a machine without a device. It fills the global group table directly, and
 * TearDown resets that table and the loader settings because they outlast a test.
 * DebugConsole_TakeMemoryLog returns the collected text and empties it, so each log check covers
 * exactly the calls since the previous one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../room/builtin_call.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "game/game_header.h"
#include "render/d3d_texture.h"
#include "render/texture_loader.h"
#include "render/texture_table.h"
#include "render_fixture.h"
#include "resource/resource_registrar.h"
#include "sprite_instance_fixture.h"
#include "value/ref_array.h"

namespace {

RValue Str(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

RValue Array(std::vector<double> numbers)
{
    RValue v;
    InitUndefined(v);
    RefArray* array = CreateRefArray();
    for (double d : numbers) {
        RValue element = Num(d);
        array->Push(&element);
    }
    CreateArrayRValue(&v, array);
    return v;
}

std::vector<double> Numbers(const Call& call)
{
    std::vector<double> out;
    // The marker keeps a result that is not an array from passing as an empty list.
    if (KindOf(call.result) != VALUE_ARRAY) return {-999};
    const RefArray* array = call.result.pRefArray;
    for (int32_t i = 0; i < array->length; ++i) out.push_back(array->items[i].val);
    return out;
}

// A game whose sprite 0 "sprite_tiles" has two frames on one texture page
// (texture `page`) and sprite 1 "sprite_plain" none; the page and a second
// texture (`other`) form group "tg_level", which also lists sprite 0 and
// tile set 3. Group "tg_empty" has no pages.
class TextureBuiltins : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        // A skip here leaves out the test body, but TearDown still runs; page and other are then
        // still -1, which is why it tests them before freeing.
        if (!RenderTest_HasDevice()) GTEST_SKIP() << "no OpenGL device on this machine";
        const std::vector<uint8_t> pixels(8 * 8 * 4, 0xFF);
        // The textures must exist before the game is built, since the page entry below stores the
        // id of page. That field has 16 bits, so the id has to fit.
        page = GR_Texture_Create(8, 8, pixels.data(), pixels.size());
        other = GR_Texture_Create(8, 8, pixels.data(), pixels.size());
        ASSERT_GE(page, 0);
        ASSERT_GE(other, 0);
        GameBuilder b;
        b.header.major = 2;
        b.texturePageEntries.push_back({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, static_cast<int16_t>(page)});
        SpriteDesc tiles = MakeSprite("sprite_tiles", 8, 8, 0, 0);
        tiles.frames = 2;
        // Both frames refer to page entry 0, so prefetching the sprite concerns page and leaves
        // other alone.
        tiles.frameEntries = {0, 0};
        b.sprites = {tiles, MakeSprite("sprite_plain", 8, 8, 0, 0)};
        b.objects.push_back(Obj("object_any"));
        LoadWithSprites(b);
        TextureGroupRecord level{};
        level.name = "tg_level";
        level.pages = {page, other};
        level.sprites = {0};
        level.tilesets = {3};
        TextureGroupRecord empty{};
        empty.name = "tg_empty";
        // The position in this list is the group's index: level comes first, which matches the
        // groupIndex of 0 given to both textures.
        g_TextureGroups = {level, empty};
        GR_Texture_Entry(page)->groupIndex = 0;
        GR_Texture_Entry(other)->groupIndex = 0;
        UseLayerModel = true;
        ClearBuiltinFunctions();
        RegisterResourceFunctions();
        DebugConsole_SetMemoryLog(true);
        // Throws away what was logged during loading, so that tests can compare the whole log with
        // an exact text.
        DebugConsole_TakeMemoryLog();
    }

    void TearDown() override
    {
        DebugConsole_SetMemoryLog(false);
        g_TextureGroups.clear();
        g_TextureLoader = TextureLoaderSettings{};
        g_TextureDebugMessages = 0;
        if (page >= 0) GR_Texture_Free(page);
        if (other >= 0) GR_Texture_Free(other);
        SpriteInstanceTest::TearDown();
        UseLayerModel = false;
    }

    double Ready(int32_t id) { return Call("texture_is_ready", {Num(id)}).Real(); }

    int32_t page = -1, other = -1;
};

TEST_F(TextureBuiltins, SpritePrefetchUploadsItsPagesAndFlushReleasesThem)
{
    // Flushing first gives a known start, because setup may already have left the page uploaded.
    EXPECT_EQ(Call("sprite_flush", {Num(0)}).Real(), 0);
    EXPECT_EQ(Ready(page), 0);
    EXPECT_EQ(Call("sprite_prefetch", {Num(0)}).Real(), 0);
    EXPECT_EQ(Ready(page), 1);
    EXPECT_EQ(Ready(other), 0) << "only the sprite's page";
    EXPECT_EQ(Call("texturegroup_get_status", {Str("tg_level")}).Real(), 2) << "loaded, not every page uploaded";
    EXPECT_EQ(Call("sprite_flush", {Num(0)}).Real(), 0);
    EXPECT_EQ(Ready(page), 0);
    EXPECT_NE(GR_Texture_Entry(page), nullptr) << "a flush keeps the texture";

    // Sprite 1 has no pages, 7 does not exist and 0 comes last. The page being ready afterwards
    // proves that the walk went on past both.
    EXPECT_EQ(Call("sprite_prefetch_multi", {Array({1, 7, 0})}).Real(), 0) << "a missing sprite does not end the walk";
    EXPECT_EQ(Ready(page), 1);
    EXPECT_EQ(Call("sprite_flush_multi", {Array({0})}).Real(), 0);
    EXPECT_EQ(Ready(page), 0);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "sprite_prefetch_multi: Sprite id 7 not found\n");

    struct Case {
        const char* name;
        RValue arg;
        double result;
        const char* line;
    };
    // A missing sprite still gives 0 and is only logged, while an argument that is not an array
    // gives -1.
    const Case cases[] = {
        {"sprite_prefetch", Num(9), 0, "sprite_prefetch: Sprite id 9 not found\n"},
        {"sprite_flush", Num(-1), 0, "sprite_flush: Sprite id -1 not found\n"},
        {"sprite_prefetch_multi", Num(0), -1, "sprite_prefetch_multi: parameter should be array of sprite indices\n"},
        {"sprite_flush_multi", Str("x"), -1, "sprite_flush_multi: parameter should be array of sprite indices\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.name, {c.arg}).Real(), c.result) << c.name;
        EXPECT_EQ(DebugConsole_TakeMemoryLog(), c.line) << c.name;
    }
}

TEST_F(TextureBuiltins, TexturesAndGroupsByIdOrNameReportReadinessAndStatus)
{
    Call("texture_flush", {Str("tg_level")});
    EXPECT_EQ(Ready(page), 0);
    EXPECT_EQ(Call("texture_is_ready", {Str("tg_level")}).Real(), 0);
    EXPECT_EQ(Call("texture_is_ready", {Str("tg_empty")}).Real(), 1) << "a group without pages is ready";

    // The result is -1 although the upload succeeds, as the next line shows, so it says nothing
    // about success.
    EXPECT_EQ(Call("texture_prefetch", {Num(other)}).Real(), -1);
    EXPECT_EQ(Ready(other), 1);
    // A group is ready only when all its pages are: other is uploaded here but page is not. Status
    // 3 stands for that full state, and flushing one page brings it back to 2.
    EXPECT_EQ(Call("texture_is_ready", {Str("tg_level")}).Real(), 0);
    Call("texture_prefetch", {Str("tg_level")});
    EXPECT_EQ(Call("texture_is_ready", {Str("tg_level")}).Real(), 1);
    EXPECT_EQ(Call("texturegroup_get_status", {Str("tg_level")}).Real(), 3);
    EXPECT_EQ(Call("texture_flush", {Num(page)}).Real(), -1);
    EXPECT_EQ(Ready(page), 0);
    EXPECT_EQ(Ready(other), 1);
    EXPECT_EQ(Call("texturegroup_get_status", {Str("tg_level")}).Real(), 2);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "");

    // Ids outside the table and unknown names change nothing.
    EXPECT_EQ(Ready(-1), 0);
    EXPECT_EQ(Ready(100000), 0);
    Call("texture_flush", {Num(100000)});
    Call("texture_prefetch", {Num(-3)});
    EXPECT_EQ(Call("texture_is_ready", {Str("tg_none")}).Real(), 0);
    Call("texture_prefetch", {Str("tg_none")});
    Call("texture_flush", {Str("tg_none")});
    EXPECT_EQ(Call("texturegroup_get_status", {Str("tg_none")}).Real(), -1);
    // A number is not taken as a group index, even though group 0 exists. Unlike an unknown name
    // it leaves no line in the log below.
    EXPECT_EQ(Call("texturegroup_get_status", {Num(0)}).Real(), -1);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "texture_is_ready(): Texture group tg_none not found\n"
                                            "texture_prefetch(): Texture group tg_none not found\n"
                                            "texture_flush(): Texture group tg_none not found\n"
                                            "texturegroup_load(): Texture group tg_none not found\n");
}

TEST_F(TextureBuiltins, GroupListsAreNewArraysAndNeedExactlyTheName)
{
    EXPECT_EQ(Numbers(Call("texturegroup_get_textures", {Str("tg_level")})),
              (std::vector<double>{static_cast<double>(page), static_cast<double>(other)}));
    EXPECT_EQ(Numbers(Call("texturegroup_get_sprites", {Str("tg_level")})), std::vector<double>{0});
    EXPECT_EQ(Numbers(Call("texturegroup_get_fonts", {Str("tg_level")})), std::vector<double>{});
    EXPECT_EQ(Numbers(Call("texturegroup_get_tilesets", {Str("tg_level")})), std::vector<double>{3});
    // An unknown group gives an empty array, just like a known group with nothing to list, so
    // callers cannot tell the two apart by the result.
    EXPECT_EQ(Numbers(Call("texturegroup_get_sprites", {Str("tg_none")})), std::vector<double>{});
    for (const char* name : {"texturegroup_get_textures", "texturegroup_get_sprites", "texturegroup_get_fonts",
                             "texturegroup_get_tilesets"}) {
        // Both no argument and one too many raise the same error, which starts with the builtin's
        // own name.
        EXPECT_EQ(Call(name, {}).error, std::string(name) + "() - needs the name of the texture group");
        EXPECT_EQ(Call(name, {Str("tg_level"), Num(1)}).error,
                  std::string(name) + "() - needs the name of the texture group");
    }
}

TEST_F(TextureBuiltins, GroupsInTheGameDataCannotBeUnloaded)
{
    EXPECT_EQ(Call("texturegroup_unload", {Str("tg_level")}).Real(), -1);
    // Only part of the log is searched for, so other text around the message does not matter.
    EXPECT_NE(DebugConsole_TakeMemoryLog().find("Texture group tg_level is in WAD and can't be unloaded"),
              std::string::npos);
    EXPECT_NE(GR_Texture_Entry(page), nullptr);
    EXPECT_EQ(Call("texturegroup_unload", {Num(0)}).Real(), -1);
    EXPECT_EQ(Call("texturegroup_load", {Num(0)}).Real(), -1);
    EXPECT_EQ(Call("texturegroup_load", {Str("tg_none")}).Real(), -1);
    // The two calls with a number returned -1 silently; the single line comes from the unknown
    // name.
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "texturegroup_load(): Texture group tg_none not found\n");
}

TEST_F(TextureBuiltins, SetModeSwitchesTheLoaderAndRefusesAMissingSprite)
{
    // The first argument turns explicit mode on, so 1 makes implicitMode false. The third is a
    // sprite index, which is checked: 42 is missing and falls back to -1.
    Call("texturegroup_set_mode", {Num(1), Num(1), Num(1)});
    EXPECT_FALSE(g_TextureLoader.implicitMode);
    EXPECT_TRUE(g_TextureLoader.debugMessages);
    EXPECT_EQ(g_TextureLoader.loadingSprite, 1);
    Call("texturegroup_set_mode", {Num(0), Num(0), Num(42)});
    EXPECT_TRUE(g_TextureLoader.implicitMode);
    EXPECT_FALSE(g_TextureLoader.debugMessages);
    EXPECT_EQ(g_TextureLoader.loadingSprite, -1);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(),
              "texturegroup_mode: Specified sprite 42 does not exist, switching back to default\n");
    // 0 differs from the default of -1, so a call that reset the arguments it was not given would
    // show up.
    g_TextureLoader.loadingSprite = 0;
    Call("texturegroup_set_mode", {Num(1)});
    EXPECT_EQ(g_TextureLoader.loadingSprite, 0) << "only the arguments passed change";

    Call("texture_debug_messages", {Num(2)});
    // The number itself is kept, not just on or off, and apart from the debugMessages flag of the
    // loader.
    EXPECT_EQ(g_TextureDebugMessages, 2);
}

} // namespace
