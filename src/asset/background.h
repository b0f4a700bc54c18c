// Backgrounds and tile sets: the BGND chunk's records in one index-addressed
// table (an index may be empty). A background is a texture-page image; in
// layer-model data the same record can also describe a tile set (tile size,
// separators, columns, tile count and the animation frames of every tile,
// which point into the loaded game data).
//
// BGND payload (little-endian, offsets from the file start): u32 count n,
// n u32 record offsets (0: empty index). Record: u32 name (string offset),
// u32 transparent, u32 smooth, u32 preload, u32 texture-page entry offset
// (0: none), u32 tile-set block version; with version 2 or more in
// layer-model data: u32 tile width, tile height, horizontal separator,
// vertical separator, columns, frames per tile, tile count, u32 (unused),
// u64 frame length in microseconds, then tile count x frames per tile u32
// tile indices.
#pragma once

#include <cstdint>
#include <string>

struct CBackground {
    int32_t width = 0;
    int32_t height = 0;
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    int32_t texture = -1;
    uint32_t pageEntry = 0;          // file offset of the 22-byte page entry; 0 for none
    const uint8_t* entryData = nullptr; // that entry in the loaded game data; null for none
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t tileHSeparator = 0;
    int32_t tileVSeparator = 0;
    int32_t tileColumns = 0;
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int64_t frameLength = 0;         // microseconds
    const uint32_t* frames = nullptr;  // tileCount x framesPerTile words in the game data

    // Frees a texture the background owns; backgrounds of the game data
    // draw from their page entry (texture -1).
    void InitTexture();
    // A part of the image (angle in degrees, corner colours 0xBBGGRR from
    // the top-left clockwise), through the page entry or else the texture;
    // false when nothing could be drawn.
    bool DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    // The image repeated across and/or down; the region bounds the texture
    // form only (the page-entry form tiles the current view).
    bool DrawTiled(float x, float y, float xscale, float yscale, bool htile, bool vtile, float regionLeft,
                   float regionTop, float regionWidth, float regionHeight, uint32_t colour, float alpha);
};

// The start-up step after the graphics exist: InitTexture for every background.
void Background_InitTextures();
// The colour's low 24 bits with (int)(alpha x 255) on top, 255 from 255 up
// and 0 below 0.
uint32_t MakeColourAlpha(uint32_t colour, float alpha);

// Replaces the table with the chunk's backgrounds. False with a message in
// `error` when the chunk is damaged (the table is then empty).
bool Background_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
                     bool layerModel, std::string* error);
int32_t Background_Count();
// Null for an index outside the table or an empty one.
CBackground* Background_Get(int32_t index);
// "<undefined>" for an index without a background.
const char* Background_GetName(int32_t index);
// Index of the first named background called `name`; -1 when none.
int32_t Background_Find(const char* name);
void Background_FreeAll();
