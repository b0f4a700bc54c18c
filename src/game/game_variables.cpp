/*
 * Connects script variable names to getters and setters, which for the most part read and write
 * g_RunGlobals; other values come from the game header, the directory helpers and the frame
 * counters. The three registrars at the end hand each pair to the variable table, with a null
 * setter where this code offers no way to write. Directory getters share ReadDirectory, so scripts
 * see them in one form. Setters mainly store a converted number or text, but those for lives and
 * health can also dispatch a game event.
 */
#include "game/game_variables.h"

#include <string>

#include "core/debug_console.h"
#include "core/directories.h"
#include "core/game_header_info.h"
#include "core/load_save.h"
#include "core/main_loop_state.h"
#include "game/run_globals.h"
#include "net/debug_overlay.h"
#include "object/event_dispatch.h"
#include "platform/process/process.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

// The event type and the two subtypes that the lives and health setters dispatch.
constexpr int32_t kEventOther = 7;
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

bool ReadDirectory(RValue* result, const char* text)
{
    std::string directory = text != nullptr ? text : "";
    // Scripts can append a file name directly: "/tmp" becomes "/tmp/", while a path already ending
    // in either kind of slash is kept. Empty text, which null also turns into, stays empty,
    // because a lone "/" would name the root directory.
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
    CreateStringRValue(result, directory.c_str());
    return true;
}

bool GV_DebugMode(CInstance*, int32_t, RValue* result)
{
    // The header stores the opposite sense, so the flag is inverted here.
    return VarSetReal(result, g_GameHeader.debugOff ? 0.0 : 1.0);
}

// ---- Game state ----

bool GV_TransitionKind(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.transitionKind);
}

bool SV_TransitionKind(CInstance*, int32_t, RValue* value)
{
    g_RunGlobals.transitionKind = VarRoundInt(VarNumber(value));
    MainConsole->Output("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                        "SV_TransitionKind() .\n");
    g_RunGlobals.transitionKind = 0;
    return true;
}

bool GV_TransitionSteps(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, 0);
}

// The assigned value is dropped; the getter reports 0 whatever was written.
bool SV_TransitionSteps(CInstance*, int32_t, RValue*)
{
    return true;
}

bool GV_Score(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.score);
}

bool SV_Score(CInstance*, int32_t, RValue* value)
{
    // The score is kept as an integer, so a fractional assignment is rounded before it is stored.
    g_RunGlobals.score = VarRoundInt(VarNumber(value));
    return true;
}

bool GV_Lives(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.lives);
}

bool SV_Lives(CInstance*, int32_t, RValue* value)
{
    // The old count is needed after the write, because the event belongs to the crossing from
    // above 0 to below 1 and not to the value itself. Going from 1 to 0 or from 3 to -2 dispatches
    // it once; going from 0 to -1 does not.
    const int32_t old = g_RunGlobals.lives;
    g_RunGlobals.lives = VarRoundInt(VarNumber(value));
    // Dispatched after the store, so handlers that read lives see the new count, and a handler may
    // assign lives again through this same setter.
    if (old > 0 && g_RunGlobals.lives < 1) DispatchEventToAll(kEventOther, kOtherNoMoreLives);
    return true;
}

bool GV_Health(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.health);
}

bool SV_Health(CInstance*, int32_t, RValue* value)
{
    // Works like lives, but health is a double and is not rounded: a drop from 10 to 0.5
    // dispatches nothing, and the following drop from 0.5 to 0 does. The new value is stored
    // before the handlers run.
    const double old = g_RunGlobals.health;
    g_RunGlobals.health = VarNumber(value);
    if (old > 0 && g_RunGlobals.health <= 0) DispatchEventToAll(kEventOther, kOtherNoMoreHealth);
    return true;
}

bool GV_GameId(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.gameId);
}

bool GV_GameProjectName(CInstance*, int32_t, RValue* result)
{
    CreateStringRValue(result, g_GameHeader.gameName.c_str());
    return true;
}

bool GV_GameSaveId(CInstance*, int32_t, RValue* result)
{
    // The temporary string lives until the end of this statement, and ReadDirectory makes its own
    // copy first, so the pointer stays valid for as long as it is used.
    return ReadDirectory(result, SavePrePend().c_str());
}

bool GV_WorkingDirectory(CInstance*, int32_t, RValue* result)
{
    return ReadDirectory(result, GetWorkingDirectory().c_str());
}

bool GV_TempDirectory(CInstance*, int32_t, RValue* result)
{
    return ReadDirectory(result, GetTempDirectory());
}

