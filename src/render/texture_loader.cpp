/*
 * Reads the texture group table from the game data and loads texture pages kept in their own
 * files, driving each load with a small state machine. A request becomes a PageRequest, or a
 * GroupRequest that starts a PageRequest for each of its pages with a table entry. Synchronous
 * requests loop to their end and are deleted by the function that made them; asynchronous ones
 * wait in two lists that TextureLoadManager_Update steps and frees. Workers hand results back
 * under the shared lock, finding their request by id. Finished pages refresh their group's flags,
 * which waiting group requests watch.
 */
#include "render/texture_loader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>

#include "core/debug_console.h"
#include "core/job_manager.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "render/d3d_texture.h"
#include "render/image_decode.h"
#include "render/png_read.h"
#include "render/render_state_manager.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"

// A group's position in this vector is the number stored in the groupIndex of its pages' table
// entries, so reordering it would detach pages from their groups.
std::vector<TextureGroupRecord> g_TextureGroups;
TextureLoaderSettings g_TextureLoader;
int32_t g_TextureDebugMessages = 0;

namespace {

// An asynchronous fetch of a PNG or QOI page runs kNew, kRead, kWaitRead, kDecode, kWaitDecode,
// kCreateUpload, kDone, kFinished; a synchronous one runs kNew, kRead, kCreate, kResident, kDone,
// kFinished. Once a job is accepted, only the worker's result moves a request out of a wait state.
enum : int32_t {
    kNew = 0,
    kRead = 1,
    kWaitRead = 2,
    kDecode = 3,
    kWaitDecode = 4,
    kCreate = 5,
    kCreateUpload = 6,
    kResident = 7,
    kDone = 8,
    kCancelled = 9,
    kFinished = 10,
    kNoEntry = 11,
    kReadFailed = 12,
    kDecodeFailed = 13,
    kFailed = 14,
};

// A group request ends its wait in one of four outcomes (done, cancelled, invalid, error); one
// further step turns the outcome into the result and kGroupFinished.
enum : int32_t { kGroupStart, kGroupWaiting, kGroupDone, kGroupCancelled, kGroupFinished, kGroupInvalid, kGroupError };

constexpr uint32_t kMagicPng = 0x474E5089u, kMagicQoi = 0x716F6966u, kMagicQoiBz = 0x716F7A32u;

struct PageRequest {
    int32_t id = 0;
    int32_t textureId = -1;
    bool fetch = true;
    std::string fileName;
    // Owned by the request but lent to the decode job, so it must not be freed while the state is
    // kWaitDecode. Atomic because the read callback stores it from outside ProcessPage.
    std::atomic<uint8_t*> bytes{nullptr};
    std::atomic<int32_t> byteCount{0};
    // The decoded image delivered by RunDecode, owned here until it has been uploaded.
    uint8_t* pixels = nullptr;
    int32_t decodedWidth = 0, decodedHeight = 0;
    int32_t decoder = -1;
    std::atomic<int32_t> state{kNew};
    // Setting this stops nothing by itself: Settled and the kResident step act on it, so a request
    // waiting for a worker keeps its buffers until the worker has reported.
    std::atomic<bool> cancelled{false};
    // Refreshed from the table at each step after kNew; between steps it may point to an entry
    // that has gone.
    CTexture* entry = nullptr;
    bool result = false;

