#include "program_run.h"

#include <cstdarg>
#include <cstdio>

#include "block_trace.h"

#include "../e2e/game_snippets.h"
#include "../object/loaded_game.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "data/json_builtins.h"
#include "game/run_state.h"
#include "game/game_builtins.h"
#include "game/game_commands.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_header.h"
#include "game/game_strings.h"
#include "game/object_chunk.h"
#include "game/room_switch.h"
#include "game/variable_registrar.h"
#include "lib/debug_output.h"
#include "lib/math_registrar.h"
#include "object/event_builtins.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance_access_impl.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "object/variable_builtins.h"
#include "room/camera_builtins.h"
#include "room/camera_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "room/run_commands.h"
#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/builtin_variables.h"
#include "vm/gc_collector.h"
#include "vm/reserved_functions.h"
#include "vm/script.h"
#include "vm/script_run.h"
#include "vm/vm_exception.h"
#include "vm/vm_exec.h"
#include "vm/vm_services.h"

namespace {

constexpr uint16_t kNoLocalsFlag = 4 << 13;
constexpr uint64_t kCopyOnWriteOption = 1ull << 29;

// The lines the program prints, and the errors that end its scripts.
std::string g_Transcript;
// Whether an error nothing caught ended the program.
bool g_Uncaught = false;

class TranscriptConsole final : public IDebugConsole {
public:
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        g_Transcript += text;
        return 0;
    }
};

void RecordError(const HVQESException& e)
{
    g_Transcript += std::string("error: ") + e.message + "\n";
    g_Uncaught = true;
}

void RegisterFunctions()
{
    ClearBuiltinFunctions();
    RegisterInternalFunctions();
    RegisterGameFunctions();
    RegisterEventFunctions();
    RegisterCameraFunctions();
    RegisterMathFunctions();
    RegisterVariableFunctions();
    RegisterDebugOutputFunctions();
    RegisterJsonFunctions();
}

} // namespace

GameBuilder Program_Game(const GeneratedProgram& program)
{
    GameBuilder b;
    if (program.copyOnWrite) b.options.flags = kCopyOnWriteOption;
    for (const GeneratedScript& s : program.scripts) {
        b.AddCode("qes_Script_" + s.name, s.body, s.locals,
                  uint16_t(s.arguments | (s.noLocals ? kNoLocalsFlag : 0)));
        b.AddScript(s.name, "qes_Script_" + s.name);
    }
    b.AddCode("qes_Object_tester_Create_0", program.create, 4);
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "qes_Object_tester_Create_0"}};
    ObjectDesc thing;
    thing.name = "thing";
    ObjectDesc ghost;
    ghost.name = "ghost";
    b.objects = {tester, thing, ghost};
    AddRoomOfInstances(b, {1, 1, 0});
    return b;
}

