/*
 * Carries out the debugger tool's commands, reading arguments from a DebugRequest and writing
 * answers to a DebugReplyBuffer. Debug_RunCommand takes one command: it performs control commands
 * itself and frames queries with Debug_BeginReply and Debug_FinishReply around Debug_ReadCommand,
 * which a batch calls again for each command inside it. The writers depend on order, since both
 * sides walk the same sequence of fields and a missing item still gets a placeholder. Breakpoint
 * changes go through Debug_SetBreakpoint, which keeps the condition bytes alive for as long as the
 * breakpoint table points at them.
 */
#include "net/debug_commands.h"

#include <malloc.h>

#include <iterator>
#include <map>

#include "core/debug_console.h"
#include "core/game_header_info.h"
#include "core/main_loop_state.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_common.h"
#include "data/ds_debug_dump.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "net/debug_code_block.h"
#include "net/debug_game_description.h"
#include "net/debug_messages.h"
#include "net/debugger_link.h"
#include "object/instance.h"
#include "render/d3d_functions.h"
#include "render/d3d_texture.h"
#include "render/draw_state.h"
#include "render/render_state_manager.h"
#include "render/surface.h"
#include "render/texture_table.h"
#include "room/run_commands.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "vm/code.h"
#include "vm/debugger_hooks.h"
#include "vm/vm_context.h"

