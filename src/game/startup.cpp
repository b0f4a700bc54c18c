#include "asset/font_builtin.h"
#include "asset/font_draw.h"
#include "asset/font_table.h"
#include "asset/particle_shapes.h"
#include "game/chunk_readers.h"
#include "game/crash_reports.h"
#include "game/run_state.h"
#include "render/texture_page_entry.h"
#include "asset/vector_draw.h"
#include "audio/audio_builtins.h"
#include "audio/audio_state.h"
#include "audio/video_player.h"
#include "core/profiler.h"
#include "render/vertex_buffer.h"
#include "render/vertex_builtins.h"
#include "render/vertex_format.h"
#include "render/vertex_format_builtins.h"
#include "draw/draw_builtins.h"
#include "draw/debug_draw.h"
#include "asset/text_layer.h"
#include "game/frame_stages.h"
#include "game/startup.h"
#include "game/variable_registrar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "audio/audio_system.h"
#include "asset/background.h"
#include "asset/collision_options.h"
#include "asset/particle_type.h"
#include "asset/sprite_table.h"
#include "data/async_request.h"
#include "core/debug_console.h"
#include "core/directories.h"
#include "core/job_manager.h"
#include "core/memory_manager.h"
#include "core/timing.h"
#include "data/buffer_async_group.h"
#include "data/buffer_builtins.h"
#include "data/buffer_table.h"
#include "data/ds_async_maps.h"
#include "data/ds_builtins.h"
#include "data/ds_tables.h"
#include "game/file_registrar.h"
#include "game/debug_side_file.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_header.h"
#include "game/game_strings.h"
#include "core/command_line.h"
#include "game/dialogs.h"
#include "game/game_builtins.h"
#include "game/highscore.h"
#include "game/interaction_builtins.h"
#include "game/load_game.h"
#include "game/object_chunk.h"
#include "game/main_loop.h"
#include "game/message_pump.h"
#include "game/misc_registrar.h"
#include "game/options_ini.h"
#include "game/splash.h"
#include "input/window_caption.h"
#include "input/gamepad_backends.h"
#include "input/gamepad_builtins.h"
#include "input/gesture_recognisers.h"
#include "input/gesture_screen.h"
#include "input/main_window.h"
#include "input/window_geometry.h"
#include "input/window_input.h"
#include "net/debugger_link.h"
#include "input/input_state.h"
#include "input/view_port_table.h"
#include "render/d3d_display.h"
#include "render/d3d_frame.h"
#include "net/debug_messages.h"
#include "net/debug_overlay_draw.h"
#include "net/network_builtins.h"
#include "net/profiler_start.h"
#include "net/socket_table.h"
#include "physics/physics_assert.h"
#include "physics/physics_registrar.h"
#include "physics/physics_runner.h"
#include "platform/memory/os_memory.h"
#include "platform/process/process.h"
#include "platform/window/gl_window.h"
#include "render/d3d_state_block.h"
#include "render/d3d_texture.h"
#include "render/draw_state.h"
#include "render/effect_types.h"
#include "render/gpu_builtins.h"
#include "render/graphics_device.h"
#include "game/room_switch.h"
#include "game/run_globals.h"
#include "game/game_builtins.h"
#include "lib/debug_output.h"
#include "lib/file_slots.h"
#include "lib/math_registrar.h"
#include "lib/time_source.h"
#include "lib/time_source_builtins.h"
#include "object/event_builtins.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_access_impl.h"
#include "object/object_table.h"
#include "object/path_table.h"
#include "object/sprite_services.h"
#include "render/primitive_draw.h"
#include "render/render_state_manager.h"
#include "render/shader_builtins.h"
#include "render/shader_table.h"
#include "render/texture_loader.h"
#include "render/texture_pages.h"
#include "render/texture_table.h"
#include "resource/buffer_surfaces.h"
#include "resource/drawn_dialog.h"
#include "resource/effect_services.h"
#include "resource/resource_registrar.h"
#include "resource/sprite_url.h"
#include "resource/video_surfaces.h"
#include "rollback/rollback_builtins.h"
#include "room/camera_builtins.h"
#include "room/camera_manager.h"
#include "room/gui_layer.h"
#include "room/layer_builtins.h"
#include "room/particle_builtins.h"
#include "room/particle_layers.h"
#include "room/motion_grid.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/room_table.h"
#include "room/run_commands.h"
#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_table.h"
#include "sequence/sprite_sequence.h"
#include "sequence/timeline.h"
#include "skeleton/animation_state.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_sprite.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "vm/script_run.h"
#include "vm/uncaught_exception.h"
#include "vm/vm_exception.h"
#include "platform/dialog/error_dialog.h"
#include "value/gc_barrier.h"
#include "value/variable_names.h"
#include "value/method_object.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "vm/builtin_variables.h"
#include "vm/code.h"
#include "vm/debugger_hooks.h"
#include "vm/variable_access.h"
#include "vm/vm_branch.h"
#include "vm/vm_stack.h"
#include "vm/extension_package.h"
#include "vm/external_builtins.h"
#include "vm/external_function.h"
#include "resource/device_registrar.h"
#include "resource/platform_stubs.h"
#include "resource/device_variables.h"
#include "game/runner_services.h"
#include "vm/runtime_error_text.h"
#include "vm/gc_collector.h"
#include "vm/vm_context.h"
#include "vm/vm_exec.h"
#include "vm/vm_services.h"
#include "vm/script.h"
#include "room/sequence_update.h"
#include "net/debugger_host.h"
#include "render/vertex_batch.h"

