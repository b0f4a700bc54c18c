/*
 * Carries the game from one room to the next, and through its start, restart and end. A requested
 * room waits in RoomSwitchCode until ProcessRoomSwitch acts on it; SwitchRoom then ends the
 * current room and starts the next. RoomStateTable holds the live rooms by index, and a persistent
 * room stays there while another one runs. Persistent instances travel through CarriedInstances,
 * which EndRoom fills and StartRoom empties. Room_Prepare has to come before Run_Start, because it
 * loads the rooms and sets the layer flag that the installed services copy.
 */
#include "game/room_switch.h"

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/main_loop_state.h"
#include "game/run_state.h"
#include "render/texture_page_entry.h"
#include "audio/audio_system.h"
#include "input/gamepad.h"
#include "input/window_input.h"
#include "net/debugger_link.h"
#include "object/instance_variables.h"
#include "physics/physics_runner.h"
#include "asset/text_layer.h"
#include "resource/effect_layers.h"
#include "render/render_state_manager.h"
#include "render/texture_loader.h"
#include "room/room_draw.h"
#include "skeleton/skeleton_engine.h"
#include "vm/gc_collector.h"
#include <string>

#include "core/debug_console.h"
#include "core/debug_events.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_header.h"
#include "game/update_stage.h"
#include "input/window_input.h"
#include "object/collision_pass.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/room_services.h"
#include "room/builtin_var_services.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/layer_manager.h"
#include "room/particle_effects.h"
#include "room/particle_layers.h"
#include "room/room.h"
#include "room/room_copy.h"
#include "room/room_load.h"
#include "room/room_instances.h"
#include "room/room_table.h"
#include "value/js_conversions.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/code.h"
#include "vm/extension_package.h"
#include "vm/vm_exec.h"

