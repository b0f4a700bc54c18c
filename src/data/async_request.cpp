/*
 * Keeps the linked list of asynchronous requests and turns finished ones into game events. A
 * record links itself in from its constructor, its state is moved to finished, and the dispatch
 * then unlinks it, runs its process callback, performs the event, runs release and deletes it.
 * Posted map events take the same path as records that are born finished. The list lock guards the
 * list and the identifier counter, and the map lock is taken inside it.
 */
#include "data/async_request.h"

#include "core/memory_manager.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"

#include <cstring>

int32_t g_AsyncRequestCounter = 0;
int32_t g_AsyncLoadMapIndex = -1;

namespace {

AsyncRequestContext* g_requestList = nullptr;
// Number of the current walk. It is raised before use, so the first walk is 1 and a new record's
// stamp of 0 matches none.
uint64_t g_dispatchPass = 0;
void (*g_deleteBuffer)(int32_t) = nullptr;

struct PostedEvent {
    int32_t mapIndex;
    int32_t subtype;
    int32_t bufferIndex;
};

int32_t PostedEventProcess(AsyncRequestContext*, void* user, int32_t* mapIndex)
{
    auto* posted = static_cast<PostedEvent*>(user);
    *mapIndex = posted->mapIndex;
    return posted->subtype;
}

void DestroyMap(int32_t index)
{
    DsLockGuard hold;
    if (DsMapTable.InRange(index)) DsMap_Destroy(index);
}

// Destroys the map here as well as in the dispatch, because AsyncRequests_FreeFinished releases
// records whose event was never performed.
void PostedEventRelease(AsyncRequestContext* context)
{
    auto* posted = static_cast<PostedEvent*>(context->user);
    DestroyMap(posted->mapIndex);
    if (posted->bufferIndex >= 0 && g_deleteBuffer) g_deleteBuffer(posted->bufferIndex);
    delete posted;
}

AsyncRequestContext* Post(int32_t mapIndex, int32_t bufferIndex, int32_t subtype)
{
    // Held across construction and the change of state, so no dispatch sees the record linked but
    // still working. The constructor takes the same recursive lock again.
    std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
    auto* posted = new PostedEvent{mapIndex, subtype, bufferIndex};
    auto* context = new AsyncRequestContext(nullptr, 0, PostedEventProcess, PostedEventRelease, posted, true);
    context->state = ASYNC_STATE_FINISHED;
    return context;
}

// Builds a new map for each progress event, since the dispatch destroys it right afterwards. It
// takes no lock itself and relies on the dispatch holding both.
int32_t CreateProgressMap(const AsyncRequestContext& context)
{
    auto* map = new DsMap();
    map->AddByName("id", context.id, nullptr);
    map->AddByName("status", 1, nullptr);
    map->AddByName("url", 0, context.url.c_str());
    map->AddByName("contentLength", context.contentLength.load(), nullptr);
    map->AddByName("sizeDownloaded", context.received.load(), nullptr);
    const int32_t index = DsMap_AllocIndex();
    DsMapTable.Put(index, map);
    return index;
}

} // namespace

std::recursive_mutex& AsyncRequestLock()
{
    // Allocated once and never deleted, so the lock still exists while static objects are
    // destroyed at exit.
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

AsyncRequestContext::AsyncRequestContext(const char* urlText, int32_t bufferSize, AsyncProcessFn processFn,
                                         AsyncReleaseFn releaseFn, void* userRecord, bool append)
    : user(userRecord), process(processFn), release(releaseFn)
{
    std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
    DsLockGuard holdMaps;
    if (bufferSize > 0) {
        data = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(bufferSize)));
        // When the allocation fails, data stays null and capacity stays 0; capacity therefore
        // tells how many bytes may be written.
        if (data != nullptr) {
            std::memset(data, 0xFF, size_t(bufferSize));
            capacity = bufferSize;
        }
    }
    if (urlText != nullptr) url = urlText;
    mapIndex = DsMap_AllocIndex();
    DsMapTable.Put(mapIndex, new DsMap());
    // Taken under the list lock. Code that reads the counter to predict this identifier must hold
    // that lock until the record is created.
    id = g_AsyncRequestCounter++;

    if (append && g_requestList != nullptr) {
        AsyncRequestContext* last = g_requestList;
        while (last->next) last = last->next;
        last->next = this;
    } else {
        next = g_requestList;
        g_requestList = this;
    }
}

