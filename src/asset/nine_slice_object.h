// NineSlice: the script struct (object kind 20, class "NineSlice") through
// which scripts read and change a sprite's nine-slice. Properties "left",
// "top", "right", "bottom", "enabled" (1 or 0) and "tilemode" (an array of
// the five modes, or one mode by index 0-4). A struct attached to a sprite
// reads and writes that sprite's NineSliceBlock, so a change shows from the
// sprite's next draw (the drawing cache compares borders and modes); a
// detached struct, or one whose sprite was deleted, keeps its own copy.
#pragma once

#include <cstdint>

#include "asset/sprite.h"
#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_NINESLICE = 20;

class NineSlice : public ScriptObject {
public:
    NineSlice();
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    // The block the properties act on: the attached sprite's, or the own copy.
    NineSliceBlock& Block();

    NineSliceBlock own;
    // Index of the sprite this struct stands for, -1 when detached.
    int32_t sprite = -1;
    // The record of that sprite, so a deleted sprite whose index was reused
    // is not taken for it.
    const CSprite* record = nullptr;
};

// The struct standing for a sprite's nine-slice, made (and the sprite given a
// nine-slice) on first request; null for a missing sprite.
NineSlice* NineSlice_ForSprite(int32_t spriteIndex);
// Gives a sprite the values of a struct; a detached struct becomes the one
// standing for that sprite. Does nothing for a missing sprite.
void NineSlice_Attach(int32_t spriteIndex, NineSlice* slice);
// Removes a sprite's nine-slice; its struct keeps the last values, detached.
void NineSlice_Detach(int32_t spriteIndex);
// The struct currently standing for a sprite, or null.
NineSlice* NineSlice_Find(int32_t spriteIndex);
// Calls add for every struct standing for a sprite: the collector's roots, so
// that a struct lives as long as its sprite keeps it.
void NineSlice_EnumerateAttached(void (*add)(ScriptObject* object));