    // Frees whatever an early end left behind. After a successful CreateObject the bytes pointer
    // is already null, so the block handed to the texture object is not freed here.
    ~PageRequest()
    {
        MemoryManager::Free(bytes.exchange(nullptr));
        MemoryManager::Free(pixels);
    }
};

struct GroupRequest {
    int32_t id = 0;
    int32_t group = -1;
    bool fetch = true;
    int32_t state = kGroupStart;
    bool cancelled = false;
    bool result = false;
};

// Carries the request's id as well as the borrowed bytes, so the result can be matched to a live
// request instead of being written through a stale pointer.
struct DecodeJob {
    const uint8_t* bytes;
    int32_t size;
    int32_t kind; // 1 PNG, 2 the engine's page format
    int32_t requestId;
};

// Guards both request lists, the id counters and the hand-over of worker results. It is recursive,
// so a thread already holding it may enter another function that takes it.
std::recursive_mutex lock;
std::list<PageRequest*> pageRequests;
std::list<GroupRequest*> groupRequests;
int32_t nextPageId = 0, nextGroupId = 0;

// Returns the current value and steps the counter, wrapping from INT32_MAX to 0 so that ids are
// never negative. Callers hold the lock while drawing an id.
int32_t NextId(int32_t& counter)
{
    const int32_t id = counter;
    counter = counter == INT32_MAX ? 0 : counter + 1;
    return id;
}

bool ValidGroup(int32_t group)
{
    return group >= 0 && group < static_cast<int32_t>(g_TextureGroups.size());
}

// An entry that only borrows a texture does not count as loaded, so a request for it still goes on
// to create the page's own texture.
bool Loaded(const CTexture* t)
{
    return t && t->texture && !t->borrowed;
}

// The pointer stays valid only while the caller holds the lock, since TextureLoadManager_Update
// deletes finished requests under it.
PageRequest* FindPage(int32_t id)
{
    for (PageRequest* r : pageRequests)
        if (r->id == id) return r;
    return nullptr;
}

void FreeBytes(PageRequest& r)
{
    MemoryManager::Free(r.bytes.exchange(nullptr));
    r.byteCount = 0;
}

void FreeAll(PageRequest& r)
{
    FreeBytes(r);
    MemoryManager::Free(r.pixels);
    r.pixels = nullptr;
}

// Completion callback of ReadFileJob. It takes ownership of data: the block goes to the request,
// or is freed when the request no longer exists or the read gave nothing.
void ReadDone(uint8_t* data, int32_t size, void* user)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    PageRequest* r = FindPage(static_cast<int32_t>(reinterpret_cast<intptr_t>(user)));
    if (!r) {
        MemoryManager::Free(data);
        return;
    }
    if (data && size > 0) {
        MemoryManager::Free(r->bytes.exchange(data));
        r->byteCount = size;
        // The state is set last, after the bytes and their count, because it is what lets the next
        // step use them. A load without fetch skips decoding and goes straight to creation.
        r->state = r->fetch ? kDecode : kCreate;
    } else {
        MemoryManager::Free(data);
        r->state = kReadFailed;
    }
}

// Worker side of kDecode. The slow decoding runs without the lock; only the delivery takes it, so
// the main thread is not held up by a large image.
void RunDecode(void* argument)
{
    auto* job = static_cast<DecodeJob*>(argument);
    int32_t w = -1, h = -1;
    uint8_t* pixels = nullptr;
    if (job->kind == 1) {
        pixels = DecodePNG(job->bytes, static_cast<size_t>(job->size), &w, &h);
        // PNG pages are scaled after decoding, and w and h change with them, so the request
        // records the reduced size.
        if (pixels) HalveByTextureScale(pixels, &w, &h);
    } else {
        pixels = DecodeQOI(job->bytes, static_cast<size_t>(job->size), &w, &h);
    }
    {
        // The request is looked up only now, after decoding, and stays locked until its new state
        // is set. If it has gone, the pixels have no owner and are freed here.
        std::lock_guard<std::recursive_mutex> guard(lock);
        PageRequest* r = FindPage(job->requestId);
        if (r) {
            r->pixels = pixels;
            r->decodedWidth = w;
            r->decodedHeight = h;
            r->state = pixels ? kCreateUpload : kDecodeFailed;
        } else {
            MemoryManager::Free(pixels);
        }
    }
    delete job;
}

int32_t MipSetting()
{
    return static_cast<int32_t>(RenderStateManager::GetSamplerState(0, 9));
}

// Marks the table entry as failed too, which TextureGroup_UpdateStatus turns into the group's
// error flag when the request finishes.
void FailRead(PageRequest& r)
{
    if (r.entry) r.entry->error = -1;
    r.state = kReadFailed;
}

