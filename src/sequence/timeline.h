// Timelines: lists of moments, each a step number with the code to run when
// an instance playing the timeline reaches that step. Moments are kept in
// ascending step order; adding never makes a second moment at a step. A
// moment's event is compiled code (a CEvent read from the game data, or an
// empty one), a script moment added by a script, which runs a script by
// index, or nothing (a cleared moment).
//
// The global timeline table holds the timelines of the game data and those
// that scripts add, addressed by index, with a parallel list of owned names.
// Deleting a timeline moves every later timeline (and its name) down one
// index; the table keeps its length and its last entry becomes empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CEvent;

// One moment's event: owned compiled code, or a script run by index.
struct TimelineMomentEvent {
    CEvent* code = nullptr;   // owned; null for a script moment
    bool isScript = false;
    int32_t script = 0;       // script index or function id of a script moment
};

class CTimeLine {
public:
    CTimeLine() = default;
    ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Removes every moment, freeing their code.
    void Clear();

    int32_t GetMomentCount() const { return static_cast<int32_t>(momentSteps.size()); }
    // The event of moment `index`; null outside 0 .. count-1.
    const TimelineMomentEvent* GetEvent(int32_t index) const;
    // The step of moment `index`; 0 outside the range.
    int32_t GetMomentTime(int32_t index) const;
    // Index of the moment at exactly `step`; -1 when none.
    int32_t FindMoment(int32_t step) const;
    // First index whose step is at least x (the count when x is past the
    // last step, 0 for an empty timeline).
    int32_t FindMomentAtOrAfter(double x) const;
    // Last index whose step is at most x (-1 before the first step or when
    // the timeline is empty).
    int32_t FindMomentAtOrBefore(double x) const;

    // Adds a script moment at `step`; an existing moment at that step keeps its event.
    void AddScriptMoment(int32_t step, int32_t script);
    // The moment at `step` runs the script: an existing moment's event is
    // replaced, else a script moment is added.
    void SetScriptMoment(int32_t step, int32_t script);
    // Adds a moment with empty code at `step` (nothing when one exists).
    void AddMoment(int32_t step);
    // Appends a moment as read from the game data (stored order is kept).
    void AppendLoadedMoment(int32_t step, CEvent* code);
    // Empties the moment at exactly `step`, if any: the later moments move
    // down one slot and the last slot becomes an empty moment at the former
    // last step, so the moment count stays.
    void ClearMoment(int32_t step);

private:
    void InsertAt(int32_t index, int32_t step, const TimelineMomentEvent& event);

    std::vector<TimelineMomentEvent> momentEvents;
    std::vector<int32_t> momentSteps;
};

// Deletes any table and name list and starts empty ones.
void TimeLine_Init();
// Deletes every timeline and the name list.
void TimeLine_Free();
// Sets the table length (new entries empty, entries beyond it deleted).
void TimeLine_SetTableLength(int32_t length);
// Stores a timeline (owned) and its name at `index`, inside the table,
// replacing (and deleting) what was there. A null name stores no name.
void TimeLine_Store(int32_t index, CTimeLine* timeline, const char* name);
// Appends an empty timeline named "__newtimeline<n>" (n = its index); returns n.
int32_t TimeLine_Add();
// False when there is no timeline at `index`.
bool TimeLine_Delete(int32_t index);
CTimeLine* TimeLine_Get(int32_t index);
bool TimeLine_Exists(int32_t index);
// The name, or "<undefined>" when there is no timeline at `index`.
const char* TimeLine_GetName(int32_t index);
// Index of the first live timeline with exactly this name; -1 when none
// (timelines without a name never match).
int32_t TimeLine_Find(const char* name);
// Number of live timelines, and the table length with empty entries.
int32_t TimeLine_Count();
int32_t TimeLine_GetTableLength();

// Held while a moment's code runs: code that edits of the timelines free
// meanwhile (the moment clearing itself, its timeline being deleted) stays
// alive until the outermost running moment has returned.
struct TimelineMomentRunScope {
    TimelineMomentRunScope();
    ~TimelineMomentRunScope();
    TimelineMomentRunScope(const TimelineMomentRunScope&) = delete;
    TimelineMomentRunScope& operator=(const TimelineMomentRunScope&) = delete;
};

// The start-up step after the scripts are prepared: walks every moment of
// every live timeline with the current-event state set to it, as a moment
// run would, and leaves the state at the last moment walked.
void TimeLine_Prepare();
