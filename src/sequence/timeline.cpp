/*
 * Keeps the global timeline table and the moments of each timeline. A timeline holds its moments
 * in two parallel vectors, steps and events, which have to change together. Event code is owned
 * through raw pointers, so it is released by hand in FreeEvent. While a TimelineMomentRunScope is
 * open, released code is set aside, and the outermost scope deletes it on closing.
 */
#include "sequence/timeline.h"

#include <algorithm>
#include <memory>

#include "object/event_dispatch.h"
#include "object/object.h"
#include "vm/code.h"

namespace {

// An entry with a null timeline is an empty slot. hasName tells a timeline stored without a name
// from one whose name is empty.
struct TimelineEntry {
    std::unique_ptr<CTimeLine> timeline;
    std::string name;
    bool hasName = false;
};

std::vector<TimelineEntry> TimelineTable;

// Depth of open run scopes; code freed while it is above 0 waits in RetiredMomentCode.
int32_t MomentsRunning = 0;
std::vector<CEvent*> RetiredMomentCode;

// The inner code goes first, as it is reached through the event.
void DeleteCode(CEvent* code)
{
    delete code->code;
    delete code;
}

void FreeEvent(TimelineMomentEvent& event)
{
    if (event.code) {
        if (MomentsRunning > 0)
            RetiredMomentCode.push_back(event.code);
        else
            DeleteCode(event.code);
    }
    // Resetting clears the pointer, so freeing the same slot again does nothing.
    event = TimelineMomentEvent{};
}

bool InTable(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(TimelineTable.size());
}

} // namespace

CTimeLine::~CTimeLine()
{
    Clear();
}

void CTimeLine::Clear()
{
    // The vector holds raw pointers, so each event is freed before clear() drops them.
    for (auto it = momentEvents.rbegin(); it != momentEvents.rend(); ++it) FreeEvent(*it);
    momentEvents.clear();
    momentSteps.clear();
}

const TimelineMomentEvent* CTimeLine::GetEvent(int32_t index) const
{
    if (index < 0 || index >= GetMomentCount()) return nullptr;
    return &momentEvents[static_cast<size_t>(index)];
}

int32_t CTimeLine::GetMomentTime(int32_t index) const
{
    if (index < 0 || index >= GetMomentCount()) return 0;
    return momentSteps[static_cast<size_t>(index)];
}

// Returns the first match. That matters after ClearMoment, which can leave the last step twice:
// the earlier one holds the event and the later one is empty.
int32_t CTimeLine::FindMoment(int32_t step) const
{
    for (int32_t i = 0; i < GetMomentCount(); ++i)
        if (momentSteps[static_cast<size_t>(i)] == step) return i;
    return -1;
}

// The scan relies on ascending steps; its result is also the index at which AddMoment inserts.
int32_t CTimeLine::FindMomentAtOrAfter(double x) const
{
    const int32_t count = GetMomentCount();
    for (int32_t i = 0; i < count; ++i)
        if (momentSteps[static_cast<size_t>(i)] >= x) return i;
    return count;
}

int32_t CTimeLine::FindMomentAtOrBefore(double x) const
{
    for (int32_t i = GetMomentCount() - 1; i >= 0; --i)
        if (momentSteps[static_cast<size_t>(i)] <= x) return i;
    return -1;
}

// The one place that inserts a moment; both vectors get the same index, which must lie in 0 ..
// count.
void CTimeLine::InsertAt(int32_t index, int32_t step, const TimelineMomentEvent& event)
{
    momentSteps.insert(momentSteps.begin() + index, step);
    momentEvents.insert(momentEvents.begin() + index, event);
}

void CTimeLine::AddScriptMoment(int32_t step, int32_t script)
{
    const int32_t before = FindMomentAtOrBefore(step);
    if (before >= 0 && momentSteps[static_cast<size_t>(before)] == step) return;
    TimelineMomentEvent event;
    event.isScript = true;
    event.script = script;
    // Inserting just after the last earlier step keeps the order: with steps 10 and 20, 15 goes to
    // index 1; 5 finds -1 and goes to index 0.
    InsertAt(before + 1, step, event);
}

void CTimeLine::SetScriptMoment(int32_t step, int32_t script)
{
    const int32_t at = FindMoment(step);
    if (at < 0) {
        AddScriptMoment(step, script);
        return;
    }
    TimelineMomentEvent& event = momentEvents[static_cast<size_t>(at)];
    // Freed before the script is set, because FreeEvent resets the whole event.
    FreeEvent(event);
    event.isScript = true;
    event.script = script;
}

void CTimeLine::AddMoment(int32_t step)
{
    const int32_t at = FindMomentAtOrAfter(step);
    if (at < GetMomentCount() && momentSteps[static_cast<size_t>(at)] == step) return;
    TimelineMomentEvent event;
    event.code = new CEvent;
    InsertAt(at, step, event);
}

// Takes ownership of the code. The step is not compared with its neighbours, so calls have to come
// in ascending order for the searches to work.
void CTimeLine::AppendLoadedMoment(int32_t step, CEvent* code)
{
    TimelineMomentEvent event;
    event.code = code;
    momentSteps.push_back(step);
    momentEvents.push_back(event);
}