namespace {

// Sent where a buffer's size would stand, or after a negative structure index, so that a missing
// item differs from an empty one.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int32_t kRestartRoomCode = -200;
constexpr int32_t kBufferPageSize = 1024;

// The condition blocks of the breakpoints, owned here; the breakpoint table
// points into them.
std::map<const uint32_t*, std::vector<uint8_t>>& Conditions()
{
    // Map nodes do not move when others are inserted or erased, so the byte pointers held by the
    // breakpoint table stay valid while other breakpoints come and go.
    static std::map<const uint32_t*, std::vector<uint8_t>> conditions;
    return conditions;
}

// The structure kinds of the protocol (0 list, 1 map, 2 stack, 3 queue,
// 4 priority queue, 5 grid) as data-structure kinds.
constexpr DsKind kProtocolKinds[] = {DS_KIND_LIST, DS_KIND_MAP, DS_KIND_STACK, DS_KIND_QUEUE, DS_KIND_PRIORITY,
                                     DS_KIND_GRID};

DsKind KindOfProtocol(uint32_t kind)
{
    // The kind comes from the tool, so anything past the table, such as 6, becomes DS_KIND_NONE
    // instead of an index out of range.
    return kind < std::size(kProtocolKinds) ? kProtocolKinds[kind] : DS_KIND_NONE;
}

// Decides the wire format too: from major version 2 on, the status reply includes events and each
// breakpoint entry carries a condition.
bool LayerModel()
{
    return g_GameHeader.majorVersion >= 2;
}

// Reply sink of the data-structure dumps.
class ReplySink : public DsDumpSink {
public:
    // Holds a reference only, so the reply buffer must outlive the sink.
    explicit ReplySink(DebugReplyBuffer& out) : out_(out) {}
    void U32(uint32_t value) override { out_.WriteU32(value); }
    void Value(const RValue& value) override { Debug_WriteValue(out_, value); }
    int32_t ClampedCount(int32_t total, int32_t* start) override { return Debug_WriteClampedCount(out_, total, start); }

private:
    DebugReplyBuffer& out_;
};

// u32 game memory and u64 pooled memory: the pooled figure is what the
// memory manager and the interpreter hold ready for reuse (free pool
// elements, value-stack chunks and property nodes); the game's figure is the
// C heap's blocks in use (at least what the memory manager holds, for
// allocators the heap statistics do not see) less that.
void WriteMemory(DebugReplyBuffer& out)
{
    uint64_t used = 0, pooled = 0, peak = 0;
    MemoryManager::GetUsage(&used, &pooled, &peak);
    // With used 30, pooled 10 and 100 in the heap, the reply says 90 and 10. If the heap reports
    // only 20, the sum 40 is taken instead and the game's figure is 30.
    const uint64_t heap = std::max<uint64_t>(mallinfo2().uordblks, used + pooled);
    out.WriteU32(uint32_t(heap > pooled ? heap - pooled : 0));
    out.WriteU64(pooled);
}

void WriteStatus(DebugReplyBuffer& out, DebugRequest& in)
{
    const uint32_t echo = in.U32();
    const int32_t flags = in.S32();
    out.WriteU32(Debug_IsPaused() ? 1 : 0);
    out.WriteU32(echo);
    Debug_WriteFrameRate(out, LayerModel(), g_MainLoop.fps.fps);
    WriteMemory(out);
    if (LayerModel()) Debug_WriteEvents(out);
    Debug_WriteLogText(out);
    // Both switches are set anew by every status request: flags 0 turns the profiler off and frame
    // pacing on, and bit 1 turns pacing off. The profiler section closes the reply.
    Profiler::SetEnabled((flags & 1) != 0);
    g_MainLoop.framePacingEnabled = (flags & 2) == 0;
    const std::vector<uint8_t> section = Profiler::TakeSection();
    out.WriteBytes(section.data(), section.size());
}

void WriteInstances(DebugReplyBuffer& out, DebugRequest& in)
{
    // The second argument is the size in bytes of one entry in the request, here a single s32 id.
    const uint32_t count = in.Fit(in.U32(), 4);
    out.WriteU32(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = in.S32();
        out.WriteU32(uint32_t(id));
        // An unknown or negative id is still echoed and followed by 0, so the reply keeps one
        // entry for each id asked.
        CInstance* instance = id >= 0 ? InstanceIdMap_Find(id) : nullptr;
        if (instance == nullptr) {
            out.WriteU32(0);
            continue;
        }
        out.WriteU32(1);
        Debug_WriteInstanceBuiltins(out, instance);
        Debug_WriteInstanceVariables(out, instance);
    }
}

void WriteStructs(DebugReplyBuffer& out, DebugRequest& in)
{
    const uint32_t count = in.Fit(in.U32(), 8);
    out.WriteU32(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t reference = in.U64();
        out.WriteU64(reference);
        // The reference is a raw address from the tool and may belong to an object that is gone,
        // so it must be found among the live objects before the cast below is used.
        if (!Debug_IsLiveObject(reference)) {
            out.WriteU32(0);
            continue;
        }
        out.WriteU32(1);
        Debug_WriteObjectVariables(out, reinterpret_cast<ScriptObject*>(uintptr_t(reference)));
    }
}

void WriteArrays(DebugReplyBuffer& out, DebugRequest& in)
{
    const uint32_t count = in.Fit(in.U32(), 12);
    out.WriteU32(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t reference = in.U64();
        // Read and dropped, because the reader has to move past this word to reach the next entry.
        in.S32();
        out.WriteU64(reference);
        const RefArray* array = nullptr;
        if (Debug_IsLiveObject(reference)) {
            auto* object = reinterpret_cast<ScriptObject*>(uintptr_t(reference));
            // A live object of another kind leaves array null and is answered like a dead
            // reference, with length 0.
            if (object->objectKind == OBJECT_KIND_ARRAY) array = static_cast<const RefArray*>(object);
        }
        const int32_t n = array != nullptr && array->items != nullptr ? array->length : 0;
        // The length goes out twice with a zero between, then all the elements. A missing array
        // gives three zero words and no values.
        out.WriteU32(uint32_t(n));
        out.WriteU32(0);
        out.WriteU32(uint32_t(n));
        for (int32_t e = 0; e < n; ++e) Debug_WriteValue(out, array->items[e]);
    }
}

void WriteStructures(DebugReplyBuffer& out, DebugRequest& in)
{
    const uint32_t count = in.Fit(in.U32(), 12);
    out.WriteU32(count);
    ReplySink sink(out);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = in.U32();
        const int32_t index = in.S32();
        const int32_t start = in.S32();
        out.WriteU32(kind);
        out.WriteU32(uint32_t(index));
        out.WriteU32(uint32_t(start < 0 ? 0 : start));
        const DsKind dsKind = KindOfProtocol(kind);
        // An unknown kind gets just the three echoed words, while a known kind with a negative
        // index gets kNone after them.
        if (dsKind == DS_KIND_NONE) continue;
        if (index < 0) {
            out.WriteU32(kNone);
            continue;
        }
        DsDebug_Dump(sink, dsKind, index, start);
    }
}

