/*
 * Loads skeleton sprites, either from a scrambled block in the game data or from .json and .atlas
 * files, and keeps the atlas, parser and skeleton data they produce. The texture hooks must be
 * installed before an atlas is created, because spAtlas_create calls them for its pages.
 * LoadFromMemory queues the page entries in g_PendingAtlasPages beforehand, while an empty queue
 * makes the hook read image files. The page records made there are what the renderer later turns
 * into texture ids.
 */
#include "skeleton/skeleton_sprite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "data/ds_async_maps.h"
#include "data/ds_list.h"
#include "render/png_read.h"
#include "render/texture_table.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton_clipping.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/skeleton_text.h"
#include "skeleton/animation.h"

PendingAtlasPages g_PendingAtlasPages;
bool ReleasingSkeletonTextures = false;

namespace {

constexpr uint32_t kPageRecordBytes = 12;
constexpr uint32_t kEntryTextureOffset = 20;

// The whole file of a name, read from the save area when it is there, else
// from the game's read path; null when neither has it.
uint8_t* ReadGameFile(const char* name, int32_t* size)
{
    // The first path that exists decides, even if reading it then fails. The caller frees the
    // block with MemoryManager::Free.
    for (const std::string& path : {LoadSave_SavePath(name), LoadSave_ReadPath(name)}) {
        if (!path.empty() && LoadSave_Exists(path.c_str()))
            return LoadSave_ReadFile(path.c_str(), size);
    }
    return nullptr;
}

// With pages queued, takes size and texture entry from the queue; otherwise decodes the PNG at the
// path and makes a texture of its own. If that file cannot be read or decoded, the page gets no
// record and its texture id reads as -1.
void CreatePageTexture(spAtlasPage* page, const char* path)
{
    PendingAtlasPages& pending = g_PendingAtlasPages;
    if (pending.pendingCount != 0) {
        const uint32_t i = pending.next;
        auto* record = new AtlasPageTexture{pending.entries[i], -1, false};
        page->width = pending.widths[i];
        page->height = pending.heights[i];
        page->rendererObject = record;
        // Stops at the last entry, so with 2 queued pages a third page would share entry 1.
        if (pending.next + 1 < pending.pendingCount)
            ++pending.next;
        return;
    }
    int32_t size = 0;
    uint8_t* bytes = ReadGameFile(path, &size);
    if (!bytes)
        return;
    int32_t width = -1, height = -1;
    if (const uint8_t* pixels = LoadPNGImage(bytes, static_cast<size_t>(size), &width, &height)) {
        // Four bytes per pixel: 64 by 32 gives 8192.
        const size_t byteCount = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        auto* record = new AtlasPageTexture{nullptr, GR_Texture_Create(width, height, pixels, byteCount), false};
        page->width = width;
        page->height = height;
        page->rendererObject = record;
        FreePNGImage();
    }
    MemoryManager::Free(bytes);
}

// A page's record always goes with its page; the engine texture it made is
// freed only while a sprite releases its own atlas.
void DisposePageTexture(spAtlasPage* page)
{
    auto* record = static_cast<AtlasPageTexture*>(page->rendererObject);
    if (!record)
        return;
    // Records backed by an entry hold textureId -1, so the game's own texture is not freed here.
    if (ReleasingSkeletonTextures && record->textureId != -1 && !record->borrowed)
        GR_Texture_Free(record->textureId);
    delete record;
    page->rendererObject = nullptr;
}

// A null name is added as an empty string.
void AddString(DsList* list, const char* text)
{
    RValue value;
    InitUndefined(value);
    CreateStringRValue(&value, text ? text : "");
    list->Add(&value);
    FreeRValue(&value);
}

struct LoadErrors {
    int32_t count = 0;
    std::string last;
};
LoadErrors g_LoadErrors;

// Builds a skeleton from the block a sprite record points to. A version other than 2 or 3, or a
// block running past the image, leaves the sprite unchanged. A failed parse is counted and
// printed, and the unloaded skeleton is still attached to the sprite.
void LoadSpriteRecord(CSprite& sprite, const SpriteDataSource& source)
{
    const SkeletonBlock& block = sprite.skeleton;
    if (block.version < 2 || block.version > 3)
        return;
    const uint32_t records = block.pageCount * kPageRecordBytes;
    const uint64_t total = static_cast<uint64_t>(block.jsonLength) + block.atlasLength + records;
    if (block.json + total > source.size)
        return;
    // Copied because LoadFromMemory unscrambles its block in place. The entries, by contrast,
    // point into the image, which has to outlive the atlas that keeps them.
    std::vector<uint8_t> bytes(source.image + block.json, source.image + block.json + total);
    std::vector<const uint8_t*> entries;
    for (uint32_t offset : sprite.texture_entries)
        entries.push_back(offset != 0 ? source.image + offset : nullptr);
    auto skeleton = std::make_shared<CSkeletonSprite>();
    skeleton->LoadFromMemory(bytes.data(), block.jsonLength, block.atlasLength, block.pageCount, entries);
    if (!skeleton->IsLoaded()) {
        const std::string rule(77, '!');
        char line[512];
        std::snprintf(line, sizeof line, "Spine Error Detected: %s - %s\n", sprite.name ? sprite.name : "",
                      skeleton->LastError());
        ++g_LoadErrors.count;
        g_LoadErrors.last = line;
        OutputConsole->Output("%s\n%s\n%s%s\n%s\n", rule.c_str(), rule.c_str(), line, rule.c_str(), rule.c_str());
    }
    sprite.skeleton_sprite = std::move(skeleton);
}

} // namespace