namespace {

// Window options bit: texture interpolation on every sampler stage.
constexpr uint32_t kTextureInterpolationOption = 0x8;

// The time the trim after the first room's creation may spend deleting
// pooled objects (microseconds), once, as the game starts.
constexpr int64_t kStartTrimBudget = 100000;

void RunnerFatalError(const char* message, int)
{
    RaiseRuntimeError("%s", message);
}

void LoadHighscores()
{
    Highscore_Clear(g_Highscores);
    Highscore_Load(g_Highscores);
}

// One registration group: its log name and its registrars, in order.
struct RegistrarGroup {
    const char* log;
    void (*registrars[5])();
};

const RegistrarGroup kRegistrarGroups[] = {
    {"HighScore..", {LoadHighscores}},
    {"Game..", {RegisterGameFunctions}},
    {"Math..", {RegisterMathFunctions}},
    {"Graphic..", {RegisterGraphicsFunctions}},
    {"Action..", {}},
    {"File..", {RegisterFileFunctions}},
    {"Resource..", {RegisterResourceFunctions}},
    {"Interaction..", {RegisterInteractionFunctions}},
    {"3D..", {RegisterGpuFunctions}},
    {"Particle..", {RegisterParticleFunctions}},
    {"Misc..", {RegisterMiscFunctions}},
    {"Time..", {RegisterTimeSourceFunctions}},
    {"DS..", {RegisterDataStructureFunctions}},
    {"Sound..", {RegisterSoundFunctions}},
    {"Physics..", {RegisterPhysicsFunctions}},
    {"Gamepad..", {RegisterGamepadFunctions}},
    {"Buffers..",
     {RegisterBufferFunctions, RegisterBufferFromVertexFunctions, RegisterBufferCompressFunctions,
      RegisterVertexBufferFunctions}},
    {"Networking..", {RegisterNetworkFunctions}},
    {"Shaders..", {RegisterShaderFunctions, RegisterVertexFormatFunctions}},
    {"Halvenor..", {RegisterDeviceFunctions, RegisterWin8Functions, RegisterLayerFunctions}},
    {"Multiplayer..", {RegisterRollbackFunctions}},
};

} // namespace