void WriteStructureCounts(DebugReplyBuffer& out)
{
    // The order here is list, stack, map, whereas kProtocolKinds has map before stack; the two
    // must not be confused.
    out.WriteU32(uint32_t(DsListTable.Count()));
    out.WriteU32(uint32_t(DsStackTable.Count()));
    out.WriteU32(uint32_t(DsMapTable.Count()));
    out.WriteU32(uint32_t(DsQueueTable.Count()));
    out.WriteU32(uint32_t(DsPriorityTable.Count()));
    out.WriteU32(uint32_t(DsGridTable.Count()));
}

void WriteBufferPages(DebugReplyBuffer& out, DebugRequest& in)
{
    // Negative counts are raised to 0 before the cast, since -1 would otherwise turn into
    // 4294967295.
    const int32_t count = int32_t(in.Fit(uint32_t(std::max(in.S32(), 0)), 8));
    out.WriteU32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = in.S32();
        const uint32_t page = in.U32();
        out.WriteU32(uint32_t(index));
        const IBuffer* buffer = GetBuffer(index);
        if (buffer == nullptr || buffer->data == nullptr) {
            out.WriteU32(kNone);
            continue;
        }
        const int64_t size = buffer->size;
        // Computed in 64 bits, because a large page number times 1024 does not fit in 32.
        int64_t offset = int64_t(page) * kBufferPageSize;
        // A page past the end falls back to the last one: for size 2500 and page 9 the offset
        // becomes 2048 and n is 452. Using size - 1 makes a buffer of exactly 2048 bytes end on
        // the page at 1024, not on an empty one. An empty buffer gives offset 0 and n 0.
        if (offset >= size) offset = size > 0 ? (size - 1) / kBufferPageSize * kBufferPageSize : 0;
        const int64_t n = std::clamp<int64_t>(size - offset, 0, kBufferPageSize);
        out.WriteU32(uint32_t(size));
        out.WriteU32(uint32_t(buffer->kind));
        out.WriteU32(uint32_t(buffer->alignment));
        out.WriteU32(uint32_t(buffer->position));
        out.WriteU32(uint32_t(offset));
        out.WriteU32(uint32_t(n));
        out.WriteBytes(buffer->data + offset, size_t(n));
    }
}

// The n-th entry of a map in its iteration order.
bool SetMapElement(int32_t index, int32_t element, const RValue* value)
{
    RValue key;
    InitUnset(key);
    {
        // The lock covers only the walk to the entry. The key is copied out under it, so the later
        // write by key does not depend on the node still being there.
        DsLockGuard hold;
        const DsMap* map = DsMapTable.Get(index);
        // Only the upper bound is checked here; the caller has already refused negative elements.
        if (map == nullptr || element >= map->Count()) return false;
        const DsMapNode* node = map->First();
        for (int32_t i = 0; node != nullptr && i < element; ++i) node = map->Next(node);
        if (node == nullptr) return false;
        CopyRValue(&key, &node->key);
    }
    const bool done = DsDebug_SetMapEntry(index, &key, value);
    FreeRValue(&key);
    return done;
}

