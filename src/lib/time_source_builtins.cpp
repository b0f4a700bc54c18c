/*
 * Bridges script calls to the time-source engine: handlers read their arguments from the RValue
 * array, call a TimeSource_ function and write the result. Creation and reconfiguration share
 * ReadConfig, operations on one index share the template F_ByIndex, and numeric queries share
 * F_Query, which looks the source up and passes it to a small getter. The getters signal an absent
 * value with -1, which F_Query turns into undefined. A table at the end pairs script names with
 * handlers and is what gets registered.
 */
#include "lib/time_source_builtins.h"

#include <cmath>
#include <limits>

#include "lib/builtin_support.h"
#include "lib/time_source.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// The optional arguments of time_source_create and time_source_reconfigure
// (callback arguments, repetitions, expiry type) by argument count; false
// for a count outside 4 to 7.
bool ReadConfig(int argc, RValue* args, TimeSourceConfig& config)
{
    // Tested before any fetch, because positions 1 to 3 are read without further checks. Position
    // 0 is left to the caller.
    if (argc < 4 || argc > 7) return false;
    config.period = HVGetReal(args, 1);
    config.units = HVGetInt32(args, 2);
    config.callback = args[3];
    // Points into the argument array of the current call, so the config is good only while that
    // array lives.
    config.arguments = argc >= 5 ? &args[4] : nullptr;
    config.repetitions = argc >= 6 ? HVGetInt64(args, 5) : 1;
    config.expiry = argc >= 7 ? HVGetInt32(args, 6) : TIME_SOURCE_EXPIRE_AFTER;
    return true;
}

void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first, so that a wrong argument count leaves -1 rather than an index.
    SetResultReal(result, -1);
    TimeSourceConfig config;
    if (!ReadConfig(argc, args, config)) {
        RaiseRuntimeError("time_source_create: 4-7 arguments are required");
        return;
    }
    const int32_t parent = HVGetInt32(args, 0);
    SetResultReal(result, TimeSource_Create(parent, config));
}

void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    TimeSourceConfig config;
    if (!ReadConfig(argc, args, config)) {
        RaiseRuntimeError("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    TimeSource_Reconfigure(HVGetInt32(args, 0), config);
}

void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const int32_t index = HVGetInt32(args, 0);
    if (argc > 1 && HVGetBool(args, 1))
        TimeSource_DestroyTree(index);
    else
        TimeSource_Destroy(index);
}

template <void (*Operation)(int32_t)>
void F_ByIndex(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Operation(HVGetInt32(args, 0));
}

// Queries of one number: -1 (for missing sources and the roots' unset
// values) is returned as undefined.
template <double (*Query)(TimeSource*)>
void F_Query(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    TimeSource* source = TimeSource_Find(index);
    double value = -1;
    // A getter is called only with a found source, so the getters dereference it without a null
    // check.
    if (source)
        value = Query(source);
    else
        TimeSource_LogMissing(index);
    if (value == -1)
        SetResultUndefined(result);
    else
        SetResultReal(result, value);
}

// The kind is checked before the downcast; other kinds give null, which the getters below turn
// into -1.
UserTimeSource* User(TimeSource* source)
{
    return source->kind == TIME_SOURCE_USER || source->kind == TIME_SOURCE_CALL_LATER
               ? static_cast<UserTimeSource*>(source)
               : nullptr;
}

double Period(TimeSource* s)
{
    const UserTimeSource* u = User(s);
    if (!u) return -1;
    // Periods in seconds are held as millionths: a stored 2500000 returns 2.5. With other units
    // the stored number is returned as it is.
    return u->units == TIME_SOURCE_SECONDS ? static_cast<double>(u->period) / 1000000.0 : static_cast<double>(u->period);
}

double RepsCompleted(TimeSource* s)
{
    const UserTimeSource* u = User(s);
    return u ? static_cast<double>(u->repetitionsCompleted) : -1;
}

double RepsRemaining(TimeSource* s)
{
    const UserTimeSource* u = User(s);
    return u ? static_cast<double>(u->repetitionsRemaining) : -1;
}

double Units(TimeSource* s)
{
    const UserTimeSource* u = User(s);
    return u ? u->units : -1;
}