void RegisterAllFunctions()
{
    TilesetFunctionsRegistrar = RegisterTilesetFunctions;
    for (const RegistrarGroup& group : kRegistrarGroups) {
        NullConsole->Output("%s", group.log);
        for (void (*registrar)() : group.registrars)
            if (registrar) registrar();
    }
    NullConsole->Output("Fini\n");
}

namespace {

void StartJobWorkers()
{
    if (g_JobManager) return;
    g_JobManager = new JobManager();
    g_JobManager->StartWorkers();
}

} // namespace

void RunnerStartEarly()
{
    OsMemory_ShareHeap();
    if (!Process_FileReadable(g_RunnerOptions.gameFile)) {
        StartJobWorkers();
        return;
    }
    // The driver's load takes most of start-up: it begins before anything
    // else, the job workers included (nothing needs them before the game
    // data is read).
    GLWindow_PreloadDriver();
    // While it loads, the set-up of the first script code to run is done: it
    // reads the list of the process's mappings, longer with every library
    // loaded, and touches the interpreter stack's pages. The gamepad layer
    // opens later, as its built-ins are registered: opening it looks up
    // library symbols, which waits while another thread loads a library, and
    // the work here and up to the game's pre-scan needs none.
    VM_NoteNativeStack();
    VMStack_Prepare();
    StartJobWorkers();
}

bool RunnerEarlyInit()
{
    FatalErrorCallback = RunnerFatalError;
    EventDispatch_InstallErrorSource();
    Timing_Init();
    MemoryManager::EnablePools();
    IO_Clear();
    ViewPortTable_Reset();
    InitTempDirectory();
    ParticleType_DeleteAll();
    ParticleSystem_DeleteAll();
    InitRunGlobals();
    RegisterAllVariables();
    InstallDeviceVariables();
    Path_FreeAll();
    Highscore_Clear(g_Highscores);
    RegisterCameraFunctions();
    ProcessMessages();
    return true;
}