int32_t AtlasPageTexture_Id(const AtlasPageTexture* record)
{
    if (!record)
        return -1;
    if (record->entry) {
        int16_t id;
        // Read anew at each call, by memcpy since the entry need not be aligned. The id is signed
        // 16-bit, so 0xFFFF comes out as -1.
        std::memcpy(&id, record->entry + kEntryTextureOffset, sizeof id);
        return id;
    }
    return record->textureId;
}

void Skeleton_InstallTextureHooks()
{
    spAtlas_setTextureHooks(CreatePageTexture, DisposePageTexture);
}

int32_t Skeleton_LoadErrorCount()
{
    return g_LoadErrors.count;
}

const char* Skeleton_LastLoadError()
{
    return g_LoadErrors.last.c_str();
}

namespace {

// Widens the box by the attachments of the skeleton's current pose: region
// attachments by their four corners, meshes by their vertices; false when
// none gave a point.
bool AttachmentBounds(spSkeleton* skeleton, float box[4])
{
    bool any = false;
    std::vector<float> points;
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        spSlot* slot = skeleton->slots[i];
        spAttachment* attachment = slot->attachment;
        if (!attachment) continue;
        if (attachment->type == SP_ATTACHMENT_REGION) {
            points.resize(8);
            spRegionAttachment_computeWorldVertices(reinterpret_cast<spRegionAttachment*>(attachment), slot->bone,
                                                    points.data());
        } else if (attachment->type == SP_ATTACHMENT_MESH) {
            auto* mesh = reinterpret_cast<spVertexAttachment*>(attachment);
            points.resize(static_cast<size_t>(std::max(mesh->worldVerticesLength, 0)));
            spVertexAttachment_computeWorldVertices(mesh, slot, 0, mesh->worldVerticesLength, points.data(), 0, 2);
        } else {
            continue;
        }
        // The first point sets all four sides, so the box's initial values do not count. Points
        // (2, 3) and (5, 1) give 2, 1, 5, 3.
        for (size_t k = 0; k + 1 < points.size(); k += 2) {
            box[0] = any ? std::min(box[0], points[k]) : points[k];
            box[1] = any ? std::min(box[1], points[k + 1]) : points[k + 1];
            box[2] = any ? std::max(box[2], points[k]) : points[k];
            box[3] = any ? std::max(box[3], points[k + 1]) : points[k + 1];
            any = true;
        }
    }
    return any;
}

// A ".json" skeleton file made into a sprite: its size is that of the
// attachments in the setup pose with the default skin, or with the first
// skin of the data whose attachments give a size.
bool LoadSpriteFile(CSprite& sprite, const char* path)
{
    // The sprite is touched only after a successful load, so a false return leaves it as it was.
    auto skeleton = std::make_shared<CSkeletonSprite>();
    if (!skeleton->LoadFromPath(path)->IsLoaded()) return false;
    spSkeletonData* data = skeleton->Data();
    spSkeleton* posed = spSkeleton_create(data);
    float box[4] = {};
    // The setup pose is applied after the skin so that the slots take that skin's attachments, and
    // world transforms come last because they need the posed bones.
    const auto measure = [&](spSkin* skin) {
        spSkeleton_setSkin(posed, skin);
        spSkeleton_setToSetupPose(posed);
        spSkeleton_updateWorldTransform(posed);
        return AttachmentBounds(posed, box);
    };
    bool measured = measure(data->defaultSkin);
    for (int32_t i = 0; !measured && i < data->skinsCount; ++i) measured = measure(data->skins[i]);
    spSkeleton_dispose(posed);
    const char* name = sprite.name;
    sprite.FreeTextures();
    sprite.Clear();
    sprite.name = name;
    sprite.type = SPRITE_SKELETON;
    sprite.num_subimages = SKELETON_FRAME_COUNT;
    sprite.skeleton_sprite = std::move(skeleton);
    if (measured) {
        // Adding 0.5 rounds to the nearest whole size: a box from -10.2 to 53.5 is 63.7 wide, and
        // 64.2 truncates to 64.
        sprite.width = static_cast<int32_t>(box[2] - box[0] + 0.5f);
        sprite.height = static_cast<int32_t>(box[3] - box[1] + 0.5f);
    }
    return true;
}

} // namespace