void WriteSetElement(DebugReplyBuffer& out, DebugRequest& in)
{
    const uint32_t kind = in.U32();
    const int32_t index = int32_t(in.U32());
    const int32_t element = int32_t(in.U32());
    // Always present in the request, but used only for grids, where element is the other
    // coordinate.
    const int32_t row = int32_t(in.U32());
    const uint32_t valueKind = in.U32();
    RValue value;
    if (valueKind == 1) {
        const std::string text = in.String();
        CreateStringRValue(&value, text.c_str());
    } else {
        InitReal(value, in.F64());
    }
    bool done = false;
    // Tested after all the fields are read, so a request that is cut short changes nothing and is
    // answered with 0.
    if (!in.failed && index >= 0 && element >= 0) {
        switch (KindOfProtocol(kind)) {
        case DS_KIND_LIST: done = DsDebug_SetListElement(index, element, &value); break;
        case DS_KIND_MAP: done = SetMapElement(index, element, &value); break;
        case DS_KIND_STACK: done = DsDebug_SetStackElement(index, element, &value); break;
        case DS_KIND_QUEUE: done = DsDebug_SetQueueElement(index, element, &value); break;
        case DS_KIND_PRIORITY: done = DsDebug_SetPriorityValue(index, element, &value); break;
        case DS_KIND_GRID: done = row >= 0 && DsDebug_SetGridCell(index, element, row, &value); break;
        default: break;
        }
    }
    FreeRValue(&value);
    out.WriteU32(done ? 1 : 0);
}

// A texture read back for the tool: s32 texture id, s32 surface id (-1 when
// asked by texture), u32 width, u32 height, u32 byte count and the RGBA
// pixels, rows from the top. False when there is no such surface or loaded
// texture, or it cannot be read (also while a dialog holds the main thread,
// whose renderer cannot be used from the service thread).
bool WriteTexturePixels(DebugReplyBuffer& out, int32_t id, uint32_t idKind)
{
    if (Debug_OnDialogThread()) return false;
    int32_t surface = -1;
    int32_t texture = id;
    // Kind 0 means that id names a surface, whose texture is then read; any other kind takes id as
    // the texture itself.
    if (idKind == 0) {
        const Surface* s = GR_Surface_Find(id);
        if (s == nullptr) return false;
        surface = id;
        texture = s->texture;
    }
    const CTexture* entry = GR_Texture_Entry(texture);
    if (entry == nullptr || entry->texture == nullptr) return false;
    D3DTexture* t = entry->texture;
    uint8_t* pixels = GR_D3D_ReadPixels(t, 0, 0, t->width, t->height);
    if (pixels == nullptr) return false;
    // Four bytes per pixel, so a 64 by 32 texture gives 8192.
    const uint32_t bytes = uint32_t(t->width) * uint32_t(t->height) * 4;
    // Nothing is written before the pixels are in hand. A false return therefore leaves the reply
    // untouched, and the caller can put its own marker there.
    out.WriteS32(texture);
    out.WriteS32(surface);
    out.WriteU32(uint32_t(t->width));
    out.WriteU32(uint32_t(t->height));
    out.WriteU32(bytes);
    out.WriteBytes(pixels, bytes);
    // The pixel block belongs to this function once it is returned, and has to be freed after the
    // copy into the reply.
    MemoryManager::Free(pixels);
    return true;
}

void WriteTextures(DebugReplyBuffer& out, DebugRequest& in)
{
    const int32_t count = int32_t(in.Fit(uint32_t(std::max(in.S32(), 0)), 8));
    out.WriteU32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = int32_t(in.U32());
        const uint32_t idKind = in.U32();
        // A lone -1 where the texture id would be stands for the whole entry; no surface id, size
        // or pixels follow.
        if (!WriteTexturePixels(out, id, idKind)) out.WriteS32(-1);
    }
}