// The texture object of a page file's bytes, set into the entry; false when
// the bytes are no image the texture layer knows.
bool CreateObject(PageRequest& r)
{
    const int32_t count = r.byteCount;
    MainConsole->Output("Loaded texture - %s - %d(%08x)\n", r.fileName.c_str(), count, count);
    ImageInfo info{};
    uint8_t* bytes = r.bytes.load();
    D3DTexture* object = GR_D3D_CreateTextureFromImage(bytes, static_cast<uint32_t>(count), &info, 0, false);
    // On failure the bytes still belong to the request, and the caller frees them.
    if (!object) return false;
    // The pointer is dropped without freeing because the block now goes with the texture object;
    // freeing it here or in the destructor would pull it from under the texture.
    r.bytes = nullptr;
    r.byteCount = 0;
    object->textureId = r.textureId;
    CTexture& t = *r.entry;
    t.texture = object;
    t.borrowed = 0;
    // Sizes are raised to at least 1 so the divisions below cannot divide by zero. A page 2048
    // wide gets a texelWidth of 1/2048, about 0.000488.
    t.width = t.gpuWidth = static_cast<int16_t>(std::max(info.width, 1));
    t.height = t.gpuHeight = static_cast<int16_t>(std::max(info.height, 1));
    t.texelWidth = 1.0f / t.gpuWidth;
    t.texelHeight = 1.0f / t.gpuHeight;
    return true;
}

// Ends a request's step early when it was cancelled, its entry has gone or
// its page is loaded already (then going on to loadedState); whatever bytes
// or pixels it holds are freed.
bool Settled(PageRequest& r, int32_t loadedState)
{
    // Cancellation is tested first, so a cancelled request ends as kCancelled even if its entry
    // has gone as well.
    if (r.cancelled) {
        FreeAll(r);
        r.state = kCancelled;
        return true;
    }
    if (!r.entry) {
        // Any buffers still held are left to the destructor, which runs once the request is
        // finished.
        r.state = kNoEntry;
        return true;
    }
    // Another request may have loaded the same page in the meantime, for example a synchronous one
    // overtaking this one. Creating a second texture would replace the first in the entry.
    if (Loaded(r.entry)) {
        FreeAll(r);
        r.state = loadedState;
        return true;
    }
    return false;
}

