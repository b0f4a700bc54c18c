// CSkeletonSprite: the skeleton data and texture atlas of a skeleton sprite,
// shared by every instance that shows the sprite. It is read from a sprite
// record (JSON and atlas texts stored scrambled, then one {width, height,
// extra} record per atlas page, whose textures are the sprite's texture-page
// entries) or from "<dir><name>.atlas" and "<dir><name>.json" files with PNG
// page images. The sprite also answers the name lists of its data.
//
// Page textures: each atlas page's renderer object is an AtlasPageTexture.
// Pages of sprite records take the texture of their texture-page entry;
// file pages own an engine texture made from the page image. A page's
// record is freed with its page; a texture the page made is freed only
// while a sprite disposes its own atlas (ReleasingSkeletonTextures), and a
// borrowed one (custom attachments show sprite textures) never.
#pragma once

#include <cstdint>
#include <vector>

class CSprite;
class DsList;
struct spSkeletonJson;
struct spSkeletonData;
struct spAtlas;
struct spSkeletonClipping;
struct spAtlasPage;

// entry: the 22-byte texture-page entry of the page image (its signed 16-bit
// texture id at byte 20), or null.
struct AtlasPageTexture {
    const uint8_t* entry = nullptr;
    int32_t textureId = -1;
    bool borrowed = false;
};

// The per-page information of the sprite record being loaded, handed to the
// page-texture hook in page order. A pending count of 0 means page images
// are loaded from files.
struct PendingAtlasPages {
    std::vector<const uint8_t*> entries;
    std::vector<int32_t> widths;
    std::vector<int32_t> heights;
    std::vector<int32_t> extra;
    uint32_t pendingCount = 0;
    uint32_t next = 0;
};
extern PendingAtlasPages g_PendingAtlasPages;
extern bool ReleasingSkeletonTextures;

// The texture id of an atlas page record: its entry's texture when it has an
// entry, else its own texture; -1 for none.
int32_t AtlasPageTexture_Id(const AtlasPageTexture* record);
// Installs the page-texture hooks of the runtime's atlas parser.
void Skeleton_InstallTextureHooks();

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // Parses a record's text block: the scrambled JSON text, the scrambled
    // atlas text and pageCount page records of three 32-bit words; the block
    // is unscrambled in place. `entries` are the sprite's texture-page
    // entries, one per page (null for none). The caller checks IsLoaded.
    CSkeletonSprite* LoadFromMemory(uint8_t* block, uint32_t jsonLength, uint32_t atlasLength, uint32_t pageCount,
                                    const std::vector<const uint8_t*>& entries);
    // Reads "<dir><name>.atlas" and "<dir><name>.json" (save area first, then
    // the game's read path); page images come from files. True when the
    // skeleton data was read.
    bool LoadFromFiles(const char* name, const char* dir);
    // Splits a ".json" path into directory and base name and loads the files.
    CSkeletonSprite* LoadFromPath(const char* path);
    bool IsLoaded() const { return m_json && m_data && m_atlas; }

    int32_t GetAtlasPageCount() const;
    // Texture of a page; the first page for an index out of range.
    int32_t GetAtlasPageTexture(int32_t index) const;
    void SetPremultipliedAlpha(bool on) { m_premultipliedAlpha = on; }
    bool GetPremultipliedAlpha() const { return m_premultipliedAlpha; }

    spSkeletonData* Data() const { return m_data; }
    spAtlas* Atlas() const { return m_atlas; }
    const char* LastError() const;

    // Appends names of the data to a list as strings, in data order.
    void ListAnimations(DsList* list) const;
    void ListSkins(DsList* list) const;
    void ListBones(DsList* list) const;
    void ListSlots(DsList* list) const;
    // Appends one new map {"name", "bone", "attachment" (setup attachment or
    // "(none)")} per slot, by index.
    void ListSlotData(DsList* list) const;

    // The clipping state of this sprite's draws, made on the first draw that
    // meets a clipping attachment.
    spSkeletonClipping* clipper = nullptr;

private:
    void Release();

    spSkeletonJson* m_json = nullptr;
    spSkeletonData* m_data = nullptr;
    spAtlas* m_atlas = nullptr;
    bool m_premultipliedAlpha = false;
};

// Builds the CSkeletonSprite of a skeleton sprite record (installed into the
// sprite reader by Skeleton_InstallSpriteLoader); a failed load is reported
// on the console and leaves the sprite without skeleton data.
void Skeleton_InstallSpriteLoader();
// Skeleton sprite records that failed to load so far, and the report line
// of the last one ("Spine Error Detected: <sprite> - <reason>").
int32_t Skeleton_LoadErrorCount();
const char* Skeleton_LastLoadError();
// The CSkeletonSprite of a sprite, null when it has none.
CSkeletonSprite* Skeleton_SpriteOf(const CSprite* sprite);
