/*
 * Builds small games in memory, loads them in the order the room code needs, and drives them so
 * that tests can compare event orders. SetUp empties the built-in table, registers the functions
 * scripts may call and resets the global run state; Load then turns a builder into an image and
 * reads objects, backgrounds and rooms from it. Start raises the first events, and each Frame call
 * advances the game once. Scripts report through the static trace and errors vectors, which SetUp
 * clears, so their contents outlive a test until the next one begins. TearDown ends a game that
 * still has a room before the loaded data it uses is freed.
 */
#include "room_fixture.h"

#include "../object/loaded_game.h"
#include "asset/background.h"
#include "core/game_header_info.h"
#include "game/run_state.h"
#include "game/game_builtins.h"
#include "game/game_commands.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_strings.h"
#include "game/room_switch.h"
#include "game/update_stage.h"
#include "object/event_builtins.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/instance_access_impl.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "room/camera_builtins.h"
#include "room/camera_manager.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/room_table.h"
#include "room/sequence_update.h"
#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "vm/vm_services.h"

std::vector<std::string> RoomGameTest::trace;

namespace {

void Trace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The script drops this result with popz.v, but it is still set, so the slot holds a defined
    // value. A missing or non-string first argument is recorded as "?", so the call still leaves
    // an entry.
    InitUndefined(result);
    std::string text = argc > 0 && KindOf(args[0]) == VALUE_STRING ? args[0].pRefString->text : "?";
    // Room creation code runs with a self that is no instance, so the kind is checked before the
    // id is read; such entries end in "@-1".
    const bool isInstance = self && self->objectKind == OBJECT_KIND_INSTANCE;
    text.push_back('@');
    text.append(std::to_string(isInstance ? self->i_id : -1));
    RoomGameTest::trace.push_back(text);
}

// Handler found by SetUp and put back by TearDown, so the recording does not leak into other tests
// of the same program.
void (*g_PreviousUncaught)(const HVQESException&) = nullptr;

// Sequences reach the rooms they play in through the services the runner's
// start-up installs: every program that plays rooms has them from the start.
const bool g_SequenceServicesInstalled = (Room_InstallSequenceServices(), true);

// Script errors that reach the event dispatch are recorded, not presented.
void RecordUncaught(const HVQESException& e)
{
    RoomGameTest::errors.push_back(e.message);
}

} // namespace

std::vector<std::string> RoomGameTest::errors;

void RoomGameTest::SetUp()
{
    g_PreviousUncaught = HandleUncaughtException;
    HandleUncaughtException = RecordUncaught;
    // As in the runner, what the game keeps alive is held by the object
    // container, so that the game's end may collect.
    if (!TheObjectContainer) TheObjectContainer = new ObjectContainer();
    errors.clear();
    // The table is emptied first, so "trace" and the runner's functions are registered afresh for
    // each test.
    ClearBuiltinFunctions();
    AddBuiltinFunction("trace", Trace, -1);
    RegisterGameFunctions();
    RegisterEventFunctions();
    RegisterCameraFunctions();
    trace.clear();
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    RoomSwitchCode = kRoomSwitchNone;
    g_ExitCode = 0;
    GameCommands_Reset();
    InstanceAccess_Install();
    VMServices vm;
    vm.gameString = GameStrings_Get;
    VM_SetServices(vm);
}

void RoomGameTest::TearDown()
{
    // The game's end runs events such as clean-up, so it must come before the rooms, objects and
    // backgrounds are freed.
    if (CurrentRoom) EndGame();
    RoomSwitchCode = kRoomSwitchNone;
    Room_Free();
    g_CameraManager.Clear();
    g_CameraManager.cameras.assign(1, nullptr);
    g_CameraManager.firstUserSlot = 0;
    DefaultCameraId = -1;
    FreeLoadedGame();
    Background_FreeAll();
    // Restored after EndGame, so script errors raised by the closing events are still recorded.
    HandleUncaughtException = g_PreviousUncaught;
    g_GameStarted = false;
    g_ExitCode = 0;
}

bool RoomGameTest::Load(GameBuilder& builder, std::string* error)
{
    FreeGameData();
    // The image is a member because the file layer is handed a pointer into it, which has to stay
    // valid after Load returns.
    m_image = builder.Build();
    GameFile_SetImage(m_image.data(), static_cast<uint32_t>(m_image.size()), false);
    if (!WadPrescan() || !ProcessChunks(g_pWadBase, g_WadSize)) {
        if (error) *error = GameData_LastError();
        return false;
    }
    // A game without this chunk skips the step and goes on loading; only a chunk that is present
    // and refused makes Load fail.
    if (const GameChunk* c = GameData_KeptChunk(ChunkTag("OBJT"))) {
        ObjectChunkSource source;
        source.image = g_pWadBase;
        source.imageSize = g_WadSize;
        source.payloadOffset = c->offset;
        source.payloadLength = c->length;
        source.version = builder.header.dataVersion;
        std::string message;
        if (!Object_Load(source, &message)) {
            if (error) *error = message;
            return false;
        }
    }
    // The backgrounds are read before the rooms, whose stretched slots
    // are scaled by their size.
    if (const GameChunk* c = GameData_KeptChunk(ChunkTag("BGND"))) {
        std::string message;
        if (!Background_Load(g_pWadBase, g_WadSize, c->offset, c->length, UseLayerModel, &message)) {
            if (error) *error = message;
            return false;
        }
    }
    if (!Room_Prepare()) {
        if (error) *error = GameData_LastError();
        return false;
    }
    return true;
}

void RoomGameTest::LoadOrFail(GameBuilder& builder)
{
    std::string error;
    // ASSERT_TRUE needs a function returning void, so this wraps the bool Load and adds its
    // message to the failure.
    ASSERT_TRUE(Load(builder, &error)) << error;
}

void RoomGameTest::Start()
{
    g_GameStarted = true;
    Run_Start();
}

bool RoomGameTest::Frame()
{
    // The switch comes last, so a room change requested by a step event takes effect within the
    // same Frame call, after the dead instances are swept.
    DoUpdate();
    UpdateActiveLists();
    Room_RemoveDeadInstances(false);
    return ProcessRoomSwitch();
}

void RoomGameTest::TraceCode(GameBuilder& builder, const std::string& codeName, const std::string& text,
                             const std::string& extra)
{
    // `extra` is pasted between the trace call and the exit, so it must end with its own newline
    // and leave the stack balanced. `text` goes in unescaped and must not contain a quote.
    builder.AddCode(codeName, "push.s \"" + text + "\"\nconv.s.v\ncall.i trace 1\npopz.v\n" + extra + "exit.i\n");
}

void RoomGameTest::AddTracedObject(GameBuilder& builder, const std::string& name,
                                   const std::vector<TracedEvent>& events, bool persistent)
{
    ObjectDesc o;
    o.name = name;
    o.persistent = persistent;
    for (const TracedEvent& e : events) {
        // The name comes from object, type and subtype: "obj" with type 7, subtype 4 gives
        // "obj_7_4". One object therefore cannot list the same pair twice without a name clash.
        const std::string code = name + "_" + std::to_string(e.type) + "_" + std::to_string(e.subtype);
        TraceCode(builder, code, e.text);
        // Events keep the order of the list, which lets a test replace one by its index.
        o.events.push_back({e.type, e.subtype, code});
    }
    builder.objects.push_back(o);
}