void Skeleton_InstallSpriteLoader()
{
    SpriteSkeletonLoader = LoadSpriteRecord;
    SpriteSkeletonFileLoader = LoadSpriteFile;
}

// The sprite keeps ownership; null for no sprite or one without a skeleton.
CSkeletonSprite* Skeleton_SpriteOf(const CSprite* sprite)
{
    return sprite ? sprite->skeleton_sprite.get() : nullptr;
}

CSkeletonSprite::~CSkeletonSprite()
{
    Release();
}

// The atlas goes last because attachments in the data point at its regions. The pointers are
// nulled afterwards, so the destructor and both loaders can call this whether or not something is
// loaded.
void CSkeletonSprite::Release()
{
    if (m_data)
        spSkeletonData_dispose(m_data);
    if (m_json)
        spSkeletonJson_dispose(m_json);
    if (clipper)
        spSkeletonClipping_dispose(clipper);
    if (m_atlas) {
        // This flag is what lets DisposePageTexture free the textures the pages made.
        ReleasingSkeletonTextures = true;
        spAtlas_dispose(m_atlas);
        ReleasingSkeletonTextures = false;
    }
    m_data = nullptr;
    m_json = nullptr;
    clipper = nullptr;
    m_atlas = nullptr;
}

const char* CSkeletonSprite::LastError() const
{
    // A parser message wins; otherwise the text only tells a missing atlas from no error.
    if (m_json && m_json->error)
        return m_json->error;
    return m_atlas ? "" : "no atlas";
}

// Takes JSON, atlas text and page records in one block and changes it in place, so the same block
// cannot be loaded twice. Returns this even on failure; IsLoaded and LastError tell the outcome.
CSkeletonSprite* CSkeletonSprite::LoadFromMemory(uint8_t* block, uint32_t jsonLength, uint32_t atlasLength,
                                                 uint32_t pageCount, const std::vector<const uint8_t*>& entries)
{
    Release();
    PendingAtlasPages& pending = g_PendingAtlasPages;
    // The arrays only grow, so pendingCount and not their size tells how many entries are valid.
    if (pending.entries.size() < pageCount) {
        pending.entries.resize(pageCount);
        pending.widths.resize(pageCount);
        pending.heights.resize(pageCount);
        pending.extra.resize(pageCount);
    }
    pending.pendingCount = pageCount;
    pending.next = 0;
    // With 1000 bytes of JSON and 200 of atlas text, the record of page 1 starts at 1200 + 12 =
    // 1212.
    const uint8_t* records = block + jsonLength + atlasLength;
    for (uint32_t i = 0; i < pageCount; ++i) {
        int32_t words[3];
        std::memcpy(words, records + i * kPageRecordBytes, sizeof words);
        pending.widths[i] = words[0];
        pending.heights[i] = words[1];
        pending.extra[i] = words[2];
        pending.entries[i] = i < entries.size() ? entries[i] : nullptr;
    }
    SkeletonText_Unscramble(block, jsonLength);
    SkeletonText_Unscramble(block + jsonLength, atlasLength);

    const std::string atlasText(reinterpret_cast<const char*>(block) + jsonLength, atlasLength);
    m_atlas = spAtlas_create(atlasText.c_str(), static_cast<int>(atlasLength), "", nullptr);
    if (!m_atlas)
        return this;
    m_json = spSkeletonJson_create(m_atlas);
    // The JSON text is parsed from its own terminated copy, so a text cut
    // short can never run on into the atlas text or past the block.
    const std::string jsonText(reinterpret_cast<const char*>(block), jsonLength);
    m_data = spSkeletonJson_readSkeletonData(m_json, jsonText.c_str());
    return this;
}

