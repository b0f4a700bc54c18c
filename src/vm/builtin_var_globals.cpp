// Getters and setters of the global built-in variables whose state the
// interpreter still keeps or reaches through the host, with their registrars
// (the room's, the input, the platform, the display, the audio, the rollback
// and the asynchronous-event variables are their owners').
#include <ctime>
#include <string>

#include "core/debug_console.h"
#include "core/directories.h"
#include "core/load_save.h"
#include "core/timing.h"
#include "value/arg_fetchers.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/builtin_var_host.h"
#include "vm/builtin_var_internal.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"
#include "vm/vm_context.h"

// Game state held by the interpreter itself. Each caption holder that is set owns one reference to
// its string, so captions are changed through ReplaceHolder.
RunGlobals g_RunGlobals;
// Kept apart from g_RunGlobals: RunGlobals_Reset leaves the error state as it is.
ErrorVariableState g_ErrorVariables;

namespace {

// Callbacks into the host. Each is tested for null before it is called, and the variable then
// reads as a fixed fallback such as 0, -1 or an empty text.
GlobalVariableHost g_Host;

// Event type and event numbers handed to dispatchEventToAll when lives or health run out.
constexpr int32_t kEventOther = 7;
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

// Takes the new reference before releasing the old one: when both are the same string, releasing
// first could free it while it is still wanted. A null replacement just empties the holder.
void ReplaceHolder(RefString*& holder, RefString* with)
{
    if (with != nullptr) with->AddRef();
    if (holder != nullptr) RefString::Release(holder);
    holder = with;
}

// Shares the held string instead of copying it; the added reference belongs to result. The fields
// of result are overwritten without freeing what they held before.
bool ReadText(RValue* result, RefString* holder)
{
    if (holder == nullptr) {
        CreateStringRValue(result, "");
        return true;
    }
    holder->AddRef();
    result->pRefString = holder;
    result->flags = 0;
    result->kind = VALUE_STRING;
    return true;
}

// Only a string value replaces the held text.
bool WriteText(RefString*& holder, const RValue* value)
{
    // Other kinds are ignored without an error, and the assignment still counts as done.
    if (KindOf(*value) == VALUE_STRING && value->pRefString != nullptr) ReplaceHolder(holder, value->pRefString);
    return true;
}

// Makes directory texts end in a separator so scripts can append a file name: "/tmp/game" becomes
// "/tmp/game/", while a text already ending in a slash or backslash is kept. An empty text stays
// empty, since adding a slash would turn it into the root directory.
bool ReadDirectory(RValue* result, const char* text)
{
    std::string directory = text != nullptr ? text : "";
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
    CreateStringRValue(result, directory.c_str());
    return true;
}

// Returns false so that getters and setters can raise the error and fail in one statement.
bool IllegalArgument()
{
    RaiseRuntimeError("illegal access of argument, argument is not provided to script");
    return false;
}

// ---- Script arguments ----

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_Host.argumentRelative != nullptr && g_Host.argumentRelative() ? 1.0 : 0.0);
}

// The array index is the argument number: with three arguments passed, 0 to 2 are readable and
// anything else raises the error.
bool GV_Argument(CInstance*, int32_t arrayIndex, RValue* result)
{
    if (arrayIndex < 0 || arrayIndex >= g_CurrentArgCount || g_CurrentArgs == nullptr) return IllegalArgument();
    CopyRValueWhole(result, &g_CurrentArgs[arrayIndex]);
    return true;
}

bool SV_Argument(CInstance*, int32_t arrayIndex, RValue* value)
{
    // The unsigned comparison catches negative indexes too, as -1 becomes 4294967295. An index
    // outside 0 to 15 thus writes argument 0, while 12 stays 12 and must still be below the
    // argument count.
    const int32_t n = static_cast<uint32_t>(arrayIndex) > 15 ? 0 : arrayIndex;
    if (n >= g_CurrentArgCount || g_CurrentArgs == nullptr) return IllegalArgument();
    SetArrayElement(&g_CurrentArgs[n], value, nullptr, BUILTIN_NO_INDEX);
    return true;
}

// Reads argument K by its own name. A missing argument gives undefined here, where the indexed
// form raises an error. The array index is passed on, so it selects an element inside the argument
// and not another argument.
template <int K>
bool GV_ArgumentN(CInstance*, int32_t arrayIndex, RValue* result)
{
    if (g_CurrentArgCount <= K || g_CurrentArgs == nullptr) {
        InitUndefined(*result);
        return true;
    }
    return GetArrayElement(result, &g_CurrentArgs[K], nullptr, arrayIndex, false, false);
}

