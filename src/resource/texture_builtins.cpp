// Texture page built-ins: uploading the pages of sprites, textures and
// texture groups ahead of use (prefetch), releasing their GPU textures
// (flush), loading and unloading texture groups, their status and contents,
// the loader's mode and loading sprite, and the texture log level. Every
// fault is a console line except the argument count of the group content
// lists. A flush never touches a lent (borrowed) texture and first makes the
// batch and the target stack forget the GPU texture it releases.
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "lib/debug_output.h"
#include "render/d3d_texture.h"
#include "render/render_state_manager.h"
#include "render/texture_loader.h"
#include "render/texture_page_entry.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "resource/texture_builtins.h"
#include "skeleton/skeleton_sprite.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// Uploads one texture; false when there was nothing of its own to upload.
bool PrepareTexture(int32_t id)
{
    CTexture* t = GR_Texture_Get(id, true, true, false, false);
    // A missing entry, a borrowed texture and one without a GPU texture all count as nothing to
    // upload.
    if (!t || t->borrowed || !t->texture) return false;
    GR_D3D_PrepareTexture(t->texture, true, static_cast<int32_t>(RenderStateManager::GetSamplerState(0, 9)), nullptr,
                          0, 0);
    return true;
}

// Releases one texture's GPU objects; false when it had none of its own.
bool ReleaseTexture(int32_t id)
{
    CTexture* t = GR_Texture_Entry(id);
    if (!t || t->borrowed || !t->texture) return false;
    // The group status is refreshed after the eviction so that it reflects the released texture.
    // Flush callers therefore need no status update of their own, while prefetch callers do it
    // themselves.
    GR_D3D_EvictTexture(t->texture);
    GR_Texture_UpdateGroupStatus(id);
    return true;
}

// Borrowed textures and those without a GPU texture are never ready, whatever their flags say.
bool TextureReady(int32_t id)
{
    const CTexture* t = GR_Texture_Entry(id);
    return t && !t->borrowed && t->texture && (t->texture->flags & kTextureFlagUnpacked);
}

int32_t GroupOf(int32_t id)
{
    const CTexture* t = GR_Texture_Entry(id);
    return t ? t->groupIndex : -1;
}

// Gives -1 when the sprite has no page entry for the frame.
int32_t FrameTexture(const CSprite& sprite, int32_t frame)
{
    TexturePageEntry entry{};
    return sprite.FrameEntry(frame, &entry) ? entry.texture : -1;
}

// NotFound lets the array walk go on to the next sprite, while Stop ends it. The single-sprite
// built-ins turn anything but Done into -1.
enum class SpriteStep { Done, NotFound, Stop };

// One sprite of the prefetch or flush walks; `name` starts each line.
SpriteStep SpriteTextures(const char* name, int32_t index, bool prefetch)
{
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) {
        MainConsole->Output("%s: Sprite id %d not found\n", name, index);
        return SpriteStep::NotFound;
    }
    if (sprite->type == SPRITE_VECTOR) {
        MainConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
        return SpriteStep::Stop;
    }
    if (sprite->type == SPRITE_SKELETON) {
        const CSkeletonSprite* skeleton = sprite->skeleton_sprite.get();
        if (!skeleton || !skeleton->IsLoaded()) {
            MainConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", name, index);
            return SpriteStep::Stop;
        }
        // Atlas pages are handled one by one, and a page that fails prints a line without holding
        // up the rest. The sprite ends in Stop even when its pages succeed, so a single call
        // returns -1 and an array walk goes no further.
        for (int32_t page = 0; page < skeleton->GetAtlasPageCount(); ++page) {
            const int32_t id = skeleton->GetAtlasPageTexture(page);
            if (!(prefetch ? PrepareTexture(id) : ReleaseTexture(id))) {
                MainConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", name, index);
                continue;
            }
            if (prefetch) TextureGroup_UpdateStatus(GroupOf(id));
        }
        return SpriteStep::Stop;
    }
    // Remembers the last frame whose texture was handled. After a prefetch the status update goes
    // to that texture's group, once per sprite instead of once per frame.
    int32_t last = -1;
    for (int32_t frame = 0; frame < sprite->num_subimages; ++frame) {
        const int32_t id = FrameTexture(*sprite, frame);
        if (prefetch ? PrepareTexture(id) : ReleaseTexture(id)) last = id;
    }
    if (prefetch) TextureGroup_UpdateStatus(GroupOf(last));
    return SpriteStep::Done;
}

