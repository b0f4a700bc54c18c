// Texture groups and the page loader. The TGIN chunk describes the groups:
// pages inside the game data (load type 0, present from start-up) or in page
// files of their own (load type 1, read on demand). The loader turns page
// files into textures of the texture table through page and group requests,
// each advanced by a state machine: asynchronously one step per frame
// (file reads and decodes run on the worker pool, everything touching the
// texture table on the main thread), or synchronously to the end at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct D3DTexture;

struct TextureGroupRecord {
    const char* name;      // in the game data
    const char* directory; // null or empty: none
    const char* extension;
    int32_t loadType;      // 0 in the game data, 1 page files
    uint8_t loaded, fetched, error;
    std::vector<int32_t> pages; // texture ids once the pages exist
    std::vector<int32_t> sprites, fonts, tilesets;
};

extern std::vector<TextureGroupRecord> g_TextureGroups;

struct TextureLoaderSettings {
    bool implicitMode = true;  // pages drawn before they are loaded are requested
    bool debugMessages = false;
    bool asynchronous = true;
    // Sprite whose first frame stands in for pages still loading; -1 none.
    int32_t loadingSprite = -1;
    // The texture id of a sprite's first frame (-1 none), installed by the
    // runner as a room run starts.
    int32_t (*spriteFirstTexture)(int32_t sprite) = nullptr;
};
extern TextureLoaderSettings g_TextureLoader;

// Version 0 or 1; every offset, text and list checked against the image.
bool TGIN_Load(const uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error);
// After the pages exist: group page lists from record indices to texture
// ids, and each page's group and engine-group mark.
void TextureGroups_AssignPages(const std::vector<int32_t>& recordToTexture);
void TextureGroups_Clear();

// -1 invalid index, 0 unloaded, 1 loading, 2 loaded, 3 fetched.
int32_t TextureGroup_GetStatus(int32_t group);
void TextureGroup_UpdateStatus(int32_t group);
TextureGroupRecord* TextureGroup_FindByTexture(int32_t textureId);
// A texture became resident ("unpacked") or stopped being so ("flushed"):
// the log line (level 1 names grouped textures, level 2 and above all), then
// its group's status is brought up to date. The device's texture records
// report to it once the device is made.
void TextureGroup_NoteResidency(const D3DTexture* texture, const char* what);
// The texture log level (texture_debug_messages).
extern int32_t g_TextureDebugMessages;
int32_t TextureGroup_FindByName(const char* name);

// Requests the page (or its whole group) of a texture; false when none was
// needed or it is already pending. The caller rechecks whether it is loaded.
void TextureLoader_Request(int32_t textureId, bool synchronous, bool wholeGroup);
// One asynchronous step for every pending request; once per frame.
void TextureLoadManager_Update();
bool TextureLoadManager_LoadGroup(int32_t group, bool fetch, bool asynchronous);
bool TextureLoadManager_UnloadGroup(int32_t group);
// Marks the requests of one texture (and the group requests of its group),
// or every request, cancelled.
void TextureLoadManager_CancelTexture(int32_t textureId);
void TextureLoadManager_CancelAll();
void TextureLoadManager_CancelGroup(int32_t group);
// Pending requests (page, group).
int32_t TextureLoadManager_PendingPages();
int32_t TextureLoadManager_PendingGroups();
// The page file name of a texture entry.
std::string TextureLoader_PageFileName(int32_t textureId);