AsyncRequestContext::~AsyncRequestContext()
{
    std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
    MemoryManager::Free(data);
    data = nullptr;
    if (mapIndex != -1) DestroyMap(mapIndex);
}

AsyncRequestContext* AsyncRequests_First() { return g_requestList; }

AsyncRequestContext* PostAsyncMapEvent(int32_t mapIndex, int32_t subtype) { return Post(mapIndex, -1, subtype); }

AsyncRequestContext* PostAsyncMapBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subtype)
{
    return Post(mapIndex, bufferIndex, subtype);
}

void AsyncRequests_SetBufferDeleter(void (*deleteBuffer)(int32_t)) { g_deleteBuffer = deleteBuffer; }

void AsyncRequests_Dispatch(void (*performEvent)(int32_t subtype))
{
    std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
    DsLockGuard holdMaps;
    const uint64_t pass = ++g_dispatchPass;

    AsyncRequestContext* previous = nullptr;
    AsyncRequestContext* context = g_requestList;
    while (context != nullptr) {
        // The stamp lets a walk that restarts at the head pass over records it has handled. With A
        // working, B finished and C behind them, delivering B restarts at A, which is skipped, and
        // C comes next.
        if (!context->active || context->visitedPass_ == pass) {
            previous = context;
            context = context->next;
            continue;
        }
        context->visitedPass_ = pass;
        // Polled before the state is read, so a record that its poll finishes is delivered in this
        // same walk.
        if (context->poll) context->poll(context);

        const int32_t state = context->state.load();
        if (state == ASYNC_STATE_RECEIVING && context->process) {
            g_AsyncLoadMapIndex = CreateProgressMap(*context);
            performEvent(ASYNC_EVENT_HTTP);
            DestroyMap(g_AsyncLoadMapIndex);
            g_AsyncLoadMapIndex = -1;
        } else if (state == ASYNC_STATE_FINISHED) {
            // Unlinked before its callbacks run, so a nested walk or AsyncRequests_FreeFinished
            // called from event code cannot meet this record again.
            if (previous) previous->next = context->next;
            else g_requestList = context->next;
            context->next = nullptr;

            g_AsyncLoadMapIndex = -1;
            if (context->process) {
                const int32_t subtype = context->process(context, context->user, &g_AsyncLoadMapIndex);
                if (subtype >= ASYNC_EVENT_FIRST) performEvent(subtype);
            }
            // The map goes even when the subtype was below 60 and no event ran.
            if (g_AsyncLoadMapIndex >= 0) DestroyMap(g_AsyncLoadMapIndex);
            g_AsyncLoadMapIndex = -1;
            if (context->release) context->release(context);
            delete context;

            // Event code may have added or freed records, so neither saved pointer can be trusted
            // and the walk begins again.
            previous = nullptr;
            context = g_requestList;
            continue;
        }
        previous = context;
        context = context->next;
    }
}

// Calls release but not process, so no event is performed. Working through the link that points at
// each record makes removing the head the same as removing any other.
void AsyncRequests_FreeFinished()
{
    std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
    AsyncRequestContext** link = &g_requestList;
    while (AsyncRequestContext* context = *link) {
        if (context->state.load() != ASYNC_STATE_FINISHED) {
            link = &context->next;
            continue;
        }
        *link = context->next;
        if (context->release) context->release(context);
        delete context;
    }
}