// Unlike the getter, writing an argument that was not passed raises the error, because there is no
// slot to store into.
template <int K>
bool SV_ArgumentN(CInstance*, int32_t arrayIndex, RValue* value)
{
    if (g_CurrentArgCount <= K || g_CurrentArgs == nullptr) return IllegalArgument();
    SetArrayElement(&g_CurrentArgs[K], value, nullptr, arrayIndex);
    return true;
}

bool GV_ArgumentCount(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_CurrentArgCount);
}

// ---- Constant values ----

bool GV_DebugMode(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_Host.debugMode != nullptr && g_Host.debugMode() ? 1.0 : 0.0);
}

bool GV_PointerInvalid(CInstance*, int32_t, RValue* result)
{
    // A pointer with all bits set, so it differs from pointer_null at any pointer width.
    InitPtr(*result, reinterpret_cast<void*>(~uintptr_t{0}));
    return true;
}

bool GV_PointerNull(CInstance*, int32_t, RValue* result)
{
    InitPtr(*result, nullptr);
    return true;
}

bool GV_Undefined(CInstance*, int32_t, RValue* result)
{
    InitUndefined(*result);
    return true;
}

bool GV_NaN(CInstance*, int32_t, RValue* result)
{
    // The bits of a quiet NaN: exponent all ones and the top fraction bit set. They are written
    // through the integer member that shares storage with val.
    result->v64 = 0x7FF8000000000000LL;
    result->flags = 0;
    result->kind = VALUE_REAL;
    return true;
}

bool GV_Infinity(CInstance*, int32_t, RValue* result)
{
    // Exponent all ones with a zero fraction is positive infinity; any fraction bit would make it
    // a NaN.
    result->v64 = 0x7FF0000000000000LL;
    result->flags = 0;
    result->kind = VALUE_REAL;
    return true;
}

// ---- Game state ----

bool GV_TransitionKind(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.transitionKind);
}

// An assignment has no lasting effect: the value is converted and stored, the console message is
// printed, and the kind goes back to 0.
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

// Accepts the assignment and drops the value; the getter goes on giving 0.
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
    g_RunGlobals.score = VarRoundInt(VarNumber(value));
    return true;
}

bool GV_Lives(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.lives);
}

// The event goes out only when lives cross from above 0 to below 1: 3 to 0 sends it, 0 to -1 does
// not.
bool SV_Lives(CInstance*, int32_t, RValue* value)
{
    const int32_t old = g_RunGlobals.lives;
    // Stored before the event is sent, so handlers that read lives see the new value and may raise
    // it again.
    g_RunGlobals.lives = VarRoundInt(VarNumber(value));
    if (old > 0 && g_RunGlobals.lives < 1 && g_Host.dispatchEventToAll != nullptr)
        g_Host.dispatchEventToAll(kEventOther, kOtherNoMoreLives);
    return true;
}

bool GV_Health(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.health);
}

// Works like lives, but health keeps its fraction: 100 to 0.5 sends nothing, and 0.5 to 0 then
// sends the event. Going from 0 to -10 sends nothing more.
bool SV_Health(CInstance*, int32_t, RValue* value)
{
    const double old = g_RunGlobals.health;
    g_RunGlobals.health = VarNumber(value);
    if (old > 0 && g_RunGlobals.health <= 0 && g_Host.dispatchEventToAll != nullptr)
        g_Host.dispatchEventToAll(kEventOther, kOtherNoMoreHealth);
    return true;
}

bool GV_GameId(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.gameId);
}

bool GV_GameProjectName(CInstance*, int32_t, RValue* result)
{
    CreateStringRValue(result, g_Host.projectName != nullptr ? g_Host.projectName() : "");
    return true;
}

bool GV_GameSaveId(CInstance*, int32_t, RValue* result)
{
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

// The host gives a path whose last component is cut off: "/opt/game/run" becomes "/opt/game", and
// ReadDirectory adds the final slash. Both separators are recognised. A path without any separator
// gives an empty text.
bool GV_ProgramDirectory(CInstance*, int32_t, RValue* result)
{
    std::string path = g_Host.programDirectory != nullptr ? g_Host.programDirectory() : "";
    const size_t cut = path.find_last_of("\\/");
    path = cut == std::string::npos ? std::string() : path.substr(0, cut);
    return ReadDirectory(result, path.c_str());
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.cursorSprite);
}

bool SV_CursorSprite(CInstance*, int32_t, RValue* value)
{
    g_RunGlobals.cursorSprite = VarRoundInt(VarNumber(value));
    return true;
}

bool GV_ShowScore(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.showScore ? 1.0 : 0.0);
}

bool SV_ShowScore(CInstance*, int32_t, RValue* value)
{
    g_RunGlobals.showScore = VarFlag(VarNumber(value));
    // Records that a script has assigned show_score, whatever the value, so this can be told from
    // the default. The lives and health flags have no such mark.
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
    return ReadText(result, g_RunGlobals.captionScore);
}

