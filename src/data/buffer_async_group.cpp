/*
 * Collects script calls that save or load buffers, does the file work later in asynchronous
 * requests and reports each request through an event with a result map. Saves and loads wait in
 * one shared pending store, and the optional group name decides whether a call stays there or
 * becomes a request at once. Between group begin and group end the calls pile up, and the end call
 * moves them into a single request; outside a group each call makes its own request under the
 * folder "default". The request's poll function reads or writes the files and marks it finished,
 * and its completion function releases the loaded buffers and builds the map.
 */
#include "data/buffer_async_group.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"
#include "data/async_request.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_async_maps.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

constexpr int32_t kSaveLoadEvent = 72;

// One call waiting in a group. Saves carry a copy of the bytes taken at the
// call; loads name the buffer to fill.
struct BufferGroupEntry {
    // Used by loads only. A save leaves it at 0, since its bytes are already in `data`.
    int32_t bufferIndex = 0;
    std::string fileName;
    std::vector<uint8_t> data;
    // For a load, the most bytes to take from the file, negative meaning all of them. For a save,
    // the length of `data` after clamping.
    int32_t size = 0;
    int32_t offset = 0;
};

// Lists run from the latest call to the earliest.
struct PendingLists {
    std::vector<BufferGroupEntry> saves;
    // New calls go in at the front and ProcessGroup walks from the front, so when two loads of a
    // group fill the same bytes, the earliest call is copied last and its bytes stay.
    std::vector<BufferGroupEntry> loads;
};

PendingLists g_Pending;
// Set while a group is open. It is an optional because an empty name is accepted and still means
// an open group.
std::optional<std::string> g_GroupName;

struct GroupOptions {
    std::string subtitle, ps4TitleId, ps4Fingerprint, ps5TitleId, ps5Fingerprint, slotTitle;
    int32_t savePadIndex = 0;
};
GroupOptions g_Options;

// Owns its entries and group name, so later calls or a reset of the pending lists cannot change a
// request that already exists.
class BufferGroupRequest : public AsyncRequestContext {
public:
    BufferGroupRequest(std::vector<BufferGroupEntry> list, std::string group, bool save);

    std::vector<BufferGroupEntry> entries;
    std::string groupName;
    bool saveRequest = false;
    // Drops to 0 when a file fails and is not raised again, so 1 at the end means that no read or
    // write failed.
    int32_t status = 1;
};

