// Sprites loaded from an address ("http://" or "https://"): sprite_add and
// sprite_replace start a GET and return at once; the sprite slot exists (an
// added sprite is named "__newsprite<index>") without frames until the
// response arrives. The response's image (PNG, JPEG or GIF, by its first
// bytes) then becomes the sprite's frames, and the "Image Loaded"
// asynchronous event (subtype 60) reaches the game with a map {"filename":
// the address, "id": the sprite index, "http_status", "status": -1 when no
// data arrived or the transfer broke off, else 0}; a broken-off image is not
// decoded. Extensions start loads of their own with the same
// record and callbacks. Main thread only (the transfer runs on a request
// thread; the callbacks run in the per-frame poll).
#pragma once

#include <cstdint>

class AsyncRequestContext;

// Whether a sprite source is an address.
bool SpriteUrl_IsAddress(const char* source);
// sprite_add of an address: the new sprite's index.
int32_t SpriteUrl_Add(const char* url, int32_t frames, bool removeBackground, bool smooth, int32_t xorigin,
                      int32_t yorigin);
// sprite_replace of an address: the slot (given a sprite when empty) is
// filled when the response arrives.
void SpriteUrl_Replace(int32_t index, const char* url, int32_t frames, bool removeBackground, bool smooth,
                       int32_t xorigin, int32_t yorigin);

// The callbacks of a load, with the record {i32 sprite index, i32 frame
// count, i32 x origin, i32 y origin, i32 flags (bit 0 precise, bit 1 remove
// background, bit 2 smooth)} allocated by the memory manager as user data.
int32_t SpriteAddAsyncResult(AsyncRequestContext* context, void* user, int32_t* mapIndex);
void SpriteAddAsyncFree(AsyncRequestContext* context);
