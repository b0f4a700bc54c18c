// Skins and slot attachments of a skeleton instance, and its store of custom
// region attachments made from engine textures (sprite frames), each with a
// one-page, one-region atlas whose page borrows the texture.
#include <cmath>
#include <cstring>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "render/texture_table.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_skin_object.h"
#include "skeleton/skeleton_sprite.h"
#include "value/runtime_error.h"

namespace {

// The 22-byte texture-page entry as sixteen-bit fields.
struct PageEntry {
    int16_t x, y, w, h;
    int16_t xOffset, yOffset;
    int16_t cropWidth, cropHeight;
    int16_t originalWidth, originalHeight;
    int16_t texture;
};
// Entries are copied byte for byte out of the data image, so padding or a changed field would
// shift everything after it.
static_assert(sizeof(PageEntry) == 22);

float Clamp01(float value)
{
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

// Empties a slot by hand. The deform values belonged to the old attachment's vertices, so they are
// dropped with it, and the time is stamped as for any attachment change.
void ClearSlotAttachment(spSlot* slot)
{
    slot->deformCount = 0;
    slot->attachment = nullptr;
    slot->attachmentTime = slot->bone->skeleton->time;
}

} // namespace

// The two vectors run in parallel: the atlas at an index belongs to the attachment at that index,
// and they must grow, shrink and be disposed of together. Slots are not cleared here, so none may
// still be drawn or posed with these attachments afterwards.
void CSkeletonInstance::DisposeCustomAttachments()
{
    for (size_t i = 0; i < m_customAttachments.size(); ++i) {
        spAtlas_dispose(m_customAtlases[i]);
        spAttachment_dispose(m_customAttachments[i]);
    }
    m_customAttachments.clear();
    m_customAtlases.clear();
}

// Detaches the skin from the skeleton before giving up the reference, since the release may
// destroy it. The cache is rebuilt because a skin can decide which bones and constraints are
// active. The skeleton is left without a skin, and callers that need one set it next.
void CSkeletonInstance::ReleaseCustomSkin()
{
    if (!m_customSkin)
        return;
    if (m_skeleton && m_skeleton->skin) {
        m_skeleton->skin = nullptr;
        spSkeleton_updateCache(m_skeleton);
    }
    m_customSkin->Release();
    m_customSkin = nullptr;
}

// A null name means the data's default skin. Any custom skin is released first, which leaves the
// skeleton with no skin, so the name comparison below can't mistake a custom skin for one of the
// data's skins.
void CSkeletonInstance::SetSkin(const char* name)
{
    if (!m_skeleton)
        return;
    ReleaseCustomSkin();
    if (!name) {
        if (!m_data->defaultSkin || !m_data->defaultSkin->name)
            return;
        name = m_data->defaultSkin->name;
    }
    // When the skin is already set, the slots are not reset, so attachments and colours set on
    // them survive.
    if (m_skeleton->skin && m_skeleton->skin->name && std::strcmp(m_skeleton->skin->name, name) == 0)
        return;
    if (spSkin* skin = spSkeletonData_findSkin(m_data, name))
        spSkeleton_setSkin(m_skeleton, skin);
    // The slots go back to the setup pose even when the name wasn't found and the skin stays as it
    // was.
    spSkeleton_setSlotsToSetupPose(m_skeleton);
}

void CSkeletonInstance::SetCustomSkin(SkeletonSkinObject* object)
{
    if (!m_skeleton || !object || m_skeleton->skin == object->skin)
        return;
    // The new reference is taken before the old one is released: if both are the same object,
    // releasing first could destroy it. The instance holds this one reference until
    // ReleaseCustomSkin gives it back.
    object->AddRef();
    ReleaseCustomSkin();
    m_customSkin = object;
    spSkeleton_setSkin(m_skeleton, object->skin);
    spSkeleton_setSlotsToSetupPose(m_skeleton);
}

// Gives an empty string rather than null when there is no skin or no name; otherwise the pointer
// belongs to the skin.
const char* CSkeletonInstance::GetSkinName() const
{
    return m_skeleton && m_skeleton->skin && m_skeleton->skin->name ? m_skeleton->skin->name : "";
}

// Merges the named skins into a new one, in the order given, so for the same slot and attachment
// name a later skin replaces an earlier one. Unknown names are logged and skipped, and with none
// found the result is an empty skin. The caller receives the new object; this instance keeps no
// pointer to it.
SkeletonSkinObject* CSkeletonInstance::CreateSkin(const char* name, const char* const* names, int32_t count) const
{
    spSkin* skin = spSkin_create(name ? name : "");
    for (int32_t i = 0; i < count; ++i) {
        const spSkin* source = m_data && names[i] ? spSkeletonData_findSkin(m_data, names[i]) : nullptr;
        if (source)
            spSkin_addSkin(skin, source);
        else
            OutputConsole->Output("Skin %s not found in skeleton\n", names[i] ? names[i] : "");
    }
    return new SkeletonSkinObject(skin);
}

// Looks for the name in the current skin, then in the data's other skins, and last among the
// custom attachments, so a skin's attachment hides a custom one of the same name unless customOnly
// is set. A null attachment name empties the slot, and a name found nowhere leaves it unchanged.
void CSkeletonInstance::SetAttachment(const char* slotName, const char* attachmentName, bool customOnly)
{
    if (!m_skeleton) {
        OutputConsole->Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                              attachmentName ? attachmentName : "", slotName ? slotName : "");
        return;
    }
    if (!m_skeleton->skin) {
        OutputConsole->Output("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
                              attachmentName ? attachmentName : "", slotName ? slotName : "");
        return;
    }
    spSlot* slot = FindSlot(slotName);
    if (!slot)
        return;
    if (!attachmentName) {
        if (slot->attachment)
            ClearSlotAttachment(slot);
        return;
    }
    if (!customOnly) {
        const int32_t index = slot->data->index;
        spAttachment* found = spSkin_getAttachment(m_skeleton->skin, index, attachmentName);
        // The search stops at the first find. The current skin is passed over because it was asked
        // just above.
        for (int32_t i = 0; !found && i < m_data->skinsCount; ++i) {
            if (m_data->skins[i] != m_skeleton->skin)
                found = spSkin_getAttachment(m_data->skins[i], index, attachmentName);
        }
        if (found) {
            spSlot_setAttachment(slot, found);
            return;
        }
    }
    // Custom attachments are not tied to a slot, so only the name is compared and any slot can
    // take them.
    for (spAttachment* attachment : m_customAttachments) {
        if (std::strcmp(attachment->name, attachmentName) == 0) {
            spSlot_setAttachment(slot, attachment);
            return;
        }
    }
}

