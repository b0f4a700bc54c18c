/*
 * Moves time through trees of timers and calls the script callbacks that fall due. Time collects
 * in the pending field of the roots, Tick hands it down to the user sources, and only then does
 * UpdateChildren walk the trees and fire. A firing settles the counters before the callback runs,
 * so changes the callback makes to its own source are not overwritten. Each source is owned by its
 * parent's children vector, and the index-based functions look it up afresh on each call. While a
 * callback runs, its source is only flagged by destroyPending, which UpdateChildren acts on
 * afterwards.
 */
#include "lib/time_source.h"

#include <algorithm>
#include <cmath>

#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "value/builtin_function_table.h"
#include "value/gc_barrier.h"
#include "value/gc_held_values.h"
#include "value/method_object.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"
#include "vm/script.h"
#include "vm/uncaught_exception.h"
#include "vm/vm_exception.h"

namespace {

// The roots live for the whole process and are never destroyed, so no
// source is released after the collector's globals are gone at exit.
TimeSource& RealTimeRoot = *new TimeSource(TIME_SOURCE_STATELESS, 0);
StatefulTimeSource& FrameTimeRoot = *new StatefulTimeSource(TIME_SOURCE_STATEFUL, 1, TIME_SOURCE_ACTIVE);
TimeSource& DeferredCallRoot = *new TimeSource(TIME_SOURCE_STATELESS, 2);

// Shared by time_source_create and call_later sources, so an index names one source across all
// three trees.
int32_t NextTimeSourceIndex = 3;

// 2^63 - 1024, the largest double below 2^63; longer periods are cut to it.
constexpr int64_t kLargestPeriod = 0x7FFFFFFFFFFFFC00;

// The kind tag decides the cast, so a source must be constructed with the kind that matches its
// class; a wrong tag would make the static_cast undefined.
UserTimeSource* AsUser(TimeSource* source)
{
    return source && (source->kind == TIME_SOURCE_USER || source->kind == TIME_SOURCE_CALL_LATER)
               ? static_cast<UserTimeSource*>(source)
               : nullptr;
}

StatefulTimeSource* AsStateful(TimeSource* source)
{
    return source && source->kind != TIME_SOURCE_STATELESS ? static_cast<StatefulTimeSource*>(source) : nullptr;
}

bool IsMethod(const RValue& v)
{
    return KindOf(v) == VALUE_OBJECT && v.pObj && v.pObj->objectKind == OBJECT_KIND_METHOD;
}

bool IsNumberKind(const RValue& v)
{
    const uint32_t k = KindOf(v);
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// A built-in's position, or 100000 + the position of an existing script.
bool IsFunctionIndex(const RValue& v)
{
    // The range is tested on the double, before the conversion: 1e12 is refused instead of being
    // forced into 32 bits, and NaN fails the comparisons and is refused too.
    if (KindOf(v) == VALUE_REAL && !(v.val > -2147483649.0 && v.val < 2147483648.0)) return false;
    const int32_t id = RValueToInt32(&v);
    if (id >= 0 && id < BuiltinFunctionCount) return true;
    return id >= FUNCTION_ID_SCRIPT_BASE && Script_Exists(id);
}

// Turns seconds into whole microseconds and cuts frames to a whole number: 0.5 seconds gives
// 500000, 2.7 frames give 2. NaN and anything below the minimum become the minimum, so the result
// is at least 1 and CountFiring can divide by it.
int64_t PeriodToStore(double period, int32_t units)
{
    const double minimum = units == TIME_SOURCE_SECONDS ? 1e-6 : 1.0;
    double p = std::isnan(period) || period < minimum ? minimum : period;
    if (units == TIME_SOURCE_SECONDS) p *= 1000000.0;
    // As a double the literal is 2^63 - 1024, so anything above it is at least 2^63, which the
    // cast to int64_t could not represent.
    if (p > 9.223372036854775e18) return kLargestPeriod;
    return static_cast<int64_t>(p);
}

// The checks of a configuration, in order; false when one failed (its
// runtime error has been raised, or only recorded while errors are suppressed).
bool CheckConfig(const TimeSourceConfig& c)
{
    bool ok = true;
    if (c.units != TIME_SOURCE_SECONDS && c.units != TIME_SOURCE_FRAMES) {
        RaiseRuntimeError("Illegal time source unit type: %d", c.units);
        ok = false;
    }
    if (c.units == TIME_SOURCE_SECONDS) {
        // The negated comparison also holds for NaN, which PeriodToStore clips like a period that
        // is too short.
        if (!(c.period >= 1e-6))
            OutputConsole->Output("Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    } else if (c.units == TIME_SOURCE_FRAMES) {
        if (!(c.period >= 1))
            OutputConsole->Output("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
        else if (c.period != std::floor(c.period))
            OutputConsole->Output("Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    } else {
        OutputConsole->Output("Error: Time source units were invalid and so the period could not be validated.\n");
        RaiseRuntimeError("Illegal time source unit type: %d", c.units);
    }
    if (!IsMethod(c.callback) && !(IsNumberKind(c.callback) && IsFunctionIndex(c.callback))) {
        RaiseRuntimeError("Time source callback must be a method or function");
        ok = false;
    }
    if (c.arguments) {
        const RValue& a = *c.arguments;
        // An empty array may lack an items buffer; a missing buffer is refused only when the
        // length claims elements.
        if (KindOf(a) != VALUE_ARRAY || !a.pRefArray || (!a.pRefArray->items && a.pRefArray->length > 0)) {
            RaiseRuntimeError("Time source callback arguments must be an array");
            ok = false;
        }
    }
    // -1 means without end: CountFiring lowers only positive counts, so -1 never reaches 0.
    if (c.repetitions == 0 || c.repetitions < -1) {
        RaiseRuntimeError("Illegal time source repetition value: %d", static_cast<int32_t>(c.repetitions));
        ok = false;
    }
    if (c.expiry != TIME_SOURCE_EXPIRE_NEAREST && c.expiry != TIME_SOURCE_EXPIRE_AFTER) {
        RaiseRuntimeError("Illegal time source expiry type: %d", c.expiry);
        ok = false;
    }
    return ok;
}

} // namespace

// ---- TimeSourceHolder ----

TimeSourceHolder::TimeSourceHolder(ScriptObject* object) : ScriptObject(), held(object)
{
    objectKind = OBJECT_KIND_CONTAINER;
    RegisterNewObject(this);
    AddToObjectContainer(this);
    GCWriteBarrier(this, held);
}

// The method is reached only through this holder's mark, and only when the base mark returns true.
bool TimeSourceHolder::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    if (held) held->Mark(bitset, bitCount);
    return true;
}

// Ends the holder alone; the method it points to is not owned and is left to the collector.
void TimeSourceHolder::Free(bool deferred)
{
    FreeProperties(deferred, nullptr);
    delete this;
}

void TimeSourceHolder::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

// ---- TimeSource ----

TimeSource::~TimeSource() = default;

// TimeSource_DestroyTree on root 0 or 1 arrives here with the root itself, because a root's
// GetParent returns the root. That empties the tree but keeps the root.
void TimeSource::RemoveChild(TimeSource* child)
{
    if (child == this)
        children.clear();
    else
        DeleteChild(child);
}

void TimeSource::Tick(int64_t amount)
{
    pending += amount;
}

TimeSource* TimeSource::FindRunningCallback()
{
    for (const auto& child : children)
        if (TimeSource* found = child->FindRunningCallback()) return found;
    return nullptr;
}

// A root has no flag of its own, so the recursive form marks just its descendants and the other
// form does nothing here.
void TimeSource::MarkDestroyed(bool recursive)
{
    if (recursive)
        for (const auto& child : children) child->MarkDestroyed(true);
}

void TimeSource::DeleteChild(TimeSource* child)
{
    auto it = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.get() == child; });
    if (it != children.end()) children.erase(it);
}

bool TimeSource::HasChild(const TimeSource* child) const
{
    return std::any_of(children.begin(), children.end(), [&](const auto& c) { return c.get() == child; });
}

void TimeSource::AppendChild(UserTimeSource* child)
{
    children.emplace_back(child);
}

// A marked source hides only itself; its children are searched unless they are marked too.
TimeSource* TimeSource::FindByIndex(int32_t wanted, bool skipMarked)
{
    if (index == wanted) {
        const UserTimeSource* user = AsUser(this);
        return skipMarked && user && user->destroyPending ? nullptr : this;
    }
    for (const auto& child : children)
        if (TimeSource* found = child->FindByIndex(wanted, skipMarked)) return found;
    return nullptr;
}

// Includes sources that are marked destroyed but not yet deleted.
int32_t TimeSource::CountDescendants() const
{
    int32_t count = 0;
    for (const auto& child : children) count += 1 + child->CountDescendants();
    return count;
}

// Walks a copy of the child list, because a callback may add or delete children and so invalidate
// iterators. Each copied pointer is looked up in the live list before it is dereferenced, as an
// earlier sibling's callback may have deleted that child. Siblings added during the walk wait for
// the next pass. A source fires at most once per pass, and its own children are visited after it.
void TimeSource::UpdateChildren(TimeSource* node)
{
    std::vector<UserTimeSource*> copy;
    copy.reserve(node->children.size());
    for (const auto& child : node->children) copy.push_back(child.get());
    for (UserTimeSource* child : copy) {
        if (!child || !node->HasChild(child)) continue;
        // Marked since the last visit, perhaps by a sibling's callback: it goes with its subtree
        // and does not fire.
        if (child->destroyPending) {
            node->DeleteChild(child);
            continue;
        }
        if (child->state == TIME_SOURCE_ACTIVE) {
            if (child->elapsed >= child->period) {
                child->Fire();
            } else if (child->expiry == TIME_SOURCE_EXPIRE_NEAREST && child->units == TIME_SOURCE_SECONDS) {
                const int64_t remaining = child->period - child->elapsed;
                // Fires early when the due time is nearer to this frame than to the next, taking
                // the next to be as long as the last tick. With period 60000, elapsed 55000 and a
                // tick of 16000, 5000 is less than 11000, so it fires now; at elapsed 50000, 10000
                // is not less than 6000, so it waits. Frame-based sources are excluded because
                // pending holds microseconds for them too.
                if (remaining < child->pending - remaining) child->Fire();
            }
        }
        UpdateChildren(child);
        // The source may have been marked by its own callback or by one further down, so deletion
        // waits until the recursion has finished with it.
        if (child->destroyPending) node->DeleteChild(child);
    }
}

// ---- StatefulTimeSource ----

void StatefulTimeSource::SetStateTree(int32_t value)
{
    for (const auto& child : children) {
        child->state = value;
        child->SetStateTree(value);
    }
}

void StatefulTimeSource::Start()
{
    state = TIME_SOURCE_ACTIVE;
    SetStateTree(TIME_SOURCE_ACTIVE);
}

// Only active sources become paused, so a later Resume does not wake initial or stopped ones. The
// children are visited whatever this source's state is.
void StatefulTimeSource::Pause()
{
    if (state == TIME_SOURCE_ACTIVE) state = TIME_SOURCE_PAUSED;
    for (const auto& child : children) child->Pause();
}

void StatefulTimeSource::Resume()
{
    if (state == TIME_SOURCE_PAUSED) state = TIME_SOURCE_ACTIVE;
    for (const auto& child : children) child->Resume();
}

// ---- UserTimeSource ----

UserTimeSource::UserTimeSource(TimeSourceKind k, int32_t i, TimeSource* p)
    : StatefulTimeSource(k, i, TIME_SOURCE_INITIAL), parent(p)
{
    // RunCallback takes an unset callback as nothing to call, so the field must hold that before
    // Configure runs.
    InitUnset(callback);
}

UserTimeSource::~UserTimeSource()
{
    ReleaseCallbackAndArguments();
    children.clear();
}

// The holder and the argument copy are taken out of the object container, not deleted; after that
// they no longer keep anything alive for this source. The fields are cleared so that a second
// release does nothing.
void UserTimeSource::ReleaseCallbackAndArguments()
{
    if (holder) RemoveFromObjectContainer(holder);
    holder = nullptr;
    InitUnset(callback);
    if (argumentCopy) RemoveFromObjectContainer(argumentCopy);
    argumentCopy = nullptr;
    argumentCount = 0;
}

// Overwrites pending instead of adding to it, since UpdateChildren needs the length of the latest
// tick alone. Children get the same amount even when this source is not active; each one checks
// its own state.
void UserTimeSource::Tick(int64_t amount)
{
    pending = amount;
    if (state == TIME_SOURCE_ACTIVE) {
        if (units == TIME_SOURCE_SECONDS)
            elapsed += amount;
        else if (units == TIME_SOURCE_FRAMES)
            elapsed += 1;
    }
    for (const auto& child : children) child->Tick(amount);
}

TimeSource* UserTimeSource::FindRunningCallback()
{
    if (callbackRunning) return this;
    return TimeSource::FindRunningCallback();
}

void UserTimeSource::MarkDestroyed(bool recursive)
{
    destroyPending = true;
    TimeSource::MarkDestroyed(recursive);
}

// Refills the repetitions only after they have run out. A source stopped after 2 of 5 firings goes
// on with 3 left, and a paused one also keeps its elapsed time. repetitionsCompleted is not
// cleared; Reset does that.
void UserTimeSource::Start()
{
    if (repetitionsRemaining == 0) {
        repetitionsRemaining = repetitions;
        elapsed = 0;
    }
    state = TIME_SOURCE_ACTIVE;
    SetStateTree(TIME_SOURCE_ACTIVE);
}

void UserTimeSource::Stop()
{
    // Initial and finished sources keep their state and elapsed time, but the children are still
    // told to stop.
    if (state != TIME_SOURCE_INITIAL && repetitionsRemaining != 0) {
        state = TIME_SOURCE_STOPPED;
        elapsed = 0;
    }
    for (const auto& child : children) child->Stop();
}

// Rewinds the counters of this source alone; descendants return to the initial state with their
// counters as they were.
void UserTimeSource::Reset()
{
    state = TIME_SOURCE_INITIAL;
    SetStateTree(TIME_SOURCE_INITIAL);
    repetitionsRemaining = repetitions;
    elapsed = 0;
    repetitionsCompleted = 0;
}

// A method gets a holder so that the collector keeps it; a number needs none. Any other kind
// leaves the callback unset, and firing then calls nothing.
void UserTimeSource::SetCallback(const RValue& value)
{
    if (holder) RemoveFromObjectContainer(holder);
    holder = nullptr;
    InitUnset(callback);
    if (IsMethod(value)) {
        holder = new TimeSourceHolder(value.pObj);
        callback = value;
    } else if (IsNumberKind(value)) {
        callback = value;
    }
}

void UserTimeSource::SetArguments(const RValue* value)
{
    if (argumentCopy) RemoveFromObjectContainer(argumentCopy);
    argumentCopy = nullptr;
    argumentCount = 0;
    // Repeats the checks of CheckConfig, because with errors suppressed Configure carries on with
    // a refused value.
    if (!value || KindOf(*value) != VALUE_ARRAY || !value->pRefArray) return;
    RefArray* source = value->pRefArray;
    if (!source->items && source->length > 0) return;
    // The source calls with its own copy, which the container keeps alive until it is replaced or
    // released.
    argumentCopy = CopyRefArray(source, 0, ARRAY_COPY_ALL);
    AddToObjectContainer(argumentCopy);
    argumentCount = argumentCopy->length > 0 ? argumentCopy->length : 0;
}

// Reset comes last because it loads repetitionsRemaining from the new repetitions. It also leaves
// the source in the initial state, so a running source has to be started again after being
// reconfigured.
void UserTimeSource::Configure(const TimeSourceConfig& config)
{
    CheckConfig(config);
    period = PeriodToStore(config.period, config.units);
    units = config.units;
    repetitions = config.repetitions;
    expiry = config.expiry;
    SetCallback(config.callback);
    SetArguments(config.arguments);
    Reset();
}

void UserTimeSource::RunCallback()
{
    if (KindOf(callback) == VALUE_UNSET) return;
    // Clears the flag on every way out, including exceptions not caught below; a flag left set
    // would make later destroy calls mark the source instead of deleting it.
    struct RunningFlag {
        bool& flag;
        explicit RunningFlag(bool& f) : flag(f) { flag = true; }
        ~RunningFlag() { flag = false; }
    } running(callbackRunning);
    // The callback may reconfigure or destroy this source: the call keeps its own copies.
    GCHeldValues held;
    // Slot 0 is the callback and the arguments follow, so three arguments make four held values
    // and passed is 3.
    held.AddCopy(callback);
    for (int32_t i = 0; argumentCopy != nullptr && i < argumentCount; ++i) held.AddCopy(argumentCopy->items[i]);
    const int passed = static_cast<int>(held.values.size()) - 1;
    ScopedValue result;
    CInstance* global = AsInstance(GlobalObject);
    try {
        CallCallback(global, global, result.v, held.values[0], passed, held.values.data() + 1);
    } catch (const HVQESException& e) {
        VM_HandleUncaughtException(e);
    }
}

bool UserTimeSource::CountFiring()
{
    ++repetitionsCompleted;
    if (repetitionsRemaining > 0) --repetitionsRemaining;
    // Also true when the count was 0 on entry; an endless source, at -1, never gets here.
    if (repetitionsRemaining == 0) {
        elapsed = period;
        return true;
    }
    // With period 60000, firing at 140000 leaves 20000: the extra whole period is dropped without
    // a second call. An early firing at 55000 leaves -5000, so the next one is still due 120000
    // after the count began.
    elapsed = elapsed < period ? elapsed - period : elapsed % period;
    return false;
}

// The state is set before the call, so a callback that starts its own finished source again finds
// no repetitions left, gets a full set and stays active.
void UserTimeSource::Fire()
{
    if (CountFiring()) state = TIME_SOURCE_STOPPED;
    RunCallback();
}

// A used-up call_later source is marked instead of stopped, and UpdateChildren deletes it once the
// callback has returned. Repeating ones never run out and last until cancelled.
void CallLaterTimeSource::Fire()
{
    if (CountFiring()) destroyPending = true;
    RunCallback();
}

// ---- Manager operations ----

TimeSource* TimeSource_Root(int32_t index)
{
    switch (index) {
    case 0: return &RealTimeRoot;
    case 1: return &FrameTimeRoot;
    case 2: return &DeferredCallRoot;
    default: return nullptr;
    }
}

void TimeSource_LogMissing(int32_t index)
{
    OutputConsole->Output("Error: Index %d does not correspond to an existing time source\n", index);
}

// Roots 0 and 1 can be found themselves, which lets them serve as parents; index 2 and the
// call_later indices come back as null.
TimeSource* TimeSource_Find(int32_t index)
{
    if (TimeSource* found = RealTimeRoot.FindByIndex(index, true)) return found;
    return FrameTimeRoot.FindByIndex(index, true);
}

namespace {

TimeSource* FindOrLog(int32_t index)
{
    TimeSource* found = TimeSource_Find(index);
    if (!found) TimeSource_LogMissing(index);
    return found;
}

// The source at `index` if it has a state to change; null after the console
// message when there is none or it is a stateless built-in one.
StatefulTimeSource* StatefulOrLog(int32_t index)
{
    TimeSource* source = FindOrLog(index);
    if (!source) return nullptr;
    StatefulTimeSource* stateful = AsStateful(source);
    if (!stateful) OutputConsole->Output("Error: Cannot change the state of a stateless built-in time source\n");
    return stateful;
}

// The source at `index` if a script made it; null after the console message
// when there is none or it is a built-in one (`refusal` is then printed).
UserTimeSource* UserOrLog(int32_t index, const char* refusal)
{
    TimeSource* source = FindOrLog(index);
    if (!source) return nullptr;
    UserTimeSource* user = AsUser(source);
    if (!user) OutputConsole->Output("%s", refusal);
    return user;
}

// Configures a new source; the source is deleted when a check raises.
void ConfigureNew(UserTimeSource* source, const TimeSourceConfig& config)
{
    std::unique_ptr<UserTimeSource> guard(source);
    source->Configure(config);
    // Hands ownership back to the caller, which appends the source to its parent's list.
    guard.release();
}

} // namespace

// The source joins the tree only after Configure has succeeded, so one that raises is never seen
// by an update. Returns -1 when the parent is missing or marked destroyed.
int32_t TimeSource_Create(int32_t parentIndex, const TimeSourceConfig& config)
{
    TimeSource* parent = FindOrLog(parentIndex);
    if (!parent) return -1;
    auto* source = new UserTimeSource(TIME_SOURCE_USER, NextTimeSourceIndex++, parent);
    ConfigureNew(source, config);
    parent->AppendChild(source);
    return source->index;
}

void TimeSource_Destroy(int32_t index)
{
    UserTimeSource* user = UserOrLog(index, "Error: Cannot destroy a built-in time source\n");
    if (!user) return;
    // Checked before the running flag, so a source with children is refused even from inside its
    // own callback.
    if (!user->children.empty()) {
        OutputConsole->Output("Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
                              index);
        return;
    }
    // Deleting now would free the object whose RunCallback is still on the stack.
    if (user->callbackRunning) {
        user->MarkDestroyed(false);
        return;
    }
    user->GetParent()->RemoveChild(user);
}

// One running callback anywhere in the subtree puts off the whole deletion. Until the update pass
// removes them, the marked sources neither fire nor can be found by TimeSource_Find.
void TimeSource_DestroyTree(int32_t index)
{
    TimeSource* source = FindOrLog(index);
    if (!source) return;
    if (source->FindRunningCallback()) {
        source->MarkDestroyed(true);
        return;
    }
    source->GetParent()->RemoveChild(source);
}

void TimeSource_Start(int32_t index)
{
    if (StatefulTimeSource* stateful = StatefulOrLog(index)) stateful->Start();
}

void TimeSource_Pause(int32_t index)
{
    if (StatefulTimeSource* stateful = StatefulOrLog(index)) stateful->Pause();
}

void TimeSource_Resume(int32_t index)
{
    if (StatefulTimeSource* stateful = StatefulOrLog(index)) stateful->Resume();
}

void TimeSource_Stop(int32_t index)
{
    if (UserTimeSource* user = UserOrLog(index, "Error: Cannot stop a built-in time source\n")) user->Stop();
}

void TimeSource_Reset(int32_t index)
{
    if (UserTimeSource* user = UserOrLog(index, "Error: Cannot reset a built-in time source\n")) user->Reset();
}

void TimeSource_Reconfigure(int32_t index, const TimeSourceConfig& config)
{
    if (UserTimeSource* user = UserOrLog(index, "Error: Cannot reset a built-in time source\n")) user->Configure(config);
}

int32_t TimeSource_CallLater(double period, int32_t units, const RValue& callback, bool repeat)
{
    auto* source = new CallLaterTimeSource(TIME_SOURCE_CALL_LATER, NextTimeSourceIndex++, &DeferredCallRoot);
    TimeSourceConfig config;
    config.period = period;
    config.units = units;
    config.callback = callback;
    config.repetitions = repeat ? -1 : 1;
    config.expiry = TIME_SOURCE_EXPIRE_AFTER;
    ConfigureNew(source, config);
    // Configure left the source in the initial state; call_later has no separate start step, so it
    // is made active here.
    source->state = TIME_SOURCE_ACTIVE;
    DeferredCallRoot.AppendChild(source);
    return source->index;
}

// Looks only in the deferred-call tree, so the index of a source made by TimeSource_Create is
// logged as missing. Index 2 finds the root and is refused as built-in.
void TimeSource_CallCancel(int32_t index)
{
    // Marked sources are included: a one-shot call is already marked while its callback runs, and
    // cancelling it from there should not log it as missing.
    TimeSource* source = DeferredCallRoot.FindByIndex(index, false);
    if (!source) {
        TimeSource_LogMissing(index);
        return;
    }
    UserTimeSource* user = AsUser(source);
    if (!user) {
        OutputConsole->Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    if (user->callbackRunning)
        user->MarkDestroyed(false);
    else
        user->GetParent()->RemoveChild(user);
}

int32_t TimeSource_CountAll()
{
    return RealTimeRoot.CountDescendants() + FrameTimeRoot.CountDescendants() + DeferredCallRoot.CountDescendants();
}

// Adds up over several calls; TimeSource_UpdateAll hands out the sum and sets it back to zero.
void TimeSource_AddRealTime(int64_t microseconds)
{
    RealTimeRoot.pending += microseconds;
    DeferredCallRoot.pending += microseconds;
}

// Every tree is ticked before anything fires, so callbacks see all timers at the same moment, and
// a source started by a callback gets none of this frame's time. The frame-time root's own state
// is not consulted: pausing it works through the states of its descendants.
void TimeSource_UpdateAll(int64_t deltaTime)
{
    for (TimeSource* root : {static_cast<TimeSource*>(&RealTimeRoot), &DeferredCallRoot}) {
        for (const auto& child : root->children) child->Tick(root->pending);
        root->pending = 0;
    }
    FrameTimeRoot.pending += deltaTime;
    for (const auto& child : FrameTimeRoot.children) child->Tick(FrameTimeRoot.pending);
    FrameTimeRoot.pending = 0;

    TimeSource::UpdateChildren(&RealTimeRoot);
    TimeSource::UpdateChildren(&DeferredCallRoot);
    TimeSource::UpdateChildren(&FrameTimeRoot);
}

// Deletes at once without looking for running callbacks, so it must not be called from inside one.
// The index counter is left alone, so old indices do not come back.
void TimeSource_FreeAll()
{
    for (TimeSource* root : {static_cast<TimeSource*>(&RealTimeRoot), static_cast<TimeSource*>(&FrameTimeRoot), &DeferredCallRoot}) {
        root->children.clear();
        root->pending = 0;
    }
    // A script may have paused the frame-time root, which outlives its sources.
    FrameTimeRoot.state = TIME_SOURCE_ACTIVE;
}
