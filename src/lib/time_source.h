// Time sources: the engine's script timers. Each user source counts seconds
// (microseconds inside) or frames towards its period and, when the period
// has elapsed, calls a script function or method with its stored arguments,
// a given number of times or without end. Sources form a tree under three
// built-in roots:
//   0  real-time root (stateless): advanced by the real time between ticks;
//   1  frame-time root (stateful, active): advanced by each frame's delta time;
//   2  deferred-call root (stateless): real time; holds call_later sources.
// Starting, stopping, pausing, resuming and resetting a source act on its
// whole subtree. Indices of new sources count up from 3 and are never reused
// (a creation that fails its checks still uses one).
//
// Once per frame the update stage hands the time gathered to the roots and
// fires the sources that are due (TimeSource_UpdateAll). Callbacks may
// create, destroy and change any source, their own included: a source whose
// callback is running is only marked when destroyed, and is deleted by the
// update pass once the callback has returned. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "value/rvalue.h"
#include "value/script_object.h"

enum TimeSourceKind : uint32_t {
    TIME_SOURCE_STATELESS = 0,   // real-time and deferred-call roots
    TIME_SOURCE_STATEFUL = 1,    // frame-time root
    TIME_SOURCE_USER = 2,        // time_source_create
    TIME_SOURCE_CALL_LATER = 3,  // call_later
};

enum TimeSourceState : int32_t {
    TIME_SOURCE_INITIAL = 0,
    TIME_SOURCE_ACTIVE = 1,
    TIME_SOURCE_PAUSED = 2,
    TIME_SOURCE_STOPPED = 3,
};

enum TimeSourceUnits : int32_t { TIME_SOURCE_SECONDS = 0, TIME_SOURCE_FRAMES = 1 };
enum TimeSourceExpiry : int32_t { TIME_SOURCE_EXPIRE_NEAREST = 0, TIME_SOURCE_EXPIRE_AFTER = 1 };

class UserTimeSource;

// Keeps a callback method alive for the collector while a source holds it.
class TimeSourceHolder : public ScriptObject {
public:
    explicit TimeSourceHolder(ScriptObject* held);
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    ScriptObject* held;
};

class TimeSource {
public:
    TimeSource(TimeSourceKind kind, int32_t index) : kind(kind), index(index) {}
    virtual ~TimeSource();
    TimeSource(const TimeSource&) = delete;
    TimeSource& operator=(const TimeSource&) = delete;

    // A root given itself deletes all its children; otherwise deletes that child.
    virtual void RemoveChild(TimeSource* child);
    // A root is its own parent.
    virtual TimeSource* GetParent() { return this; }
    virtual void Tick(int64_t amount);
    // The source in this subtree whose callback is running, or null.
    virtual TimeSource* FindRunningCallback();
    virtual void MarkDestroyed(bool recursive);
    // Frame-time root and user sources only: the state tree becomes active.
    virtual void Start() {}

    // Deletes a child with its subtree (a pointer not in the list is ignored).
    void DeleteChild(TimeSource* child);
    bool HasChild(const TimeSource* child) const;
    void AppendChild(UserTimeSource* child);
    // Pre-order search of this subtree; marked sources count as absent when
    // `skipMarked` is set.
    TimeSource* FindByIndex(int32_t wanted, bool skipMarked);
    int32_t CountDescendants() const;
    // The per-frame pass: fires the children that are due, recursing.
    static void UpdateChildren(TimeSource* node);

    int64_t pending = 0;   // root: time not passed on yet; user source: its latest tick
    std::vector<std::unique_ptr<UserTimeSource>> children;
    TimeSourceKind kind;
    int32_t index;
};

class StatefulTimeSource : public TimeSource {
public:
    StatefulTimeSource(TimeSourceKind kind, int32_t index, int32_t state) : TimeSource(kind, index), state(state) {}
    void Start() override;
    void Pause();
    void Resume();
    // Sets the state of every descendant (counters untouched).
    void SetStateTree(int32_t value);

