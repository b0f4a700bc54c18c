/*
 * Loads sprite images over HTTP without holding up the game. Adding or replacing first secures a
 * sprite slot, then Start packs the options into a record and hands it to the request. When the
 * request ends, the result callback builds the event map and decodes the image into the slot, and
 * the free callback releases the record.
 */
#include "resource/sprite_url.h"

#include <cstring>

#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "data/ds_async_maps.h"
#include "data/http_request.h"
#include "object/sprite_instances.h"

namespace {

constexpr int32_t kImageLoaded = 60;
// Bits that are combined in the record's flags: background removal with smoothing is 6, and a
// replacement adds 1 to make 7.
constexpr int32_t kPrecise = 1, kRemoveBackground = 2, kSmooth = 4;

struct SpriteLoadRecord {
    int32_t index;
    int32_t frames;
    int32_t xorigin;
    int32_t yorigin;
    int32_t flags;
};

void Start(const char* url, int32_t index, int32_t frames, int32_t xorigin, int32_t yorigin, int32_t flags)
{
    // The record must outlive this call, so it is allocated here and released by
    // SpriteAddAsyncFree.
    auto* record = static_cast<SpriteLoadRecord*>(MemoryManager::Alloc(sizeof(SpriteLoadRecord)));
    *record = {index, frames, xorigin, yorigin, flags};
    g_HttpUsed = true;
    Http_Get(url, SpriteAddAsyncResult, SpriteAddAsyncFree, record);
}

int32_t Flags(bool removeBackground, bool smooth)
{
    return (removeBackground ? kRemoveBackground : 0) | (smooth ? kSmooth : 0);
}

} // namespace

bool SpriteUrl_IsAddress(const char* source)
{
    return source && (std::strncmp(source, "http://", 7) == 0 || std::strncmp(source, "https://", 8) == 0);
}

int32_t SpriteUrl_Add(const char* url, int32_t frames, bool removeBackground, bool smooth, int32_t xorigin,
                      int32_t yorigin)
{
    const int32_t index = Sprite_AddNew();
    Start(url, index, frames, xorigin, yorigin, Flags(removeBackground, smooth));
    return index;
}

void SpriteUrl_Replace(int32_t index, const char* url, int32_t frames, bool removeBackground, bool smooth,
                       int32_t xorigin, int32_t yorigin)
{
    // Without a slot no request is started.
    if (!Sprite_Occupy(index)) return;
    Start(url, index, frames, xorigin, yorigin, Flags(removeBackground, smooth) | kPrecise);
}

int32_t SpriteAddAsyncResult(AsyncRequestContext* context, void* user, int32_t* mapIndex)
{
    const auto& http = *static_cast<HttpRequestContext*>(context);
    const auto& record = *static_cast<const SpriteLoadRecord*>(user);
    const int32_t received = http.received;
    *mapIndex = DsMap_CreateFromTriples(4, "filename", 0.0, http.url.c_str(), "id", double(record.index), nullptr,
                                        "http_status", double(http.status), nullptr, "status",
                                        Http_CompletionStatus(http), nullptr);
    // The sprite is looked up afresh because it may have been deleted during the transfer. The map
    // is already built by then, so failures reach the game too.
    CSprite* sprite = Sprite_Get(record.index);
    if (http.status != 200 || Http_CompletionStatus(http) != 0.0 || !sprite) return kImageLoaded;
    if (!sprite->LoadFromMemory(http.data, static_cast<size_t>(received), record.frames, record.flags & kPrecise,
                                record.flags & kRemoveBackground, record.flags & kSmooth, record.xorigin,
                                record.yorigin))
        OutputConsole->Output("Failed to decode data in Sprite_Add %s\n", http.url.c_str());
    MarkSpriteInstancesDirty(record.index);
    return kImageLoaded;
}

void SpriteAddAsyncFree(AsyncRequestContext* context)
{
    MemoryManager::Free(context->user);
    // Cleared so that the context keeps no pointer to released memory.
    context->user = nullptr;
}
