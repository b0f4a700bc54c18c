/*
 * Checks what the built-ins report about sprites, fonts and tilesets: texture pointers, UV lists,
 * info structs and the errors for unsuitable indices. The sprite and font tests use real textures
 * on a device and go through BuiltinCalls, whereas the tileset test needs no device and calls the
 * functions directly. Returned structs are examined property by property, and one is written to,
 * to prove that it shares the sprite's data.
 */
#include <gtest/gtest.h>

#include "asset/font.h"
#include "asset/font_table.h"
#include "asset/font_builtin.h"
#include "asset/nine_slice_object.h"
#include "builtin_calls.h"
#include "draw/draw_builtins.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "render/draw_state.h"
#include "core/load_save_file.h"
#include "sprite_draw_fixture.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

// Sprite 0: three 8 x 8 frames stored whole on a 32 x 8 page.
class ResourceInfoTest : public SpriteDrawDevice {
protected:
    // The info structs are read by property name, which needs the name tables; they are made only
    // if nothing before this suite has done so.
    static void SetUpTestSuite()
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    }
    void SetUp() override
    {
        SpriteDrawDevice::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself before using the device.
        if (IsSkipped()) return;
        // The page is wider than the 24 pixels the frames use, which gives UVs in exact quarters:
        // 8 / 32 is 0.25.
        MakePage(32, 8, [](int32_t, int32_t) { return kWhite; });
        ASSERT_NE(LoadSprite("sprite_three", 8, 8, {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}}), nullptr);
    }
    // The order matters: the built-in font is released before the base frees the textures, and the
    // white texture can be made again only after that.
    void TearDown() override
    {
        Font_Init();
        // The built-in font's texture goes with every texture below.
        GR_Text_FreeDefaultFont();
        SpriteDrawDevice::TearDown();
        // Every texture went, the white one of untextured drawing too: make it again.
        GR_FreeWhiteTexture();
        GR_CreateWhiteTexture();
    }
    BuiltinCalls b;
};

TEST_F(ResourceInfoTest, SpriteTexturesAndUVs)
{
    const RValue first = b.Call("sprite_get_texture", {Num(0), Num(0)});
    const RValue wrapped = b.Call("sprite_get_texture", {Num(0), Num(3)});
    EXPECT_EQ(KindOf(first), VALUE_PTR);
    EXPECT_EQ(first.ptr, wrapped.ptr) << "the frame count wraps to frame 0";
    EXPECT_NE(first.ptr, b.Call("sprite_get_texture", {Num(0), Num(1)}).ptr);
    EXPECT_EQ(b.Real("texture_get_width", {first}), 1) << "an entry is no texture id";

    // Frame 1 covers columns 8 to 16 of 32, so 0.25 to 0.5, and the full height. The last four
    // numbers stay 0, 0, 1, 1 for a frame that is stored whole.
    EXPECT_EQ(b.Values(b.Call("sprite_get_uvs", {Num(0), Num(1)})),
              (std::vector<double>{0.25, 0, 0.5, 1, 0, 0, 1, 1}));
    // The pointer alone is enough to find the same eight numbers; frame 2 covers 16 / 32 to 24 /
    // 32.
    EXPECT_EQ(b.Values(b.Call("texture_get_uvs", {b.Call("sprite_get_texture", {Num(0), Num(2)})})),
              (std::vector<double>{0.5, 0, 0.75, 1, 0, 0, 1, 1}));
    EXPECT_EQ(b.ErrorOf("sprite_get_uvs", {Num(5), Num(0)}), "Trying to get texture from non-existing sprite.");
    // The loaded bitmap sprite is only relabelled to reach the refusals, and gets its type back
    // before its info is read.
    Sprite_Get(0)->type = SPRITE_SKELETON;
    EXPECT_EQ(b.ErrorOf("sprite_get_uvs", {Num(0), Num(0)}), "sprite_get_uvs: not supported for vector sprites");
    EXPECT_EQ(b.ErrorOf("sprite_get_texture", {Num(0), Num(0)}),
              "sprite_get_texture: not supported for skeleton based sprites");
    Sprite_Get(0)->type = SPRITE_BITMAP;

    const RValue info = b.Call("sprite_get_info", {Num(0)});
    ASSERT_EQ(KindOf(info), VALUE_OBJECT);
    EXPECT_EQ(info.pObj->GetPropertyByName("num_subimages")->val, 3);
    const RValue* frames = info.pObj->GetPropertyByName("frames");
    ASSERT_EQ(KindOf(*frames), VALUE_ARRAY);
    ASSERT_EQ(frames->pRefArray->length, 3);
    // x is the frame's position on the page, so the third frame reports 16.
    EXPECT_EQ(frames->pRefArray->items[2].pObj->GetPropertyByName("x")->val, 16);
    // The property is present even without a nine-slice; its value is then undefined.
    EXPECT_EQ(KindOf(*info.pObj->GetPropertyByName("nineslice")), VALUE_UNDEFINED);
    EXPECT_EQ(KindOf(*info.pObj->GetPropertyByName("transparent")), VALUE_BOOL);

    // A sprite with a nine-slice shares its own struct, not a copy.
    Sprite_Get(0)->has_nineslice = true;
    Sprite_Get(0)->nineslice.left = 3;
    const RValue withSlice = b.Call("sprite_get_info", {Num(0)});
    ASSERT_EQ(KindOf(withSlice), VALUE_OBJECT);
    const RValue* slice = withSlice.pObj->GetPropertyByName("nineslice");
    ASSERT_EQ(KindOf(*slice), VALUE_OBJECT);
    EXPECT_EQ(slice->pObj, NineSlice_ForSprite(0));
    // A write through the struct must arrive in the sprite itself, which a copy would not do.
    static_cast<NineSlice*>(slice->pObj)->Block().left = 6;
    EXPECT_EQ(Sprite_Get(0)->nineslice.left, 6);
}