namespace {

constexpr int32_t kOtherGameStart = 2;
constexpr int32_t kOtherGameEnd = 3;
constexpr int32_t kOtherRoomStart = 4;
constexpr int32_t kOtherRoomEnd = 5;

// Runs room code for an instance (or the room's own self); a script error
// is handed to the uncaught-exception handler like one from an event.
void RunCode(CInstance* self, CCode* code)
{
    // An instance or room without creation code has a null pointer here, and nothing is run.
    if (!code) return;
    RValue result;
    InitUndefined(result);
    try {
        Code_Execute(self, self, code, &result);
    } catch (const HVQESException& e) {
        if (HandleUncaughtException) HandleUncaughtException(e);
    }
    // Reached after a caught script error too, so the result is released on both paths.
    FreeRValue(&result);
}

// Raises an event on every live instance of the current room, in list order.
void EventToActive(int32_t type, int32_t subtype)
{
    if (!CurrentRoom) return;
    for (CInstance* i = CurrentRoom->activeInstances.first; i;) {
        // The event may unlink the instance, so its successor is read first.
        CInstance* next = i->i_roomnext;
        if (!(i->m_Instflags & INSTANCE_SKIP_MASK)) DispatchEvent(i, i, type, subtype);
        i = next;
    }
}

// Applies queued list changes, activations and removals, in that order. It runs between event
// rounds, so that the next round walks lists that already reflect what the previous one created,
// deactivated or destroyed.
void Settle(bool takeAll)
{
    UpdateActiveLists();
    Room_UpdateActivation();
    g_PendingActivationList.clear();
    Room_RemoveDeadInstances(takeAll);
}

// Linear search by id; null when the list has no such instance.
CInstance* FindInList(const InstanceList& list, int32_t id)
{
    for (CInstance* i = list.first; i; i = i->i_roomnext)
        if (i->i_id == id) return i;
    return nullptr;
}

// Takes an instance out of a room while keeping its object, so that it can
// rejoin that object's lists in the next room.
void DetachKeepingObject(CRoom* room, CInstance* instance)
{
    // Saved because the pointer has to survive the unlinking: BringCarriedInstances uses it to
    // rejoin the object's lists.
    CObject* object = instance->i_object;
    Room_UnlinkInstance(room, instance, false);
    instance->i_object = object;
}

// An id that names no layer in this room, such as the -1 of a carried instance without a layer
// name, falls back to a layer chosen for the instance. Without the layer model nothing happens.
void PlaceOnLayer(CRoom* room, CInstance* instance, int32_t layerId)
{
    if (!UseLayersAndCameras) return;
    CLayer* layer = LayerManager::GetLayerFromID(room, layerId);
    if (!layer) layer = LayerManager::ChooseInstanceLayer(room, instance);
    LayerManager::AddInstanceToLayer(room, layer, instance);
}

// The carried persistent instances enter the room that is starting.
void BringCarriedInstances(CRoom* room)
{
    for (CarriedInstance& c : CarriedInstances) {
        CInstance* carried = c.instance;
        if (!carried) continue;
        // Layer ids belong to one room, so the layer is found again by name. -1 leaves the choice
        // to PlaceOnLayer.
        int32_t layerId = -1;
        if (c.hasLayerName) {
            CLayer* layer = LayerManager::GetLayerFromName(room, c.layerName.c_str());
            // The new room lacks a layer of that name, so one is made at the instance's own depth.
            if (!layer) layer = LayerManager::AddLayer(room, static_cast<int32_t>(carried->i_depth), c.layerName.c_str());
            layerId = layer->id;
        }
        if (CInstance* placed = FindInList(room->activeInstances, carried->i_id)) {
            // The persistent instance's first placement in this room: the
            // placed copy takes over the carried state.
            if (UseLayersAndCameras) {
                placed->i_depth = carried->i_depth;
                LayerManager::RemoveInstance(room, placed);
            }
            // The copy leaves the tree under its own box before it takes
            // the carried state, then enters it again with the new box.
            placed->RemoveFromCollisionTree();
            placed->CopyFrom(carried, true);
            // CopyFrom can bring over the flags of the old room. The layer bit is cleared so that
            // PlaceOnLayer starts from an unplaced instance, and the carried mark makes
            // RunCreationEvents skip this id.
            placed->m_Instflags = (placed->m_Instflags & ~INSTANCE_ON_LAYER) | INSTANCE_CARRIED_PERSISTENT;
            placed->i_layer = layerId;
            PlaceOnLayer(room, placed, layerId);
            placed->m_Instflags &= ~INSTANCE_IN_TREE;
            placed->QueueTreeUpdate();
            carried->i_object = nullptr;
            // The placed copy now stands for the carried instance, so the steps below, which would
            // link a second instance under the same id, are skipped.
            continue;
        }
        if (carried->i_object) carried->i_object->AddInstance(carried);
        carried->m_Instflags |= INSTANCE_BBOX_DIRTY;
        // The room may hold a layer element for this id already. It is removed before the instance
        // is placed, so that the id does not end up with two elements.
        if (auto* slot = room->instanceElementById.Find(static_cast<uint32_t>(carried->i_id)))
            LayerManager::RemoveElement(room, slot->value->id, false, false);
        room->activeInstances.InsertByDepth(carried);
        carried->AddToIdMap();
        carried->m_Instflags &= ~INSTANCE_ON_LAYER;
        carried->i_layer = layerId;
        PlaceOnLayer(room, carried, layerId);
        // The tree bit refers to the previous room's collision tree. It is dropped before
        // QueueTreeUpdate below enters the instance into the present one.
        carried->m_Instflags = (carried->m_Instflags & ~INSTANCE_IN_TREE) | INSTANCE_CARRIED_PERSISTENT;
        if (CObject* object = carried->i_object) {
            // The search starts at the object itself and climbs its parents. One match anywhere in
            // the chain is enough to mark the instance's own object as collision-queried.
            for (CObject* a = object; a; a = a->m_pParent)
                if (a->m_flags & (OBJECT_HAS_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED)) {
                    object->m_flags |= OBJECT_COLLISION_QUERIED;
                    break;
                }
        }
        carried->QueueTreeUpdate();
    }
    CarriedInstances.clear();
}

// Pre-create, pre-creation code, create and creation code of the instances
// the room copy built, in record order.
void RunCreationEvents(CRoom* room)
{
    std::vector<int32_t> ids;
    // The swap empties the room's list, so the events run once, and instances created by their
    // code cannot disturb the vector being walked.
    ids.swap(room->createdInstanceIds);
    for (int32_t id : ids) {
        // Looked up by id, since the code of an earlier instance may have destroyed this one.
        CInstance* instance = InstanceIdMap_Find(id);
        if (!instance) continue;
        if (instance->m_Instflags & INSTANCE_CARRIED_PERSISTENT) {
            // A carried instance had its creation events when it was first made. The mark is used
            // up here and the events are skipped.
            instance->m_Instflags &= ~INSTANCE_CARRIED_PERSISTENT;
            continue;
        }
        if (instance->m_Instflags & (INSTANCE_DEAD | INSTANCE_PENDING_DESTROY)) continue;
        DispatchEvent(instance, instance, EVENT_PRECREATE, 0);
        RunCode(instance, instance->i_precreationcode);
        DispatchEvent(instance, instance, EVENT_CREATE, 0);
        RunCode(instance, instance->i_creationcode);
        // Set after all four steps, so during its own create event an instance does not yet have
        // this flag.
        instance->m_Instflags |= INSTANCE_CREATED;
    }
}

// Room creation code belongs to no instance, so it gets a fresh struct as self, and the current
// event is set to values that name no object. The previous event is put back afterwards; RunCode
// catches script errors, so they do not bypass that.
void RunRoomCreationCode(CRoom* room)
{
    ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t object = Current_Event_Object, type = Current_Event_Type, number = Current_Event_Number;
    Current_Event_Object = -1;
    Current_Event_Type = -2;
    Current_Event_Number = -1;
    RunCode(AsInstance(self), room->creationCode);
    Current_Event_Object = object;
    Current_Event_Type = type;
    Current_Event_Number = number;
}

bool ServiceRoomExists() { return CurrentRoom != nullptr; }
bool ServiceRoomPersistent() { return CurrentRoom && CurrentRoom->persistent; }
CInstance* ServiceFirstActive() { return CurrentRoom ? CurrentRoom->activeInstances.first : nullptr; }
CInstance* ServiceFirstDeactivated() { return CurrentRoom ? CurrentRoom->deactivatedInstances.first : nullptr; }
int32_t ServiceSwitchCode() { return RoomSwitchCode; }

void ServiceRelinkByDepth(CInstance* instance)
{
    // An instance outside the active list, for example a deactivated one, must not be inserted
    // into it.
    if (!CurrentRoom || !CurrentRoom->activeInstances.Contains(instance)) return;
    // InsertByDepth finds the place from the present depth, so the instance has to leave its old
    // place first.
    CurrentRoom->activeInstances.Unlink(instance);
    CurrentRoom->activeInstances.InsertByDepth(instance);
}

// In layer-model games a depth change moves the instance between layers
// and leaves the event order of the active list as it is; otherwise an
// active instance takes its new place in the depth-ordered list.
void ServiceDepthChanged(CInstance* instance)
{
    if (UseLayersAndCameras) {
        LayerManager::UpdateInstanceDepth(instance);
        return;
    }
    if (!(instance->m_Instflags & INSTANCE_DEACTIVATED)) ServiceRelinkByDepth(instance);
}

int32_t VariableLayerKind(int32_t layerId)
{
    const CLayer* layer = LayerManager::GetLayerFromID(CurrentRoom, layerId);
    // 0 means no such layer, 1 an ordinary layer and 2 a dynamic one.
    return !layer ? 0 : layer->dynamic ? 2 : 1;
}

void VariableRemoveFromLayer(CInstance* instance, int32_t layerId)
{
    LayerManager::RemoveInstanceFromLayer(CurrentRoom, LayerManager::GetLayerFromID(CurrentRoom, layerId), instance);
}

void VariableAddToLayer(CInstance* instance, int32_t layerId)
{
    LayerManager::AddInstanceToLayer(CurrentRoom, LayerManager::GetLayerFromID(CurrentRoom, layerId), instance);
}

// Skeleton sprites count their frames by the game's frame rate and the
// running room's speed, and answer image_number and image_index themselves.
void InstallSkeletonServices()
{
    SkeletonServices services;
    services.frameRate = GetCurrentFrameRate;
    // Without a current room the speed is 0, so Update_RoomSpeed is not asked.
    services.roomSpeed = [] { return CurrentRoom ? Update_RoomSpeed() : 0; };
    SkeletonServices_Set(services);
    // The host is fetched, changed and stored whole. Starting from an empty one would lose the
    // hooks set by the other installer.
    InstanceVariableHost instance = InstanceVariableHost_Get();
    instance.imageNumber = Skeleton_ImageNumber;
    instance.imageIndex = Skeleton_ImageIndex;
    InstanceVariableHost_Set(instance);
}

// What the instance variables reach of layers.
void InstallVariableHooks()
{
    InstanceVariableHost instance = InstanceVariableHost_Get();
    instance.layerKind = VariableLayerKind;
    instance.removeFromLayer = VariableRemoveFromLayer;
    instance.addToLayer = VariableAddToLayer;
    InstanceVariableHost_Set(instance);
}

void InstallObjectServices()
{
    // The cast is unchecked: callers must pass a script object that really is an instance.
    InstanceIdOf = [](ScriptObject* instance) { return static_cast<CInstance*>(instance)->i_id; };
    ObjectServices services = ObjectServices_Get();
    services.roomExists = ServiceRoomExists;
    services.roomPersistent = ServiceRoomPersistent;
    services.firstActive = ServiceFirstActive;
    services.firstDeactivated = ServiceFirstDeactivated;
    services.roomSwitchCode = ServiceSwitchCode;
    services.relinkByDepth = ServiceRelinkByDepth;
    services.depthChanged = ServiceDepthChanged;
    // Copied by value, so a later change of the flag does not reach the services until they are
    // installed again.
    services.useLayerModel = UseLayersAndCameras;
    ObjectServices_Set(services);
}

// Deletes the rooms still in the table, such as persistent rooms that were left earlier.
// CurrentRoom is cleared with them so that it cannot point to a deleted room.
void FreeLiveRooms()
{
    for (CRoom*& room : RoomStateTable) {
        delete room;
        room = nullptr;
    }
    RoomStateTable.clear();
    CurrentRoom = nullptr;
}

// Pages still loading are drawn with the first frame of the sprite that
// texturegroup_set_mode names.
void InstallLoadingSprite()
{
    g_TextureLoader.spriteFirstTexture = [](int32_t sprite) {
        const CSprite* s = Sprite_Get(sprite);
        TexturePageEntry entry;
        // -1 stands for no texture: either the sprite does not exist or it has no entry for frame
        // 0.
        return s != nullptr && s->FrameEntry(0, &entry) ? static_cast<int32_t>(entry.texture) : -1;
    };
}

} // namespace