// Tests the sprite before anything else, so an unknown index prints one line, returns 0 and leaves
// the batch alone. A vector sprite passes this test but returns -1.
void SpriteOne(RValue& result, RValue* args, const char* name, bool prefetch)
{
    const int32_t index = HVGetInt32(args, 0);
    if (!Sprite_Get(index)) {
        MainConsole->Output("%s: Sprite id %d not found\n", name, index);
        SetResultReal(result, 0);
        return;
    }
    // Batched drawing may still use the textures about to be released, so the batch is flushed
    // first; an upload takes nothing away and skips this.
    if (!prefetch) BatchFlush();
    SetResultReal(result, SpriteTextures(name, index, prefetch) == SpriteStep::Done ? 0 : -1);
}

// The result starts at -1 and becomes 0 only when the walk reaches the end. For a normal sprite, a
// missing one, a vector one and another normal one, the first is handled, the second prints a
// line, the third stops the walk and the fourth is untouched. An empty array returns 0.
void SpriteMulti(RValue& result, RValue* args, const char* name, bool prefetch)
{
    SetResultReal(result, -1);
    if (KindOf(args[0]) != VALUE_ARRAY) {
        MainConsole->Output("%s: parameter should be array of sprite indices\n", name);
        return;
    }
    const RefArray* array = args[0].pRefArray;
    if (!array || !array->items) {
        MainConsole->Output("%s: array parameter invalid\n", name);
        return;
    }
    if (!prefetch) BatchFlush();
    for (int32_t i = 0; i < array->length; ++i)
        if (SpriteTextures(name, HVGetInt32(array->items, i), prefetch) == SpriteStep::Stop) return;
    SetResultReal(result, 0);
}

// The group a string argument names; -1 (with a line in `format`) when none.
int32_t NamedGroup(RValue* args, const char* format)
{
    const char* name = HVGetString(args, 0);
    const int32_t group = TextureGroup_FindByName(name);
    if (group < 0) MainConsole->Output(format, name ? name : "");
    return group;
}

// Null stands for both a non-string argument and an unknown name, and no line is printed. The
// pointer refers to an element of g_TextureGroups, so use it at once and do not keep it.
const TextureGroupRecord* GroupArg(RValue* args)
{
    if (KindOf(args[0]) != VALUE_STRING) return nullptr;
    const int32_t group = TextureGroup_FindByName(HVGetString(args, 0));
    return group < 0 ? nullptr : &g_TextureGroups[static_cast<size_t>(group)];
}

// The member pointer chooses which id list of the group is copied, so the four content built-ins
// share this body. The result array is made before the group is looked up, so an unknown group
// gives an empty array.
void GroupList(RValue& result, int argc, RValue* args, const char* name,
               std::vector<int32_t> TextureGroupRecord::*list)
{
    if (argc != 1) {
        RaiseRuntimeError("%s() - needs the name of the texture group", name);
        return;
    }
    RefArray* array = SetResultNewArray(result);
    const TextureGroupRecord* group = GroupArg(args);
    if (!group) return;
    for (int32_t value : group->*list) {
        RValue element;
        InitReal(element, value);
        array->Push(&element);
    }
}

} // namespace

// These four differ in the label for console lines and in the flag: true uploads, false releases.
ZK_RESOURCE_BUILTIN(sprite_prefetch) { SpriteOne(result, args, "sprite_prefetch", true); }
ZK_RESOURCE_BUILTIN(sprite_prefetch_multi) { SpriteMulti(result, args, "sprite_prefetch_multi", true); }
ZK_RESOURCE_BUILTIN(sprite_flush) { SpriteOne(result, args, "sprite_flush", false); }
ZK_RESOURCE_BUILTIN(sprite_flush_multi) { SpriteMulti(result, args, "sprite_flush_multi", false); }

// A number asks about one texture, a string about a whole group. One page that is not ready makes
// the group 0, and a group without pages gives 1.
ZK_RESOURCE_BUILTIN(texture_is_ready)
{
    SetResultReal(result, 0);
    if (KindOf(args[0]) != VALUE_STRING) {
        SetResultReal(result, TextureReady(HVGetInt32(args, 0)) ? 1 : 0);
        return;
    }
    const int32_t group = NamedGroup(args, "texture_is_ready(): Texture group %s not found\n");
    if (group < 0) return;
    for (int32_t id : g_TextureGroups[static_cast<size_t>(group)].pages)
        if (!TextureReady(id)) return;
    SetResultReal(result, 1);
}

// The result is -1 on each path, so it tells a script nothing about success. A number uploads one
// texture, a string the pages of a group, and the status is refreshed once after the uploads.
ZK_RESOURCE_BUILTIN(texture_prefetch)
{
    SetResultReal(result, -1);
    if (KindOf(args[0]) != VALUE_STRING) {
        const int32_t id = HVGetInt32(args, 0);
        PrepareTexture(id);
        TextureGroup_UpdateStatus(GroupOf(id));
        return;
    }
    const int32_t group = NamedGroup(args, "texture_prefetch(): Texture group %s not found\n");
    if (group < 0) return;
    for (int32_t id : g_TextureGroups[static_cast<size_t>(group)].pages) PrepareTexture(id);
    TextureGroup_UpdateStatus(group);
}