// One step (asynchronous) or the whole run (synchronous) of a page request.
bool ProcessPage(PageRequest& r, bool asynchronous)
{
    for (;;) {
        const int32_t state = r.state;
        // The entry is looked up again at every step: the table may have been
        // emptied since the last one.
        if (state != kNew) r.entry = GR_Texture_Entry(r.textureId);
        switch (state) {
        case kNew:
            if (GR_Texture_Entry(r.textureId)) {
                r.entry = GR_Texture_Entry(r.textureId);
                r.state = kRead;
            } else {
                r.state = kNoEntry;
            }
            // From here the list owns the request and TextureLoadManager_Update will free it. A
            // request without an entry is queued too, so it ends through the same steps.
            if (asynchronous) {
                std::lock_guard<std::recursive_mutex> guard(lock);
                pageRequests.push_back(&r);
            }
            break;
        case kRead: {
            if (Settled(r, r.fetch ? kResident : kDone)) break;
            r.fileName = TextureLoader_PageFileName(r.textureId);
            char path[LOADSAVE_PATH_MAX];
            LoadSave_ResolveSavePath(path, r.fileName.c_str());
            uint8_t* data = nullptr;
            int32_t size = 0;
            // A copy in the save area takes precedence over the shipped file and is read at once
            // on the calling thread, even for an asynchronous request.
            if (path[0] && LoadSave_Exists(path)) {
                data = LoadSave_ReadFile(path, &size);
            } else {
                LoadSave_ResolveReadPath(path, r.fileName.c_str());
                if (!asynchronous) {
                    if (path[0]) data = LoadSave_ReadFile(path, &size);
                } else {
                    // The wait state is set before the job is submitted, so it cannot overwrite
                    // the state that ReadDone stores on completion.
                    r.state = kWaitRead;
                    // The id travels in the user pointer instead of the request's address, so a
                    // late callback finds nothing rather than freed memory.
                    auto* job = new ReadFileJob{path, ReadDone, reinterpret_cast<void*>(static_cast<intptr_t>(r.id))};
                    if (path[0] && g_JobManager && g_JobManager->Submit(ReadFileJob::Run, job) >= 0) return r.result;
                    // The job was not accepted, so no callback will come: the job is deleted here
                    // and the request fails instead of waiting for ever.
                    delete job;
                    FailRead(r);
                    break;
                }
            }
            if (!data || size <= 0) {
                MemoryManager::Free(data);
                FailRead(r);
                break;
            }
            r.bytes = data;
            r.byteCount = size;
            // Only asynchronous fetches decode on a worker. A synchronous one creates the texture
            // directly and prepares it in kResident without ready-made pixels.
            r.state = !asynchronous ? kCreate : (r.fetch ? kDecode : kCreate);
            break;
        }
        case kDecode: {
            if (Settled(r, r.fetch ? kResident : kDone)) break;
            const uint8_t* bytes = r.bytes.load();
            if (!bytes) {
                FailRead(r);
                break;
            }
            // A file shorter than four bytes keeps magic at 0, matches no known format and goes to
            // kCreate, where texture creation decides.
            uint32_t magic = 0;
            if (r.byteCount >= 4) std::memcpy(&magic, bytes, 4);
            // The constants are the first four bytes read as a little-endian number: a PNG starts
            // 89 50 4E 47, which gives 0x474E5089. Both QOI marks go to the same decoder.
            const int32_t kind = magic == kMagicPng ? 1 : (magic == kMagicQoi || magic == kMagicQoiBz) ? 2 : 0;
            r.state = kCreate;
            if (kind != 0 && g_JobManager) {
                // Set before submitting for the same reason as kWaitRead. If the job is refused,
                // the state falls back to kCreate and the page is prepared without a worker.
                r.state = kWaitDecode;
                r.decoder = kind;
                auto* job = new DecodeJob{bytes, r.byteCount, kind, r.id};
                if (g_JobManager->Submit(RunDecode, job) >= 0) return r.result;
                delete job;
                r.state = kCreate;
            }
            break;
        }
        case kCreate:
        case kCreateUpload: {
            // With fetch set, a page found loaded in kCreate still passes through kResident to be
            // prepared; in kCreateUpload it goes straight to kDone.
            if (Settled(r, state == kCreate && r.fetch ? kResident : kDone)) break;
            if (!r.bytes.load()) {
                FailRead(r);
                break;
            }
            // The buffers are freed before the failure is recorded, as no later step will use
            // them.
            if (!CreateObject(r)) {
                FreeAll(r);
                FailRead(r);
                break;
            }
            if (state == kCreateUpload) {
                // The worker's pixels are passed along, and freed below once the call has used
                // them.
                if (r.pixels)
                    GR_D3D_PrepareTexture(r.entry->texture, true, MipSetting(), r.pixels, r.decodedWidth,
                                          r.decodedHeight);
                MemoryManager::Free(r.pixels);
                r.pixels = nullptr;
                r.state = kDone;
            } else {
                r.state = r.fetch ? kResident : kDone;
            }
            break;
        }
        case kResident:
            if (r.cancelled) {
                r.state = kCancelled;
                break;
            }
            // No pixels are at hand on this path, so null and a size of 0 by 0 are passed.
            if (Loaded(r.entry)) GR_D3D_PrepareTexture(r.entry->texture, true, MipSetting(), nullptr, 0, 0);
            r.state = kDone;
            break;
        case kDone:
        case kCancelled:
            // The group's flags are recomputed after each page, so the last page to finish is the
            // one that turns the group loaded. A cancelled request also reports true if its entry
            // exists.
            if (r.entry) TextureGroup_UpdateStatus(r.entry->groupIndex);
            r.result = r.entry != nullptr;
            r.state = kFinished;
            break;
        case kNoEntry:
        case kReadFailed:
        case kDecodeFailed:
        case kFailed:
            if (r.entry) TextureGroup_UpdateStatus(r.entry->groupIndex);
            r.result = false;
            r.state = kFinished;
            break;
        default: // waiting for a worker, or finished
            return r.result;
        }
        // An asynchronous call does one step and returns; a synchronous one keeps looping until
        // kFinished.
        if (asynchronous || r.state == kFinished) return r.result;
    }
}