TEST_F(ResourceInfoTest, FontsAndTheCurrentFont)
{
    if (!LoadSave_Exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no TrueType font";
    // The character range 32 to 255 has to include U+00E9 (233), which is looked up among the
    // glyphs below.
    const int32_t font = Font_Add("truetype/dejavu/DejaVuSans.ttf", 12, false, false, 32, 255);
    ASSERT_GE(font, 0);
    EXPECT_EQ(b.Values(b.Call("font_get_uvs", {Num(font), Num(0)})), (std::vector<double>{0, 0, 1, 1}));

    const RValue info = b.Call("font_get_info", {Num(font)});
    ASSERT_EQ(KindOf(info), VALUE_OBJECT);
    // Glyphs are properties named by the character itself, encoded in UTF-8, and each holds a
    // struct of its own.
    ScriptObject* glyphs = info.pObj->GetPropertyByName("glyphs")->pObj;
    ASSERT_NE(glyphs->GetPropertyByName("A"), nullptr);
    EXPECT_EQ(glyphs->GetPropertyByName("A")->pObj->GetPropertyByName("char")->val, 65);
    ASSERT_NE(glyphs->GetPropertyByName("\xC3\xA9"), nullptr) << "U+00E9 under its UTF-8 name";

    EXPECT_EQ(b.Real("font_get_sdf_enabled", {Num(font)}), 0);
    b.Call("font_enable_sdf", {Num(font), Num(1)});
    EXPECT_EQ(b.Real("font_get_sdf_enabled", {Num(font)}), 1);
    // The font was the last one added, so the index after it is not in use.
    EXPECT_EQ(b.ErrorOf("font_enable_sdf", {Num(font + 1), Num(1)}), "font_enable_sdf() - font not found");

    b.Call("draw_set_font", {Num(font)});
    EXPECT_EQ(b.Real("draw_get_font", {}), font);
    // An index without a font is not kept; the getter then reports -1, just as when no added font
    // is selected.
    b.Call("draw_set_font", {Num(font + 5)});
    EXPECT_EQ(b.Real("draw_get_font", {}), -1);
}

} // namespace

namespace {

TEST(TilesetBuiltins, InvalidIndicesAnswerTheirDefaults)
{
    BuiltinCalls b;
    RValue result;
    InitUndefined(result);
    RValue index = Num(-1);
    F_TilesetGetName(result, nullptr, nullptr, 1, &index);
    ASSERT_EQ(KindOf(result), VALUE_STRING);
    EXPECT_STREQ(result.pRefString->text, "<undefined>");
    // The string has to be released before result is reused, or its reference would be lost.
    FreeRValue(&result);
    InitUndefined(result);
    F_TilesetGetInfo(result, nullptr, nullptr, 1, &index);
    EXPECT_EQ(KindOf(result), VALUE_UNDEFINED) << "nothing for an invalid index";
    // A direct call bypasses the lookup by name, so the name of the running built-in is set by
    // hand before the error is raised.
    CurrentBuiltinName = "tileset_get_uvs";
    try {
        F_TilesetGetUVs(result, nullptr, nullptr, 1, &index);
        ADD_FAILURE() << "no error raised";
    } catch (const HVQESException& e) {
        EXPECT_STREQ(e.message, "Trying to get texture from non-existing background.");
    }
}

} // namespace
