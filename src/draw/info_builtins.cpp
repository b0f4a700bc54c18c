// sprite_get_info and font_get_info: everything known about a sprite or a
// font as a new struct, members in a fixed order. An empty list is stored
// as the number 0.
#include "draw/draw_builtins.h"

#include <cstring>
#include <string>

#include "asset/font.h"
#include "asset/font_table.h"
#include "asset/nine_slice_object.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "render/texture_page_entry.h"
#include "skeleton/animation.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_sprite.h"
#include "draw/draw_support.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/script_object.h"

namespace {

// An array of n elements filled by fill(element, i), or the number 0 for n = 0.
template <typename Fill>
void AddList(ScriptObject* owner, const char* name, int32_t n, Fill fill)
{
    // A list from a count of zero or less is still added as a member, so scripts can tell "empty"
    // from a member that was never added.
    if (n <= 0) {
        owner->AddReal(name, 0);
        return;
    }
    RefArray* a = CreateRefArray();
    a->Resize(n);
    // The array gets its full size first, so fill receives an element that already exists and
    // writes it in place. The callback runs before AddList returns, which lets callers capture
    // locals by reference.
    for (int32_t i = 0; i < n; ++i) fill(a->items[i], i);
    RValue list;
    CreateArrayRValue(&list, a);
    owner->AddRValue(name, &list, 0);
    // The local value is released only after the owner has been given the list.
    FreeRValue(&list);
}

void AddStruct(ScriptObject* owner, const char* name, const RValue& value)
{
    owner->AddRValue(name, &value, 0);
}

// Encodes one character as UTF-8 for use as a member name. Values below 0x80 take one byte, those
// below 0x800 two, and the rest up to 0xFFFF three. For example, 0xE9 becomes C3 A9 and 0x20AC
// becomes E2 82 AC.
std::string Utf8(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

void FillFrame(const CSprite& sprite, RValue& element, int32_t frame)
{
    ScriptObject* f = NewPlainStruct(&element);
    // A frame without an entry keeps the zeroed copy, so its struct has the same members, all 0.
    // The copy also avoids reading an entry that may not be aligned.
    TexturePageEntry e{};
    if (const TexturePageEntry* at = sprite.Entry(frame)) std::memcpy(&e, at, sizeof e);
    const std::pair<const char*, int16_t> fields[] = {
        {"x", e.x}, {"y", e.y}, {"w", e.w}, {"h", e.h}, {"x_offset", e.x_offset}, {"y_offset", e.y_offset},
        {"crop_width", e.crop_width}, {"crop_height", e.crop_height}, {"original_width", e.original_width},
        {"original_height", e.original_height}, {"texture", e.texture},
    };
    for (const auto& [name, v] : fields) f->AddReal(name, v);
}

void AddUndefined(ScriptObject* owner, const char* name)
{
    RValue undefined;
    InitUndefined(undefined);
    owner->AddRValue(name, &undefined, 0);
}

// A null text still produces the member, holding undefined, so scripts can read it without first
// testing that it exists.
void AddOptionalString(ScriptObject* owner, const char* name, const char* text)
{
    if (text)
        owner->AddString(name, text);
    else
        AddUndefined(owner, name);
}

void FillBone(const spBoneData& bone, RValue& element)
{
    ScriptObject* b = NewPlainStruct(&element);
    // A root bone has no parent, so its "parent" is undefined. Other bones refer to the parent by
    // name, not by index.
    AddOptionalString(b, "parent", bone.parent ? bone.parent->name : nullptr);
    b->AddString("name", bone.name);
    b->AddReal("index", bone.index);
    b->AddReal("length", bone.length);
    b->AddReal("x", bone.x);
    b->AddReal("y", bone.y);
    b->AddReal("rotation", bone.rotation);
    b->AddReal("scale_x", bone.scaleX);
    b->AddReal("scale_y", bone.scaleY);
    b->AddReal("shear_x", bone.shearX);
    b->AddReal("shear_y", bone.shearY);
    b->AddReal("transform_mode", bone.transformMode);
}

void FillSlot(const spSlotData& slot, RValue& element)
{
    ScriptObject* s = NewPlainStruct(&element);
    s->AddString("name", slot.name);
    s->AddReal("index", slot.index);
    // A missing bone gives the text "(none)", while a missing attachment just below gives
    // undefined.
    s->AddString("bone", slot.boneData ? slot.boneData->name : "(none)");
    AddOptionalString(s, "attachment", slot.attachmentName);
    s->AddReal("red", slot.color.r);
    s->AddReal("green", slot.color.g);
    s->AddReal("blue", slot.color.b);
    s->AddReal("alpha", slot.color.a);
    s->AddReal("blend_mode", slot.blendMode);
    // The four dark members exist only for slots with a second tint colour; for other slots they
    // are absent, not zero.
    if (slot.darkColor) {
        s->AddReal("dark_red", slot.darkColor->r);
        s->AddReal("dark_green", slot.darkColor->g);
        s->AddReal("dark_blue", slot.darkColor->b);
        s->AddReal("dark_alpha", slot.darkColor->a);
    }
}

void AddSkeletonInfo(ScriptObject* s, const CSkeletonSprite& skeleton)
{
    const int32_t pages = skeleton.GetAtlasPageCount();
    s->AddReal("num_atlas", pages);
    AddList(s, "atlas_textures", pages,
            [&](RValue& element, int32_t i) { InitReal(element, skeleton.GetAtlasPageTexture(i)); });
    s->AddBool("premultiplied", skeleton.GetPremultipliedAlpha());
    const spSkeletonData* data = skeleton.Data();
    // The atlas members are already in place by now. Without loaded data the animation, skin, bone
    // and slot members are left out altogether, which differs from the 0 that AddList stores for
    // an empty list.
    if (!skeleton.IsLoaded() || !data) return;
    AddList(s, "animation_names", data->animationsCount,
            [&](RValue& element, int32_t i) { CreateStringRValue(&element, data->animations[i]->name); });
    AddList(s, "skin_names", data->skinsCount,
            [&](RValue& element, int32_t i) { CreateStringRValue(&element, data->skins[i]->name); });
    AddList(s, "bones", data->bonesCount, [&](RValue& element, int32_t i) { FillBone(*data->bones[i], element); });
    AddList(s, "slots", data->slotsCount, [&](RValue& element, int32_t i) { FillSlot(*data->slots[i], element); });
}

// The broadcast messages and the frames track of a sprite's sequence.
void AddSequenceInfo(ScriptObject* s, const ScriptObject* sequence)
{
    // The hook fills the summary, and its two flags decide which members appear. A set flag with
    // an empty vector still adds the member, as the number 0; a clear flag adds nothing.
    SpriteSequenceSummary summary;
    g_SpriteSequenceHooks.describe(sequence, &summary);
    if (summary.hasMessages)
        AddList(s, "messages", static_cast<int32_t>(summary.messages.size()), [&](RValue& element, int32_t i) {
            ScriptObject* m = NewPlainStruct(&element);
            m->AddReal("frame", summary.messages[static_cast<size_t>(i)].frame);
            m->AddString("message", summary.messages[static_cast<size_t>(i)].text.c_str());
        });
    if (summary.hasFramesTrack)
        AddList(s, "frame_info", static_cast<int32_t>(summary.frames.size()), [&](RValue& element, int32_t i) {
            const SpriteSequenceSummary::Frame& f = summary.frames[static_cast<size_t>(i)];
            ScriptObject* m = NewPlainStruct(&element);
            m->AddReal("frame", f.frame);
            m->AddReal("duration", f.duration);
            m->AddReal("image_index", f.imageIndex);
        });
}

} // namespace

void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    const CSprite* sprite = Sprite_Get(index);
    // For an unknown sprite the result is left as the caller set it, and no struct is made.
    if (!sprite) return;
    ScriptObject* s = NewPlainStruct(&result);
    s->AddReal("width", sprite->width);
    s->AddReal("height", sprite->height);
    s->AddReal("xoffset", sprite->xoffset);
    s->AddReal("yoffset", sprite->yoffset);
    s->AddBool("transparent", sprite->transparent);
    s->AddBool("smooth", sprite->smooth);
    s->AddBool("preload", sprite->preload);
    s->AddReal("type", sprite->type);
    s->AddReal("bbox_left", sprite->bbox_left);
    s->AddReal("bbox_top", sprite->bbox_top);
    s->AddReal("bbox_right", sprite->bbox_right);
    s->AddReal("bbox_bottom", sprite->bbox_bottom);
    s->AddString("name", sprite->name ? sprite->name : "");
    s->AddReal("num_subimages", sprite->num_subimages);
    // Both stay -1 when the sprite has no sequence or no getSpeed hook is installed, so the two
    // members are present either way.
    float speed = -1;
    int32_t speedType = -1;
    if (sprite->sequence && g_SpriteSequenceHooks.getSpeed)
        g_SpriteSequenceHooks.getSpeed(sprite->sequence.get(), &speed, &speedType);
    s->AddReal("frame_speed", speed);
    s->AddReal("frame_type", speedType);
    s->AddBool("use_mask", sprite->use_mask);
    s->AddReal("num_masks", sprite->mask_count);
    // Other sprite types get no "frames" member at all, though num_subimages above is reported for
    // them too.
    if (sprite->type == SPRITE_BITMAP)
        AddList(s, "frames", sprite->num_subimages,
                [&](RValue& element, int32_t i) { FillFrame(*sprite, element, i); });
    if (sprite->type == SPRITE_SKELETON && sprite->skeleton_sprite) AddSkeletonInfo(s, *sprite->skeleton_sprite);
    // The sprite's own struct, shared so that setting its members changes the sprite.
    if (sprite->has_nineslice)
        s->AddObject("nineslice", NineSlice_ForSprite(index), 0);
    else
        AddUndefined(s, "nineslice");
    // The hook pointer is tested here because AddSequenceInfo calls it unconditionally.
    if (sprite->sequence && g_SpriteSequenceHooks.describe) AddSequenceInfo(s, sprite->sequence.get());
}