const char* CSkeletonInstance::GetAttachmentName(const char* slotName) const
{
    const spSlot* slot = FindSlot(slotName);
    return slot && slot->attachment ? slot->attachment->name : "";
}

bool CSkeletonInstance::HasCustomAttachment(const char* name) const
{
    for (const spAttachment* attachment : m_customAttachments) {
        if (name && std::strcmp(attachment->name, name) == 0)
            return true;
    }
    return false;
}

// Asks all the data's skins, whichever is set, so unlike SetAttachment it works without a current
// skin. Custom attachments are matched by name alone.
bool CSkeletonInstance::AttachmentExists(const char* slotName, const char* attachmentName, bool customOnly) const
{
    if (!attachmentName)
        return false;
    if (!customOnly && m_data) {
        const spSlot* slot = FindSlot(slotName);
        const int32_t index = slot ? slot->data->index : -1;
        for (int32_t i = 0; i < m_data->skinsCount; ++i) {
            if (spSkin_getAttachment(m_data->skins[i], index, attachmentName))
                return true;
        }
    }
    return HasCustomAttachment(attachmentName);
}

// Builds a one-region atlas, lets the library's atlas loader make a region attachment from it,
// then fills in the placement and stores both. The name is used as region name, attachment name
// and path, which is how the loader finds the region.
void CSkeletonInstance::AddCustomAttachment(const char* name, const char* pageName, int16_t textureId, int32_t width,
                                            int32_t height, float u, float v, float u2, float v2, float x, float y,
                                            float sx, float sy, float rotation, const spColor& colour, bool replace)
{
    if (!m_data || !name)
        return;
    const CTexture* texture = GR_Texture_Entry(textureId);
    const int32_t textureWidth = texture ? texture->width : 0, textureHeight = texture ? texture->height : 0;

    // The vector's size stands for "nothing to replace", since it is never a valid index.
    size_t replaced = m_customAttachments.size();
    for (size_t i = 0; i < m_customAttachments.size(); ++i) {
        if (std::strcmp(m_customAttachments[i]->name, name) == 0) {
            if (replace) {
                replaced = i;
            } else {
                RaiseRuntimeError("Custom attachment with name '%s' already exists", name);
            }
            break;
        }
    }

    auto* atlas = SP_NEW(spAtlas);
    spAtlasPage* page = spAtlasPage_create(atlas, pageName ? pageName : "");
    page->width = textureWidth;
    page->height = textureHeight;
    page->rendererObject = new AtlasPageTexture{nullptr, textureId, true};
    spAtlasRegion* region = spAtlasRegion_create();
    // The region gets its own copy of the name, because the atlas frees it together with the
    // region.
    region->name = spStrdup(name);
    region->width = width;
    region->height = height;
    region->originalWidth = width;
    region->originalHeight = height;
    region->u = u;
    region->v = v;
    region->u2 = u2;
    region->v2 = v2;
    region->page = page;
    // Linking page and region into the atlas lets the loader find the region and lets
    // spAtlas_dispose free both.
    atlas->pages = page;
    atlas->regions = region;

    spAtlasAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    spSkin* firstSkin = m_data->skinsCount > 0 ? m_data->skins[0] : nullptr;
    spAttachment* created =
        spAttachmentLoader_createAttachment(&loader->super, firstSkin, SP_ATTACHMENT_REGION, name, name);
    // The loader is needed only for this one creation; the attachment keeps using the atlas
    // region, so the atlas has to stay.
    spAttachmentLoader_dispose(&loader->super);
    if (!created) {
        // The atlas is not in the store yet, so nothing else would free it.
        spAtlas_dispose(atlas);
        return;
    }
    auto* attachment = reinterpret_cast<spRegionAttachment*>(created);
    attachment->width = static_cast<float>(width);
    attachment->height = static_cast<float>(height);
    attachment->x = x;
    attachment->y = y;
    attachment->scaleX = sx;
    attachment->scaleY = sy;
    attachment->rotation = rotation;
    attachment->color = colour;
    // The corner offsets are computed from size, position, scale and rotation, so this must come
    // after all of them are set.
    spRegionAttachment_updateOffset(attachment);
    // This is the store's own reference, which spAttachment_dispose gives back.
    created->refCount = 1;

    if (replaced < m_customAttachments.size()) {
        spAttachment* old = m_customAttachments[replaced];
        if (m_skeleton) {
            // Slots showing the old attachment are moved to the new one before the old is disposed
            // of; otherwise they would keep a pointer to freed memory.
            for (int32_t i = 0; i < m_skeleton->slotsCount; ++i) {
                if (m_skeleton->slots[i]->attachment == old)
                    spSlot_setAttachment(m_skeleton->slots[i], created);
            }
        }
        spAtlas_dispose(m_customAtlases[replaced]);
        m_customAtlases[replaced] = atlas;
        spAttachment_dispose(old);
        m_customAttachments[replaced] = created;
    } else {
        m_customAttachments.push_back(created);
        m_customAtlases.push_back(atlas);
    }
}

