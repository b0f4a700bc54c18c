// The font table: every font of the game in one index-addressed table with a
// parallel name list. It is filled from the FONT chunk and grows at run time
// by fonts that scripts add (named "__newfont<index>"); a deleted font
// leaves its index empty, and appends never reuse it.
//
// FONT payload (little-endian, offsets from the start of the file): u32 n,
// then n record offsets (0: empty index). Record, data format version 17
// or later: u32 resource name, u32 font name (string offsets), f32 size
// (negative taken as positive), u32 bold, u32 italic, u32 first-character
// word (bits 16-23 charset, bits 24-31 antialias + 1), u32 last, u32 page
// entry offset (0: none), f32 scale x, f32 scale y, i32 ascender offset,
// i32 ascender, u32 g, g glyph offsets. Before version 17 the size is an
// i32, and g follows scale y (no ascender fields).
#pragma once

#include <cstdint>
#include <string>

class CFont;

// Creates the FreeType library instance and empties the table; runs before
// the game data is read and at shutdown.
void Font_Init();
// Replaces the table with the FONT chunk's fonts. `version` is the data
// format version. False with a message in `error` when the chunk is damaged
// (the table is then empty).
bool Font_Load(const uint8_t* image, uint32_t imageSize, uint32_t payloadOffset, uint32_t payloadLength,
               int32_t version, std::string* error);

int32_t Font_Count();
bool Font_Exists(int32_t index);
// The font at an index; null for an index out of range or an empty one.
CFont* Font_Get(int32_t index);
// The table name, "<undefined>" for an index out of range or an empty one.
const char* Font_GetName(int32_t index);
// Index of the first font called `name`; -1 when none.
int32_t Font_Find(const char* name);
// Destroys the font and its name; false for an index out of range or empty.
bool Font_Delete(int32_t index);

// Takes a newly built font: a valid one is appended, named
// "__newfont<index>", and its index returned; an invalid one is destroyed
// and -1 returned (the table is left as it was).
int32_t Font_AppendBuilt(CFont* font);

// A FreeType font from a file; the new index or -1.
int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
// Sprite fonts: the characters are first, first + 1, ... one per frame, or
// given as a UTF-8 string. The new index or -1.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
// Rebuild the font at an index from a sprite; the table name stays. False
// (old font kept) when the index is outside the table or the new font is
// not valid.
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);

// Antialiasing of fonts added from files from now on (on at start).
void Font_SetAddAntialias(bool on);
bool Font_AddAntialias();

// The characters first .. first + count - 1 as UTF-8.
std::string Font_CharacterRun(int32_t first, int32_t count);