void F_FontGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CFont* font = Font_Get(HVGetInt32(args, 0));
    if (!font) return;
    ScriptObject* s = NewPlainStruct(&result);
    s->AddReal("ascenderOffset", font->ascenderOffset);
    s->AddReal("ascender", font->ascender);
    s->AddReal("size", font->size);
    s->AddReal("spriteIndex", font->spriteIndex);
    // Zeroed so that a font without a page entry adds 0 to the glyph positions below.
    TexturePageEntry entry{};
    if (font->pageEntry) std::memcpy(&entry, font->pageEntry, sizeof entry);
    // The page entry's texture wins over the font's own field whenever there is an entry.
    s->AddReal("texture", font->pageEntry ? entry.texture : font->texture);
    s->AddString("name", font->name.c_str());
    s->AddBool("bold", font->bold);
    s->AddBool("italic", font->italic);
    RValue glyphs;
    ScriptObject* g = NewPlainStruct(&glyphs);
    const bool spriteFont = font->spriteIndex >= 0;
    for (const FontGlyph* glyph : font->glyphs) {
        RValue member;
        ScriptObject* m = NewPlainStruct(&member);
        // Glyphs of a sprite font carry a single member, "char", taken from w. The key they are
        // stored under still comes from character, as for other fonts.
        if (spriteFont) {
            m->AddReal("char", glyph->w);
        } else {
            m->AddReal("char", glyph->character);
            // Glyph positions are relative to the font's page entry, so the entry's corner is
            // added to give positions on the texture page. A glyph at x 10 in an entry at x 200
            // reports 210.
            m->AddReal("x", glyph->x + entry.x);
            m->AddReal("y", glyph->y + entry.y);
            m->AddReal("w", glyph->w);
            m->AddReal("h", glyph->h);
            m->AddReal("shift", glyph->shift);
            m->AddReal("offset", glyph->offset);
            if (glyph->kerningCount > 0) {
                const KerningPair* pairs = glyph->Pairs();
                // The pairs are flattened into one list that alternates character and amount.
                // Three pairs make six elements, and element 5 is the amount of pair 2, since 5 /
                // 2 is 2 and 5 is odd. Glyphs without pairs have no "kerning" member.
                AddList(m, "kerning", 2 * glyph->kerningCount, [&](RValue& element, int32_t i) {
                    KerningPair p;
                    // Each pair is copied out instead of read in place, so the packed data needs
                    // no particular alignment.
                    std::memcpy(&p, pairs + i / 2, sizeof p);
                    InitReal(element, i % 2 == 0 ? p.character : p.amount);
                });
            }
        }
        // The glyph is stored under its character as text, so character 65 is found as member "A".
        // The local value is then released on each pass.
        AddStruct(g, Utf8(glyph->character).c_str(), member);
        FreeRValue(&member);
    }
    // The struct is complete before it is attached, which makes "glyphs" the last member of the
    // result.
    AddStruct(s, "glyphs", glyphs);
    FreeRValue(&glyphs);
}
