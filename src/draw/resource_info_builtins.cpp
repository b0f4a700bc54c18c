// Resource information built-ins: the texture values and UVs of sprite
// frames, fonts and tile sets, font information and the glyph cache, the
// size and loading of textures, and the current font of text drawing.
#include "draw/draw_builtins.h"

#include <cmath>
#include <cstring>

#include "asset/background.h"
#include "asset/font.h"
#include "asset/font_table.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "asset/text_layer.h"
#include "draw/draw_support.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "render/texture_page_entry.h"
#include "render/texture_table.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"
#include "value/script_object.h"

namespace {

// A texture value is either the address of a page entry or, when there is no entry, the texture id
// itself carried in pointer form. TextureValueOf builds the same encoding as an integer, so the
// two must change together.
void SetTextureValue(RValue& result, const TexturePageEntry* entry, int32_t textureId)
{
    if (entry)
        InitPtr(result, const_cast<TexturePageEntry*>(entry));
    else
        InitPtr(result, reinterpret_cast<void*>(static_cast<intptr_t>(textureId)));
}

// Integer twin of SetTextureValue, in the form Draw_EntryUVs takes. The id is widened with its
// sign, so a missing texture of -1 stays -1 in 64 bits.
int64_t TextureValueOf(const TexturePageEntry* entry, int32_t textureId)
{
    return entry ? static_cast<int64_t>(reinterpret_cast<intptr_t>(entry)) : textureId;
}

// The frame of subimg: a negative one is self's image index (floored), and
// the frame wraps into the frames; -1 for a sprite without frames.
int32_t ChooseFrame(const CSprite& sprite, CInstance* self, int32_t subimg)
{
    // This exit also keeps the remainder below from dividing by zero.
    if (sprite.num_subimages <= 0) return -1;
    const CInstance* instance = Instance_Of(self);
    // Flooring differs from a plain cast below zero: an image index of -0.5 becomes -1, which then
    // wraps to the last frame. Without an instance a negative subimg ends up as frame 0.
    if (subimg < 0) subimg = instance ? static_cast<int32_t>(std::floor(instance->GetImageIndex())) : 0;
    // The remainder keeps the sign of subimg, hence the correction on the next line. With 4
    // frames, 9 gives 1, while an image index of -1 gives -1 and then 3.
    int32_t frame = subimg % sprite.num_subimages;
    if (frame < 0) frame += sprite.num_subimages;
    return frame;
}

// The sprite for sprite_get_texture and sprite_get_uvs, or null after the error.
CSprite* TextureSprite(RValue* args)
{
    CSprite* sprite = Sprite_Get(HVGetInt32(args, 0));
    // The null is still returned after the error, and the callers test it before they touch the
    // sprite.
    if (!sprite) RaiseRuntimeError("Trying to get texture from non-existing sprite.");
    return sprite;
}

CFont* TextureFont(RValue* args)
{
    CFont* font = Font_Get(HVGetInt32(args, 0));
    if (!font) RaiseRuntimeError("trying to get texture from non-existing font");
    return font;
}

CBackground* TextureTileset(RValue* args)
{
    CBackground* tileset = Background_Get(HVGetInt32(args, 0));
    if (!tileset) RaiseRuntimeError("Trying to get texture from non-existing background.");
    return tileset;
}

// The tile set keeps its entry as untyped data. A null here is a normal case: the value helpers
// then fall back to the tile set's own texture id.
const TexturePageEntry* TilesetEntry(const CBackground& tileset)
{
    return reinterpret_cast<const TexturePageEntry*>(tileset.entryData);
}

} // namespace

// A missing sprite leaves the result untouched, whereas a refused sprite kind stores -1 first and
// raises its error afterwards.
void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CSprite* sprite = TextureSprite(args);
    if (!sprite) return;
    if (sprite->type == SPRITE_VECTOR) {
        InitReal(result, -1);
        RaiseRuntimeError("sprite_get_texture: not supported for vector sprites");
        return;
    }
    if (sprite->type == SPRITE_SKELETON) {
        InitReal(result, -1);
        RaiseRuntimeError("sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    const int32_t frame = ChooseFrame(*sprite, self, HVGetInt32(args, 1));
    // A frame of -1 means the sprite has no frames, so Entry must not be asked for it. The null
    // entry then turns into the texture value -1.
    const TexturePageEntry* entry = frame < 0 ? nullptr : sprite->Entry(frame);
    SetTextureValue(result, entry, -1);
}

void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    CSprite* sprite = TextureSprite(args);
    if (!sprite) return;
    // Only bitmap sprites pass, so skeleton sprites are refused here as well. Unlike
    // sprite_get_texture, the refusal stores nothing in the result.
    if (sprite->type != SPRITE_BITMAP) {
        RaiseRuntimeError("sprite_get_uvs: not supported for vector sprites");
        return;
    }
    const int32_t frame = ChooseFrame(*sprite, self, HVGetInt32(args, 1));
    const TexturePageEntry* entry = frame < 0 ? nullptr : sprite->Entry(frame);
    Draw_EntryUVs(result, TextureValueOf(entry, -1), 8);
}

