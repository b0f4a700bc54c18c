/*
 * Serialises the loaded game's tables into a reply buffer as tagged sections, and separately sends
 * the debug side file. A section carries no byte length, so a reader has to parse each one exactly
 * to reach the next tag; the order and width of the writes are the format. Counts that depend on
 * filtering are reserved as 0 and patched once the entries are out. Building the description also
 * has a lasting effect: it sets the variable-id limit that the instance-variable writer in
 * debug_reply.cpp uses for later replies.
 */
#include "net/debug_game_description.h"

#include "core/debug_console.h"
#include "net/debug_request.h"
#include "net/debugger_host.h"
#include "object/object.h"
#include "object/object_table.h"
#include "room/room.h"
#include "room/room_table.h"
#include "sequence/timeline.h"
#include "value/builtin_function_table.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/script.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int32_t kEventTypes = 15;

// Accepts null and code without a VM buffer, giving 0, so callers need no test before writing an
// address.
uint64_t CodeAddress(const CCode* code)
{
    return code != nullptr && code->m_pVM != nullptr ? uint64_t(uintptr_t(code->m_pVM->m_pBuffer)) : 0;
}

// A count written as 0 and patched once the entries are written.
class PatchedCount {
public:
    // Keeps the count's offset and not a pointer, because the buffer's storage can move as entries
    // are appended. The buffer must outlive this object.
    explicit PatchedCount(DebugReplyBuffer& out) : out_(out), at_(out.Tell()) { out.WriteU32(0); }
    void Add() { ++count_; }
    // Patching at scope exit means an early `continue` still leaves a correct count.
    ~PatchedCount() { out_.PatchU32(at_, count_); }

private:
    DebugReplyBuffer& out_;
    size_t at_;
    uint32_t count_ = 0;
};

void WriteCode(DebugReplyBuffer& out)
{
    const size_t countAt = out.Tell();
    out.WriteU32(0);
    uint32_t count = 0;
    for (const CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        out.WriteU32(uint32_t(code->m_CodeIndex));
        Debug_WriteString(out, code->m_pName);
        ++count;
    }
    out.PatchU32(countAt, count);
    // The second number is the size of the whole buffer so far, not of this section.
    OutputConsole->Output("%d code buffers added (%d)\n", int32_t(count), int32_t(out.Size()));
}

void WriteObjects(DebugReplyBuffer& out)
{
    PatchedCount objects(out);
    const int32_t total = int32_t(g_ObjectCount);
    for (int32_t index = 0; index < total; ++index) {
        const CObject* object = ObjectTable_Find(index);
        // Empty table positions are skipped, which is why the count is patched and each object
        // sends its own index.
        if (object == nullptr) continue;
        objects.Add();
        out.WriteU32(uint32_t(object->m_index));
        out.WriteU32(object->m_flags);
        out.WriteU32(uint32_t(object->m_spriteIndex));
        out.WriteU32(uint32_t(object->m_maskIndex));
        out.WriteU32(uint32_t(object->m_depth));
        out.WriteU32(uint32_t(object->m_parentIndex));
        Debug_WriteString(out, object->m_pName);
        const EventMap* events = object->m_eventsMap;
        // Every object sends 15 lists, empty ones included, so an event's type is given by its
        // list's position. Each list takes a full pass over the event map, whose slots hold the
        // types mixed.
        for (int32_t type = 0; type < kEventTypes; ++type) {
            PatchedCount list(out);
            for (int32_t slot = 0; events != nullptr && events->slots != nullptr && slot < events->capacity; ++slot) {
                const EventMap::Slot& s = events->slots[slot];
                // The hash and pointer tests come before the key is decoded, so unused slots are
                // passed over.
                if (s.hash == 0 || s.value == nullptr || EventKeyType(s.key) != type) continue;
                const CCode* code = s.value->code;
                list.Add();
                out.WriteU32(uint32_t(EventKeySubtype(s.key)));
                // An event without code stays in the list, with index 0xFFFFFFFF, address 0 and
                // the name "<null>".
                out.WriteU32(code != nullptr ? uint32_t(code->m_CodeIndex) : kNone);
                out.WriteU64(CodeAddress(code));
                Debug_WriteString(out, code != nullptr ? code->m_pName : nullptr);
            }
        }
    }
}

void WriteScripts(DebugReplyBuffer& out)
{
    const int32_t count = Script_Main_number > 0 && g_ppScripts != nullptr ? Script_Main_number : 0;
    out.WriteU32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const CScript* script = g_ppScripts[i];
        const CCode* code = script != nullptr ? script->code : nullptr;
        if (code == nullptr || code->m_pVM == nullptr) {
            // The two addresses are left out here: after this marker the name follows directly, so
            // the reader must test the index first.
            out.WriteU32(kNone);
        } else {
            const uint64_t address = CodeAddress(code);
            // Clearing the top bit keeps a real entry distinct from the 0xFFFFFFFF marker: an
            // index of -1 goes out as 0x7FFFFFFF.
            out.WriteU32(uint32_t(code->m_CodeIndex) & 0x7FFFFFFFu);
            out.WriteU64(address);
            // The end is exclusive: a start of 0x1000 and a size of 0x40 give 0x1040.
            out.WriteU64(address + uint64_t(code->m_pVM->m_size));
        }
        Debug_WriteString(out, script != nullptr ? script->name : nullptr);
    }
}