// Reads the frame's texture-page entry from the data image, turns it into texture coordinates and
// passes it on to AddCustomAttachment. An unusable sprite or entry is logged and adds nothing.
void CSkeletonInstance::AddSpriteAttachment(const char* name, const CSprite* sprite, int32_t frame, float xorigin,
                                            float yorigin, float sx, float sy, float rotation, uint32_t colour,
                                            float alpha, bool replace)
{
    const char* spriteName = sprite && sprite->name ? sprite->name : "";
    if (!sprite || sprite->texture_entries.empty() || sprite->num_subimages <= 0) {
        OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", spriteName);
        return;
    }
    const int32_t count = static_cast<int32_t>(sprite->texture_entries.size());
    // Frames wrap in both directions. The remainder keeps the sign of the frame, hence the
    // correction: with 4 frames, 5 gives 1, and -1 stays -1 and becomes 3.
    int32_t index = frame % count;
    if (index < 0)
        index += count;
    const uint32_t offset = sprite->texture_entries[static_cast<size_t>(index)];
    const SpriteDataSource& source = Sprite_DataSource();
    // An offset of zero means no entry. The sum is done in 64 bits so that a large offset can't
    // wrap round and pass the size check.
    if (offset == 0 || !source.image || static_cast<uint64_t>(offset) + sizeof(PageEntry) > source.size) {
        OutputConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", spriteName);
        return;
    }
    PageEntry entry;
    // Copying avoids reading the fields in place, where the offset may not be aligned for them.
    std::memcpy(&entry, source.image + offset, sizeof entry);
    const CTexture* texture = GR_Texture_Entry(entry.texture);
    const float texelW = texture ? texture->texelWidth : 0.0f;
    const float texelH = texture ? texture->texelHeight : 0.0f;
    // Texels times texel size gives coordinates from 0 to 1: x = 64 and w = 32 on a page 256 wide
    // give 0.25 to 0.375.
    const float u = entry.x * texelW, v = entry.y * texelH;
    const float u2 = (entry.x + entry.w) * texelW, v2 = (entry.y + entry.h) * texelH;
    // Cropping only brings a warning; the attachment is still made, with the cropped size.
    if (entry.w != entry.originalWidth || entry.h != entry.originalHeight)
        OutputConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                              spriteName);
    const spColor rgba{Clamp01(static_cast<float>(colour & 0xFF) / 255.0f),
                       Clamp01(static_cast<float>((colour >> 8) & 0xFF) / 255.0f),
                       Clamp01(static_cast<float>((colour >> 16) & 0xFF) / 255.0f), Clamp01(alpha)};
    // Taking the entry's offsets off the origin allows for where the stored image sits within the
    // full frame.
    AddCustomAttachment(name, spriteName, entry.texture, entry.w, entry.h, u, v, u2, v2, xorigin - entry.xOffset,
                        yorigin - entry.yOffset, sx, sy, rotation, rgba, replace);
}