// Loads the room chunk and checks that the game has a room to start in. Failures from all three
// checks collect in one string, which is stored as the last error and printed before false is
// returned.
bool Room_Prepare()
{
    const GameChunk* chunk = GameData_KeptChunk(ChunkTag("ROOM"));
    UseLayersAndCameras = UseLayerModel;
    LastInstanceId = g_GameHeader.lastInstanceId;
    LastTileId = g_GameHeader.lastTileId;
    std::string error;
    if (chunk) {
        RoomChunkSource source;
        source.image = g_pWadBase;
        source.imageSize = g_WadSize;
        source.payloadOffset = chunk->offset;
        source.payloadLength = chunk->length;
        source.dataVersion = g_GameHeader.dataVersion;
        source.hasCode = g_CodeChunk.present;
        if (!ROOM_Load(source, &error)) error = "Error in the game data, chunk ROOM: " + error;
    } else {
        // Without a chunk the table is only initialised; the checks on the room order below still
        // apply.
        Room_Init();
    }
    if (error.empty()) {
        Room_SetOrder(g_GameHeader.roomOrder);
        // Checked first, because Room_First needs an order to take its answer from.
        if (RoomOrder.empty())
            error = "Error in the game data: the room order is empty, so the game has no first room";
        else if (!Room_Exists(Room_First()))
            error = "Error in the game data: the first room of the room order (" + std::to_string(Room_First()) +
                    ") does not exist";
    }
    if (!error.empty()) {
        GameData_SetLastError(error);
        MainConsole->Output("%s\n", error.c_str());
        return false;
    }
    return true;
}