namespace {

// What the interpreter and the runtime-error presenter take from the runner.
void InstallInterpreterServices()
{
    g_CodeExecutionEnabled = g_RunnerOptions.newExecutor;
    RuntimeErrorServices errors;
    errors.variablesLoaded = Variable_UserMapExists;
    errors.timelineName = TimeLine_GetName;
    errors.roomName = Room_GetName;
    errors.currentRoom = [] { return CurrentRoomIndex; };
    errors.shaderName = Shader_CompileErrorContext;
    // Keys and buttons held when the error came are let go.
    errors.clearInput = IO_Clear;
    errors.headless = g_RunnerOptions.headless;
    errors.errorDialogs = g_RunnerOptions.errorDialog;
    if (!g_RunnerOptions.headless) {
        errors.showDialog = [](const char* text, bool canIgnore) {
            const ModalDialogScope modal(false);
            return ErrorDialog_Show(text, canIgnore);
        };
    }
    // Closing the window under a drawn dialog ends the game as closing it
    // between frames does.
    Dialogs_Install(g_RunnerOptions.headless, DialogBackend_Windowed([] {
                        g_GameStarted = false;
                        g_QuitReceived = true;
                    }));
    errors.endGame = [] { RoomSwitchCode = kRoomSwitchErrorEnd; };
    errors.endProcess = Runner_EndProcess;
    // A connected debugger is shown the error instead of the dialog and holds
    // the game until it resumes it.
    errors.debuggerTakesError = [](const char* text) {
        if (!Debug_IsConnected()) return false;
        Debug_SetPendingError(text);
        Debug_WaitWhilePaused();
        return true;
    };
    RuntimeError_SetServices(errors);
    GCSetHeadless(g_RunnerOptions.headless);
    g_NetworkDebugDump = g_RunnerOptions.networkDebug;
    VMServices services;
    services.gameString = GameStrings_Get;
    services.builtinVariableCount = BuiltinVariableCount;
    services.builtinVariableGet = GetBuiltinVariableForPush;
    VM_SetServices(services);
    g_ScriptGameEnding = [] { return RoomSwitchCode == kRoomSwitchEndGame; };
}

// The pre-scan binds extension packages as soon as it meets them.
void InstallExtensionLoading()
{
    g_PrescanExtensionReader = [](const GameChunk& chunk, std::string& error) {
        if (!Extension_Load(g_pWadBase, g_WadSize, chunk.offset, chunk.length, &error)) return false;
        RunnerServices_SetHeaderFlag(g_GameHeader.extensionHeaderFlag);
        Extension_LoadDLLs();
        return true;
    };
    DLL_SetNativeCallsBypassed(g_RunnerOptions.extBypass);
    RunnerServiceHooks services;
    services.bufferGetContent = Buffer_GetContent;
    services.bufferSetContent = Buffer_SetContent;
    services.createBuffer = CreateBuffer;
    services.getBuffer = Buffer_Get;
    services.bufferTell = Buffer_Tell;
    services.bufferData = Buffer_Data;
    services.spriteAddNew = Sprite_AddNew;
    services.spriteAsyncResult = SpriteAddAsyncResult;
    services.spriteAsyncFree = SpriteAddAsyncFree;
    RunnerServices_SetHooks(services);
    Extension_SetServiceTable(RunnerServices_Fill);
    ExtensionInstanceHooks hooks;
    hooks.create = [](bool finalization) {
        return CInstance::Create(0, 0, 0, finalization ? 0 : g_InternalObjectIndex, false);
    };
    hooks.destroy = [](CInstance* instance) { delete instance; };
    Extension_SetInstanceHooks(hooks);
}


// "-record" or "-playback" with a file: playback wins and switches recording off.
void OpenInputRecording()
{
    RunnerOptions& o = g_RunnerOptions;
    if (o.playback && !o.playbackFile.empty()) {
        o.recording = false;
        InputRecording_Open(o.playbackFile, true);
    } else if (o.recording && !o.recordFile.empty()) {
        InputRecording_Open(o.recordFile, false);
    }
}

DebuggerServer* g_DebuggerServer = nullptr;
int32_t g_DebuggerPort = kDefaultDebuggerPort;

constexpr int32_t kDebuggerPortAttempts = 5;

// The remote debugger's server, only for games built with debugging on.
void StartDebuggerServer()
{
    if (g_GameHeader.debugOff) return;
    if (!g_RunnerOptions.debug) g_IniOptions.newDebugger = true;
    else if (!g_IniOptions.newDebugger && !UseLayerModel) return;
    if (g_GameHeader.debuggerPortSet) g_DebuggerPort = static_cast<int32_t>(g_GameHeader.debuggerPort);
    // "debugIP" without a port announces to the default port.
    const int32_t pingPort = g_IniOptions.debugPort != 0 ? g_IniOptions.debugPort : kDebugPingDefaultPort;
    bool listening = false;
    if (!g_DebuggerServer) {
        OutputConsole->Output("Start debug server2\n");
        g_DebuggerServer = DebuggerServer_Create();
    }
    if (!g_DebuggerServer->enabled) {
        OutputConsole->Output("m_Debugger already set\n");
    } else {
        for (int32_t attempt = 0; attempt < kDebuggerPortAttempts && !listening; ++attempt) {
            OutputConsole->Output("Creating Debugger server port:%d\n", g_DebuggerPort);
            listening = DebuggerServer_Listen(g_DebuggerServer, g_IniOptions.debugIP, pingPort, g_DebuggerPort);
            if (listening) OutputConsole->Output("[DbgServer]%d\n", g_DebuggerPort);
            else if (attempt + 1 < kDebuggerPortAttempts) ++g_DebuggerPort;
        }
    }
    if (listening) {
        Dialogs_SetModalHooks({Debug_StartDialogThread, Debug_StopDialogThread});
        Debug_SetMouseReader([](int32_t* x, int32_t* y) { return IO_MouseButtonDirect(1, x, y); });
        DebuggerHost host;
        host.processMessages = ProcessMessages;
        host.quitReceived = [] { return g_QuitReceived; };
        host.sideFile = DebugInfo_Image;
        host.instanceName = DebugInfo_InstanceName;
        Debug_SetHost(host);
        g_ScriptDebuggerWait = Debug_WaitAtStart;
        return;
    }
    OutputConsole->Output("[DbgServer]Failed\n");
    DebuggerServer_Destroy(g_DebuggerServer);
    g_DebuggerServer = nullptr;
}
// Skeleton sprites that failed to load were each reported on the console
// as they were read; once the game has started they end it with one error.
void ReportSkeletonLoadErrors()
{
    const int32_t count = Skeleton_LoadErrorCount();
    if (count <= 0) return;
    try {
        RaiseRuntimeError("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further "
                          "errors",
                          count, Skeleton_LastLoadError());
    } catch (const HVQESException& e) {
        VM_HandleUncaughtException(e);
    }
}

} // namespace