// Rebuilds the attachment in this instance's store from its atlas and placement, so the copy has
// its own atlas and shares only the texture. Types other than region are ignored. Replace is off,
// so a name already in the store raises the duplicate error.
void CSkeletonInstance::CopyCustomAttachment(spAttachment* attachment, const spAtlas* atlas)
{
    if (attachment->type != SP_ATTACHMENT_REGION || !atlas || !atlas->regions || !atlas->pages)
        return;
    const auto* region = reinterpret_cast<const spRegionAttachment*>(attachment);
    const spAtlasRegion* atlasRegion = atlas->regions;
    const auto* record = static_cast<const AtlasPageTexture*>(atlas->pages->rendererObject);
    AddCustomAttachment(atlasRegion->name, atlas->pages->name, static_cast<int16_t>(AtlasPageTexture_Id(record)),
                        atlasRegion->width, atlasRegion->height, atlasRegion->u, atlasRegion->v, atlasRegion->u2,
                        atlasRegion->v2, region->x, region->y, region->scaleX, region->scaleY, region->rotation,
                        region->color, false);
}

// Returns false when the name is null or not in the store.
bool CSkeletonInstance::RemoveCustomAttachment(const char* name)
{
    for (size_t i = 0; i < m_customAttachments.size(); ++i) {
        spAttachment* attachment = m_customAttachments[i];
        if (!name || std::strcmp(attachment->name, name) != 0)
            continue;
        if (m_skeleton) {
            // Slots must let go of the attachment before it is freed.
            for (int32_t s = 0; s < m_skeleton->slotsCount; ++s) {
                if (m_skeleton->slots[s]->attachment == attachment)
                    ClearSlotAttachment(m_skeleton->slots[s]);
            }
        }
        spAtlas_dispose(m_customAtlases[i]);
        spAttachment_dispose(attachment);
        // Both vectors lose the same index to stay paired. The loop returns right after, so it
        // never goes on with shifted indices.
        m_customAttachments.erase(m_customAttachments.begin() + static_cast<std::ptrdiff_t>(i));
        m_customAtlases.erase(m_customAtlases.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}