// Creates and starts one request. In asynchronous mode ProcessPage has queued it and ownership has
// passed to the list; otherwise it has run to its end and is deleted here.
void RunPageRequest(int32_t textureId, bool fetch, bool asynchronous)
{
    auto* r = new PageRequest();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        r->id = NextId(nextPageId);
    }
    r->textureId = textureId;
    r->fetch = fetch;
    ProcessPage(*r, asynchronous);
    if (!asynchronous) delete r;
}

// Advances a group request, by one step if asynchronous. It does not count its pages: it starts
// them and then reads the loaded, fetched and error flags that the page requests keep up to date
// through TextureGroup_UpdateStatus.
bool ProcessGroup(GroupRequest& g, bool asynchronous)
{
    for (;;) {
        const int32_t before = g.state;
        switch (g.state) {
        case kGroupStart:
            if (!ValidGroup(g.group)) {
                g.state = kGroupInvalid;
                break;
            }
            // Pages already loaded get a request too; Settled sends those on, so a fetch still
            // prepares them.
            for (int32_t id : g_TextureGroups[static_cast<size_t>(g.group)].pages)
                if (GR_Texture_Entry(id)) RunPageRequest(id, g.fetch, asynchronous);
            g.state = kGroupWaiting;
            if (asynchronous) {
                std::lock_guard<std::recursive_mutex> guard(lock);
                // The group is queued after its pages, and the list now owns it.
                groupRequests.push_back(&g);
                return true;
            }
            break;
        case kGroupWaiting: {
            if (g.cancelled) {
                g.state = kGroupCancelled;
                break;
            }
            // The index is checked again because the group table may have been cleared while the
            // request waited.
            if (!ValidGroup(g.group)) {
                g.state = kGroupInvalid;
                break;
            }
            const TextureGroupRecord& group = g_TextureGroups[static_cast<size_t>(g.group)];
            if (group.error)
                g.state = kGroupError;
            else if (group.loaded && (!g.fetch || group.fetched))
                g.state = kGroupDone;
            else if (!asynchronous)
                g.state = kGroupError; // every page has run: nothing more will arrive
            break;
        }
        case kGroupDone:
        case kGroupCancelled:
            g.result = true;
            g.state = kGroupFinished;
            break;
        case kGroupInvalid:
        case kGroupError:
            g.result = false;
            g.state = kGroupFinished;
            break;
        default:
            return g.result;
        }
        // A pass that leaves the state unchanged ends the loop, so a wait cannot turn into endless
        // spinning.
        if (asynchronous || g.state == kGroupFinished || g.state == before) return g.result;
    }
}

// With fetch set, only requests that also fetch count, because a plain load would not leave the
// pages unpacked.
bool GroupPending(int32_t group, bool fetch)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const GroupRequest* g : groupRequests)
        if (g->group == group && (!fetch || g->fetch)) return true;
    return false;
}

// Offset 0 means no text and gives null without an error. Otherwise a terminating zero must occur
// before the end of the image. The result points into the image, which must outlive the group
// records.
const char* TextAt(const uint8_t* image, uint32_t size, uint32_t offset, bool* ok)
{
    if (offset == 0) return nullptr;
    if (offset >= size || !std::memchr(image + offset, 0, size - offset)) {
        *ok = false;
        return nullptr;
    }
    return reinterpret_cast<const char*>(image + offset);
}