// u32 count of the textures in use and of the surfaces, then each texture's
// index, then each surface's id and texture id; two zero counts when not asked.
void WriteTextureInfo(DebugReplyBuffer& out, bool wanted)
{
    std::vector<int32_t> textures;
    // Both lists are collected before writing because the two counts precede all the ids. Indices
    // are sent as they stand, with free slots left out.
    for (int32_t i = 0; wanted && i < GR_Texture_Count(); ++i)
        if (GR_Texture_Entry(i) != nullptr) textures.push_back(i);
    const std::vector<Surface> surfaces = wanted ? GR_Surface_All() : std::vector<Surface>();
    out.WriteU32(uint32_t(textures.size()));
    out.WriteU32(uint32_t(surfaces.size()));
    for (int32_t index : textures) out.WriteS32(index);
    for (const Surface& s : surfaces) {
        out.WriteS32(s.id);
        out.WriteS32(s.texture);
    }
}

// The zero written when the list is not wanted holds its place, so the fields after it can still
// be found.
void WriteInstanceListIf(DebugReplyBuffer& out, bool wanted)
{
    if (wanted)
        Debug_WriteInstanceList(out);
    else
        out.WriteU32(0);
}

void WriteGlobalsIf(DebugReplyBuffer& out, bool wanted)
{
    if (wanted)
        Debug_WriteGlobalVariables(out);
    else
        out.WriteU32(0);
}

// u32 38 then render states 1 to 35, the draw colour and alpha words and a
// zero word when wanted; otherwise u32 0.
void WriteRenderStates(DebugReplyBuffer& out, bool wanted)
{
    // States 1 to 35 plus three closing words make 38. The assertion stops the build if the state
    // range and the announced count drift apart.
    static_assert(RenderStateManager::kRenderStates - 1 + 3 == kDebugRenderStateCount);
    if (!wanted) {
        out.WriteU32(0);
        return;
    }
    out.WriteU32(kDebugRenderStateCount);
    for (int32_t state = 1; state < RenderStateManager::kRenderStates; ++state)
        out.WriteU32(RenderStateManager::GetRenderState(state));
    out.WriteU32(g_DrawColour);
    out.WriteU32(static_cast<uint32_t>(g_DrawAlpha));
    out.WriteU32(0);
}

void WriteState(DebugReplyBuffer& out, DebugRequest& in)
{
    const uint32_t flags = uint32_t(in.S32());
    const bool paused = Debug_IsPaused();
    out.WriteU32(paused ? 1 : 0);
    // A running game gets a short reply without execution state, log or pending error. The leading
    // paused word tells the tool which of the two layouts follows.
    if (!paused) {
        WriteGlobalsIf(out, (flags & 0x08) != 0);
        WriteStructureCounts(out);
        WriteInstanceListIf(out, (flags & 0x01) != 0);
        return;
    }
    WriteMemory(out);
    Debug_WriteExecutionState(out, flags);
    WriteGlobalsIf(out, (flags & 0x08) != 0);
    Debug_WriteLogText(out);
    WriteStructureCounts(out);
    WriteInstanceListIf(out, (flags & 0x01) != 0);
    WriteRenderStates(out, (flags & kDebugWantRenderStates) != 0);
    WriteTextureInfo(out, (flags & kDebugWantTextures) != 0);
    Debug_WriteString(out, Debug_TakePendingError().c_str());
}

// Each watch: u32 id, then a code block run in the current context.
void WriteWatches(DebugReplyBuffer& out, DebugRequest& in)
{
    const uint32_t count = in.U32();
    // The count is written as 0 and patched at the end, since a request cut short may hold fewer
    // watches than it claims: if 5 are announced and the third is incomplete, 2 is stored.
    const size_t countAt = out.Tell();
    out.WriteU32(0);
    uint32_t written = 0;
    for (uint32_t i = 0; i < count && !in.failed; ++i) {
        const uint32_t id = in.U32();
        DebugCodeBlock block;
        Debug_ReadCodeBlock(in, block);
        // Leaves before the id is written, so the reply holds no half entry. A block that was read
        // whole but cannot be linked still goes on and yields the text "Unable to evaluate".
        if (in.failed) break;
        RValue result;
        InitUnset(result);
        Debug_RunCodeBlock(block, &result);
        out.WriteU32(id);
        Debug_WriteValue(out, result);
        FreeRValue(&result);
        ++written;
    }
    out.PatchU32(countAt, written);
}