// The directory needs its trailing separator, as it is joined to the name directly. If either file
// is missing the result is false with no message, while a parse failure prints the error. Both
// texts are freed once parsing is over.
bool CSkeletonSprite::LoadFromFiles(const char* name, const char* dir)
{
    Release();
    const std::string base = std::string(dir) + name;
    int32_t atlasSize = 0, jsonSize = 0;
    uint8_t* atlasText = ReadGameFile((base + ".atlas").c_str(), &atlasSize);
    uint8_t* jsonText = ReadGameFile((base + ".json").c_str(), &jsonSize);
    bool read = false;
    if (atlasText && jsonText) {
        m_atlas = spAtlas_create(reinterpret_cast<const char*>(atlasText), atlasSize, dir, nullptr);
        if (m_atlas && m_atlas->regions) {
            const spAtlasRegion* region = m_atlas->regions;
            OutputConsole->Output("First region name: %s, x: %d, y: %d\n", region->name, region->x, region->y);
        }
        if (m_atlas && m_atlas->pages) {
            const spAtlasPage* page = m_atlas->pages;
            OutputConsole->Output("First page name: %s, size: %d, %d\n", page->name, page->width, page->height);
        }
        if (m_atlas) {
            m_json = spSkeletonJson_create(m_atlas);
            // LoadSave_ReadFile ends the block with a NUL.
            m_data = spSkeletonJson_readSkeletonData(m_json, reinterpret_cast<const char*>(jsonText));
        }
        if (m_data) {
            if (m_data->defaultSkin)
                OutputConsole->Output("Default skin name: %s\n", m_data->defaultSkin->name);
            read = true;
        } else {
            OutputConsole->Output("Error: %s\n", LastError());
        }
    }
    if (atlasText)
        MemoryManager::Free(atlasText);
    if (jsonText)
        MemoryManager::Free(jsonText);
    return read;
}

// Splits the path at its last separator and extension: "data/hero.json" gives "data/" and "hero".
// A dot counts only after the separator, so "a.b/hero" keeps its name whole. Without a separator
// nothing is loaded and earlier content stays.
CSkeletonSprite* CSkeletonSprite::LoadFromPath(const char* path)
{
    const std::string text(path);
    const size_t separator = text.find_last_of("\\/");
    if (separator == std::string::npos)
        return this;
    const size_t dot = text.find_last_of('.');
    const size_t end = dot != std::string::npos && dot > separator ? dot : text.size();
    // Drops entries still queued from an earlier LoadFromMemory, which CreatePageTexture would
    // otherwise use instead of the image files.
    g_PendingAtlasPages.pendingCount = 0;
    LoadFromFiles(text.substr(separator + 1, end - separator - 1).c_str(), text.substr(0, separator + 1).c_str());
    return this;
}

int32_t CSkeletonSprite::GetAtlasPageCount() const
{
    int32_t count = 0;
    for (const spAtlasPage* page = m_atlas ? m_atlas->pages : nullptr; page; page = page->next)
        ++count;
    return count;
}

// An index out of range gives the first page: with 2 pages, index 5 stops on the last page in the
// loop and is then sent back to the first, and a negative index never leaves it. No atlas or no
// pages gives -1.
int32_t CSkeletonSprite::GetAtlasPageTexture(int32_t index) const
{
    if (!m_atlas || !m_atlas->pages)
        return -1;
    const spAtlasPage* page = m_atlas->pages;
    for (int32_t i = 0; i < index && page->next; ++i)
        page = page->next;
    if (index > 0 && index >= GetAtlasPageCount())
        page = m_atlas->pages;
    return AtlasPageTexture_Id(static_cast<const AtlasPageTexture*>(page->rendererObject));
}

void CSkeletonSprite::ListAnimations(DsList* list) const
{
    if (!list || !m_data)
        return;
    for (int32_t i = 0; i < m_data->animationsCount; ++i)
        AddString(list, m_data->animations[i]->name);
}

void CSkeletonSprite::ListSkins(DsList* list) const
{
    if (!list || !m_data)
        return;
    for (int32_t i = 0; i < m_data->skinsCount; ++i)
        AddString(list, m_data->skins[i]->name);
}

void CSkeletonSprite::ListBones(DsList* list) const
{
    if (!list || !m_data)
        return;
    for (int32_t i = 0; i < m_data->bonesCount; ++i)
        AddString(list, m_data->bones[i]->name);
}

void CSkeletonSprite::ListSlots(DsList* list) const
{
    if (!list || !m_data)
        return;
    for (int32_t i = 0; i < m_data->slotsCount; ++i)
        AddString(list, m_data->slots[i]->name);
}

// Creates one map per slot with the slot, bone and setup attachment names, and stores the map's
// number in the list. A slot without an attachment name shows "(none)".
void CSkeletonSprite::ListSlotData(DsList* list) const
{
    if (!list || !m_data)
        return;
    for (int32_t i = 0; i < m_data->slotsCount; ++i) {
        const spSlotData* slot = m_data->slots[i];
        const char* attachment = slot->attachmentName ? slot->attachmentName : "(none)";
        const int32_t map = DsMap_CreateFromTriples(3, "name", 0.0, slot->name, "bone", 0.0, slot->boneData->name,
                                                    "attachment", 0.0, attachment);
        RValue value;
        InitReal(value, map);
        list->Add(&value);
    }
}