// Reads a 32-bit count followed by that many 32-bit values; offset 0 means an empty list.
bool ListAt(const uint8_t* image, uint32_t size, uint32_t offset, std::vector<int32_t>& out)
{
    out.clear();
    if (offset == 0) return true;
    if (offset > size || size - offset < 4) return false;
    uint32_t count;
    std::memcpy(&count, image + offset, 4);
    // The product is taken in 64 bits so a huge count cannot wrap. With size 100 and offset 80, 16
    // bytes follow the count, so at most 4 values are accepted.
    if (static_cast<uint64_t>(count) * 4 > size - offset - 4) return false;
    out.resize(count);
    if (count != 0) std::memcpy(out.data(), image + offset + 4, static_cast<size_t>(count) * 4);
    return true;
}

} // namespace

// Builds the groups in a local vector and moves it into g_TextureGroups only at the end, so a
// damaged chunk leaves the previous groups in place.
bool TGIN_Load(const uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error)
{
    auto fail = [&](const char* text) {
        if (error) *error = text;
        return false;
    };
    if (offset > size || length > size - offset || length < 8) return fail("the texture group chunk is damaged");
    uint32_t version, count;
    std::memcpy(&version, image + offset, 4);
    std::memcpy(&count, image + offset + 4, 4);
    if (version > 1) return false;
    // The version and count take 8 bytes and each offset 4, so a chunk of 20 bytes has room for 3
    // groups.
    if (static_cast<uint64_t>(count) * 4 > length - 8) return fail("the texture group offsets run past the chunk");
    std::vector<TextureGroupRecord> groups(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        std::memcpy(&at, image + offset + 8 + 4ull * i, 4);
        // Record offsets count from the start of the image, not of the chunk. A record is eight
        // 32-bit words: three texts, the load type and four lists.
        if (at > size || size - at < 32) return fail("a texture group record lies outside the file");
        uint32_t f[8];
        std::memcpy(f, image + at, 32);
        TextureGroupRecord& g = groups[i];
        bool ok = true;
        g.name = TextAt(image, size, f[0], &ok);
        g.directory = TextAt(image, size, f[1], &ok);
        g.extension = TextAt(image, size, f[2], &ok);
        g.loadType = static_cast<int32_t>(f[3]);
        if (!ok) return fail("a texture group name lies outside the file");
        if (!ListAt(image, size, f[4], g.pages) || !ListAt(image, size, f[5], g.sprites) ||
            !ListAt(image, size, f[6], g.fonts) || !ListAt(image, size, f[7], g.tilesets))
            return fail("a texture group list runs past the end of the file");
        // Groups inside the game data count as loaded from the start; page-file groups begin
        // unloaded.
        g.loaded = g.loadType == 0 ? 1 : 0;
        g.fetched = 0;
        g.error = 0;
    }
    g_TextureGroups = std::move(groups);
    return true;
}

// Rewrites the page lists in place, so it must run only once per TGIN_Load: a second run would
// take texture ids for record indices. A page listed in several groups ends up belonging to the
// last one.
void TextureGroups_AssignPages(const std::vector<int32_t>& recordToTexture)
{
    for (size_t g = 0; g < g_TextureGroups.size(); ++g) {
        TextureGroupRecord& group = g_TextureGroups[g];
        const bool engine = group.name && std::strncmp(group.name, "__HV__", 6) == 0;
        for (int32_t& page : group.pages) {
            if (page >= 0 && static_cast<size_t>(page) < recordToTexture.size())
                page = recordToTexture[static_cast<size_t>(page)];
            if (CTexture* t = GR_Texture_Entry(page)) {
                t->groupIndex = static_cast<int32_t>(g);
                t->implicitGroup = engine ? 1 : 0;
            }
        }
    }
}

// Requests are only marked cancelled here and leave their lists during later updates, which is why
// they recheck the group index before using it.
void TextureGroups_Clear()
{
    TextureLoadManager_CancelAll();
    g_TextureGroups.clear();
}

