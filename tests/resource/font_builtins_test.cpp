/*
 * Runs the font built-ins by name against a font table and a sprite table loaded from an image
 * built in memory. Queries are checked on the loaded font and on missing indices, then fonts are
 * added, replaced and deleted, from sprites and from a TrueType file. Fonts, sprites, the
 * antialias switch and the error flags are global, so what a test changes has to be put back
 * before the next one. Font indices count up from the one loaded font at 0, which is why the tests
 * expect the first added font at 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../asset/font_fixture.h"
#include "../room/builtin_call.h"
#include "asset/font.h"
#include "asset/font_table.h"
#include "asset/sprite_table.h"
#include "core/load_save_file.h"
#include "resource/resource_registrar.h"
#include "value/rvalue.h"

namespace {

// Relative to the system font directory; the TrueType test checks for the same file by its full
// path before using it.
constexpr const char* kFontName = "truetype/dejavu/DejaVuSans.ttf";

RValue Str(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

// Makes a value of boolean kind, where Num would pass a real.
RValue Bool(bool b)
{
    RValue v;
    InitBool(v, b);
    return v;
}

// Sprite 0 "sprite_digits" with three frames; font 0 "font_main" from a FONT chunk.
class FontBuiltins : public ::testing::Test {
protected:
    // The sprite chunk is written before the font chunk into the same image, and each loader then
    // reads its own part of it. The 17 given to FontRecord has to match the one given to
    // Font_Load, since the record is written for that format number.
    void SetUp() override
    {
        image.SpriteChunk({{"sprite_digits", {{0, 8}, {1, 6}, {0, 8}}}}, 8, 10);
        TestFont f;
        f.resourceName = "font_main";
        f.fontName = "Mono";
        f.size = 14.0f;
        f.italic = true;
        f.firstWord = 32;
        f.last = 126;
        f.glyphs = {{65, 0, 0, 8, 12, 9, 0, {}}};
        image.FontChunk({image.FontRecord(f, 17)});
        const SpriteDataSource source{image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), false};
        std::string error;
        ASSERT_TRUE(SPRT_Load(source, image.spritePayload, image.spriteLength, &error)) << error;
        ASSERT_TRUE(Font_Load(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), image.payload,
                              image.length, 17, &error))
            << error;
        // Emptying the function table first lets the registration start afresh for each test.
        ClearBuiltinFunctions();
        RegisterResourceFunctions();
    }
    // The antialias switch is not part of the font table, so it is turned back on separately; the
    // TrueType test relies on finding it on.
    void TearDown() override
    {
        Font_Init();
        Font_SetAddAntialias(true);
        Sprite_ResetTable();
    }

    // For calls that must succeed: an unexpected error is reported with the built-in's name, even
    // when the number happens to be right.
    static double Real(const char* name, std::vector<RValue> args)
    {
        Call call(name, std::move(args));
        EXPECT_EQ(call.error, "") << name;
        return call.Real();
    }
    // The kind is checked before pRefString is read, because other kinds do not hold a string
    // pointer there.
    static std::string Text(const char* name, double index)
    {
        Call call(name, {Num(index)});
        return KindOf(call.result) == VALUE_STRING ? call.result.pRefString->text : "<not a string>";
    }
    // Demands the boolean kind as well as a non-zero value, so a real 1 does not count. A false
    // answer may therefore also mean the wrong kind.
    static bool Truth(const Call& call) { return call.result.kind == VALUE_BOOL && call.result.val != 0; }

    // The loaders are given pointers into these bytes; as a member they last for the whole test.
    FontImage image;
};

TEST_F(FontBuiltins, QueriesReadTheFontOrGiveTheirDefaults)
{
    EXPECT_EQ(Real("font_exists", {Num(0)}), 1);
    EXPECT_EQ(Text("font_get_name", 0), "font_main");
    EXPECT_EQ(Text("font_get_fontname", 0), "Mono");
    EXPECT_EQ(Real("font_get_size", {Num(0)}), 14);
    EXPECT_EQ(Real("font_get_bold", {Num(0)}), 0);
    EXPECT_EQ(Real("font_get_italic", {Num(0)}), 1);
    EXPECT_EQ(Real("font_get_first", {Num(0)}), 32);
    EXPECT_EQ(Real("font_get_last", {Num(0)}), 126);
    // One index below the table, the first one past its end and one far outside. All three give
    // defaults without raising an error, which Real checks.
    for (double missing : {-1.0, 1.0, 99.0}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(Real("font_exists", {Num(missing)}), 0);
        EXPECT_EQ(Text("font_get_name", missing), "<undefined>");
        EXPECT_EQ(Text("font_get_fontname", missing), "");
        EXPECT_EQ(Real("font_get_size", {Num(missing)}), 0);
        EXPECT_EQ(Real("font_get_bold", {Num(missing)}), 0);
        EXPECT_EQ(Real("font_get_italic", {Num(missing)}), 0);
        EXPECT_EQ(Real("font_get_first", {Num(missing)}), -1);
        EXPECT_EQ(Real("font_get_last", {Num(missing)}), -1);
    }
    EXPECT_EQ(Real("font_set_cache_size", {Num(0), Num(10)}), 0);
}

TEST_F(FontBuiltins, SpriteFontsAreAddedReplacedAndDeleted)
{
    EXPECT_EQ(Real("font_add_sprite", {Num(0), Num('0'), Bool(true), Num(1)}), 1);
    // The generated name ends in the new font's index.
    EXPECT_EQ(Text("font_get_name", 1), "__newfont1");
    EXPECT_EQ(Text("font_get_fontname", 1), "") << "a sprite font has no face name";
    // The first character reads 32 although the font was made to start at '0', which is 48.
    EXPECT_EQ(Real("font_get_first", {Num(1)}), 32);
    EXPECT_EQ(Real("font_add_sprite_ext", {Num(0), Str("xyz"), Bool(false), Num(0)}), 2);

    // Replacing works in place: the index and the generated name stay, and only the contents
    // change.
    Call replaced("font_replace_sprite_ext", {Num(1), Num(0), Str("ab"), Bool(false), Num(0)});
    EXPECT_EQ(replaced.error, "");
    EXPECT_TRUE(Truth(replaced));
    EXPECT_EQ(Text("font_get_name", 1), "__newfont1");
    EXPECT_EQ(Real("font_get_first", {Num(1)}), 32);
    // The reported range is 32 to 35, not the codes 97 and 98 of the characters in "ab".
    EXPECT_EQ(Real("font_get_last", {Num(1)}), 35);

    Call deleted("font_delete", {Num(1)});
    EXPECT_TRUE(Truth(deleted));
    // The freed index counts as missing at once, so a second delete raises an error where the
    // first gave true.
    Call again("font_delete", {Num(1)});
    EXPECT_EQ(again.error, "Trying to delete non-existing font.");
    EXPECT_EQ(Real("font_exists", {Num(1)}), 0);
    EXPECT_EQ(Real("font_add_sprite", {Num(0), Num('a'), Bool(false), Num(0)}), 3) << "deleted indices are not reused";
}

TEST_F(FontBuiltins, MisuseRaisesTheBuiltinsMessages)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    };
    std::vector<Case> cases;
    // Only sprite 0 and font 0 exist, so each case fails on one bad index. Font 7 comes with a
    // good sprite and sprite 3 with a good font, which keeps the two replace messages apart.
    cases.push_back({"font_add_sprite", {Num(5), Num(65), Bool(false), Num(0)},
                     "Trying to create font from non-existing sprite."});
    cases.push_back({"font_add_sprite_ext", {Num(-1), Str("ab"), Bool(false), Num(0)},
                     "Trying to create font from non-existing sprite."});
    cases.push_back({"font_replace_sprite", {Num(7), Num(0), Num(65), Bool(false), Num(0)},
                     "Trying to replace non-existing font."});
    cases.push_back({"font_replace_sprite", {Num(0), Num(3), Num(65), Bool(false), Num(0)},
                     "Trying to replace font from non-existing sprite."});
    cases.push_back({"font_replace_sprite_ext", {Num(0), Num(3), Str("ab"), Bool(false), Num(0)},
                     "Trying to replace font from non-existing sprite."});
    cases.push_back({"font_delete", {Num(4)}, "Trying to delete non-existing font."});
    // Taken by non-const reference so that the arguments can be moved into the call.
    for (Case& c : cases) {
        Call call(c.name, std::move(c.args));
        EXPECT_EQ(call.error, c.error) << c.name;
    }
    // Neither a failed add nor a failed delete or replace changed the table.
    EXPECT_EQ(Font_Count(), 1);

    // With errors suppressed each goes on and gives its stated result.
    RuntimeErrorsSuppressed = true;
    Call add("font_add_sprite", {Num(5), Num(65), Bool(false), Num(0)});
    EXPECT_EQ(add.Real(), -1);
    Call remove("font_delete", {Num(4)});
    // Truth is also false for a value that is not a boolean, so the kind is checked on its own.
    EXPECT_EQ(remove.result.kind, VALUE_BOOL);
    EXPECT_FALSE(Truth(remove));
    Call replace("font_replace_sprite", {Num(0), Num(3), Num(65), Bool(false), Num(0)});
    EXPECT_FALSE(Truth(replace));
    // Both flags are global and would otherwise change how later tests see errors.
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    EXPECT_EQ(Text("font_get_fontname", 0), "Mono") << "the font was not replaced";
}

TEST_F(FontBuiltins, TrueTypeFontsAndTheAntialiasSwitch)
{
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 1) << "on at start";
    // A file that cannot be loaded gives -1 and no error message, unlike the missing sprite above.
    EXPECT_EQ(Real("font_add", {Str("missing.ttf"), Num(12), Bool(false), Bool(false), Num(32), Num(127)}), -1);
    EXPECT_EQ(Font_Count(), 1) << "a font that cannot be built is not kept";
    // The checks above need no font file and run everywhere; the ones below need a real face.
    if (!LoadSave_Exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "no TrueType font on this machine";
    Real("font_add_enable_aa", {Bool(false)});
    EXPECT_EQ(Real("font_add_get_enable_aa", {}), 0);
    // The character range is clamped to one byte: -5 becomes 0 and 300 becomes 255, as the queries
    // below show.
    EXPECT_EQ(Real("font_add", {Str(kFontName), Num(12), Bool(true), Bool(false), Num(-5), Num(300)}), 1);
    EXPECT_EQ(Real("font_add", {Str(kFontName), Num(12), Bool(false), Bool(false), Num(32), Num(127)}), 2);
    EXPECT_EQ(Text("font_get_name", 1), "__newfont1");
    EXPECT_EQ(Text("font_get_name", 2), "__newfont2");
    EXPECT_EQ(Text("font_get_fontname", 1), kFontName);
    EXPECT_EQ(Real("font_get_bold", {Num(1)}), 1);
    EXPECT_EQ(Real("font_get_first", {Num(1)}), 0);
    EXPECT_EQ(Real("font_get_last", {Num(1)}), 255);
    // The switch was off when font 1 was added, and the font keeps that setting.
    EXPECT_EQ(Font_Get(1)->antialias, 0);

    // A page size of zero makes the glyph cache fail. The usual size is restored straight after
    // the call, before the checks.
    g_FontTexturePageSize = 0;
    Call noCache("font_add", {Str(kFontName), Num(12), Bool(false), Bool(false), Num(32), Num(127)});
    g_FontTexturePageSize = 1024;
    EXPECT_EQ(noCache.error, "Couldn't initialise glyph cache due to missing texture");
    // font_main and the two added fonts; the font without a cache was not kept.
    EXPECT_EQ(Font_Count(), 3);
}

} // namespace