namespace {

constexpr int64_t kNoTimeLimit = int64_t(1) << 50;

// The holders of the game's constant texts made so far.
void AddLastingHolders(std::vector<const void*>& holders)
{
    for (uint32_t i = 0; i < g_VMGameStringHolders.capacity; ++i)
        if (const RefString* holder = g_VMGameStringHolders.holders[i]) holders.push_back(holder);
}

int64_t BytesInUse()
{
    uint64_t used = 0;
    uint64_t spare = 0;
    uint64_t peak = 0;
    MemoryManager::GetUsage(&used, &spare, &peak);
    return int64_t(used);
}

// Runs the program's game into g_Transcript and ends it; adds the constant
// text holders it made to `lasting`. Returns where it returns to, the outermost frame that every run shares.
const void* RunGame(const ProgramImage& built, bool fastPathsOff, bool errorsSuppressed,
                    std::vector<const void*>& lasting)
{
    const void* const returnAddress = __builtin_return_address(0);
    if (!built.error.empty()) {
        g_Transcript += "not built: " + built.error + "\n";
        return returnAddress;
    }
    std::vector<uint8_t> image = built.bytes;

    static TranscriptConsole console;
    IDebugConsole* const savedConsole = OutputConsole;
    void (*const savedUncaught)(const HVQESException&) = HandleUncaughtException;
    OutputConsole = &console;
    HandleUncaughtException = RecordError;
    if (!TheObjectContainer) TheObjectContainer = new ObjectContainer();
    if (BuiltinVariableCount() == 0) RegisterAllVariables();
    RegisterFunctions();
    // An exception no script caught ends the runner; here the next program
    // runs, and starts with none pending. The value left from the last one
    // may name what its game freed: it is dropped, not released.
    ScriptUnwindPending = false;
    g_ExceptionThrown = false;
    InitUndefined(g_PendingException);
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    RoomSwitchCode = kRoomSwitchNone;
    GameCommands_Reset();
    InstanceAccess_Install();
    VMServices vm;
    vm.gameString = GameStrings_Get;
    vm.builtinVariableCount = BuiltinVariableCount;
    vm.builtinVariableGet = GetBuiltinVariableForPush;
    VM_SetServices(vm);
    g_VMFastPathsOff = fastPathsOff;

    GameFile_SetImage(image.data(), uint32_t(image.size()), false);
    const bool loaded = WadPrescan() && ProcessChunks(g_pWadBase, g_WadSize) && ObjectChunk_Load() &&
                        Script_Prepare() && Room_Prepare();
    if (!loaded) {
        g_Transcript += "not loaded: " + GameData_LastError() + "\n";
    } else {
        // The runner takes the game's copy-on-write option as it starts.
        ArrayCopyOnWrite = g_GameOptions.copyOnWrite;
        g_GameStarted = true;
        RuntimeErrorsSuppressed = errorsSuppressed;
        try {
            Run_Start();
        } catch (const HVQESException& e) {
            RecordError(e);
        }
        RuntimeErrorsSuppressed = false;
        RuntimeErrorRaised = false;
    }

    OutputConsole = savedConsole;
    HandleUncaughtException = savedUncaught;
    if (CurrentRoom) EndGame();
    RoomSwitchCode = kRoomSwitchNone;
    Room_Free();
    g_CameraManager.Clear();
    g_CameraManager.cameras.assign(1, nullptr);
    g_CameraManager.firstUserSlot = 0;
    DefaultCameraId = -1;
    AddLastingHolders(lasting);
    FreeLoadedGame();
    // As the runner ends a game: with the roots gone, everything the game
    // made is garbage. The next run makes a new object container.
    GCReleaseGlobalRoots();
    GCCollectFinishedGame();
    // The objects it freed wait in the pools for reuse; idle time between
    // frames deletes them, and so does the end of a run.
    TrimFreeObjectPools(kNoTimeLimit);
    g_GameStarted = false;
    g_VMFastPathsOff = false;
    return returnAddress;
}

} // namespace

ProgramImage Program_Build(const GeneratedProgram& program)
{
    ProgramImage image;
    try {
        image.bytes = Program_Game(program).Build();
    } catch (const std::exception& e) {
        image.error = e.what();
    }
    return image;
}

ProgramRun Program_Run(const ProgramImage& image, bool fastPathsOff, bool errorsSuppressed, bool traced)
{
    // Room for the transcript and the list of lasting holders is taken
    // once, ahead of the first count; should either outgrow it, the growth
    // is not the program's.
    static std::vector<const void*> lasting;
    static const bool reserved = [] {
        g_Transcript.reserve(size_t(1) << 16);
        lasting.reserve(size_t(1) << 12);
        return true;
    }();
    (void)reserved;
    g_Transcript.clear();
    g_Uncaught = false;
    lasting.clear();
    const size_t capacityBefore = g_Transcript.capacity() + lasting.capacity() * sizeof(const void*);
    const int64_t bytesBefore = BytesInUse();
    const int64_t heapBytesBefore = BlockTrace_BytesInUse();
    const int32_t objectsBefore = ObjectSlotTable_Used();
    if (traced) BlockTrace_Begin();
    const void* const shared = RunGame(image, fastPathsOff, errorsSuppressed, lasting);
    if (traced) BlockTrace_End();
    int64_t lastingBytes = 0;
    for (const void* holder : lasting) lastingBytes += MemoryManager::GetSize(holder);
    const int64_t grown =
        int64_t(g_Transcript.capacity() + lasting.capacity() * sizeof(const void*) - capacityBefore);
    ProgramRun run;
    run.bytesLeft = BytesInUse() - bytesBefore - lastingBytes - grown;
    if (BlockTrace_Available())
        run.heapBytesLeft = BlockTrace_BytesInUse() - heapBytesBefore - lastingBytes -
                            int64_t(lasting.size() * MemoryManager::kLargeHeaderSize) - grown;
    run.objectsLeft = ObjectSlotTable_Used() - objectsBefore;
    if (traced) {
        lasting.push_back(g_Transcript.data());
        run.blocksLeft = BlockTrace_Report(lasting, shared);
    }
    run.transcript = g_Transcript;
    run.uncaught = g_Uncaught;
    return run;
}