void WriteBatch(DebugReplyBuffer& out, DebugRequest& in)
{
    const int32_t count = int32_t(in.Fit(uint32_t(std::max(in.S32(), 0)), 4));
    out.WriteU32(uint32_t(count));
    for (int32_t i = 0; i < count && !in.failed; ++i) {
        const int32_t command = in.S32();
        out.WriteU32(uint32_t(command));
        // Only query commands are known there, so a batch inside a batch is logged as unknown and
        // does not recurse.
        Debug_ReadCommand(uint32_t(command), out, in);
    }
}

void SetBreakpoints(DebugRequest& in)
{
    const uint32_t count = in.U32();
    // Set before the entries are read, so an empty list counts as received too.
    g_DebugLink.breakpointsReceived = true;
    for (uint32_t i = 0; i < count && !in.failed; ++i) {
        const uint64_t address = in.U64();
        const bool set = in.U32() != 0;
        std::vector<uint8_t> condition;
        if (LayerModel()) {
            const uint32_t length = in.U32();
            if (const uint8_t* bytes = in.Bytes(length)) condition.assign(bytes, bytes + length);
        }
        // An entry that was cut short is not applied, while those before it stay in force.
        if (in.failed) break;
        Debug_SetBreakpoint(address, set, std::move(condition));
    }
}

void Step(DebugRequest& in)
{
    const int32_t mode = int32_t(in.U32());
    // A step lets the game run without bringing its window forward, so the
    // tool keeps the focus while stepping.
    Profiler::SetSuspended(false);
    g_MainLoop.debuggerPause = false;
    // The context is null when no script is running, and is passed on as it is.
    Debug_BeginStep(g_CurrentContext, mode);
}

void Restart()
{
    g_BreakpointsSuspended = true;
    Breakpoints_Restore();
    // The restart code is in place before the pause is lifted below, so the game does not run on
    // without it.
    RoomSwitchCode = kRestartRoomCode;
    Debug_AddMessage(kDebugEventGameFlow, "Game restarted");
    if (Debug_IsPaused()) Debug_SetPaused(false);
}

} // namespace

// Writes one command's body into a reply that the caller has opened and will finish. An unknown
// command is logged and adds nothing.
void Debug_ReadCommand(uint32_t command, DebugReplyBuffer& out, DebugRequest& in)
{
    switch (command) {
    case kDebugCmdStatus: WriteStatus(out, in); break;
    case kDebugCmdInstances: WriteInstances(out, in); break;
    case kDebugCmdStructs: WriteStructs(out, in); break;
    case kDebugCmdWatches: WriteWatches(out, in); break;
    case kDebugCmdState: WriteState(out, in); break;
    case kDebugCmdArrays: WriteArrays(out, in); break;
    case kDebugCmdStructures: WriteStructures(out, in); break;
    case kDebugCmdMouseInstance: out.WriteU32(uint32_t(g_DebugLink.mouseInstance)); break;
    case kDebugCmdBufferPages: WriteBufferPages(out, in); break;
    case kDebugCmdSetElement: WriteSetElement(out, in); break;
    case kDebugCmdTextures: WriteTextures(out, in); break;
    default: OutputConsole->Output("Debug_ReadCommand: unknown command %d\n", int32_t(command)); break;
    }
}

