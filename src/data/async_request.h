// Asynchronous requests: everything that finishes outside the normal flow of
// a frame (HTTP transfers, dialogs, buffer loads and saves, audio groups,
// network and system notices, extension events) reaches the game as a record
// in one global request list. Once a record is finished (state 7) the
// per-frame dispatch lets it build a ds_map, performs the asynchronous event
// of the subtype it returns with that map as `async_load`, deletes the map
// and destroys the record.
//
// Locks: the request-list lock is always taken before the data-structure
// lock. Both are recursive, so callbacks and event code may create records
// and maps during the dispatch. Records may be created and posted from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class AsyncRequestContext;

// Called once when the record is finished: may store the index of the map
// for the event in *mapIndex; returns the event subtype (below 60: none).
using AsyncProcessFn = int32_t (*)(AsyncRequestContext* context, void* user, int32_t* mapIndex);
using AsyncReleaseFn = void (*)(AsyncRequestContext* context);
using AsyncPollFn = void (*)(AsyncRequestContext* context);

enum AsyncRequestState : int32_t {
    ASYNC_STATE_WORKING = 1,
    ASYNC_STATE_RECEIVING = 3,        // an HTTP body is arriving: progress every frame
    ASYNC_STATE_SENDING = 5,
    ASYNC_STATE_SENDING_POST = 6,     // a generic request with the method POST
    ASYNC_STATE_FINISHED = 7,
    ASYNC_STATE_WAITING_POST = 8,
    ASYNC_STATE_WAITING_GET = 9,
    ASYNC_STATE_WAITING_GENERIC = 10,
};

// The asynchronous event subtypes that this layer itself performs.
constexpr int32_t ASYNC_EVENT_FIRST = 60;
constexpr int32_t ASYNC_EVENT_HTTP = 62;

class AsyncRequestContext {
public:
    // Creates the record's own empty ds_map, takes the next identifier and
    // links the record into the list: at its end when `append`, else at its
    // head. `bufferSize` bytes of `data` are allocated and filled with 0xFF.
    AsyncRequestContext(const char* url, int32_t bufferSize, AsyncProcessFn process, AsyncReleaseFn release,
                        void* user, bool append);
    // Frees the data and deletes the record's ds_map. The record must already
    // be out of the list.
    virtual ~AsyncRequestContext();

    AsyncRequestContext(const AsyncRequestContext&) = delete;
    AsyncRequestContext& operator=(const AsyncRequestContext&) = delete;

    AsyncRequestContext* next = nullptr;
    uint8_t* data = nullptr;
    void* user = nullptr;
    std::string url;       // empty when the record has none
    AsyncProcessFn process = nullptr;
    AsyncReleaseFn release = nullptr;
    AsyncPollFn poll = nullptr;
    bool active = true;
    std::atomic<int32_t> state{ASYNC_STATE_WORKING};
    int32_t id = 0;
    std::atomic<int32_t> status{200};
    int32_t mapIndex = -1;
    int32_t kind = 0;      // 0; the asynchronous dialogs set 1
    int32_t capacity = 0;
    std::atomic<int32_t> received{0};
    std::atomic<int32_t> contentLength{-1};

private:
    friend void AsyncRequests_Dispatch(void (*performEvent)(int32_t subtype));
// Destroys every finished record that was never delivered (the game ended
// first), with its map; records whose work still runs are left alone.
void AsyncRequests_FreeFinished();
    uint64_t visitedPass_ = 0;
};

// The lock of the request list (created on first use).
std::recursive_mutex& AsyncRequestLock();

// The request counter: the identifier the next record takes. Creators that
// report an identifier to a script read it just before creating the record.
extern int32_t g_AsyncRequestCounter;

// The map index that `async_load` reports; -1 outside an asynchronous event.
extern int32_t g_AsyncLoadMapIndex;

// Queues an existing ds_map as an asynchronous event of `subtype`; the map is
// destroyed after the event. Returns the finished record.
AsyncRequestContext* PostAsyncMapEvent(int32_t mapIndex, int32_t subtype);
// The same; the buffer of `bufferIndex` (when 0 or more) is deleted after the event.
AsyncRequestContext* PostAsyncMapBufferEvent(int32_t mapIndex, int32_t bufferIndex, int32_t subtype);

// Installed by the buffer table: deletes the buffer of an index and empties its slot.
void AsyncRequests_SetBufferDeleter(void (*deleteBuffer)(int32_t bufferIndex));

// The head of the request list; the caller holds AsyncRequestLock().
AsyncRequestContext* AsyncRequests_First();

// The per-frame walk of the request list: runs poll callbacks, posts the
// progress event (62) of records that are receiving, and delivers finished
// records in list order. Each record is looked at once per walk, however
// often deliveries make the walk start again from the head.
void AsyncRequests_Dispatch(void (*performEvent)(int32_t subtype));
// Destroys every finished record that was never delivered (the game ended
// first), with its map; records whose work still runs are left alone.
void AsyncRequests_FreeFinished();