bool SV_CaptionScore(CInstance*, int32_t, RValue* value)
{
    return WriteText(g_RunGlobals.captionScore, value);
}

bool GV_CaptionLives(CInstance*, int32_t, RValue* result)
{
    return ReadText(result, g_RunGlobals.captionLives);
}

bool SV_CaptionLives(CInstance*, int32_t, RValue* value)
{
    return WriteText(g_RunGlobals.captionLives, value);
}

bool GV_CaptionHealth(CInstance*, int32_t, RValue* result)
{
    return ReadText(result, g_RunGlobals.captionHealth);
}

bool SV_CaptionHealth(CInstance*, int32_t, RValue* value)
{
    return WriteText(g_RunGlobals.captionHealth, value);
}

// ---- Clock and calendar ----

bool GV_Fps(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_Host.fps != nullptr ? g_Host.fps() : 0);
}

bool GV_FpsReal(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_Host.fpsReal != nullptr ? g_Host.fpsReal() : 0.0f);
}

bool GV_CurrentTime(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, static_cast<double>(Timing_Time() / 1000));
}

// Takes the current time as UTC if the host asks for it, otherwise as local time. Each calendar
// getter calls this anew, so a script that reads several of them in a row can see the clock move
// on in between, for example across midnight.
std::tm Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // The _r forms fill the local struct instead of the C library's shared static one.
    if (g_Host.dateUsesUtc != nullptr && g_Host.dateUsesUtc()) gmtime_r(&now, &parts);
    else localtime_r(&now, &parts);
    return parts;
}

bool GV_CurrentYear(CInstance*, int32_t, RValue* result)
{
    // tm_year counts from 1900, so 124 is read as 2024.
    return VarSetReal(result, Now().tm_year + 1900);
}

bool GV_CurrentMonth(CInstance*, int32_t, RValue* result)
{
    // tm_mon runs from 0 to 11; scripts see January as 1.
    return VarSetReal(result, Now().tm_mon + 1);
}

bool GV_CurrentDay(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Now().tm_mday);
}

bool GV_CurrentWeekday(CInstance*, int32_t, RValue* result)
{
    // Passed on as the C library counts it: Sunday is 0 and Saturday 6.
    return VarSetReal(result, Now().tm_wday);
}

bool GV_CurrentHour(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Now().tm_hour);
}

bool GV_CurrentMinute(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Now().tm_min);
}

bool GV_CurrentSecond(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, Now().tm_sec);
}

// ---- Events and errors ----

bool GV_EventType(CInstance*, int32_t, RValue* result)
{
    // Without a host callback the type is -1. The event number below falls back to 0 and the
    // object to -1.
    return VarSetReal(result, g_Host.eventType != nullptr ? g_Host.eventType() : -1);
}

bool GV_EventNumber(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_Host.eventNumber != nullptr ? g_Host.eventNumber() : 0);
}

bool GV_EventObject(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_Host.eventObject != nullptr ? g_Host.eventObject() : -1);
}

bool GV_EventAction(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, 0);
}

bool GV_ErrorOccurred(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_ErrorVariables.occurred ? 1.0 : 0.0);
}

bool SV_ErrorOccurred(CInstance*, int32_t, RValue* value)
{
    // Truth starts at one half: 0.4 clears the flag and 0.5 sets it. Negative numbers and NaN
    // clear it too.
    g_ErrorVariables.occurred = VarNumber(value) >= 0.5;
    return true;
}

bool GV_ErrorLast(CInstance*, int32_t, RValue* result)
{
    return ReadText(result, g_ErrorVariables.last);
}

bool SV_ErrorLast(CInstance*, int32_t, RValue* value)
{
    return WriteText(g_ErrorVariables.last, value);
}

// ---- Single values of other subsystems ----

bool GV_ApplicationSurface(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_RunGlobals.applicationSurface);
}

bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* result)
{
    // Given as a 64-bit integer, while the other numeric getters here return reals.
    InitInt64(*result, g_RunGlobals.fontTexturePageSize);
    return true;
}

bool SV_FontTexturePageSize(CInstance*, int32_t, RValue* value)
{
    // HVGetInt32 takes an argument list and an index, so the single value is passed as a list with
    // index 0.
    g_RunGlobals.fontTexturePageSize = HVGetInt32(value, 0);
    return true;
}

// The callbacks receive an instance, an array index and a value, but not which variable was named.
// Each argument number therefore needs its own pair of functions, made here from K.
template <int K>
void AddArgument(const char* name)
{
    AddBuiltinVariable(name, GV_ArgumentN<K>, SV_ArgumentN<K>);
}

} // namespace

// Replaces all callbacks at once. To change a single one, copy the struct from
// GlobalVariableHost_Get, alter the copy and set that; a member left null brings back its
// fallback.
void GlobalVariableHost_Set(const GlobalVariableHost& host)
{
    g_Host = host;
}