// "C:\a" and "/ab" count as absolute. "C:a" does not, nor does a path shorter than three
// characters, such as "/a".
bool IsAbsolutePath(const std::string& path)
{
    if (path.size() < 3) return false;
    if (path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
    if (path[0] == '\\' || path[0] == '/') return true;
    return path.rfind("\\\\?\\", 0) == 0;
}

// Folder "default" and name "a.sav" give "default/a.sav". An absolute name or an empty folder
// leaves the name unchanged.
std::string InFolder(const std::string& folder, const std::string& name)
{
    return !IsAbsolutePath(name) && !folder.empty() ? folder + "/" + name : name;
}

// The bytes of a file that a load names: the save area first, then the
// game's files, first inside the group folder, then the name alone.
uint8_t* ReadLoadFile(const std::string& path, const std::string& name, int32_t* size)
{
    for (const std::string& candidate : {path, name}) {
        const std::string save = LoadSave_SavePath(candidate.c_str());
        // A file that exists in the save area settles the search: if reading it fails, null is
        // returned and the game's files are not tried.
        if (!save.empty() && LoadSave_Exists(save.c_str())) return LoadSave_ReadFile(save.c_str(), size);
        const std::string read = LoadSave_ReadPath(candidate.c_str());
        if (!read.empty())
            if (uint8_t* bytes = LoadSave_ReadFile(read.c_str(), size)) return bytes;
    }
    return nullptr;
}

// Copies a file's bytes into the entry's buffer as the load asked: a grow
// buffer is enlarged to take them, any other kind takes what fits.
void CopyIntoBuffer(const BufferGroupEntry& entry, const uint8_t* bytes, int32_t length)
{
    // Only the index was kept, so the buffer is looked up again here. If it no longer exists the
    // bytes are dropped and the status is left alone.
    IBuffer* buffer = GetBuffer(entry.bufferIndex);
    if (!buffer) return;
    const int32_t count = entry.size >= 0 ? std::min(entry.size, length) : length;
    const int32_t destination = std::max(entry.offset, 0);
    int32_t taken = count;
    if (buffer->kind == buffer_grow) {
        // Summed in 64 bits because the offset and the count are each int32_t and their sum can
        // pass INT32_MAX.
        const int64_t end = static_cast<int64_t>(destination) + count;
        if (end > INT32_MAX) return;
        if (end > buffer->size) buffer->Resize(static_cast<int32_t>(end));
    } else {
        if (buffer->size < 1 || destination >= buffer->size) return;
        // With a size of 100, an offset of 90 and 20 bytes read, only 10 are taken. The check
        // above keeps this difference positive.
        taken = std::min(count, buffer->size - destination);
    }
    if (taken <= 0) return;
    std::memcpy(buffer->data + destination, bytes, static_cast<size_t>(taken));
    buffer->usedSize = std::max(buffer->usedSize, destination + taken);
}

void ProcessGroup(AsyncRequestContext* context)
{
    auto* request = static_cast<BufferGroupRequest*>(context);
    // A finished request must not repeat its file work if it is polled again.
    if (request->state.load() == ASYNC_STATE_FINISHED) return;
    if (request->saveRequest) {
        const std::string folder = LoadSave_SavePath(request->groupName.c_str());
        for (const BufferGroupEntry& e : request->entries) {
            // The folder is prefixed only when the save area gives a path for the group; otherwise
            // the file name is used alone.
            const std::string path = !folder.empty() ? InFolder(request->groupName, e.fileName) : e.fileName;
            if (!LoadSave_WriteFile(path.c_str(), e.data.data(), static_cast<int32_t>(e.data.size())))
                request->status = 0;
        }
    } else {
        for (const BufferGroupEntry& e : request->entries) {
            int32_t length = 0;
            // The block comes from the memory manager, so it must go back through
            // MemoryManager::Free; the pointer does that on every way out of the loop body.
            std::unique_ptr<uint8_t, void (*)(void*)> bytes(
                ReadLoadFile(InFolder(request->groupName, e.fileName), e.fileName, &length), MemoryManager::Free);
            if (!bytes) {
                // One missing file marks the whole request as failed, but the remaining entries
                // are still loaded.
                request->status = 0;
                continue;
            }
            CopyIntoBuffer(e, bytes.get(), length);
        }
    }
    request->state = ASYNC_STATE_FINISHED;
}

// Undoes the increment made by buffer_load_async. It must run once per load entry, either when the
// request completes or when the group is refused.
void ReleaseLoadReference(int32_t index)
{
    if (index < 0 || index >= BufferTableCapacity()) {
        OutputConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", index);
        return;
    }
    IBuffer* buffer = GetBuffer(index);
    if (!buffer) {
        OutputConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", index);
        return;
    }
    if (--buffer->asyncUseCount < 0) OutputConsole->Output("Decrementing buffer ref count to less than zero\n");
}

int32_t FinishGroup(AsyncRequestContext* context, void*, int32_t* mapIndex)
{
    auto* request = static_cast<BufferGroupRequest*>(context);
    // Saves took no reference, because they copied their bytes at the call.
    if (!request->saveRequest)
        for (const BufferGroupEntry& e : request->entries) ReleaseLoadReference(e.bufferIndex);
    *mapIndex = DsMap_CreateFromTriples(3, "id", static_cast<double>(request->id), nullptr, "status",
                                        static_cast<double>(request->status), nullptr, "error", 0.0, nullptr);
    return kSaveLoadEvent;
}

BufferGroupRequest::BufferGroupRequest(std::vector<BufferGroupEntry> list, std::string group, bool save)
    : AsyncRequestContext(nullptr, 0, FinishGroup, nullptr, nullptr, false),
      entries(std::move(list)),
      groupName(std::move(group)),
      saveRequest(save)
{
    poll = ProcessGroup;
}

// Whether any file of a load group is one of the game's own files.
bool LoadGroupMixesSources(const std::vector<BufferGroupEntry>& list)
{
    // Lists of fewer than two files pass unchecked, so a single load may come from either place.
    const int32_t files = static_cast<int32_t>(list.size());
    if (files < 2) {
        OutputConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", 1, 0);
        return false;
    }
    for (const BufferGroupEntry& e : list) {
        OutputConsole->Output("LOAD: checking file %s\n", e.fileName.c_str());
        const std::string read = LoadSave_ReadPath(e.fileName.c_str());
        if (!read.empty() && LoadSave_Exists(read.c_str())) {
            OutputConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", files, 1);
            return true;
        }
    }
    OutputConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", files, 0);
    return false;
}

// Makes the request of a list; -1 when a load group is refused (its
// buffers are then released from the load).
int32_t BufferGroup_Create(bool save, std::vector<BufferGroupEntry> list, const std::string& group)
{
    // The list parameter is taken by value, so the caller's entries have already been moved into
    // it. Clearing here gives the moved-from vectors a known empty state for the next call.
    g_Pending.saves.clear();
    g_Pending.loads.clear();
    if (!save && LoadGroupMixesSources(list)) {
        for (const BufferGroupEntry& e : list) ReleaseLoadReference(e.bufferIndex);
        RaiseRuntimeError("Do not mix buffer loads from bundle and savedata in one group.");
        return -1;
    }
    // Held until the id has been read, so that other holders of this lock cannot touch the request
    // in between.
    std::lock_guard<std::recursive_mutex> hold(AsyncRequestLock());
    auto* request = new BufferGroupRequest(std::move(list), group, save);
    return request->id;
}

struct AsyncCall {
    int32_t buffer, offset, size;
    const char* fileName;
};

AsyncCall FetchCall(RValue* args)
{
    AsyncCall call;
    // This pointer may be null and belongs to the argument, so the callers turn null into "" and
    // copy the text into the entry.
    call.fileName = HVGetString(args, 1);
    call.buffer = HVGetInt32(args, 0);
    call.offset = HVGetInt32(args, 2);
    call.size = HVGetInt32(args, 3);
    return call;
}

void SetReal(RValue& result, double value)
{
    // Releases whatever the result held before it is overwritten. Once it is a real, the built-ins
    // only need to assign `val`.
    FreeRValue(&result);
    InitReal(result, value);
}

// The start of a save or load call: result -1, the arguments fetched, the
// buffer checked, and a group that already holds the other kind refused.
IBuffer* StartCall(RValue& result, RValue* args, const std::vector<BufferGroupEntry>& otherKind, AsyncCall* call)
{
    // Set first so that every early return, and every call that merely joins an open group, leaves
    // -1 with the script.
    SetReal(result, -1.0);
    *call = FetchCall(args);
    if (!otherKind.empty()) {
        RaiseRuntimeError("mixing async save and loads in the same group");
        return nullptr;
    }
    IBuffer* buffer = GetBuffer(call->buffer);
    if (!buffer) RaiseRuntimeError("Illegal Buffer Index %d", call->buffer);
    return buffer;
}

} // namespace

