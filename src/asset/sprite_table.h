// The sprite table: every sprite of the game in one index-addressed table
// with a parallel name list and a name-to-index map. It is filled from the
// SPRT chunk of the game data (payload: u32 count, then count record
// offsets; an offset of 0 leaves the slot empty) and lives for the run.
#pragma once

#include <cstdint>
#include <string>

#include "asset/sprite.h"

// Reads the SPRT chunk whose payload lies at `payload` (length bytes) in the
// source's image; the table is emptied first. False with a message in
// `error` when the chunk or a record does not fit the file.
bool SPRT_Load(const SpriteDataSource& source, uint32_t payload, uint32_t length, std::string* error);
// Deletes every sprite and name and empties the table (before the game data
// is read and at shutdown).
void Sprite_ResetTable();

// The game data the loaded sprites were read from; their texture-entry
// offsets point into its image.
const SpriteDataSource& Sprite_DataSource();

int32_t Sprite_Count();
// The sprite in a slot; null for an index out of range or an empty slot.
CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
// Index of a sprite by name, -1 when none.
int32_t Sprite_Find(const char* name);
// The name of a slot, "<undefined>" for an index out of range or an empty slot.
const char* Sprite_GetName(int32_t index);

// Deletes the sprite in a slot: the slot is emptied (the table keeps its
// size) and the name leaves the name map. False for an index out of range or
// an empty slot.
bool Sprite_Delete(int32_t index);
// Appends a copy of a sprite (CSprite::Assign) named "__newsprite<index>";
// a copy of a sprite of the game data reads its frames back from the
// texture pages and owns them. The new index, or -1 when the index names no
// sprite.
int32_t Sprite_Duplicate(int32_t index);
// Makes the sprite in `destination` a copy of the one in `source`
// (CSprite::Assign); the destination keeps its index and name. False when
// either index names no sprite.
bool Sprite_Assign(int32_t destination, int32_t source);

// Appends a sprite named "__newsprite<index>" cut from an image file (PNG,
// JPEG or GIF; the save area's copy first, else the readable one) into
// `frames` frames, or read from a vector sprite file (".hvs"); the new index, or -1 with the table unchanged when the
// file is missing or cannot be decoded.
int32_t Sprite_Add(const char* file, int32_t frames, bool removeBackground, bool smooth, int32_t xorigin,
                   int32_t yorigin);
// Reloads a slot from an image file as Sprite_Add does (an empty slot gets a
// sprite); false with the sprite unchanged when the file cannot be used.
bool Sprite_Replace(int32_t index, const char* file, int32_t frames, bool removeBackground, bool smooth,
                    int32_t xorigin, int32_t yorigin);
// The sprite of a slot inside the table; an empty slot first gets an empty
// sprite named "__newsprite<index>". Null for an index out of range.
CSprite* Sprite_Occupy(int32_t index);
// Appends an empty sprite named "__newsprite<index>" and returns its index.
int32_t Sprite_AddNew();
// Gives a sprite one opaque white 64 by 64 frame (a stand-in picture, such
// as a player's avatar before one is known); returns the index.
int32_t Sprite_FillPlaceholder(int32_t index);