ZK_RESOURCE_BUILTIN(texture_flush)
{
    SetResultReal(result, -1);
    if (KindOf(args[0]) != VALUE_STRING) {
        const int32_t id = HVGetInt32(args, 0);
        // An id outside the table is dropped here, before the loader is asked to cancel anything
        // for it.
        if (id < 0 || id >= GR_Texture_Count()) return;
        TextureLoadManager_CancelTexture(id);
        ReleaseTexture(id);
        return;
    }
    const int32_t group = NamedGroup(args, "texture_flush(): Texture group %s not found\n");
    if (group < 0) return;
    // Pending loads are cancelled before the pages are released; in the other order a load still
    // under way could bring a page back.
    TextureLoadManager_CancelGroup(group);
    for (int32_t id : g_TextureGroups[static_cast<size_t>(group)].pages) ReleaseTexture(id);
}

ZK_RESOURCE_BUILTIN(texturegroup_get_textures)
{
    GroupList(result, argc, args, "texturegroup_get_textures", &TextureGroupRecord::pages);
}
ZK_RESOURCE_BUILTIN(texturegroup_get_sprites)
{
    GroupList(result, argc, args, "texturegroup_get_sprites", &TextureGroupRecord::sprites);
}
ZK_RESOURCE_BUILTIN(texturegroup_get_fonts)
{
    GroupList(result, argc, args, "texturegroup_get_fonts", &TextureGroupRecord::fonts);
}
ZK_RESOURCE_BUILTIN(texturegroup_get_tilesets)
{
    GroupList(result, argc, args, "texturegroup_get_tilesets", &TextureGroupRecord::tilesets);
}

ZK_RESOURCE_BUILTIN(texturegroup_load)
{
    SetResultReal(result, -1);
    if (argc < 1 || KindOf(args[0]) != VALUE_STRING) return;
    const int32_t group = NamedGroup(args, "texturegroup_load(): Texture group %s not found\n");
    if (group < 0) return;
    // Prefetching is on unless the second argument turns it off. Whether the load runs
    // asynchronously comes from the loader's own setting, not from the script.
    const bool prefetch = argc >= 2 ? HVGetBool(args, 1) : true;
    if (TextureLoadManager_LoadGroup(group, prefetch, g_TextureLoader.asynchronous)) SetResultReal(result, 0);
}

ZK_RESOURCE_BUILTIN(texturegroup_unload)
{
    SetResultReal(result, -1);
    if (KindOf(args[0]) != VALUE_STRING) return;
    const int32_t group = NamedGroup(args, "texturegroup_load(): Texture group %s not found\n");
    if (group < 0) return;
    if (TextureLoadManager_UnloadGroup(group)) SetResultReal(result, 0);
}

// A result of -1 means a non-string argument or an unknown group; otherwise the loader's status
// value is passed on.
ZK_RESOURCE_BUILTIN(texturegroup_get_status)
{
    SetResultReal(result, -1);
    if (KindOf(args[0]) != VALUE_STRING) return;
    const int32_t group = NamedGroup(args, "texturegroup_load(): Texture group %s not found\n");
    if (group >= 0) SetResultReal(result, TextureGroup_GetStatus(group));
}

// Each argument is optional and a missing one leaves its setting alone: a call with one argument
// changes the mode but neither the messages nor the loading sprite. The result is -1 in all cases.
ZK_RESOURCE_BUILTIN(texturegroup_set_mode)
{
    SetResultReal(result, -1);
    // The sense is inverted: passing true switches implicit mode off.
    if (argc >= 1) g_TextureLoader.implicitMode = !HVGetBool(args, 0);
    if (argc >= 2) {
        g_TextureLoader.debugMessages = HVGetBool(args, 1);
        // The flags are assigned as a whole, so this replaces whatever other overlay bits were
        // set.
        OverlayFlags = g_TextureLoader.debugMessages ? kOverlayTextureGroups : 0;
    }
    if (argc >= 3) {
        const int32_t sprite = HVGetInt32(args, 2);
        if (Sprite_Get(sprite)) {
            g_TextureLoader.loadingSprite = sprite;
        } else {
            MainConsole->Output("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n",
                                sprite);
            // An index of -1 selects the default loading sprite, so a bad index also drops the one
            // chosen earlier.
            g_TextureLoader.loadingSprite = -1;
        }
    }
}

// Sets a number separate from the loader's debugMessages switch, which texturegroup_set_mode
// changes; neither affects the other here.
ZK_RESOURCE_BUILTIN(texture_debug_messages)
{
    SetResultReal(result, -1);
    g_TextureDebugMessages = HVGetInt32(args, 0);
}
