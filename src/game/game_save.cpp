/*
 * Saves the running game into a buffer or file and restores it. The saved state is one unlabelled
 * sequence of header, global variables, cameras, live rooms and I/O block, so LoadState must read
 * in exactly the order SaveGameState writes. Load requests are only queued; ApplyQueuedLoadGame
 * performs the load later, replacing the live rooms and instances.
 */
#include "game/game_save.h"

#include <cstring>

#include "core/debug_console.h"
#include "core/debug_events.h"
#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/main_loop_state.h"
#include "core/memory_manager.h"
#include "data/buffer_table.h"
#include "game/game_header.h"
#include "game/run_globals.h"
#include "input/window_input.h"
#include "object/collision_pass.h"
#include "object/instance.h"
#include "object/object_table.h"
#include "room/camera_manager.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/room_instances.h"
#include "room/room_save.h"
#include "room/room_table.h"
#include "room/run_commands.h"
#include "value/method_object.h"
#include "value/typed_items.h"
#include "vm/variable_access.h"

namespace {

// Starting size, 131072 bytes; the buffer is created as a growing one.
constexpr int32_t kSaveBufferSize = 0x20000;
// Smallest size of a saved live-room entry: its presence flag.
constexpr int64_t kRoomEntryBytes = 4;

struct QueuedLoad {
    int32_t buffer = -1;
    int32_t fileBuffer = -1;   // the temporary buffer of a file load, deleted after it
};

// At most one load waits here; -1 in `buffer` means none.
QueuedLoad queuedLoad;

const char* CaptionText(const RefString* holder)
{
    return holder && holder->text ? holder->text : "";
}

// Takes over `text` and frees it, null included, after copying it into a new string. A null text
// becomes an empty caption.
void SetCaption(RefString*& holder, char* text)
{
    RValue value;
    CreateStringRValue(&value, text ? text : "");
    // The holder needs its own reference, because FreeRValue below gives up the one held by the
    // value.
    value.pRefString->AddRef();
    if (holder) RefString::Release(holder);
    holder = value.pRefString;
    FreeRValue(&value);
    MemoryManager::Free(text);
}

// The order and types of these fields are the format: a change here needs the same change in
// ReadHeader.
void WriteHeader(TypedWriter& w)
{
    const RunGlobals& g = g_RunGlobals;
    w.I32(kGameSaveTag);
    w.I32(g.gameId);
    w.I32(CurrentRoomIndex);
    w.I32(RoomSwitchCode);
    w.I32(g.transitionKind);
    w.I32(g.score);
    w.Bool(g.showScore);
    w.Bool(g.showScoreSet);
    w.Text(CaptionText(g.captionScore));
    w.I32(g.lives);
    w.Bool(g.showLives);
    w.Text(CaptionText(g.captionLives));
    w.F64(g.health);
    w.Bool(g.showHealth);
    w.Text(CaptionText(g.captionHealth));
    w.I32(g_CursorSprite);
    w.I32(g_DrawFrameCounter);
    w.Bool(g_MainLoop.drawEventsEnabled);
}

// Reads and applies the header; false when the tag is not a game save's.
bool ReadHeader(TypedReader& r, int32_t* currentRoom)
{
    // Tested before anything is stored, so a buffer that is not a game save leaves the run globals
    // alone.
    if (r.I32() != kGameSaveTag || r.failed) return false;
    RunGlobals& g = g_RunGlobals;
    g.gameId = r.I32();
    *currentRoom = r.I32();
    // The saved room index goes to the caller and not into CurrentRoomIndex, since ReadRooms has
    // yet to build the room it names.
    RoomSwitchCode = r.I32();
    g.transitionKind = r.I32();
    g.score = r.I32();
    g.showScore = r.Bool();
    g.showScoreSet = r.Bool();
    SetCaption(g.captionScore, r.Text());
    g.lives = r.I32();
    g.showLives = r.Bool();
    SetCaption(g.captionLives, r.Text());
    g.health = r.F64();
    g.showHealth = r.Bool();
    SetCaption(g.captionHealth, r.Text());
    g_CursorSprite = r.I32();
    g_DrawFrameCounter = r.I32();
    g_MainLoop.drawEventsEnabled = r.Bool();
    // The fields are stored before this check, so after a false result the globals may already be
    // partly replaced.
    return !r.failed;
}

void WriteInstance(CInstance* instance, ITypedBuffer* buffer)
{
    instance->Serialise(buffer);
}

bool ReadInstance(CInstance* instance, ITypedBuffer* buffer, bool addToLists)
{
    return instance->Deserialise(buffer, addToLists);
}

// Takes an instance out of the running game; the collector frees it.
void DropInstance(CInstance* instance)
{
    instance->RemoveFromIdMap();
    RemoveFromActiveLists(instance);
    instance->Detach();
    RemoveFromObjectContainer(instance);
}

// Empties the running game's instances before the saved rooms come in.
void ClearRunningInstances()
{
    if (CurrentRoom) {
        Room_ClearList(CurrentRoom, CurrentRoom->activeInstances);
        Room_ClearList(CurrentRoom, CurrentRoom->deactivatedInstances);
    }
    Object_ClearInstanceLists();
    if (!InstanceIdMap) return;
    // Mask() is itself the last bucket index, hence the inclusive bound: a mask of 63 means
    // buckets 0 to 63.
    for (int32_t bucket = 0; bucket <= InstanceIdMap->Mask(); ++bucket) {
        // The head is fetched again each time because the loop body removes the node; the instance
        // pointer is taken out before that.
        while (auto* node = InstanceIdMap->BucketAt(bucket).head) {
            CInstance* instance = node->value;
            InstanceIdMap->RemoveNode(node, 0);
            DropInstance(instance);
        }
    }
}

void DeleteLiveRoom(CRoom*& room)
{
    if (!room) return;
    // The saved cameras are already loaded at this point. Clearing the ids keeps the old room from
    // naming any of them while it is deleted.
    if (UseLayersAndCameras)
        for (RoomView& view : room->views) view.cameraId = -1;
    // Keeps CurrentRoom from dangling once the room is deleted.
    if (room == CurrentRoom) CurrentRoom = nullptr;
    delete room;
    room = nullptr;
}

bool ReadRooms(TypedReader& r, int32_t currentRoom)
{
    // Old instances must be gone before saved ones register, or both sets would share the id map
    // and the object lists.
    ClearRunningInstances();
    int32_t count = 0;
    if (!r.Count(&count, kRoomEntryBytes)) return false;
    LastInstanceId = r.I32();
    LastTileId = r.I32();
    if (r.failed) return false;
    // The table holds plain pointers that resize would simply drop. With 10 slots and a saved
    // count of 7, rooms 7 to 9 are deleted here.
    for (size_t i = static_cast<size_t>(count); i < RoomStateTable.size(); ++i) DeleteLiveRoom(RoomStateTable[i]);
    RoomStateTable.resize(static_cast<size_t>(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        CRoom*& slot = RoomStateTable[static_cast<size_t>(i)];
        // Runs even when the saved slot is empty, so a room live now but absent from the save ends
        // up null.
        DeleteLiveRoom(slot);
        const bool present = r.Bool();
        if (r.failed) return false;
        if (!present) continue;
        slot = new CRoom();
        // Set before the contents are read, so CurrentRoom already names this room while its
        // instances are deserialised.
        if (i == currentRoom) CurrentRoom = slot;
        if (!Room_Deserialise(slot, r.b, i == currentRoom, ReadInstance)) return false;
    }
    CurrentRoomIndex = currentRoom;
    // An index outside the table, such as -1, or an empty slot leaves no current room.
    CurrentRoom = currentRoom >= 0 && currentRoom < count ? RoomStateTable[static_cast<size_t>(currentRoom)] : nullptr;
    // Comes last, once the instances from the save are in place.
    RebuildCollisionTree(false);
    return true;
}

// Nothing is rolled back: when a later part fails, the parts read before it stay applied.
bool LoadState(IBuffer* buffer)
{
    if (buffer->usedSize > 0) buffer->Seek(buffer_seek_start, 0);
    TypedReader r{buffer};
    int32_t currentRoom = -1;
    if (!ReadHeader(r, &currentRoom)) return false;
    if (!LoadGlobalVariables(buffer)) return false;
    if (!g_CameraManager.LoadAll(buffer)) return false;
    if (!ReadRooms(r, currentRoom)) return false;
    return SaveState_ReadIOBlock(buffer);
}

} // namespace

bool SaveGameState(int32_t bufferIndex)
{
    Debug_AddMessage(kDebugEventGameFlow, "Save game");
    IBuffer* buffer = GetBuffer(bufferIndex);
    if (!buffer) return false;
    TypedWriter w{buffer};
    WriteHeader(w);
    // The writer and the direct calls share this buffer, so each part begins where the previous
    // one ended.
    SaveGlobalVariables(buffer);
    g_CameraManager.SaveAll(buffer);
    w.I32(static_cast<int32_t>(RoomStateTable.size()));
    w.I32(LastInstanceId);
    w.I32(LastTileId);
    for (CRoom* room : RoomStateTable) {
        // The presence flag keeps empty slots in the sequence, so a room's index needs no field of
        // its own.
        w.Bool(room != nullptr);
        if (room) Room_Serialise(room, buffer, WriteInstance);
    }
    SaveState_WriteIOBlock(buffer);
    return true;
}

bool SaveGameToFile(const char* fileName)
{
    const int32_t index = CreateBuffer(kSaveBufferSize, buffer_grow, 1);
    bool saved = false;
    if (SaveGameState(index)) {
        IBuffer* buffer = GetBuffer(index);
        // The position after saving is the number of bytes written; the buffer itself may be
        // larger.
        saved = LoadSave_WriteFile(fileName, buffer->data, buffer->position);
    }
    DeleteBuffer(index);
    if (!saved) MainConsole->Output("Unable to save the game to %s\n", fileName ? fileName : "");
    return saved;
}

bool QueueLoadGame(int32_t bufferIndex)
{
    Debug_AddMessage(kDebugEventGameFlow, "Load game");
    // Only a waiting file load blocks a new request; a waiting buffer load is replaced by it.
    if (queuedLoad.fileBuffer >= 0) {
        OutputConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (!GetBuffer(bufferIndex)) {
        OutputConsole->Output("WARNING: No buffer available for %d\n", bufferIndex);
        return false;
    }
    queuedLoad.buffer = bufferIndex;
    return true;
}

bool LoadGameFromFile(const char* fileName)
{
    if (!fileName) {
        OutputConsole->Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    // A file at the save path wins; the read path is tried when that one is missing.
    std::string path = LoadSave_SavePath(fileName);
    if (path.empty() || !LoadSave_Exists(path.c_str())) path = LoadSave_ReadPath(fileName);
    int32_t size = 0;
    uint8_t* bytes = path.empty() ? nullptr : LoadSave_ReadFile(path.c_str(), &size);
    if (!bytes) {
        OutputConsole->Output("WARNING: Game load failed, %s not found\n", fileName);
        return false;
    }
    const int32_t index = CreateBuffer(size, buffer_grow, 1);
    IBuffer* buffer = GetBuffer(index);
    if (buffer && size > 0) {
        std::memcpy(buffer->data, bytes, static_cast<size_t>(size));
        // The direct copy bypasses the buffer's own writes, so the used size has to be set by
        // hand.
        buffer->usedSize = size;
    }
    MemoryManager::Free(bytes);
    // A refused request leaves the temporary buffer without a user, so it is deleted here.
    if (!QueueLoadGame(index)) {
        DeleteBuffer(index);
        return false;
    }
    // Marked only after the request was accepted; set earlier, it would make QueueLoadGame refuse
    // this very load.
    queuedLoad.fileBuffer = index;
    return true;
}

bool ApplyQueuedLoadGame()
{
    // False covers both nothing queued and a failed load.
    if (queuedLoad.buffer < 0) return false;
    // The file's buffer goes whatever happens, also when a script error
    // (a save from a game with other globals) leaves the load.
    struct FileBufferRelease {
        int32_t index;
        ~FileBufferRelease()
        {
            if (index >= 0) DeleteBuffer(index);
        }
    };
    const FileBufferRelease release{queuedLoad.fileBuffer};
    IBuffer* buffer = GetBuffer(queuedLoad.buffer);
    // Cleared before loading, so an error thrown during the load cannot leave the request queued.
    // The release object already has its copy of the index.
    queuedLoad = QueuedLoad();
    // The buffer is looked up again now, as it may have been deleted since it was queued.
    return buffer && LoadState(buffer);
}
