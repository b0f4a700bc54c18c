#include "program_run.h"

#include <cstdarg>
#include <cstdio>

#include "../e2e/game_snippets.h"
#include "../object/loaded_game.h"
#include "core/debug_console.h"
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
#include "vm/builtin_variables.h"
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

std::string Program_Run(const GeneratedProgram& program, bool fastPathsOff)
{
    GameBuilder builder = Program_Game(program);
    std::vector<uint8_t> image;
    try {
        image = builder.Build();
    } catch (const std::exception& e) {
        return std::string("not built: ") + e.what() + "\n";
    }

    static TranscriptConsole console;
    IDebugConsole* const savedConsole = OutputConsole;
    void (*const savedUncaught)(const HVQESException&) = HandleUncaughtException;
    OutputConsole = &console;
    HandleUncaughtException = RecordError;
    g_Transcript.clear();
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
        try {
            Run_Start();
        } catch (const HVQESException& e) {
            RecordError(e);
        }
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
    FreeLoadedGame();
    g_GameStarted = false;
    g_VMFastPathsOff = false;
    return g_Transcript;
}