// The result tells the caller whether out holds a reply to send; commands that only change the
// game's state return false and leave out alone.
bool Debug_RunCommand(uint32_t command, DebugRequest& in, DebugReplyBuffer& out)
{
    switch (command) {
    case kDebugCmdGameDescription:
        Debug_BeginReply(out, command);
        Debug_WriteGameDescription(out);
        Debug_FinishReply(out);
        return true;
    case kDebugCmdPause:
        Profiler::SetSuspended(true);
        Debug_SetPaused(true);
        // A script that is running (a long or endless one servicing the link
        // from the interpreter) stops before its next instruction.
        if (g_CurrentContext != nullptr) g_StepState.breakRequested = true;
        return false;
    case kDebugCmdResume: Debug_SetPaused(false); return false;
    case kDebugCmdStep: Step(in); return false;
    case kDebugCmdBreakpoints: SetBreakpoints(in); return false;
    case kDebugCmdRestart: Restart(); return false;
    case kDebugCmdQuit:
        // Only raises the flag; nothing is shut down at this point.
        g_DebugLink.quitRequested = true;
        OutputConsole->Output("Got Debugger quit command\n");
        return false;
    case kDebugCmdSideFile:
        // This reply is not framed with Debug_BeginReply and Debug_FinishReply here, unlike the
        // other answers.
        Debug_WriteSideFile(out);
        OutputConsole->Output("Debug_SendHVDebug: packet size %d\n", int32_t(out.Size()));
        return true;
    case kDebugCmdBatch:
        Debug_BeginReply(out, command);
        WriteBatch(out, in);
        Debug_FinishReply(out);
        return true;
    default:
        // An unknown command also ends up here and is answered with a reply that has no body.
        Debug_BeginReply(out, command);
        Debug_ReadCommand(command, out, in);
        Debug_FinishReply(out);
        return true;
    }
}

bool Debug_SetBreakpoint(uint64_t address, bool set, std::vector<uint8_t> condition)
{
    auto* word = reinterpret_cast<uint32_t*>(uintptr_t(address));
    if (!set) {
        // The table entry goes first, as it points into the condition bytes erased on the next
        // line.
        Breakpoints_Remove(word);
        Conditions().erase(word);
        return true;
    }
    // An existing breakpoint is left as it is and the new condition is dropped; changing a
    // condition takes a removal followed by a new set.
    if (Breakpoints_Find(word) != nullptr) return true;
    // The bytes are moved into the map before the table gets their address. A pointer into the
    // parameter would dangle once this function returns.
    std::vector<uint8_t>& stored = Conditions()[word];
    stored = std::move(condition);
    if (!Breakpoints_Add(word, int32_t(stored.size()), stored.empty() ? nullptr : stored.data())) {
        // Undoes the store, so no condition is left behind for a breakpoint that was not added.
        Conditions().erase(word);
        return false;
    }
    return true;
}

void Debug_ClearBreakpoints()
{
    // Same order as for a single removal: first the table that holds the pointers, then the bytes.
    Breakpoints_Clear();
    Conditions().clear();
}

const std::vector<uint8_t>* Debug_BreakpointCondition(const uint32_t* address)
{
    auto it = Conditions().find(address);
    // Null stands both for an address without an entry and for an empty condition. A returned
    // pointer lasts until that breakpoint is removed or all are cleared.
    return it == Conditions().end() || it->second.empty() ? nullptr : &it->second;
}

bool Debug_IsLiveObject(uint64_t reference)
{
    if (reference == 0) return false;
    const int32_t capacity = ObjectSlotTable_Capacity();
    // Compares addresses without ever following the reference, so a stale one does no harm here. A
    // match proves only that some live object is at that address now, and each call may walk the
    // whole table.
    for (int32_t handle = 0; handle < capacity; ++handle) {
        const ScriptObject* object = ObjectSlotTable_Get(handle);
        if (object != nullptr && uint64_t(uintptr_t(object)) == reference) return true;
    }
    return false;
}