const GlobalVariableHost& GlobalVariableHost_Get()
{
    return g_Host;
}

void RunGlobals_Reset()
{
    // The captions are released while their pointers are still known, since the assignment below
    // overwrites them with fresh defaults.
    ReplaceHolder(g_RunGlobals.captionScore, nullptr);
    ReplaceHolder(g_RunGlobals.captionLives, nullptr);
    ReplaceHolder(g_RunGlobals.captionHealth, nullptr);
    g_RunGlobals = RunGlobals{};
    RValue health;
    CreateStringRValue(&health, "Health: ");
    // The new string's only reference moves from the local value into the holder, so health is
    // deliberately not freed; freeing it would leave the caption dangling.
    g_RunGlobals.captionHealth = health.pRefString;
}

// A variable without a setter function is registered with a null one. The numbered names must
// agree with their template argument, because K alone decides which argument is reached.
void RegisterGlobalVariables()
{
    AddBuiltinVariable("argument_relative", GV_ArgumentRelative, nullptr);
    AddBuiltinVariable("argument", GV_Argument, SV_Argument);
    AddArgument<0>("argument0");
    AddArgument<1>("argument1");
    AddArgument<2>("argument2");
    AddArgument<3>("argument3");
    AddArgument<4>("argument4");
    AddArgument<5>("argument5");
    AddArgument<6>("argument6");
    AddArgument<7>("argument7");
    AddArgument<8>("argument8");
    AddArgument<9>("argument9");
    AddArgument<10>("argument10");
    AddArgument<11>("argument11");
    AddArgument<12>("argument12");
    AddArgument<13>("argument13");
    AddArgument<14>("argument14");
    AddArgument<15>("argument15");
    AddBuiltinVariable("argument_count", GV_ArgumentCount, nullptr);
    AddBuiltinVariable("debug_mode", GV_DebugMode, nullptr);
    AddBuiltinVariable("pointer_invalid", GV_PointerInvalid, nullptr);
    AddBuiltinVariable("pointer_null", GV_PointerNull, nullptr);
    AddBuiltinVariable("undefined", GV_Undefined, nullptr);
    AddBuiltinVariable("NaN", GV_NaN, nullptr);
    AddBuiltinVariable("infinity", GV_Infinity, nullptr);
}

// The directory variables have no setters, and their texts are built anew on every read, so a
// change of directory shows at the next access.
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

// The captions, show flags and cursor sprite are kept in g_RunGlobals, the frame rates and event
// details come from the host, and the calendar values are computed on each read.
void RegisterGameVariables()
{
    AddBuiltinVariable("cursor_sprite", GV_CursorSprite, SV_CursorSprite);
    AddBuiltinVariable("show_score", GV_ShowScore, SV_ShowScore);
    AddBuiltinVariable("show_lives", GV_ShowLives, SV_ShowLives);
    AddBuiltinVariable("show_health", GV_ShowHealth, SV_ShowHealth);
    AddBuiltinVariable("caption_score", GV_CaptionScore, SV_CaptionScore);
    AddBuiltinVariable("caption_lives", GV_CaptionLives, SV_CaptionLives);
    AddBuiltinVariable("caption_health", GV_CaptionHealth, SV_CaptionHealth);
    AddBuiltinVariable("fps", GV_Fps, nullptr);
    AddBuiltinVariable("fps_real", GV_FpsReal, nullptr);
    AddBuiltinVariable("current_time", GV_CurrentTime, nullptr);
    AddBuiltinVariable("current_year", GV_CurrentYear, nullptr);
    AddBuiltinVariable("current_month", GV_CurrentMonth, nullptr);
    AddBuiltinVariable("current_day", GV_CurrentDay, nullptr);
    AddBuiltinVariable("current_weekday", GV_CurrentWeekday, nullptr);
    AddBuiltinVariable("current_hour", GV_CurrentHour, nullptr);
    AddBuiltinVariable("current_minute", GV_CurrentMinute, nullptr);
    AddBuiltinVariable("current_second", GV_CurrentSecond, nullptr);
    AddBuiltinVariable("event_type", GV_EventType, nullptr);
    AddBuiltinVariable("event_number", GV_EventNumber, nullptr);
    AddBuiltinVariable("event_object", GV_EventObject, nullptr);
    AddBuiltinVariable("event_action", GV_EventAction, nullptr);
    AddBuiltinVariable("error_occurred", GV_ErrorOccurred, SV_ErrorOccurred);
    AddBuiltinVariable("error_last", GV_ErrorLast, SV_ErrorLast);
    AddBuiltinVariable("application_surface", GV_ApplicationSurface, nullptr);
    AddBuiltinVariable("font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize);
}
