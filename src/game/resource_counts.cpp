/*
 * Takes a census of the live resources and reports it twice: as named numbers on a script object
 * and, unless the caller asks for quiet, as text on the output console. All tables are counted
 * into locals first, apart from the instances, so both reports show the same figures. Tables with
 * reusable slots yield a TableCounts, which AddTable turns into three members; the other resources
 * give a single number.
 */
#include <cstdint>
#include <cstdio>

#include "asset/particle_emitter.h"
#include "asset/particle_system.h"
#include "asset/particle_type.h"
#include "asset/font_table.h"
#include "asset/sprite_table.h"
#include "audio/audio_emitter.h"
#include "core/debug_console.h"
#include "data/ds_common.h"
#include "data/ds_tables.h"
#include "data/buffer_table.h"
#include "game/debug_event.h"
#include "lib/time_source.h"
#include "object/event_dispatch.h"
#include "object/path_table.h"
#include "object/room_services.h"
#include "render/surface.h"
#include "room/motion_grid.h"
#include "room/room_table.h"
#include "sequence/timeline.h"
#include "value/script_object.h"

namespace {

// One table's occupied slots, highest occupied index (-1 when none) and slot count.
struct TableCounts {
    int32_t count = 0;
    int32_t highest = -1;
    int32_t size = 0;
};

// Walks the slots and treats null as free. Slots holding a, null, b, null give count 2, highest 2
// and size 4; an empty table gives 0, -1 and 0.
template <typename Table>
TableCounts CountDs(const Table& table)
{
    TableCounts c;
    c.size = table.Count();
    for (int32_t i = 0; i < c.size; ++i) {
        if (table.Get(i) == nullptr) continue;
        ++c.count;
        c.highest = i;
    }
    return c;
}

// The buffer table reports its capacity through a separate call, so it does not fit the counter
// signature that CountTable takes.
TableCounts CountBufferTable()
{
    TableCounts c;
    c.count = CountBuffers(&c.highest);
    c.size = BufferTableCapacity();
    return c;
}

// A table whose counter gives the live count and writes the highest live
// index and the number of slots.
TableCounts CountTable(int32_t (*counter)(int32_t* highest, int32_t* slots))
{
    TableCounts c;
    c.count = counter(&c.highest, &c.size);
    return c;
}

// Sprite_Count bounds the index range, which may have gaps, so each slot is looked up before it is
// counted.
int32_t CountSprites()
{
    int32_t n = 0;
    for (int32_t i = 0; i < Sprite_Count(); ++i)
        if (Sprite_Get(i)) ++n;
    return n;
}

int32_t CountFonts()
{
    int32_t n = 0;
    for (int32_t i = 0; i < Font_Count(); ++i)
        if (Font_Exists(i)) ++n;
    return n;
}

// Counts by walking the iterator over all targets. The caller does this only while a room exists.
int32_t CountInstances()
{
    int32_t n = 0;
    InstanceIterator it;
    for (it.Init(TARGET_ALL, nullptr, nullptr, false); it.Get(); it.Next()) ++n;
    return n;
}

// Builds the member names from the prefix: "list" becomes listCount, listMaxIndex and
// listArrayAllocatedSize. The longest result, audioEmitterArrayAllocatedSize, has 30 characters
// and fits the buffer; snprintf would cut a name of 64 or more.
void AddTable(ScriptObject* out, const char* prefix, const TableCounts& c)
{
    char name[64];
    std::snprintf(name, sizeof name, "%sCount", prefix);
    out->AddReal(name, c.count);
    std::snprintf(name, sizeof name, "%sMaxIndex", prefix);
    out->AddReal(name, c.highest);
    std::snprintf(name, sizeof name, "%sArrayAllocatedSize", prefix);
    out->AddReal(name, c.size);
}

} // namespace

void DebugEvent_ResourceCounts(ScriptObject* out, bool quiet)
{
    TableCounts lists, maps, queues, grids, priorities, stacks;
    {
        // One lock covers the six data-structure tables so that their figures belong to the same
        // moment. The inner block releases it before the other subsystems are asked and before
        // anything is written.
        DsLockGuard hold;
        lists = CountDs(DsListTable);
        maps = CountDs(DsMapTable);
        queues = CountDs(DsQueueTable);
        grids = CountDs(DsGridTable);
        priorities = CountDs(DsPriorityTable);
        stacks = CountDs(DsStackTable);
    }
    const TableCounts motionGrids = CountTable(MotionGrid_CountLive);
    const TableCounts buffers = CountBufferTable();
    const int32_t surfaces = static_cast<int32_t>(GR_Surface_All().size());
    const TableCounts emitters = CountTable(Audio_CountEmitters);
    const TableCounts systems = CountTable(ParticleSystem_CountInUse);
    const TableCounts types = CountTable(ParticleType_CountInUse);
    const int32_t timeSources = TimeSource_CountAll();
    const int32_t sprites = CountSprites();
    const int32_t paths = Path_CountLive();
    const int32_t fonts = CountFonts();
    const int32_t rooms = Room_CountPresent();
    const int32_t timelines = TimeLine_Count();
    const int32_t partEmitters = ParticleEmitter_CountInUse();

    AddTable(out, "list", lists);
    AddTable(out, "map", maps);
    AddTable(out, "queue", queues);
    AddTable(out, "grid", grids);
    AddTable(out, "priority", priorities);
    AddTable(out, "stack", stacks);
    AddTable(out, "mpGrid", motionGrids);
    AddTable(out, "buffer", buffers);
    out->AddReal("surfaceCount", surfaces);
    AddTable(out, "audioEmitter", emitters);
    AddTable(out, "partSystem", systems);
    out->AddReal("partEmitterCount", partEmitters);
    AddTable(out, "partType", types);
    out->AddReal("timeSourceCount", timeSources);
    out->AddReal("spriteCount", sprites);
    out->AddReal("pathCount", paths);
    out->AddReal("fontCount", fonts);
    out->AddReal("roomCount", rooms);
    out->AddReal("timelineCount", timelines);
    const bool inRoom = Room_Exists();
    // Without a room the instanceCount member and its console line are left out, so a reader can
    // tell "no room" from a room with zero instances.
    const int32_t instances = inRoom ? CountInstances() : 0;
    if (inRoom) out->AddReal("instanceCount", instances);

    // Quiet suppresses just the console text; the script object is already filled here.
    if (quiet) return;
    IDebugConsole* console = OutputConsole;
    console->Output("Resource Counts\n");
    console->Output("DS Lists: %d\n", lists.count);
    console->Output("DS Maps: %d\n", maps.count);
    console->Output("DS Queues: %d\n", queues.count);
    console->Output("DS Grids: %d\n", grids.count);
    console->Output("DS Priority: %d\n", priorities.count);
    console->Output("DS Stacks: %d\n", stacks.count);
    console->Output("MP Grids: %d\n", motionGrids.count);
    console->Output("Buffers: %d\n", buffers.count);
    console->Output("Surfaces: %d\n", surfaces);
    console->Output("Audio Emitters: %d\n", emitters.count);
    console->Output("Particle Systems: %d\n", systems.count);
    console->Output("Particle Emitters: %d\n", partEmitters);
    console->Output("Particle Types: %d\n", types.count);
    console->Output("Time Sources: %d\n", timeSources);
    console->Output("Sprites: %d\n", sprites);
    console->Output("Paths: %d\n", paths);
    console->Output("Fonts: %d\n", fonts);
    console->Output("Rooms: %d\n", rooms);
    console->Output("Timelines: %d\n", timelines);
    if (inRoom) console->Output("Instances: %d\n", instances);
}