double TimeRemaining(TimeSource* s)
{
    const UserTimeSource* u = User(s);
    if (!u) return -1;
    // An elapsed count beyond the period is clamped to 0, which also keeps a negative difference
    // from being taken for the -1 that means undefined. With seconds, period 2000000 and elapsed
    // 500000 give 1.5.
    const int64_t remaining = u->period - u->elapsed > 0 ? u->period - u->elapsed : 0;
    return u->units == TIME_SOURCE_SECONDS ? static_cast<double>(remaining) / 1000000.0 : static_cast<double>(remaining);
}

double State(TimeSource* s)
{
    if (s->kind == TIME_SOURCE_STATELESS) return -1;
    return static_cast<StatefulTimeSource*>(s)->state;
}

double Parent(TimeSource* s)
{
    const UserTimeSource* u = User(s);
    return u ? u->parent->index : -1;
}

void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    TimeSource* source = TimeSource_Find(index);
    if (!source) {
        TimeSource_LogMissing(index);
        return;
    }
    // The result becomes an array only once the source is found; it then holds the children's
    // indexes as reals and is empty for a source with no children.
    RefArray* array = SetResultNewArray(result);
    for (const auto& child : source->children) {
        RValue n;
        InitReal(n, child->index);
        array->Push(&n);
    }
}

void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResultBool(result, TimeSource_Find(HVGetInt32(args, 0)) != nullptr);
}

// 60 / x both ways; infinity for x <= 0 and NaN.
double Tempo(double x)
{
    // One formula serves both directions because it is its own inverse: 120 gives 0.5 and 0.5
    // gives 120. NaN fails the comparison and so takes the infinity branch.
    return x > 0 ? 60.0 / x : std::numeric_limits<double>::infinity();
}

void F_TimeTempo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResultReal(result, Tempo(HVGetReal(args, 0)));
}

void F_CallLater(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Fewer than three arguments leave this -1, without an error being raised.
    SetResultReal(result, -1);
    if (argc < 3) return;
    const double period = HVGetReal(args, 0);
    const int32_t units = HVGetInt32(args, 1);
    const bool repeat = argc > 3 && HVGetBool(args, 3);
    SetResultReal(result, TimeSource_CallLater(period, units, args[2], repeat));
}

// The number is the argument count. Handlers listed with -1 look at argc themselves; those listed
// with 1 ignore it and read args[0] unconditionally, so a changed count must go with a changed
// handler.
const BuiltinEntry kTimeSourceBuiltins[] = {
    {"time_source_create", F_TimeSourceCreate, -1},
    {"time_source_destroy", F_TimeSourceDestroy, -1},
    {"time_source_start", F_ByIndex<TimeSource_Start>, 1},
    {"time_source_stop", F_ByIndex<TimeSource_Stop>, 1},
    {"time_source_pause", F_ByIndex<TimeSource_Pause>, 1},
    {"time_source_resume", F_ByIndex<TimeSource_Resume>, 1},
    {"time_source_reset", F_ByIndex<TimeSource_Reset>, 1},
    {"time_source_reconfigure", F_TimeSourceReconfigure, -1},
    {"time_source_get_period", F_Query<Period>, 1},
    {"time_source_get_reps_completed", F_Query<RepsCompleted>, 1},
    {"time_source_get_reps_remaining", F_Query<RepsRemaining>, 1},
    {"time_source_get_units", F_Query<Units>, 1},
    {"time_source_get_time_remaining", F_Query<TimeRemaining>, 1},
    {"time_source_get_state", F_Query<State>, 1},
    {"time_source_get_parent", F_Query<Parent>, 1},
    {"time_source_get_children", F_TimeSourceGetChildren, 1},
    {"time_source_exists", F_TimeSourceExists, 1},
    {"time_seconds_to_bpm", F_TimeTempo, 1},
    {"time_bpm_to_seconds", F_TimeTempo, 1},
    {"call_later", F_CallLater, -1},
    {"call_cancel", F_ByIndex<TimeSource_CallCancel>, 1},
};

} // namespace

void RegisterTimeSourceFunctions()
{
    AddBuiltinFunctions(kTimeSourceBuiltins);
}