// Recomputes the flags from the pages, starting from fully fetched and taking back what a page
// disproves. A group without pages therefore ends up loaded and fetched. If three pages are loaded
// but one is still packed, loaded stays 1 and fetched becomes 0.
void TextureGroup_UpdateStatus(int32_t group)
{
    if (!ValidGroup(group)) return;
    TextureGroupRecord& g = g_TextureGroups[static_cast<size_t>(group)];
    g.loaded = g.fetched = 1;
    g.error = 0;
    for (int32_t id : g.pages) {
        const CTexture* t = GR_Texture_Entry(id);
        if (!t) {
            g.loaded = g.fetched = 0;
            return;
        }
        // Tested before Loaded, since a page that failed to load would otherwise leave the
        // function before its error was noted.
        if (t->error) g.error = 1;
        if (!Loaded(t)) {
            g.loaded = g.fetched = 0;
            return;
        }
        if (!(t->texture->flags & kTextureFlagUnpacked)) g.fetched = 0;
    }
}

int32_t TextureGroup_GetStatus(int32_t group)
{
    if (!ValidGroup(group)) return -1;
    const TextureGroupRecord& g = g_TextureGroups[static_cast<size_t>(group)];
    if (g.fetched) return 3;
    // Status 1 needs a waiting group request; requests for single pages do not make a group count
    // as loading.
    if (GroupPending(group, false)) return g.loaded ? 2 : 1;
    return g.loaded ? 2 : 0;
}

// Returns the first group listing the texture. The pointer is into g_TextureGroups and is valid
// until that vector changes.
TextureGroupRecord* TextureGroup_FindByTexture(int32_t textureId)
{
    for (TextureGroupRecord& g : g_TextureGroups)
        for (int32_t id : g.pages)
            if (id == textureId) return &g;
    return nullptr;
}

void TextureGroup_NoteResidency(const D3DTexture* t, const char* what)
{
    if (g_TextureDebugMessages != 0 && t->textureId != -1) {
        if (const TextureGroupRecord* group = TextureGroup_FindByTexture(t->textureId))
            OutputConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                                  group->name ? group->name : "", t->textureId, t->width, t->height);
        else if (g_TextureDebugMessages > 1)
            OutputConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                                  t->textureId, t->width, t->height);
    }
    GR_Texture_UpdateGroupStatus(t->textureId);
}

int32_t TextureGroup_FindByName(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_TextureGroups.size(); ++i)
        if (g_TextureGroups[i].name && std::strcmp(g_TextureGroups[i].name, name) == 0) return static_cast<int32_t>(i);
    return -1;
}

// A page with pageInGroup 2 in group "boss", directory "tex" and extension ".png" gives
// "tex/boss_2.png", or "boss_2.png" without a directory. A page outside any group with fileIndex 5
// gives "texture_5.hvtex". Names are cut at 259 characters.
std::string TextureLoader_PageFileName(int32_t textureId)
{
    const CTexture* t = GR_Texture_Entry(textureId);
    if (!t) return "";
    char name[260];
    if (ValidGroup(t->groupIndex)) {
        const TextureGroupRecord& g = g_TextureGroups[static_cast<size_t>(t->groupIndex)];
        const char* groupName = g.name ? g.name : "";
        const char* extension = g.extension ? g.extension : "";
        if (g.directory && g.directory[0])
            std::snprintf(name, sizeof name, "%s/%s_%d%s", g.directory, groupName, t->pageInGroup, extension);
        else
            std::snprintf(name, sizeof name, "%s_%d%s", groupName, t->pageInGroup, extension);
    } else {
        std::snprintf(name, sizeof name, "texture_%d.hvtex", t->fileIndex);
    }
    return name;
}

void TextureLoader_Request(int32_t textureId, bool synchronous, bool wholeGroup)
{
    const CTexture* t = GR_Texture_Entry(textureId);
    if (!t) return;
    const bool asynchronous = g_TextureLoader.asynchronous && !synchronous;
    // Only page-file groups are loaded whole; a page of any other group falls through to a request
    // of its own.
    if (wholeGroup && ValidGroup(t->groupIndex) && g_TextureGroups[static_cast<size_t>(t->groupIndex)].loadType == 1) {
        if (g_TextureGroups[static_cast<size_t>(t->groupIndex)].loaded || GroupPending(t->groupIndex, true)) return;
        auto* g = new GroupRequest();
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            g->id = NextId(nextGroupId);
        }
        g->group = t->groupIndex;
        ProcessGroup(*g, asynchronous);
        if (!asynchronous) delete g;
        return;
    }
    if (Loaded(t)) return;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // A fetch already queued is enough, even when this call is synchronous; the page may then
        // still be unloaded on return.
        for (const PageRequest* r : pageRequests)
            if (r->textureId == textureId && r->fetch) return;
    }
    RunPageRequest(textureId, true, asynchronous);
}