void buffer_save_async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AsyncCall call;
    IBuffer* buffer = StartCall(result, args, g_Pending.loads, &call);
    if (!buffer) return;
    // Clamped to the used range, not the capacity. With 10 used bytes, offset 4 and size 20, the
    // offset stays 4 and the size becomes 6; a negative size also gives 6.
    const int32_t offset = std::min(std::max(call.offset, 0), buffer->usedSize);
    const int32_t size = call.size < 0 || call.size > buffer->usedSize - offset ? buffer->usedSize - offset : call.size;
    BufferGroupEntry entry;
    entry.fileName = call.fileName ? call.fileName : "";
    // The bytes are copied now, so the script may change or delete the buffer before the file is
    // written.
    entry.data.assign(buffer->data + offset, buffer->data + offset + size);
    entry.size = size;
    entry.offset = offset;
    g_Pending.saves.insert(g_Pending.saves.begin(), std::move(entry));
    if (!g_GroupName) result.val = BufferGroup_Create(true, std::move(g_Pending.saves), "default");
}

void buffer_load_async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    AsyncCall call;
    IBuffer* buffer = StartCall(result, args, g_Pending.saves, &call);
    if (!buffer) return;
    // Marks the buffer as the target of a pending load until ReleaseLoadReference lowers the count
    // again.
    ++buffer->asyncUseCount;
    BufferGroupEntry entry;
    entry.bufferIndex = call.buffer;
    entry.fileName = call.fileName ? call.fileName : "";
    entry.size = call.size;
    entry.offset = call.offset;
    g_Pending.loads.insert(g_Pending.loads.begin(), std::move(entry));
    if (!g_GroupName) result.val = BufferGroup_Create(false, std::move(g_Pending.loads), "default");
}

