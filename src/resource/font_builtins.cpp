// Font built-ins: queries of the font table, adding fonts from TrueType
// files and from sprites, rebuilding a font from a sprite, deleting fonts
// and the antialiasing switch for fonts added later. Misuse is reported as a
// script error; while errors are suppressed the built-in goes on and gives
// its stated result.
#include "asset/font.h"
#include "asset/font_table.h"
#include "asset/sprite_table.h"
#include "lib/builtin_support.h"
#include "resource/resource_builtins.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

// May be null, so callers test the font before they read from it.
CFont* FontArg(RValue* args)
{
    return Font_Get(HVGetInt32(args, 0));
}

// Shared body of the numeric queries: `field` picks one number from the font and runs only when
// the font exists. Otherwise the result is `missing`, which is 0 for size, bold and italic and -1
// for the character range.
template <typename Field>
void FontNumber(RValue& result, RValue* args, double missing, Field field)
{
    const CFont* font = FontArg(args);
    SetResultReal(result, font ? static_cast<double>(field(*font)) : missing);
}

// The checks of the replacing built-ins; false when the sprite is missing.
bool CheckReplace(int32_t font, int32_t sprite)
{
    // Only the missing sprite ends the check with false. While errors are suppressed, a missing
    // font is reported and the sprite is still checked, so two bad ids give two reports.
    if (!Font_Exists(font)) RaiseRuntimeError("Trying to replace non-existing font.");
    if (!Sprite_Exists(sprite)) {
        RaiseRuntimeError("Trying to replace font from non-existing sprite.");
        return false;
    }
    return true;
}

} // namespace

ZK_RESOURCE_BUILTIN(font_exists)
{
    SetResultReal(result, Font_Exists(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(font_get_name)
{
    SetResultString(result, Font_GetName(HVGetInt32(args, 0)));
}

ZK_RESOURCE_BUILTIN(font_get_fontname)
{
    // Sprite fonts carry their sprite's name, which is no face name.
    const CFont* font = FontArg(args);
    // The empty string covers three cases: no such font, a font without a name, and a font made
    // from a sprite (spriteIndex 0 or higher).
    SetResultString(result, font && font->hasName && font->spriteIndex < 0 ? font->name : std::string());
}

ZK_RESOURCE_BUILTIN(font_get_size)
{
    FontNumber(result, args, 0.0, [](const CFont& f) { return f.size; });
}

ZK_RESOURCE_BUILTIN(font_get_bold)
{
    // While errors are suppressed or not, a missing font gives the same 0 as a font that is not
    // bold; scripts that must tell them apart need font_exists.
    FontNumber(result, args, 0.0, [](const CFont& f) { return f.bold ? 1 : 0; });
}

ZK_RESOURCE_BUILTIN(font_get_italic)
{
    FontNumber(result, args, 0.0, [](const CFont& f) { return f.italic ? 1 : 0; });
}

ZK_RESOURCE_BUILTIN(font_get_first)
{
    // -1 keeps a missing font distinct from a font whose range starts at character 0.
    FontNumber(result, args, -1.0, [](const CFont& f) { return f.first; });
}

ZK_RESOURCE_BUILTIN(font_get_last)
{
    FontNumber(result, args, -1.0, [](const CFont& f) { return f.last; });
}

ZK_RESOURCE_BUILTIN(font_add_enable_aa)
{
    Font_SetAddAntialias(HVGetBool(args, 0));
}

ZK_RESOURCE_BUILTIN(font_add_get_enable_aa)
{
    SetResultReal(result, Font_AddAntialias() ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(font_add)
{
    // The arguments are fetched from last to first, so of two bad arguments the later one is met
    // first. The sprite variants below fetch in ascending order.
    const int32_t last = HVGetInt32(args, 5);
    const int32_t first = HVGetInt32(args, 4);
    const bool italic = HVGetBool(args, 3);
    const bool bold = HVGetBool(args, 2);
    const float size = HVGetFloat(args, 1);
    const char* name = HVGetString(args, 0);
    SetResultReal(result, Font_Add(name, size, bold, italic, first, last));
}

ZK_RESOURCE_BUILTIN(font_add_sprite)
{
    // Set before anything can fail, so that the early return below leaves -1 when errors are
    // suppressed.
    SetResultReal(result, -1);
    const int32_t sprite = HVGetInt32(args, 0);
    const int32_t first = HVGetInt32(args, 1);
    const bool proportional = HVGetBool(args, 2);
    const int32_t separation = HVGetInt32(args, 3);
    // Checked after all arguments are fetched and before the font table is touched, so a bad
    // sprite id adds no font.
    if (!Sprite_Exists(sprite)) {
        RaiseRuntimeError("Trying to create font from non-existing sprite.");
        return;
    }
    SetResultReal(result, Font_AddSprite(sprite, first, proportional, separation));
}

ZK_RESOURCE_BUILTIN(font_add_sprite_ext)
{
    SetResultReal(result, -1);
    const int32_t sprite = HVGetInt32(args, 0);
    // Takes the characters as a string, where font_add_sprite takes only the code of the first
    // one.
    const char* characters = HVGetString(args, 1);
    const bool proportional = HVGetBool(args, 2);
    const int32_t separation = HVGetInt32(args, 3);
    if (!Sprite_Exists(sprite)) {
        RaiseRuntimeError("Trying to create font from non-existing sprite.");
        return;
    }
    SetResultReal(result, Font_AddSpriteExt(sprite, characters, proportional, separation));
}

ZK_RESOURCE_BUILTIN(font_replace_sprite)
{
    // False stands unless the replacement is carried out and itself reports success.
    SetResultBool(result, false);
    const int32_t font = HVGetInt32(args, 0);
    const int32_t sprite = HVGetInt32(args, 1);
    const int32_t first = HVGetInt32(args, 2);
    const bool proportional = HVGetBool(args, 3);
    const int32_t separation = HVGetInt32(args, 4);
    // The first argument is the font to change and the second the sprite to read; both are plain
    // numbers, so swapping them would compile unnoticed.
    if (CheckReplace(font, sprite))
        SetResultBool(result, Font_ReplaceSprite(font, sprite, first, proportional, separation));
}

ZK_RESOURCE_BUILTIN(font_replace_sprite_ext)
{
    SetResultBool(result, false);
    const int32_t font = HVGetInt32(args, 0);
    const int32_t sprite = HVGetInt32(args, 1);
    const char* characters = HVGetString(args, 2);
    const bool proportional = HVGetBool(args, 3);
    const int32_t separation = HVGetInt32(args, 4);
    // With a missing sprite the replacement is not called and the false set above remains the
    // result.
    if (CheckReplace(font, sprite))
        SetResultBool(result, Font_ReplaceSpriteExt(font, sprite, characters, proportional, separation));
}

ZK_RESOURCE_BUILTIN(font_delete)
{
    SetResultBool(result, false);
    const int32_t font = HVGetInt32(args, 0);
    // While errors are suppressed, a missing font ends here with false and Font_Delete is not
    // called.
    if (!Font_Exists(font)) {
        RaiseRuntimeError("Trying to delete non-existing font.");
        return;
    }
    SetResultBool(result, Font_Delete(font));
}

ZK_RESOURCE_BUILTIN(font_set_cache_size)
{
    // Answers 0 for any arguments; none of them is read.
    SetResultReal(result, 0);
}