void RunnerInit()
{
    InstallInterpreterServices();
    NullConsole->Output("Create Error Form\n");
    NullConsole->Output("\n***************************************\n*     Halvenor Runner v%d.%d(%d)[r%d]    *\n***************************************\t \n",
                        2023, 100, 0, 289);
    RunnerLoadGame();
    // A game found elsewhere than at the path given starts the driver's load
    // now, while the game data is scanned and the built-ins are registered.
    GLWindow_PreloadDriver();
    VM_SetTrace(g_RunnerOptions.trace);
    g_VMFastPathsOff = g_RunnerOptions.noFastPaths;

    NullConsole->Output("Get Resolution\n");
    g_RegisterAllFunctions = RegisterAllFunctions;
    InstallExtensionLoading();
    if (!WadPrescan()) {
        MainConsole->Output("Failed to load the game\n");
        g_ExitCode = 1;
        return;
    }
    // Chunks that need no window are read while the window opens.
    GameData_InstallChunkReaders();
    GameData_StartReadAhead();
    // Older games' console output is kept for the debugger's log text.
    DebugConsole_SetMemoryLog(g_GameHeader.majorVersion < 2);
    CrashReports_FollowSaveArea();
    NullConsole->Output("Create Window\n");
    Window_InitFullscreen((g_GameHeader.windowOptions & kWindowStartFullscreen) != 0);
    if (!CreateMainWindow(static_cast<int32_t>(g_GameHeader.defaultWindowWidth),
                          static_cast<int32_t>(g_GameHeader.defaultWindowHeight), g_GameHeader.windowOptions,
                          g_RunnerOptions.wallpaper))
        MainConsole->Output("Failed to create mainwindow\n");
    Gamepads_Start(!g_RunnerOptions.noDirectInput, g_GameHeader.featureFlags);
    Window_UpdateCaption();
    MainWindowOptions window;
    window.altEnterFullscreen = g_GameOptions.altEnterFullscreen;
    window.lostFocus = [] { g_PauseNotice.registered = true; };
    MainWindow_SetOptions(window);
    NullConsole->Output("Init Graphics\n");
    NullConsole->Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init(g_GameHeader.windowOptions)) {
        // The game cannot be shown: say why and end with a failure.
        const char* reason = GLWindow_LastError();
        std::fprintf(stderr, "Failed to initialise graphics: %s\n",
                     *reason ? reason : "no OpenGL 3.3 device on the window");
        MainConsole->Output("Failed to initialise graphics\n");
        g_ExitCode = 1;
        return;
    }
    Video_InstallRenderSurfaces();
    Buffer_InstallRenderSurfaces();
    NullConsole->Output("Background_InitTextures()\n");
    NullConsole->Output("Sprite_InitTextures()\n");
    NullConsole->Output("IO Init\n");
    IO_Init();
    OpenInputRecording();
    NullConsole->Output("Process Messages\n");
    ProcessMessages();
    NullConsole->Output("Splash!\n");
    if (!g_RunnerOptions.headless) RunSplashFrames();
    NullConsole->Output("Start Frame\n");
    if (GR_D3D_HasDevice()) GR_D3D_BeginFrame();
    NullConsole->Output("Part Create Textures\n");
    NullConsole->Output("Debug Init Remote Interface\n");
    NullConsole->Output("VM Init\n");
    Breakpoints_Clear();
    StartDebuggerServer();
    NullConsole->Output("Create Load Form\n");
    NullConsole->Output("Do The Work\n");
    if (!StartGame() && g_ExitCode == 0) g_ExitCode = 1;
    if (g_GameStarted) ReportSkeletonLoadErrors();
}