void WriteFunctionNames(DebugReplyBuffer& out)
{
    out.WriteU32(uint32_t(BuiltinFunctionCount));
    // No number is sent with a name; its position in the list is the function's index.
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i) Debug_WriteString(out, BuiltinFunctions[i].name);
    PatchedCount variables(out);
    const int32_t names = Variable_MapCount();
    // The limit is one past the last id listed below: 20 names give base + 20, and the last id is
    // base + 19. Variables named later lie at or above it and are sent with their text.
    Debug_SetVariableIdLimit(names + USER_VARIABLE_BASE);
    for (int32_t slot = 0; slot < names; ++slot) {
        const char* name = Variable_GetName(slot + USER_VARIABLE_BASE);
        if (name == nullptr) continue;
        variables.Add();
        // Slots without a name leave gaps, so the id has to go with each name.
        out.WriteS32(slot + USER_VARIABLE_BASE);
        Debug_WriteString(out, name);
    }
}

const CCode* RoomCode(int32_t position)
{
    // A position outside the code table gives null, which the caller treats as an instance without
    // creation code.
    return position >= 0 && position < g_CodeTableCount && g_ppCodeTable != nullptr ? g_ppCodeTable[position] : nullptr;
}

void WriteRooms(DebugReplyBuffer& out)
{
    const int32_t count = Room_Count();
    out.WriteU32(uint32_t(count));
    // Runs on across all rooms and advances just for listed instances, so the host's names must be
    // numbered in that same order.
    uint32_t instanceName = 0;
    const DebuggerHost& host = Debug_Host();
    for (int32_t index = 0; index < count; ++index) {
        const CRoom* room = Room_Get(index);
        Debug_WriteString(out, room != nullptr ? room->name : nullptr);
        const CCode* creation = room != nullptr ? room->creationCode : nullptr;
        if (creation != nullptr) {
            out.WriteU32(uint32_t(creation->m_CodeIndex));
            out.WriteU64(CodeAddress(creation));
        } else {
            // No address follows the marker, unlike in the event and timeline entries, which
            // always send one.
            out.WriteU32(kNone);
        }
        PatchedCount instances(out);
        // The instance count of 0 is already written, so a missing room still has a complete
        // entry.
        if (room == nullptr) continue;
        for (const RoomInstanceRecord& record : room->fileInstances) {
            const CCode* code = RoomCode(record.creationCode);
            // The null test must stay first, as the code index is read next. Code with index -1
            // and records with a negative id are left out.
            if (code == nullptr || code->m_CodeIndex == -1 || record.id < 0) continue;
            instances.Add();
            out.WriteU32(uint32_t(code->m_CodeIndex));
            out.WriteU64(CodeAddress(code));
            Debug_WriteString(out, host.instanceName ? host.instanceName(instanceName++) : nullptr);
            out.WriteU32(uint32_t(record.id));
        }
    }
}

void WriteTimelines(DebugReplyBuffer& out)
{
    const int32_t count = TimeLine_GetTableLength();
    out.WriteU32(uint32_t(count));
    for (int32_t index = 0; index < count; ++index) {
        const CTimeLine* timeline = TimeLine_Get(index);
        if (timeline == nullptr) {
            // An empty slot has no moments.
            Debug_WriteString(out, "<undefined>");
            out.WriteU32(0);
            continue;
        }
        Debug_WriteString(out, TimeLine_GetName(index));
        const int32_t moments = timeline->GetMomentCount();
        out.WriteU32(uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const TimelineMomentEvent* event = timeline->GetEvent(m);
            const CCode* code = event != nullptr && event->code != nullptr ? event->code->code : nullptr;
            out.WriteU32(uint32_t(timeline->GetMomentTime(m)));
            // A moment without code sends 0xFFFFFFFF and address 0, so each moment takes 16 bytes.
            out.WriteU32(code != nullptr ? uint32_t(code->m_CodeIndex) : kNone);
            out.WriteU64(CodeAddress(code));
        }
    }
}

} // namespace

void Debug_WriteGameDescription(DebugReplyBuffer& out)
{
    out.WriteU32(kDescTagVersion);
    out.WriteU32(17);
    out.WriteU32(0);
    out.WriteU32(kDescTagCode);
    WriteCode(out);
    out.WriteU32(kDescTagObjects);
    WriteObjects(out);
    out.WriteU32(kDescTagScripts);
    WriteScripts(out);
    out.WriteU32(kDescTagFunctions);
    WriteFunctionNames(out);
    out.WriteU32(kDescTagRooms);
    WriteRooms(out);
    out.WriteU32(kDescTagTimelines);
    WriteTimelines(out);
}

void Debug_WriteSideFile(DebugReplyBuffer& out)
{
    out.WriteU32(kDebugMagic);
    // Placeholder for the total length, which is known once the content is in; finishing the reply
    // is therefore the last step.
    out.WriteU32(0);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    const DebuggerHost& host = Debug_Host();
    // The callback is optional, so it is tested before the call. Without a file, three words are
    // written in all.
    if (host.sideFile && host.sideFile(&bytes, &size))
        out.WriteBytes(bytes, size);
    else
        out.WriteU32(0);
    Debug_FinishReply(out);
}
