// The texture table: every image the renderer draws from is a texture named
// by its id, the index of its slot. Slots are never moved or removed, so an
// id stays valid for the whole run; a released slot is reused by the next
// allocation (lowest first) and the table grows one slot at a time. Pages of
// the game data keep their slot when freed, so they can be loaded again by
// id. While a page has no texture of its own, lookups for drawing borrow the
// GPU texture of a stand-by image (the fallback image).
#pragma once

#include <cstddef>
#include <cstdint>

struct D3DTexture;
struct TexturePageEntry;

struct CTexture {
    D3DTexture* texture;   // null while the page is not loaded
    int16_t width, height; // the image inside the GPU texture
    float texelWidth, texelHeight; // 1 / GPU size
    int16_t gpuWidth, gpuHeight;
    int32_t mipLevels;
    int32_t fileIndex;     // page record index of the game data; -1 for run-time textures
    int32_t pageInGroup;
    int32_t groupIndex;    // -1: none
    int32_t error;         // -1 when loading the page failed
    uint8_t inUse;
    uint8_t borrowed;      // texture belongs to another entry and is never freed here
    uint8_t implicitGroup; // an engine group: loaded on first use whatever the mode
};

// Texture id of the stand-by image lent to pages that are not loaded; -1 none.
extern int32_t g_FallbackTextureId;

int32_t GR_Texture_Count();
int32_t GR_Texture_AllocSlot();
// Raw RGBA when byteCount is width x height x 4, else an encoded image
// (PNG, "RAW ", "fioq", "2zoq") whose bytes are copied. -1 when no texture
// could be made.
int32_t GR_Texture_Create(int32_t width, int32_t height, const uint8_t* data, size_t byteCount);
// A page from an image that stays where it is (the game data): the texture
// decodes it on first use. Without data the slot is a 1 x 1 placeholder.
int32_t GR_Texture_CreatePage(const uint8_t* data, uint32_t byteCount, uint32_t flags);
int32_t GR_Texture_CreateTarget(int32_t width, int32_t height);
bool GR_Texture_EnsureLoaded(int32_t id, bool reportReady, bool force, bool synchronous, bool wholeGroup);
CTexture* GR_Texture_Get(int32_t id, bool reportReady, bool force, bool synchronous, bool wholeGroup);
// The texture to draw an id with (null when none or only borrowed).
D3DTexture* GR_Texture_GetD3DTexture(int32_t id);
// The entry of an id whose slot is in use, without loading; null otherwise.
CTexture* GR_Texture_Entry(int32_t id);
// Fractions of the GPU texture covered by the image; 1 when there is none.
float GR_Texture_UsedWidth(int32_t id);
float GR_Texture_UsedHeight(int32_t id);
// Recomputes the status of the texture group of an in-use slot.
void GR_Texture_UpdateGroupStatus(int32_t id);
void GR_Texture_Free(int32_t id);
// Frees every texture and slot, and forgets every surface record.
void GR_Texture_FreeAll();

// Surface textures need a depth buffer while this is set (1 at start).
extern bool g_SurfaceDepthEnabled;