namespace {

// Gestures see the room through the layer model's switch; the window's
// mapping to the room comes from the variable host until views map it.
void InstallGestureScreen()
{
    GestureScreen screen;
    screen.layersAndCameras = [] { return UseLayerModel; };
    screen.windowToGui = RoomDraw_WindowToGui;
    GestureScreen_Set(screen);
}

// The texture drawn in place of one that is not loaded yet: the page of the
// first embedded image named with "fallbacktexture", else none (-1).
int32_t FallbackTexture()
{
    const uint8_t* entry = EMBI_FindEntry("fallbacktexture");
    if (!entry) return -1;
    TexturePageEntry e;
    std::memcpy(&e, entry, sizeof e);
    return e.texture;
}

// The renderer's frames open and close the debug overlay's time bars; the
// closed "Total" bar gives the real frame rate (fps_real). A modeless dialog
// is drawn over the finished frame.
void InstallFrameOverlay()
{
    g_FrameHooks.begin = DebugOverlay_BeginFrame;
    g_FrameHooks.end = [] {
        OverlayFrameInput input;
        input.pointerX = static_cast<float>(g_InputFrame.mouseX[0]);
        input.pointerY = static_cast<float>(g_InputFrame.mouseY[0]);
        input.click = IO_MouseButtonCheckPressed(1, 0);
        input.windowWidth = static_cast<float>(g_D3DDisplay.backBufferWidth);
        input.windowHeight = static_cast<float>(g_D3DDisplay.backBufferHeight);
        input.gameVersionMajor = g_GameOptions.versionMajor;
        input.gameVersionMinor = g_GameOptions.versionMinor;
        DebugOverlay_Draw(input);
        Dialogs_DrawModeless();
    };
    DebugDraw_Init();
    OverlayFlags = static_cast<int32_t>(g_RunnerOptions.debugOutputMask);
}

// draw_highscore writes with the text layer: one line at a time, unwrapped.
void InstallHighscoreText()
{
    g_HighscoreText.draw = [](float x, float y, const char* text) { GR_Text_Draw(x, y, text, -1, -1); };
    g_HighscoreText.width = [](const char* text) { return GR_Text_MeasureWidth(text, -1); };
}

// Rooms with physics get their world as they start and lose it as they are
// cleared; instances of objects with physics get and lose their bodies, also
// when instance_change moves them to another object. A body goes as soon as
// its instance leaves the room (out of the object container), so a destroyed
// instance's body is gone before the frame's draw.
void InstallPhysics()
{
    g_RoomLifecycleHooks.started = Physics_RoomStarted;
    g_RoomLifecycleHooks.cleared = Physics_RoomCleared;
    g_InstanceLifecycleHooks.created = Physics_InstanceCreated;
    g_InstanceLifecycleHooks.freed = Physics_InstanceFreed;
    DestroyInstancePhysicsBody = [](ScriptObject* instance) { Physics_InstanceFreed(AsInstance(instance)); };
    g_InstanceLifecycleHooks.objectChanged = Physics_InstanceObjectChanged;
    if (g_RunnerOptions.debug) InstallPhysicsAssertHook();
}

} // namespace