// Acts on the pending request and returns true when the game is to end. The special codes are
// handled by name; any other value is taken as a room index.
bool ProcessRoomSwitch()
{
    switch (RoomSwitchCode) {
    case kRoomSwitchNone:
        return false;
    case kRoomSwitchEndGame:
    case kRoomSwitchErrorEnd:
        g_GameStarted = false;
        return true;
    case kRoomSwitchRestart:
        // The old game is torn down completely before Run_Start builds the new one. The loop goes
        // on, hence false.
        EndGame();
        Gamepad_ResendDiscovered();
        Run_Start();
        Debug_ResumeBreakpoints();
        return false;
    default:
        SwitchRoom(RoomSwitchCode);
        return false;
    }
}

void SwitchRoom(int32_t index)
{
    // Logged before EndRoom, while CurrentRoomIndex still names the room being left.
    Debug_AddMessage(kDebugEventGameFlow, "Room switch from %s to %s", Room_GetName(CurrentRoomIndex),
                     Room_GetName(index));
    EndRoom(false);
    StartRoom(index, false);
}

// Makes a room current, either by reviving its live copy or by copying the stored room, and then
// runs the start events. Creation events and room creation code run for a fresh copy only; Room
// Start is raised in both cases.
void StartRoom(int32_t index, bool gameStart)
{
    // Cleared before any event runs, so a nonzero-or-not comparison with kRoomSwitchNone further
    // down detects requests made by this room's own events.
    RoomSwitchCode = kRoomSwitchNone;
    if (gameStart) IO_Clear();
    Effect_Clear();
    if (index < 0) return;
    // The table has to grow before the reference below is taken, since resizing would leave that
    // reference dangling. Index 5 needs at least 6 slots.
    if (RoomStateTable.size() <= static_cast<size_t>(index)) RoomStateTable.resize(static_cast<size_t>(index) + 1);
    CurrentRoomIndex = index;
    CRoom*& live = RoomStateTable[static_cast<size_t>(index)];
    bool fresh = false;
    if (live) {
        CurrentRoom = live;
        for (CInstance* i = live->activeInstances.first; i; i = i->i_roomnext) {
            // Undoes what EndRoom did when it left this persistent room: the instances rejoin
            // their object's lists and the id map. Their tree bits are stale because the collision
            // tree was reset.
            if (i->i_object) i->i_object->AddInstance(i);
            i->AddToIdMap();
            i->m_Instflags &= ~INSTANCE_IN_TREE;
            i->RefreshCollision();
        }
        for (CInstance* i = live->deactivatedInstances.first; i; i = i->i_roomnext)
            i->m_Instflags &= ~INSTANCE_IN_TREE;
        RebuildCollisionTree(true);
    } else {
        live = new CRoom;
        CurrentRoom = live;
        // The live room is a copy, so play does not alter the stored room and a later visit can
        // start afresh.
        Room_AssignCopy(live, Room_Get(index), true);
        fresh = true;
    }
    CRoom* room = live;
    Room_UpdateRenderSize();
    if (!ActiveCollisionTree) RebuildCollisionTree(false);
    if (UseLayersAndCameras) g_CameraManager.PrepareRoomCameras();
    LayerManager::PlaceAllInstances();
    if (UseLayersAndCameras) ParticleSystem_RoomStart();
    // Must precede RunCreationEvents, which relies on the carried mark set here to avoid creating
    // a persistent instance twice.
    BringCarriedInstances(room);
    if (fresh) RunCreationEvents(room);
    Settle(false);
    // A create event may already have asked for another room. Game Start is then not raised, and
    // Room Start below is skipped as well.
    if (gameStart && RoomSwitchCode == kRoomSwitchNone) {
        EventToActive(EVENT_OTHER, kOtherGameStart);
        Settle(false);
    }
    if (fresh && room->hasCreationCodeText && room->creationCode) RunRoomCreationCode(room);
    if (RoomSwitchCode == kRoomSwitchNone) EventToActive(EVENT_OTHER, kOtherRoomStart);
    EffectsManager::BroadcastEvent("room_start");
    Settle(false);
}