bool GV_ProgramDirectory(CInstance*, int32_t, RValue* result)
{
    std::string path = Process_ExecutablePath();
    // Cuts at the last separator of either kind: "/opt/game/runner" gives "/opt/game", and
    // ReadDirectory puts the closing slash back. A path with no separator gives an empty
    // directory.
    const size_t cut = path.find_last_of("\\/");
    path = cut == std::string::npos ? std::string() : path.substr(0, cut);
    return ReadDirectory(result, path.c_str());
}

// ---- Score display ----

bool GV_ShowScore(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.showScore ? 1.0 : 0.0);
}

bool SV_ShowScore(CInstance*, int32_t, RValue* value)
{
    g_RunGlobals.showScore = VarFlag(VarNumber(value));
    // Records that a script has assigned show_score, which the value alone can't tell when it
    // equals the one already there. The lives and health switches keep no such mark.
    g_RunGlobals.showScoreSet = true;
    return true;
}

bool GV_ShowLives(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.showLives ? 1.0 : 0.0);
}

bool SV_ShowLives(CInstance*, int32_t, RValue* value)
{
    g_RunGlobals.showLives = VarFlag(VarNumber(value));
    return true;
}

bool GV_ShowHealth(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.showHealth ? 1.0 : 0.0);
}

bool SV_ShowHealth(CInstance*, int32_t, RValue* value)
{
    g_RunGlobals.showHealth = VarFlag(VarNumber(value));
    return true;
}

bool GV_CaptionScore(CInstance*, int32_t, RValue* result)
{
    return VarReadText(result, g_RunGlobals.captionScore);
}

bool SV_CaptionScore(CInstance*, int32_t, RValue* value)
{
    return VarWriteText(g_RunGlobals.captionScore, value);
}

bool GV_CaptionLives(CInstance*, int32_t, RValue* result)
{
    return VarReadText(result, g_RunGlobals.captionLives);
}

bool SV_CaptionLives(CInstance*, int32_t, RValue* value)
{
    return VarWriteText(g_RunGlobals.captionLives, value);
}

bool GV_CaptionHealth(CInstance*, int32_t, RValue* result)
{
    return VarReadText(result, g_RunGlobals.captionHealth);
}

bool SV_CaptionHealth(CInstance*, int32_t, RValue* value)
{
    return VarWriteText(g_RunGlobals.captionHealth, value);
}

// ---- Frame rates ----

bool GV_Fps(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_MainLoop.fps.fps);
}

bool GV_FpsReal(CInstance*, int32_t, RValue* result)
{
    // Taken from the debug overlay's measurement, whereas fps above comes from the main loop's own
    // counter.
    return VarSetReal(result, DebugOverlay_FpsReal());
}

} // namespace

void RegisterDebugModeVariable()
{
    AddBuiltinVariable("debug_mode", GV_DebugMode, nullptr);
}

void RegisterGameAndDirectoryVariables()
{
    AddBuiltinVariable("transition_kind", GV_TransitionKind, SV_TransitionKind);
    AddBuiltinVariable("transition_steps", GV_TransitionSteps, SV_TransitionSteps);
    AddBuiltinVariable("score", GV_Score, SV_Score);
    AddBuiltinVariable("lives", GV_Lives, SV_Lives);
    AddBuiltinVariable("health", GV_Health, SV_Health);
    AddBuiltinVariable("game_id", GV_GameId, nullptr);
    AddBuiltinVariable("game_project_name", GV_GameProjectName, nullptr);
    AddBuiltinVariable("game_save_id", GV_GameSaveId, nullptr);
    AddBuiltinVariable("working_directory", GV_WorkingDirectory, nullptr);
    AddBuiltinVariable("temp_directory", GV_TempDirectory, nullptr);
    AddBuiltinVariable("program_directory", GV_ProgramDirectory, nullptr);
}

void RegisterScoreDisplayVariables()
{
    AddBuiltinVariable("show_score", GV_ShowScore, SV_ShowScore);
    AddBuiltinVariable("show_lives", GV_ShowLives, SV_ShowLives);
    AddBuiltinVariable("show_health", GV_ShowHealth, SV_ShowHealth);
    AddBuiltinVariable("caption_score", GV_CaptionScore, SV_CaptionScore);
    AddBuiltinVariable("caption_lives", GV_CaptionLives, SV_CaptionLives);
    AddBuiltinVariable("caption_health", GV_CaptionHealth, SV_CaptionHealth);
    AddBuiltinVariable("fps", GV_Fps, nullptr);
    AddBuiltinVariable("fps_real", GV_FpsReal, nullptr);
}