bool StartGame()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    NullConsole->Output("LoadGameData()\n");
    Font_Init();
    Skeleton_Install();
    SpriteSequence_Install();
    Room_InstallSequenceServices();
    Effects_InstallServices();
    // The object container keeps the engine's objects alive for the collector:
    // it must exist before the chunks make sequences, curves and sprites' own
    // sequences, or they stay outside it and a full collection frees them.
    if (!TheObjectContainer) TheObjectContainer = new ObjectContainer();
    // Everything the game data makes lives in the oldest generation.
    GCState.allocationGeneration = 4;
    // Texture pages made from the game data point into it.
    GR_D3D_AddSharedImageRange(g_pWadBase, g_WadSize);
    // A game starts with the default GUI layer, also after another game ran.
    g_GuiSettings = GuiSettings{};
    const bool loaded = ProcessChunks(g_pWadBase, g_WadSize);
    g_D3DUseLayers = UseLayerModel;
    ParticleShapes_FindEmbedded();
    g_FallbackTextureId = FallbackTexture();
    Font_FindSDFShader();
    Background_InitTextures();
    GCState.allocationGeneration = 0;
    if (!loaded || !ObjectChunk_Load()) {
        MainConsole->Output("Failed to load the game\n");
        return false;
    }
    RuntimeErrorServices errors = RuntimeError_Services();
    errors.allErrorsFatal = g_GameOptions.abortOnError;
    RuntimeError_SetServices(errors);
    UseIntegerBBox = g_GameOptions.integerBBox;
    ArrayCopyOnWrite = g_GameOptions.copyOnWrite;
    if (GlobalObject) GCState.generations[4].entrySet.Insert(GlobalObject, GlobalObject);
    GCStartWorker();
    GCAllowEventCollection();
    OutputConsole->Output("Variable_Global_Init()\n");
    Variable_Global_Init();
    OutputConsole->Output("PrepareGame()\n");
    OutputConsole->Output("Audio_Init()\n");
    Audio_SetSwitches(g_RunnerOptions.noAudio, g_GameOptions.audioSystem);
    Audio_Init();
    OutputConsole->Output("Game_Prepare()\n");
    if (UseLayerModel) SetTargetFrameRate(g_GameHeader.gameSpeedSet ? g_GameHeader.gameSpeed : 0.0);
    RenderState_SetFilterAllStages((g_GameHeader.windowOptions & kTextureInterpolationOption) != 0);
    OutputConsole->Output("Script_Prepare() \n");
    if (!Script_Prepare()) {
        ShowMessageBox("Failed to compile the scripts.");
        return false;
    }
    OutputConsole->Output("TimeLine_Prepare() \n");
    TimeLine_Prepare();
    OutputConsole->Output("Object_Prepare() \n");
    Object_Prepare();
    InstanceAccess_Install();
    SpriteServices_Install();
    InstallGestureScreen();
    InstallFrameOverlay();
    InstallHighscoreText();
    InstallPhysics();
    InstallRollbackHost();
    VectorSprite_InstallDrawing();
    GR_Draw_SetCirclePrecision(24);
    OutputConsole->Output("Room_Prepare() \n");
    if (!Room_Prepare()) return false;
    RoomDraw_Install();
    Window_SetColour(g_GameOptions.windowColour);
    Window_SetShowCursor(g_GameOptions.showCursor);
    if (g_GameOptions.drawColourSet) GR_SetColour(g_GameOptions.drawColour);
    if (!Sequence_Prepare()) {
        ShowMessageBox("Failed to prepare Sequences");
        return false;
    }
    Audio_Prepare();
    // The start-up states are saved so that starting the game re-applies them.
    RenderStateManager::PushStates();
    OutputConsole->Output("Finished PrepareGame() \n");
    OutputConsole->Output("Run_Start\n");
    // The game's data is read and prepared while the driver's warm-up ends;
    // its own code runs only after it.
    GLWindow_EndPreload();
    if (!g_GameStarted) {
        g_GameStarted = true;
        Run_Start();
        // The first room's creation code and create events run before any
        // frame, so no frame's idle time has trimmed what they dropped: once
        // the collector's worker has finished what they handed it, it goes
        // back now, before the first frame adds the driver's buffers.
        GCWaitForWorker();
        TrimFreeObjectPools(kStartTrimBudget);
    }
    g_VMGameStarted = true;

    MainLoop_ResetTiming();
    ProcessMessages();
    OutputConsole->Output("**********************************.\n");
    OutputConsole->Output("Entering main loop.\n");
    OutputConsole->Output("**********************************.\n");
    g_MainLoop.stepStartTime = Timing_Time();
    if (!g_GameHeader.debugOff) {
        const RunnerOptions& o = g_RunnerOptions;
        Profiler_SetGamePath(o.gameFile);
        Profiler_Start(o.profileDumpFile, o.profileDumpFile.empty() ? 0 : o.profileDumpFrames);
    }
    if (g_DebugLink.waitingForDebugger) {
        g_MainLoop.debuggerPause = true;
        OutputConsole->Output("...Waiting for debugger to connect...\n");
    }

    const int32_t map = DsMap_CreateFromTriples(2, "event_type", 0.0, "audio_system_status",
                                                "status", 0.0, "available");
    PostAsyncMapEvent(map, 75);
    return true;
}