void CTimeLine::ClearMoment(int32_t step)
{
    const int32_t count = GetMomentCount();
    if (count == 0) return;
    int32_t at = FindMomentAtOrAfter(step);
    // Past the last step, the last moment is tried instead; its step is lower, so the next check
    // returns.
    if (at == count) at = count - 1;
    if (momentSteps[static_cast<size_t>(at)] != step) return;
    // Has to come before the move, which overwrites this slot's pointer.
    FreeEvent(momentEvents[static_cast<size_t>(at)]);
    // The later events and steps move down one slot; the last slot becomes an
    // empty moment that keeps the former last step, so the count is unchanged.
    std::move(momentEvents.begin() + at + 1, momentEvents.end(), momentEvents.begin() + at);
    // After the move the last two slots can hold the same code pointer; emptying the last leaves
    // one owner.
    momentEvents.back() = TimelineMomentEvent{};
    // Steps 1, 5, 9 with 5 cleared become 1, 9, 9: the first 9 has its event and the second is
    // empty.
    std::move(momentSteps.begin() + at + 1, momentSteps.end(), momentSteps.begin() + at);
}

void TimeLine_Init()
{
    TimelineTable.clear();
}

void TimeLine_Free()
{
    TimelineTable.clear();
    TimelineTable.shrink_to_fit();
}

void TimeLine_SetTableLength(int32_t length)
{
    TimelineTable.resize(length < 0 ? 0 : static_cast<size_t>(length));
}

// Owns the timeline from the call on: an index outside the table deletes it.
void TimeLine_Store(int32_t index, CTimeLine* timeline, const char* name)
{
    if (!InTable(index)) {
        delete timeline;
        return;
    }
    TimelineEntry& entry = TimelineTable[static_cast<size_t>(index)];
    entry.timeline.reset(timeline);
    entry.hasName = name != nullptr;
    entry.name = name ? name : "";
}

int32_t TimeLine_Add()
{
    // The index comes from the table length, not the live count, so slots emptied by
    // TimeLine_Delete are not reused. A table of 3 with one deleted still gives 3.
    const int32_t n = static_cast<int32_t>(TimelineTable.size());
    TimelineEntry entry;
    entry.timeline = std::make_unique<CTimeLine>();
    entry.name = "__newtimeline" + std::to_string(n);
    entry.hasName = true;
    TimelineTable.push_back(std::move(entry));
    return n;
}

bool TimeLine_Delete(int32_t index)
{
    if (!TimeLine_Exists(index)) return false;
    // Closing the gap renumbers the later timelines: A, B, C with 0 deleted becomes B, C, empty.
    // An index kept from before then names a different timeline.
    TimelineTable.erase(TimelineTable.begin() + index);
    TimelineTable.emplace_back();
    return true;
}

// Null both for an index outside the table and for an empty slot, so callers need one check.
CTimeLine* TimeLine_Get(int32_t index)
{
    return InTable(index) ? TimelineTable[static_cast<size_t>(index)].timeline.get() : nullptr;
}

bool TimeLine_Exists(int32_t index)
{
    return TimeLine_Get(index) != nullptr;
}

// The pointer is into the table's own string and holds only until the entry or the table changes.
const char* TimeLine_GetName(int32_t index)
{
    if (!TimeLine_Exists(index)) return "<undefined>";
    const TimelineEntry& entry = TimelineTable[static_cast<size_t>(index)];
    return entry.hasName ? entry.name.c_str() : "<undefined>";
}

int32_t TimeLine_Find(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < TimelineTable.size(); ++i) {
        const TimelineEntry& entry = TimelineTable[i];
        if (entry.timeline && entry.hasName && entry.name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TimeLine_Count()
{
    int32_t count = 0;
    for (const TimelineEntry& entry : TimelineTable)
        if (entry.timeline) ++count;
    return count;
}

int32_t TimeLine_GetTableLength()
{
    return static_cast<int32_t>(TimelineTable.size());
}

TimelineMomentRunScope::TimelineMomentRunScope()
{
    ++MomentsRunning;
}

TimelineMomentRunScope::~TimelineMomentRunScope()
{
    // An inner scope leaves the list alone, since outer moments may still be running code that is
    // on it.
    if (--MomentsRunning > 0) return;
    std::vector<CEvent*> retired;
    // Swapped out first, so the shared list is already empty while the code is deleted.
    retired.swap(RetiredMomentCode);
    for (CEvent* code : retired) DeleteCode(code);
}

// Only the current-event globals change; no code runs, and their earlier values are not restored.
void TimeLine_Prepare()
{
    for (size_t i = 0; i < TimelineTable.size(); ++i) {
        const CTimeLine* timeline = TimelineTable[i].timeline.get();
        if (!timeline) continue;
        Current_Event_Object = static_cast<int32_t>(i);
        Current_Event_Type = EVENT_TIMELINE_MOMENT;
        for (int32_t m = 0; m < timeline->GetMomentCount(); ++m) Current_Event_Number = timeline->GetMomentTime(m);
    }
}