    int32_t state;
};

// The configuration that time_source_create and time_source_reconfigure pass on.
struct TimeSourceConfig {
    double period = 0;
    int32_t units = TIME_SOURCE_SECONDS;
    RValue callback{};
    const RValue* arguments = nullptr;   // null: none passed
    int64_t repetitions = 1;
    int32_t expiry = TIME_SOURCE_EXPIRE_AFTER;
};

class UserTimeSource : public StatefulTimeSource {
public:
    UserTimeSource(TimeSourceKind kind, int32_t index, TimeSource* parent);
    ~UserTimeSource() override;

    TimeSource* GetParent() override { return parent; }
    void Tick(int64_t amount) override;
    TimeSource* FindRunningCallback() override;
    void MarkDestroyed(bool recursive) override;
    void RemoveChild(TimeSource* child) override { DeleteChild(child); }
    void Start() override;
    virtual void Fire();

    // Checks and stores a configuration, then resets the source. A check
    // that fails raises its runtime error; when errors are suppressed the
    // remaining steps still run with what could be stored safely.
    void Configure(const TimeSourceConfig& config);
    void Stop();
    void Reset();

    int64_t elapsed = 0;    // microseconds or frames; negative after an early firing
    int64_t period = 1;
    bool destroyPending = false;
    TimeSource* parent;
    TimeSourceHolder* holder = nullptr;
    RValue callback;        // a method object, a function index, or unset
    RefArray* argumentCopy = nullptr;
    int32_t argumentCount = 0;
    int32_t units = TIME_SOURCE_SECONDS;
    int64_t repetitions = 1;
    int64_t repetitionsRemaining = 1;
    int64_t repetitionsCompleted = 0;
    int32_t expiry = TIME_SOURCE_EXPIRE_AFTER;
    bool callbackRunning = false;

protected:
    // Calls the callback with the stored arguments, the global object as
    // self and other; a script error is handed to the uncaught-exception
    // handler.
    void RunCallback();
    // Counts one firing. True when no repetitions remain (elapsed then
    // stays at the period); otherwise what ran past the period carries into
    // the next one.
    bool CountFiring();

private:
    void SetCallback(const RValue& value);
    void SetArguments(const RValue* value);
    void ReleaseCallbackAndArguments();
};

class CallLaterTimeSource : public UserTimeSource {
public:
    using UserTimeSource::UserTimeSource;
    void Fire() override;
};

// The three roots.
TimeSource* TimeSource_Root(int32_t index);

// Script lookup: roots 0 and 1 and their trees (not the deferred-call tree),
// skipping sources marked destroyed.
TimeSource* TimeSource_Find(int32_t index);

int32_t TimeSource_Create(int32_t parent, const TimeSourceConfig& config);
void TimeSource_Destroy(int32_t index);
void TimeSource_DestroyTree(int32_t index);
void TimeSource_Start(int32_t index);
void TimeSource_Pause(int32_t index);
void TimeSource_Resume(int32_t index);
void TimeSource_Stop(int32_t index);
void TimeSource_Reset(int32_t index);
void TimeSource_Reconfigure(int32_t index, const TimeSourceConfig& config);
int32_t TimeSource_CallLater(double period, int32_t units, const RValue& callback, bool repeat);
void TimeSource_CallCancel(int32_t index);
// Sources in all three trees, the roots not counted.
int32_t TimeSource_CountAll();

// Adds real time (microseconds) to the real-time and deferred-call roots.
void TimeSource_AddRealTime(int64_t microseconds);
// The per-frame step: ticks every source with the time its root gathered
// (the frame-time root with `deltaTime` microseconds), then fires the
// sources that are due: root 0's tree, then root 2's, then root 1's.
void TimeSource_UpdateAll(int64_t deltaTime);

// Deletes every source and empties the roots' pending time (shutdown).
void TimeSource_FreeAll();

// Logs "Error: Index %d does not correspond to an existing time source".
void TimeSource_LogMissing(int32_t index);