void buffer_async_group_begin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = HVGetString(args, 0);
    if (g_GroupName) {
        RaiseRuntimeError("only one buffer group at a time");
        return;
    }
    if (!name) name = "";
    // The name becomes one folder level in front of each relative file name, so separators are
    // refused.
    if (std::strpbrk(name, " \t\r\n\\/")) {
        RaiseRuntimeError("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_GroupName = name;
}

void buffer_async_group_end(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, -1.0);
    if (!g_GroupName) {
        RaiseRuntimeError("no matching buffer_group_begin");
        return;
    }
    // Read before the lists are moved. StartCall keeps the two kinds apart, so at most one list
    // has entries here.
    const bool load = !g_Pending.loads.empty();
    if (!load && g_Pending.saves.empty()) {
        RaiseRuntimeError("no content in group to save");
        return;
    }
    // Copied before the reset, which destroys the stored string. The reset comes after the checks,
    // so an end call with nothing queued leaves the group open.
    const std::string group = *g_GroupName;
    g_GroupName.reset();
    result.val = BufferGroup_Create(!load, std::move(load ? g_Pending.loads : g_Pending.saves), group);
}

void buffer_async_group_option(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    const char* option = HVGetString(args, 0);
    if (!option) option = "";
    // Fetched only when an option needs text, so that numeric options do not have argument 1 read
    // as a string.
    const auto text = [&] {
        const char* t = HVGetString(args, 1);
        return std::string(t ? t : "");
    };
    const struct {
        const char* name;
        std::string* field;
    } texts[] = {
        {"subtitle", &g_Options.subtitle},     {"ps4_titleid", &g_Options.ps4TitleId},
        {"ps4_fingerprint", &g_Options.ps4Fingerprint}, {"ps5_titleid", &g_Options.ps5TitleId},
        {"ps5_fingerprint", &g_Options.ps5Fingerprint}, {"slottitle", &g_Options.slotTitle},
    };
    // Text options and "showdialog" return 1; the other options, known or not, keep the 0 set
    // above.
    for (const auto& t : texts) {
        if (std::strcmp(option, t.name) == 0) {
            *t.field = text();
            result.val = 1.0;
            return;
        }
    }
    static const char* const kIgnoredNumbers[] = {"saveslotsize", "vita_outofspace_msg", "accountindex",
                                                  "ps_create_backup", "ps5_nospace_dialog",
                                                  "ps5_retrysavewhennospace"};
    if (std::strcmp(option, "showdialog") == 0) {
        HVGetBool(args, 1);
        result.val = 1.0;
    } else if (std::strcmp(option, "temprloc") == 0) {
        LoadSave_AddWritableLocation(text().c_str(), true);
    } else if (std::strcmp(option, "savepadindex") == 0) {
        g_Options.savePadIndex = HVGetInt32(args, 1);
    } else if (std::any_of(std::begin(kIgnoredNumbers), std::end(kIgnoredNumbers),
                           [&](const char* n) { return std::strcmp(option, n) == 0; })) {
        HVGetInt32(args, 1);
    } else {
        OutputConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    }
}

// Drops the waiting calls and closes any open group. Requests already created go on, since they
// own their entries.
void BufferGroup_Reset()
{
    g_Pending.saves.clear();
    g_Pending.loads.clear();
    g_GroupName.reset();
}