void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The page entry wins when the font has one; otherwise the script receives the font's own
    // texture id.
    if (CFont* font = TextureFont(args)) SetTextureValue(result, font->pageEntry, font->texture);
}

void F_FontGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CFont* font = TextureFont(args)) Draw_EntryUVs(result, TextureValueOf(font->pageEntry, font->texture), 4);
}

// Returns a struct with the x and y of a glyph on its texture page. An unknown font raises an
// error, but a character without a glyph just returns with the result untouched.
void F_FontCacheGlyph(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CFont* font = TextureFont(args);
    if (!font) return;
    const FontGlyph* glyph = font->GetGlyph(static_cast<uint32_t>(HVGetInt32(args, 1)));
    if (!glyph) return;
    // The zeroed copy covers fonts without a page entry: their offset is 0 and the glyph position
    // is returned as it is. With an entry at x 100, a glyph at x 12 is reported as 112.
    TexturePageEntry entry{};
    if (font->pageEntry) std::memcpy(&entry, font->pageEntry, sizeof entry);
    const int32_t ex = entry.x, ey = entry.y;
    // The struct has to exist before the two members are added, because result.pObj is set up by
    // this call.
    NewPlainStruct(&result);
    result.pObj->AddReal("x", glyph->x + ex);
    result.pObj->AddReal("y", glyph->y + ey);
}

void F_FontEnableSdf(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CFont* font = Font_Get(HVGetInt32(args, 0));
    if (!font) {
        RaiseRuntimeError("font_enable_sdf() - font not found");
        return;
    }
    // The font kind is checked before the flag is read, so a refused font keeps its setting.
    if (!font->IsFreeType()) {
        RaiseRuntimeError("font_enable_sdf() - SDF rendering can only be enabled for freetype fonts");
        return;
    }
    font->SetSDF(HVGetBool(args, 1));
}

void F_FontGetSdfEnabled(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CFont* font = Font_Get(HVGetInt32(args, 0));
    if (!font) {
        RaiseRuntimeError("font_get_sdf_enabled() - font not found");
        return;
    }
    // The cache flag counts only for FreeType fonts; for other kinds the answer is 0 whatever the
    // cache holds.
    InitReal(result, font->IsFreeType() && font->cache.sdf ? 1 : 0);
}

void F_TilesetGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (CBackground* tileset = TextureTileset(args)) SetTextureValue(result, TilesetEntry(*tileset), tileset->texture);
}

void F_TilesetGetUVs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The same entry-or-id choice as tileset_get_texture, so both built-ins describe the same
    // texture.
    if (CBackground* tileset = TextureTileset(args))
        Draw_EntryUVs(result, TextureValueOf(TilesetEntry(*tileset), tileset->texture), 8);
}

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t value = HVGetPtrOrInt(args, 0);
    // A page entry value reports 1 instead of a pixel size. The test must come first, since
    // casting an address to 32 bits would yield an unrelated texture id.
    InitReal(result, Draw_IsEntryValue(value) ? 1.0f : GR_Texture_UsedWidth(static_cast<int32_t>(value)));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t value = HVGetPtrOrInt(args, 0);
    // Follows the rule of texture_get_width: 1 for a page entry, the used height for a plain id.
    InitReal(result, Draw_IsEntryValue(value) ? 1.0f : GR_Texture_UsedHeight(static_cast<int32_t>(value)));
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t value = HVGetPtrOrInt(args, 0);
    // Page entry values are ignored without an error; just plain texture ids are preloaded.
    if (Draw_IsEntryValue(value)) return;
    const int32_t id = static_cast<int32_t>(value);
    if (!GR_Texture_Entry(id)) return;
    // The texture is fetched only after EnsureLoaded has returned true; on false the call ends
    // quietly.
    if (GR_Texture_EnsureLoaded(id, false, true, false, false)) GR_Texture_Get(id, false, false, false, false);
}

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t value = HVGetPtrOrInt(args, 0);
    HVGetInt32(args, 1);
    // The order of the two tests matters: the value may be narrowed to an id only once it is known
    // not to be a page entry. An id without a table entry is skipped.
    if (!Draw_IsEntryValue(value) && GR_Texture_Entry(static_cast<int32_t>(value)))
        GR_Texture_Get(static_cast<int32_t>(value), false, false, false, false);
}

void F_DrawSetFont(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The index is handed on as given, with no check here that such a font exists, so no error is
    // raised at this point.
    GR_Text_SetFont(HVGetInt32(args, 0));
}

void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitReal(result, GR_Text_GetFont());
}