// Runs the end events, gathers the persistent instances and then deletes the room or parks it in
// RoomStateTable. With gameEnd set, Game End and the clean-up of persistent instances come before
// the gathering.
void EndRoom(bool gameEnd)
{
    CRoom* room = CurrentRoom;
    if (!room) return;
    // The cameras learn whether to stay with the room before ReleaseRoomCameras runs, which would
    // otherwise see outdated marks.
    for (const RoomView& view : room->views)
        if (view.cameraId != -1)
            if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->keepWithRoom = room->persistent;
    if (UseLayersAndCameras) g_CameraManager.ReleaseRoomCameras();
    Settle(true);
    // The pending request is set aside while the end events run and restored afterwards, so a
    // request made by those events is discarded.
    const int32_t saved = RoomSwitchCode;
    RoomSwitchCode = kRoomSwitchNone;
    EffectsManager::BroadcastEvent("room_end");
    EventToActive(EVENT_OTHER, kOtherRoomEnd);
    Settle(true);
    if (gameEnd) {
        DispatchEventToAll(EVENT_OTHER, kOtherGameEnd);
        Room_CleanUpPersistentInstances();
        Settle(true);
    }
    RoomSwitchCode = saved;
    if (UseLayersAndCameras) ParticleSystem_RoomEnd();
    IO_DeleteAllVirtualKeys();
    Room_UpdateActivation();
    g_PendingActivationList.clear();

    CarriedInstances.clear();
    for (CInstance* i = room->activeInstances.first; i; i = i->i_roomnext) {
        // Of these four flags exactly the persistent one must be set. A persistent instance that
        // is deactivated or about to be destroyed is not carried.
        if ((i->m_Instflags & (INSTANCE_PENDING_DESTROY | INSTANCE_PERSISTENT | INSTANCE_DEACTIVATED | INSTANCE_DEAD)) !=
            INSTANCE_PERSISTENT)
            continue;
        CarriedInstance c{i, std::string(), false};
        // The name is remembered for ordinary layers only. An instance from a dynamic layer gets a
        // layer chosen for it in the next room.
        if (i->m_Instflags & INSTANCE_ON_LAYER)
            if (CLayer* layer = LayerManager::GetLayerFromID(room, i->i_layer); layer && !layer->dynamic) {
                c.hasLayerName = layer->name != nullptr;
                if (layer->name) c.layerName = layer->name;
            }
        CarriedInstances.push_back(c);
    }
    // A separate loop, because unlinking during the walk above would change the list being
    // followed.
    for (CarriedInstance& c : CarriedInstances) DetachKeepingObject(room, c.instance);
    Settle(true);
    g_ActiveListDirty = g_DeactivatedListDirty = true;

    if (!room->persistent) {
        LayerManager::ReleaseAllElements();
        delete room;
        // The empty slot tells StartRoom to build a fresh copy on the next visit.
        RoomStateTable[static_cast<size_t>(CurrentRoomIndex)] = nullptr;
    } else {
        // The room keeps its instances, but they leave the object lists and the id map so that the
        // next room's lookups do not find them. StartRoom links them again on return.
        for (CInstance* i = room->activeInstances.first; i; i = i->i_roomnext) {
            if (i->m_Instflags & INSTANCE_SKIP_MASK) continue;
            if (i->i_object) i->i_object->RemoveInstance(i);
            i->m_Instflags &= ~INSTANCE_ON_LAYER;
            i->RemoveFromIdMap();
        }
        LayerManager::ReleaseAllElements();
        // Matches StartRoom, which clears the tree bits of a revived room and rebuilds the tree.
        ResetCollisionTree();
    }
    CurrentRoom = nullptr;
    g_PendingActivationList.clear();
}

