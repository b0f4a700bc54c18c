/*
 * Exposes the timeline table to scripts as built-in functions. Each one converts its arguments,
 * looks the timeline up by index and passes the work to the table or the timeline. A missing
 * timeline raises an error only in timeline_delete; the editing functions ignore it, and the
 * queries answer with a fixed value.
 */
#include "sequence/timeline_builtins.h"

#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "lib/type_builtins.h"
#include "sequence/timeline.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/js_conversions.h"
#include "value/runtime_error.h"

namespace {

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResultReal(result, TimeLine_Exists(HVGetInt32(args, 0)) ? 1.0 : 0.0);
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResultString(result, TimeLine_GetName(HVGetInt32(args, 0)));
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetResultReal(result, TimeLine_Add());
}

void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set before the error is raised, so the result is defined on that path as well.
    SetResultBool(result, false);
    if (!TimeLine_Delete(HVGetInt32(args, 0))) {
        RaiseRuntimeError("Trying to delete non-existing timeline.");
        return;
    }
    SetResultBool(result, true);
}

// Leaves the timeline in the table with no moments; its index and name stay valid.
void F_TimelineClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CTimeLine* timeline = TimeLine_Get(HVGetInt32(args, 0))) timeline->Clear();
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CTimeLine* timeline = TimeLine_Get(HVGetInt32(args, 0));
    // Converted before the timeline is checked, so a bad step argument is handled the same with or
    // without a timeline.
    const int32_t step = HVGetInt32(args, 1);
    if (timeline) timeline->ClearMoment(step);
}

// Only prints a notice; no timeline is changed.
void F_TimelineMomentAdd(RValue&, CInstance*, CInstance*, int, RValue*)
{
    OutputConsole->Output("timeline_moment_add :: deprecated function\n");
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CTimeLine* timeline = TimeLine_Get(HVGetInt32(args, 0));
    const int32_t step = HVGetInt32(args, 1);
    // The script may be a callable value, reduced here to its function index, or a plain number.
    // Only that integer is kept in the moment.
    const int32_t script = JS_IsCallable(&args[2]) ? GetMethodFunctionIndex(&args[2]) : HVGetInt32(args, 2);
    if (timeline) timeline->SetScriptMoment(step, script);
}

// -1 means there is no timeline, 0 an empty one. Cleared moments still count, as ClearMoment keeps
// the number of moments.
void F_TimelineSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CTimeLine* timeline = TimeLine_Get(HVGetInt32(args, 0));
    SetResultReal(result, timeline ? timeline->GetMomentCount() : -1);
}

void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CTimeLine* timeline = TimeLine_Get(HVGetInt32(args, 0));
    if (!timeline) {
        SetResultReal(result, -1);
        return;
    }
    const int32_t count = timeline->GetMomentCount();
    // Steps ascend, so the last moment has the highest. An empty timeline gives 0, the same as one
    // whose only moment is at step 0. With steps 10 and 20, clearing 20 still gives 20.
    SetResultReal(result, count > 0 ? timeline->GetMomentTime(count - 1) : 0);
}

// Script name, function and argument count. The functions index args without checking how many
// were passed, so each count has to cover the highest index read.
const BuiltinEntry kTimelineBuiltins[] = {
    {"timeline_exists", F_TimelineExists, 1},
    {"timeline_get_name", F_TimelineGetName, 1},
    {"timeline_add", F_TimelineAdd, 0},
    {"timeline_delete", F_TimelineDelete, 1},
    {"timeline_moment_clear", F_TimelineMomentClear, 2},
    {"timeline_clear", F_TimelineClear, 1},
    {"timeline_moment_add", F_TimelineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
    {"timeline_size", F_TimelineSize, 1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1},
};

} // namespace

void RegisterTimelineFunctions()
{
    AddBuiltinFunctions(kTimelineBuiltins);
}
