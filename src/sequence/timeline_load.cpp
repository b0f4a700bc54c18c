/*
 * Fills the timeline table from the game data's timeline chunk. TimeLine_Load sizes the table,
 * then reads each record into a timeline and hands it to TimeLine_Store. A failed read throws
 * ChunkLoadError, which ends the load with an empty table and an error text.
 */
#include "sequence/timeline_load.h"

#include <memory>

#include "core/chunk_reader.h"
#include "object/object.h"
#include "sequence/timeline.h"
#include "vm/code.h"

namespace {

// The code of a moment's event record; null when it points at no action.
CEvent* ReadMomentCode(const ChunkReader& r, uint32_t record, uint32_t timeline, int32_t step)
{
    CEvent* event = new CEvent;
    // Without a record or a code chunk the moment still gets an event, one with no code attached.
    if (record == 0 || !g_CodeChunk.present) return event;
    // The reads below can throw; the guard frees the event if they do.
    std::unique_ptr<CEvent> guard(event);
    const uint32_t action = r.U32(record + 4ull, "moment event record");
    if (action != 0) {
        const int32_t codeIndex = r.I32(action + 32ull, "moment action");
        // The negative test comes first, since the cast would turn -1 into a huge unsigned number.
        if (codeIndex < 0 || static_cast<uint32_t>(codeIndex) >= g_CodeChunk.count)
            ChunkLoad_Fail("timeline %u: moment %d names code entry %d outside the code table", timeline, step,
                           codeIndex);
        event->code = new CCode(codeIndex);
    }
    return guard.release();
}

// A record is a name offset, a moment count, then 8 bytes for each moment: its step and the offset
// of its event record.
CTimeLine* ReadTimeline(const ChunkReader& r, uint32_t record, uint32_t index, const char** name)
{
    *name = r.Name(r.U32(record, "timeline record"), "timeline name");
    const int32_t moments = r.I32(record + 4ull, "timeline record");
    if (moments < 0) ChunkLoad_Fail("timeline %u: moment count %d is negative", index, moments);
    // Checks the whole moment array before the loop; the 64-bit product cannot overflow for a
    // 32-bit count.
    r.Need(record + 8ull, static_cast<uint64_t>(moments) * 8, "timeline moments");
    auto timeline = std::make_unique<CTimeLine>();
    for (int32_t m = 0; m < moments; ++m) {
        // Moment 2, for example, starts at record + 8 + 16.
        const uint64_t at = record + 8ull + 8ull * static_cast<uint64_t>(m);
        const int32_t step = r.I32(at, "timeline moments");
        timeline->AppendLoadedMoment(step, ReadMomentCode(r, r.U32(at + 4, "timeline moments"), index, step));
    }
    return timeline.release();
}

} // namespace

bool TimeLine_Load(const TimelineChunkSource& source, std::string* error)
{
    TimeLine_Init();
    const ChunkReader r{source.image, source.imageSize};
    try {
        const uint64_t chunkEnd = source.payloadOffset + uint64_t{source.payloadLength};
        const int32_t count = ChunkLoad_RecordCount(r, source.payloadOffset, chunkEnd, "timeline count");
        // Has to precede the loop, as TimeLine_Store deletes a timeline whose index is outside the
        // table.
        TimeLine_SetTableLength(count);
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t record = r.U32(source.payloadOffset + 4ull + 4ull * static_cast<uint64_t>(i), "timeline offsets");
            // A zero offset leaves its slot empty, so later timelines keep their indexes.
            if (record == 0) continue;
            const char* name = nullptr;
            CTimeLine* timeline = ReadTimeline(r, record, static_cast<uint32_t>(i), &name);
            TimeLine_Store(i, timeline, name);
        }
    } catch (const ChunkLoadError& e) {
        // Drops the timelines stored before the failure, so no half-filled table remains.
        TimeLine_Init();
        if (error) *error = e.message;
        return false;
    }
    return true;
}
