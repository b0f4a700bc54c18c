// Texture atlases: the text format that lists texture pages (image name and
// settings) and the regions packed on them. spAtlas_create parses a text
// from memory into pages and regions; each page's texture comes from the
// engine through the texture hooks, which may also give the page its real
// pixel size, and regions are normalised to texture coordinates by it.
// The parser has no error results: lines it cannot use are skipped or kept
// as key values, and a truncated text yields what was read so far.
#pragma once

#include "skeleton/array.h"

struct spAtlas;

enum spAtlasFormat {
    SP_ATLAS_UNKNOWN_FORMAT = 0,
    SP_ATLAS_ALPHA,
    SP_ATLAS_INTENSITY,
    SP_ATLAS_LUMINANCE_ALPHA,
    SP_ATLAS_RGB565,
    SP_ATLAS_RGBA4444,
    SP_ATLAS_RGB888,
    SP_ATLAS_RGBA8888,
};

enum spAtlasFilter {
    SP_ATLAS_UNKNOWN_FILTER = 0,
    SP_ATLAS_NEAREST,
    SP_ATLAS_LINEAR,
    SP_ATLAS_MIPMAP,
    SP_ATLAS_MIPMAP_NEAREST_NEAREST,
    SP_ATLAS_MIPMAP_LINEAR_NEAREST,
    SP_ATLAS_MIPMAP_NEAREST_LINEAR,
    SP_ATLAS_MIPMAP_LINEAR_LINEAR,
};

enum spAtlasWrap { SP_ATLAS_MIRROREDREPEAT = 0, SP_ATLAS_CLAMPTOEDGE = 1, SP_ATLAS_REPEAT = 2 };

struct spAtlasPage {
    spAtlas* atlas;
    char* name;
    int format;
    int minFilter, magFilter;
    int uWrap, vWrap;
    void* rendererObject;
    int width, height;
    int pma;
    spAtlasPage* next;
};

struct spKeyValue {
    char* name;
    float values[4];
};

// Key values of a region; contains compares names.
using spKeyValueArray = spArray<spKeyValue>;
int spKeyValueArray_contains(const spKeyValueArray* array, const spKeyValue& value);

struct spAtlasRegion {
    char* name;
    int x, y, width, height;
    float u, v, u2, v2;
    int offsetX, offsetY;
    int originalWidth, originalHeight;
    int index;
    int degrees;
    int* splits;
    int* pads;
    spKeyValueArray* keyValues;
    spAtlasPage* page;
    spAtlasRegion* next;
};

struct spAtlas {
    spAtlasPage* pages;
    spAtlasRegion* regions;
    void* rendererObject;
};

// The engine's page texture services. create sets the page's
// rendererObject and may replace its width and height; release frees what
// create made. Without hooks pages keep no texture.
using spAtlasPageCreateTextureFn = void (*)(spAtlasPage* page, const char* path);
using spAtlasPageDisposeTextureFn = void (*)(spAtlasPage* page);
void spAtlas_setTextureHooks(spAtlasPageCreateTextureFn create, spAtlasPageDisposeTextureFn release);

spAtlas* spAtlas_create(const char* text, int length, const char* dir, void* rendererObject);
spAtlas* spAtlas_createFromFile(const char* path, void* rendererObject);
void spAtlas_dispose(spAtlas* atlas);
spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name);

spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name);
void spAtlasPage_dispose(spAtlasPage* page);
spAtlasRegion* spAtlasRegion_create();
void spAtlasRegion_dispose(spAtlasRegion* region);