// Installs the services first, since extension start-up and the first room's events may already
// use them, then prepares an empty room table and enters the first room.
void Run_Start()
{
    InstallObjectServices();
    RenderStateManager::PopStates();
    RenderStateManager::PushStates();
    InstallBuiltinVariableServices();
    InstallSkeletonServices();
    InstallVariableHooks();
    InstallLoadingSprite();
    EffectsManager::Init();
    NullConsole->Output("Done g_EffectsManager.Init()\n");
    NullConsole->Output("Done RenderStateManager\n");
    BuildEventObjectLists();
    NullConsole->Output("Done ObjectLists\n");
    if (!Extension_Initialize()) return;
    NullConsole->Output("Done Extension_Initialize\n");
    // One empty slot per room; this also discards the pointers of a previous game, whose rooms
    // EndGame has freed.
    RoomStateTable.assign(static_cast<size_t>(Room_Count()), nullptr);
    if (!CarriedInstances.empty()) {
        // The persistent instances carried out of the ended game go with it.
        NullConsole->Output("Doing Persistent Instances\n");
        for (const CarriedInstance& c : CarriedInstances) RemoveFromObjectContainer(c.instance);
        CarriedInstances.clear();
        NullConsole->Output("Done Persistent Instances\n");
    }
    // Extension start-up may have ended the game, in which case no room is entered.
    if (RoomSwitchEndsGame()) {
        NullConsole->Output("Game ended before loading first room\n");
        g_GameStarted = false;
        return;
    }
    const int32_t first = Room_First();
    NullConsole->Output("About to startroom\n");
    StartRoom(first, true);
    // Events of the first room may have asked for another, which is entered at once. A request
    // made during that second start waits for ProcessRoomSwitch.
    if (RoomSwitchCode >= 0) SwitchRoom(RoomSwitchCode);
}

// The room ends first, because its end events still need the live rooms, physics and extensions
// that are released afterwards.
void EndGame()
{
    EndRoom(true);
    FreeLiveRooms();
    Physics_FreeAll();
    if (!Extension_Finalize()) return;
    Audio_StopAllVoices();
    GR_Text_ResetState(g_GameOptions.drawColour);
    RenderStateManager::SetDefaults();
    ResetCollisionTree();
    EffectsManager::ClearRoomEffects();
    GCCollectFrame(4);
}