// Holds the lock while stepping, so workers deliver their results between updates and never into a
// request being deleted. Pages go first, so a group can see its last page finish in the same
// update.
void TextureLoadManager_Update()
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto it = pageRequests.begin(); it != pageRequests.end();) {
            ProcessPage(**it, true);
            if ((*it)->state == kFinished) {
                delete *it;
                it = pageRequests.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto it = groupRequests.begin(); it != groupRequests.end();) {
        ProcessGroup(**it, true);
        if ((*it)->state == kGroupFinished) {
            delete *it;
            it = groupRequests.erase(it);
        } else {
            ++it;
        }
    }
}

// The return value tells something only for a synchronous call: an asynchronous one returns false
// even when it has started the load.
bool TextureLoadManager_LoadGroup(int32_t group, bool fetch, bool asynchronous)
{
    if (!ValidGroup(group)) {
        MainConsole->Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    const TextureGroupRecord& g = g_TextureGroups[static_cast<size_t>(group)];
    if (g.loaded && (!fetch || g.fetched)) return false;
    if (GroupPending(group, fetch)) return false;
    auto* request = new GroupRequest();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        request->id = NextId(nextGroupId);
    }
    request->group = group;
    request->fetch = fetch;
    ProcessGroup(*request, asynchronous);
    if (asynchronous) return false;
    delete request;
    return g.loaded && (!fetch || g.fetched);
}

// Acts only if a group request is queued for this group. It then marks every queued request for
// the group's pages, including those started on their own.
void TextureLoadManager_CancelGroup(int32_t group)
{
    if (!ValidGroup(group)) return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    const std::vector<int32_t>& pages = g_TextureGroups[static_cast<size_t>(group)].pages;
    for (GroupRequest* g : groupRequests) {
        if (g->group != group) continue;
        g->cancelled = true;
        for (PageRequest* r : pageRequests)
            if (std::find(pages.begin(), pages.end(), r->textureId) != pages.end()) r->cancelled = true;
    }
}

bool TextureLoadManager_UnloadGroup(int32_t group)
{
    if (!ValidGroup(group)) {
        MainConsole->Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    const TextureGroupRecord& g = g_TextureGroups[static_cast<size_t>(group)];
    if (g.loadType == 0) {
        MainConsole->Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                            g.name ? g.name : "");
        return false;
    }
    // Pending loads are cancelled first, or they would bring pages back after the unload. The
    // flush precedes the frees because batched geometry may still use these textures.
    TextureLoadManager_CancelGroup(group);
    BatchFlush();
    for (int32_t id : g.pages)
        if (GR_Texture_Entry(id)) GR_Texture_Free(id);
    // With its pages gone the group's flags drop to unloaded, so it can be requested again.
    TextureGroup_UpdateStatus(group);
    return true;
}

// Cancelling one page also cancels the group requests waiting for its group, which could otherwise
// wait for a page that will not arrive.
void TextureLoadManager_CancelTexture(int32_t textureId)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (PageRequest* r : pageRequests) {
        if (r->textureId != textureId) continue;
        r->cancelled = true;
        if (!r->entry) continue;
        for (GroupRequest* g : groupRequests)
            if (g->group == r->entry->groupIndex) g->cancelled = true;
    }
}

void TextureLoadManager_CancelAll()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (PageRequest* r : pageRequests) r->cancelled = true;
    for (GroupRequest* g : groupRequests) g->cancelled = true;
}

// Cancelled requests are counted too until an update has removed them.
int32_t TextureLoadManager_PendingPages()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return static_cast<int32_t>(pageRequests.size());
}

int32_t TextureLoadManager_PendingGroups()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return static_cast<int32_t>(groupRequests.size());
}