void RunMainLoopPass()
{
    RunMainLoopTick();
}

void FinishRunner()
{
    GameData_FinishReadAhead();
    Profiler::FinalDump();
    FreeAllSockets();
    Highscore_Save(g_Highscores);
    Script_LogFree();
    Video_Shutdown();
    Audio_Shutdown();
    ShutdownGamepads();
    CloseAllBinaryFiles();
}

void ShutdownRunner()
{
    GameData_FinishReadAhead();
    // The last report names built-ins and scripts: written while their tables exist.
    Profiler::FinalDump();
    FreeAllSockets();
    Highscore_Save(g_Highscores);
    ClearBuiltinFunctions();
    Script_Free();
    FreeBuiltinVariables();
    Variable_Global_Free();
    ParticleType_DeleteAll();
    ParticleSystem_DeleteAll();
    Room_Free();
    MotionGrid_DestroyAll();
    Path_FreeAll();
    TimeLine_Free();
    SequenceInstance_ClearTable();
    Sequence_ClearTable();
    AnimationCurve_ClearTable();
    TimeSource_FreeAll();
    g_CameraManager.Clear();
    Video_Shutdown();
    Audio_Shutdown();
    ShutdownGamepads();
    Gestures_Shutdown();
    Font_Init();
    GR_Text_FreeDefaultFont();
    VertexBuffer_ReleaseGpuBuffers();
    BatchFlush();
    VertexFormat_FreeAll();
    ParticleShapes_FreeTextures();
    GR_D3D_Shutdown();
    Profiler::Shutdown();
    IO_Finish();
    ObjectChunk_Free();
    Sprite_ResetTable();
    Skeleton_InstallMemoryHooks();
    spAnimationState_disposeStatics();
    Background_FreeAll();
    FreeGameData();
    AsyncRequests_FreeFinished();
    DataStructures_FreeAll();
    BufferGroup_Reset();
    FreeAllBuffers();
    CloseAllBinaryFiles();
    // With the roots gone everything the game made is garbage: it is freed
    // while the generation records still cover it.
    GCReleaseGlobalRoots();
    GCCollectFinishedGame();
    GCStopWorker();
    CallDisposeMethods();
    GCFlushDecrefList();
    GCReset();
}
