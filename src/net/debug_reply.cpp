// Writers of remote-debugger replies.
#include "net/debug_reply.h"

#include <algorithm>
#include <cstring>

#include "object/instance.h"
#include "object/instance_variables.h"
#include "object/room_services.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "physics/physics_variables.h"
#include "vm/code.h"
#include "vm/vm_context.h"

namespace {

// Ids below this go out as numbers, the others with their name. It starts at the first user
// variable, so until a description has been built, user variables are sent by name.
int32_t g_VariableIdLimit = 100000;

// Subtracted from global variable ids before they are sent.
constexpr int32_t kUserVariableBase = 100000;

// Calls visit(slot id, value) for every set property of an object: its
// direct slots, then its property map.
template <typename Visit>
void ForEachSetProperty(ScriptObject* object, Visit visit)
{
    // The index in the direct slots is itself the variable id. The visitor gets references into
    // the object's own storage, so it must not add or remove properties during the walk.
    for (uint32_t i = 0; object->slots != nullptr && i < object->slotCount; ++i)
        if (KindOf(object->slots[i]) != VALUE_UNSET) visit(static_cast<int32_t>(i), object->slots[i]);
    if (object->propertyMap == nullptr) return;
    int32_t cursor = 0;
    // The cursor holds the position in the map, and a null result ends the walk.
    while (auto* slot = object->propertyMap->Next(cursor))
        if (KindOf(*slot->value) != VALUE_UNSET) visit(static_cast<int32_t>(slot->key), *slot->value);
}

// An object as a value (kind 6), or the unset value for none.
RValue ObjectValue(ScriptObject* object)
{
    // The value borrows the object: no reference is added, so it must not be freed, and it suits
    // immediate writing only.
    RValue v;
    if (object != nullptr) {
        v.pObj = object;
        v.flags = 0;
        v.kind = VALUE_OBJECT;
    } else {
        InitUnset(v);
    }
    return v;
}

// The instance's physics body: active, bullet, angle (degrees), six unused
// words, angular velocity (degrees per second), fixed rotation, two unused
// words, dynamic, kinematic, mass, inertia and asleep; eighteen zero words
// without a body.
void WritePhysicsBlock(DebugReplyBuffer& out, CInstance* instance)
{
    const PhysicsBodyAccess* body = PhysicsVariableHost_Body(instance);
    if (body == nullptr) {
        // Writing the same 18 words without a body keeps the fields after this block at their
        // place.
        for (int i = 0; i < kDebugPhysicsBlockWords; ++i) out.WriteU32(0);
        return;
    }
    out.WriteU32(body->IsActive() ? 1 : 0);
    out.WriteU32(body->IsBullet() ? 1 : 0);
    out.WriteF32(PhysicsBody_Degrees(body->Angle()));
    for (int i = 0; i < 6; ++i) out.WriteF32(0);
    out.WriteF32(PhysicsBody_Degrees(body->AngularVelocity()));
    out.WriteU32(body->IsFixedRotation() ? 1 : 0);
    out.WriteF32(0);
    out.WriteF32(0);
    // Type 2 sets the first word and type 1 the second; any other type leaves both at 0.
    out.WriteU32(body->Type() == 2 ? 1 : 0);
    out.WriteU32(body->Type() == 1 ? 1 : 0);
    out.WriteF32(body->Mass());
    out.WriteF32(PhysicsBody_InertiaAboutOrigin(*body));
    // The sense is inverted: the body is asked whether it is awake, and the word says whether it
    // is asleep.
    out.WriteU32(body->IsAwake() ? 0 : 1);
}

void WriteName(DebugReplyBuffer& out, int32_t slotId)
{
    const char* name = Variable_GetName(slotId);
    Debug_WriteString(out, name);
}

// Writes `count` values from an argument array.
void WriteArguments(DebugReplyBuffer& out, const RValue* args, int32_t count)
{
    // A missing array or a negative count is sent as an empty list, so the loop below never reads
    // through null.
    if (args == nullptr || count < 0) count = 0;
    out.WriteU32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        RValue v;
        // Copying the bytes works at any alignment, which matters for arrays found at a byte
        // offset inside a call chunk. The copy takes no reference and is not freed.
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(args) + static_cast<size_t>(i) * sizeof(RValue), sizeof v);
        Debug_WriteValue(out, v);
    }
}

// The code address the game description gives a code object: its first word.
uint64_t CodeAddress(const VMBuffer* buffer)
{
    // Must give the same address as the game description does, or the tool could not match a call
    // position to its code.
    return buffer != nullptr ? uint64_t(reinterpret_cast<uintptr_t>(buffer->m_pBuffer)) : 0;
}

// One call position: code address, pc, self, other, arguments, locals.
void WritePosition(DebugReplyBuffer& out, const VMBuffer* block, int32_t pc, ScriptObject* self, ScriptObject* other,
                   const RValue* args, int32_t argCount, ScriptObject* locals, bool withLocalValues)
{
    // The order of these writes is the layout of every call position, for frames and outer
    // contexts alike.
    out.WriteU64(CodeAddress(block));
    out.WriteU32(static_cast<uint32_t>(pc));
    Debug_WriteInstanceReference(out, self);
    Debug_WriteInstanceReference(out, other);
    WriteArguments(out, args, argCount);
    Debug_WriteLocals(out, locals, withLocalValues);
}

// The argument array the frame at fp saved, when it lies inside its
// context's chunk.
const RValue* FrameArguments(const VMExecContext* ctx, const uint8_t* fp, const VMCallFrame& f, int32_t* count)
{
    *count = f.savedArgCount;
    // Computed in 64 bits so that a huge saved count cannot overflow and slip through the test
    // below.
    const int64_t bytes = static_cast<int64_t>(f.savedArgCount) * static_cast<int64_t>(sizeof(RValue));
    const int32_t offset = Frame_CallerArgsOffset(f);
    // The whole array must fit between the frame and the chunk's top: three 16-byte values at
    // offset 64 need 112 bytes. Otherwise the position is still sent, with no arguments.
    if (f.savedArgCount < 0 || offset < 0 || offset + bytes > ctx->ChunkTop() - fp) {
        *count = 0;
        return nullptr;
    }
    return Frame_CallerArgs(fp, f);
}

} // namespace

void DebugReplyBuffer::Put(const void* bytes, size_t count)
{
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // Appending can move the storage, so positions to be patched later are kept as offsets.
    bytes_.insert(bytes_.end(), b, b + count);
}

void DebugReplyBuffer::PatchU32(size_t offset, uint32_t value)
{
    // Overwrites bytes already written and never grows the buffer; an offset without four bytes
    // behind it is ignored.
    if (offset + 4 <= bytes_.size()) std::memcpy(bytes_.data() + offset, &value, 4);
}

void Debug_WriteString(DebugReplyBuffer& out, const char* text)
{
    if (text == nullptr) text = "<null>";
    const size_t length = std::strlen(text);
    // The length counts the terminating zero: "abc" sends 4 and four bytes, an empty text sends 1
    // and a single zero byte.
    out.WriteU32(static_cast<uint32_t>(length + 1));
    out.WriteBytes(text, length + 1);
}

void Debug_WriteValue(DebugReplyBuffer& out, const RValue& value)
{
    // The stored kind word is sent before its payload and tells the reader how many bytes follow.
    // Kinds that reach the default case, such as undefined and unset, consist of this word alone.
    out.WriteU32(value.kind);
    switch (KindOf(value)) {
    case VALUE_REAL:
    case VALUE_BOOL:
        out.WriteF64(value.val);
        break;
    case VALUE_STRING:
        Debug_WriteString(out, value.pRefString != nullptr ? value.pRefString->text : nullptr);
        break;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_INT64:
    case VALUE_REF:
        // The raw 64-bit word: an array goes out as a reference, without its elements.
        out.WriteU64(static_cast<uint64_t>(value.v64));
        break;
    case VALUE_OBJECT:
        out.WriteU64(reinterpret_cast<uintptr_t>(value.pObj));
        // The object's kind follows its address, and is 0 for a null object, so the payload is 12
        // bytes either way.
        out.WriteS32(value.pObj != nullptr ? value.pObj->objectKind : 0);
        break;
    case VALUE_INT32:
        out.WriteS32(value.v32);
        break;
    default:
        break;
    }
}

// Decides which part of a long list is sent, at most 50 entries, and returns how many the caller
// must write from *start on. Of 120 entries, a start of 0 sends 50, 100 sends 20 and 130 sends
// none. A negative start becomes 0 and sends the list if it has 50 entries or fewer, otherwise
// just the total, so that the reader can ask for ranges.
int32_t Debug_WriteClampedCount(DebugReplyBuffer& out, int32_t count, int32_t* start)
{
    constexpr int32_t kMaxSent = 50;
    int32_t sent;
    if (*start >= 0) {
        sent = std::min(std::max(count - *start, 0), kMaxSent);
    } else {
        *start = 0;
        sent = count <= kMaxSent ? count : 0;
    }
    out.WriteU32(static_cast<uint32_t>(count));
    out.WriteU32(static_cast<uint32_t>(sent));
    return sent;
}

void Debug_WriteInstanceReference(DebugReplyBuffer& out, ScriptObject* object)
{
    // The kind is tested before the cast to an instance. An instance takes a single word; anything
    // else has the 0xFFFFFFFF marker and then a value, which for null is the unset kind.
    if (object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE) {
        out.WriteU32(static_cast<uint32_t>(AsInstance(object)->i_id));
        return;
    }
    out.WriteU32(0xFFFFFFFFu);
    Debug_WriteValue(out, ObjectValue(object));
}

// Lists the object's own properties first and then those along its prototype chain. A name set at
// two levels appears twice, the nearer one first.
void Debug_WriteObjectVariables(DebugReplyBuffer& out, ScriptObject* object)
{
    const size_t countAt = out.Tell();
    out.WriteU32(0);
    uint32_t count = 0;
    for (ScriptObject* o = object; o != nullptr; o = o->prototype) {
        // Passes over the global object but goes on with the chain behind it.
        if (o == GlobalObject) continue;
        // The shared method prototype is left out of other objects' lists, yet shown when it is
        // itself the object asked for.
        if (o != object && o->className != nullptr && std::strcmp(o->className, "[[Method]]") == 0) continue;
        ForEachSetProperty(o, [&](int32_t id, const RValue& v) {
            WriteName(out, id);
            // An undefined value has nothing to resolve and is written without the read below.
            if (KindOf(v) == VALUE_UNDEFINED) {
                Debug_WriteValue(out, v);
            } else {
                // Read whole, as a script read would: property objects give their getter's value.
                RValue stored = v;
                RValue whole;
                // The result needs a valid value before the read writes into it.
                InitUndefined(whole);
                GetArrayElement(&whole, &stored, nullptr, ARRAY_INDEX_WHOLE, false, false);
                Debug_WriteValue(out, whole);
                // The value read belongs to this function and is released once written; `stored`
                // is a plain copy borrowed from the property and is not.
                FreeRValue(&whole);
            }
            ++count;
        });
    }
    out.PatchU32(countAt, count);
}

void Debug_WriteInstanceVariables(DebugReplyBuffer& out, ScriptObject* instance)
{
    const size_t countAt = out.Tell();
    out.WriteU32(0);
    uint32_t count = 0;
    if (instance != nullptr) {
        ForEachSetProperty(instance, [&](int32_t id, const RValue& v) {
            // With a limit of 100020, id 100019 is sent as a number, while 100020 is sent as -1
            // followed by its name.
            if (id < g_VariableIdLimit) {
                out.WriteS32(id);
            } else {
                out.WriteS32(-1);
                WriteName(out, id);
            }
            // Sent as stored, without the whole-value read used for struct properties, so a
            // property object is not resolved here.
            Debug_WriteValue(out, v);
            ++count;
        });
    }
    out.PatchU32(countAt, count);
}

// Ids are sent in both modes and values on request. Nothing in the data tells the two apart, so
// the reader must know which it asked for.
void Debug_WriteLocals(DebugReplyBuffer& out, ScriptObject* locals, bool withValues)
{
    const size_t countAt = out.Tell();
    out.WriteU32(0);
    uint32_t count = 0;
    if (locals != nullptr) {
        ForEachSetProperty(locals, [&](int32_t id, const RValue& v) {
            out.WriteS32(id);
            if (withValues) Debug_WriteValue(out, v);
            ++count;
        });
    }
    out.PatchU32(countAt, count);
}

void Debug_WriteGlobalVariables(DebugReplyBuffer& out)
{
    const size_t countAt = out.Tell();
    out.WriteU32(0);
    uint32_t count = 0;
    if (GlobalObject != nullptr) {
        ForEachSetProperty(GlobalObject, [&](int32_t id, const RValue& v) {
            // Returning leaves just this visit: the property is skipped and not counted, and the
            // walk goes on.
            if (id < kUserVariableBase) return;
            if (KindOf(v) == VALUE_OBJECT && v.pObj != nullptr &&
                (v.pObj->objectKind == OBJECT_KIND_METHOD || v.pObj->objectKind == OBJECT_KIND_CONTAINER))
                return;
            // Sent relative to the first user variable: id 100007 goes out as 7.
            out.WriteS32(id - kUserVariableBase);
            Debug_WriteValue(out, v);
            ++count;
        });
    }
    out.PatchU32(countAt, count);
}

void Debug_WriteInstanceList(DebugReplyBuffer& out)
{
    const size_t countAt = out.Tell();
    out.WriteU32(0);
    uint32_t count = 0;
    // Follows the room's own chain of active instances, so the length is known at the end and
    // patched in.
    for (CInstance* inst = Room_FirstActive(); inst != nullptr; inst = inst->i_roomnext) {
        out.WriteU32(static_cast<uint32_t>(inst->i_id));
        out.WriteU32(static_cast<uint32_t>(inst->i_objectindex));
        ++count;
    }
    out.PatchU32(countAt, count);
}

// The instance must not be null. Parts that are absent are filled with defaults instead of being
// left out, because the reader finds fields by position; the layer word is the exception and
// depends on the whole game, not on the instance.
void Debug_WriteInstanceBuiltins(DebugReplyBuffer& out, CInstance* inst)
{
    const InstanceVariableHost& host = InstanceVariableHost_Get();
    out.WriteU32(static_cast<uint32_t>(inst->i_id));
    out.WriteU32(static_cast<uint32_t>(inst->i_objectindex));
    for (float f : {inst->i_x, inst->i_y, inst->i_direction, inst->i_friction, inst->i_gravity, inst->i_gravitydir,
                    inst->i_hspeed, inst->i_vspeed, inst->i_speed, inst->i_xprevious, inst->i_yprevious})
        out.WriteF32(f);
    out.WriteU32(static_cast<uint32_t>(inst->i_spriteindex));
    out.WriteF32(inst->i_imagealpha);
    out.WriteF32(inst->i_imageangle);
    out.WriteU32(inst->i_imageblend);
    out.WriteF32(inst->i_imageindex);
    // Without the host's callback the frame count is sent as 0.
    out.WriteU32(static_cast<uint32_t>(host.imageNumber != nullptr ? host.imageNumber(inst) : 0.0f));
    out.WriteF32(inst->i_imagespeed);
    out.WriteF32(inst->i_imagescalex);
    out.WriteF32(inst->i_imagescaley);
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) out.WriteU32(static_cast<uint32_t>(inst->GetAlarm(i)));

    // Path block: index (-1 without a path), position, previous position,
    // end action, scale, speed, orientation.
    const PathTimelineState none;
    // An instance without path data borrows the defaults, so the path block here and the timeline
    // block further down need no null tests.
    const PathTimelineState& path = inst->pPath != nullptr ? *inst->pPath : none;
    out.WriteU32(static_cast<uint32_t>(path.i_pathindex));
    out.WriteF32(path.i_pathposition);
    out.WriteF32(path.i_pathpositionprevious);
    out.WriteU32(static_cast<uint32_t>(path.i_pathend));
    out.WriteF32(path.i_pathscale);
    out.WriteF32(path.i_pathspeed);
    out.WriteF32(path.i_pathorientation);

    out.WriteF32(inst->i_xstart);
    out.WriteF32(inst->i_ystart);
    out.WriteU32((inst->m_Instflags & INSTANCE_PERSISTENT) ? 1 : 0);
    out.WriteF32(inst->i_depth);
    out.WriteU32((inst->m_Instflags & INSTANCE_VISIBLE) ? 1 : 0);
    out.WriteS32(inst->i_maskindex);
    out.WriteU32((inst->m_Instflags & INSTANCE_SOLID) ? 1 : 0);
    const float* box = inst->GetBoundingBox();
    for (int i = 0; i < 4; ++i) out.WriteF32(box[i]);

    // Sprite block: the sprite's size and origin scaled by the instance
    // (zeros without a sprite).
    int32_t w = 0, h = 0, xo = 0, yo = 0;
    if (inst->i_spriteindex < 0 || host.spriteInfo == nullptr ||
        !host.spriteInfo(inst->i_spriteindex, &w, &h, &xo, &yo))
        w = h = xo = yo = 0;
    // The scale's sign is kept: a sprite 32 wide at scale -2 sends -64.
    out.WriteF32(static_cast<float>(w) * inst->i_imagescalex);
    out.WriteF32(static_cast<float>(h) * inst->i_imagescaley);
    out.WriteF32(static_cast<float>(xo) * inst->i_imagescalex);
    out.WriteF32(static_cast<float>(yo) * inst->i_imagescaley);
    WritePhysicsBlock(out, inst);
    // Timeline block: index (-1 without), running, speed and position (-1
    // without), looping.
    const bool timeline = path.i_timelineindex >= 0;
    out.WriteS32(timeline ? path.i_timelineindex : -1);
    // This word comes from the instance's flags, so it is sent as it stands even when there is no
    // timeline.
    out.WriteU32((inst->m_Instflags & INSTANCE_TIMELINE_RUNNING) ? 1 : 0);
    out.WriteF32(timeline ? path.i_timelinespeed : -1.0f);
    out.WriteF32(timeline ? path.i_timelineposition : -1.0f);
    out.WriteU32((inst->m_Instflags & INSTANCE_TIMELINE_LOOP) ? 1 : 0);
    // Layer-model games: the id of the instance's layer, -1 when it is on none.
    if (ObjectServices_Get().useLayerModel)
        out.WriteF32((inst->m_Instflags & INSTANCE_ON_LAYER) ? static_cast<float>(inst->i_layer) : -1.0f);
    // The sequence instance whose instance track drives the instance.
    Debug_WriteValue(out, ObjectValue(inst->i_sequenceinstance));
}

// Sends the current context's arguments, then call positions from the innermost outwards: the
// saved frames of a context, then its outer context and that one's frames. The current position
// itself is not listed, as the execution state has already sent it.
void Debug_WriteCallFrames(DebugReplyBuffer& out, bool withLocalValues)
{
    const VMExecContext* current = g_CurrentContext;
    WriteArguments(out, current != nullptr ? current->args : nullptr, current != nullptr ? current->argCount : 0);
    const size_t countAt = out.Tell();
    out.WriteU32(0);
    uint32_t count = 0;
    bool innermost = true;
    for (const VMExecContext* ctx = current; ctx != nullptr; ctx = ctx->outer) {
        // An outer context adds its own position before its frames. Two frames inside and one in a
        // single outer context make 2 + 1 + 1 = 4 positions.
        if (!innermost) {
            WritePosition(out, ctx->buffer, ctx->curPc, ctx->self, ctx->other, ctx->args, ctx->argCount, ctx->locals,
                          withLocalValues);
            ++count;
        }
        innermost = false;
        const uint8_t* fp = ctx->fp;
        int32_t written = 0;
        // The frame cap starts again in each context, so deep recursion in one does not hide the
        // contexts outside it.
        for (int32_t depth = ctx->callDepth; depth > 0 && fp != nullptr && written < kDebugFramesPerContext;
             --depth) {
            VMCallFrame f;
            std::memcpy(&f, fp, sizeof f);
            // A wrong magic or missing code ends the walk in this context; the outer ones are
            // still visited.
            if (f.magic != kFrameMagic || f.savedCode == nullptr) break;
            int32_t argCount = 0;
            const RValue* args = FrameArguments(ctx, fp, f, &argCount);
            // A frame holds the state to return to, so each entry describes the caller and the
            // point where it resumes.
            WritePosition(out, f.savedCode->m_pVM, Frame_ReturnPc(f), f.savedSelf, f.savedOther, args, argCount, f.savedLocals,
                          withLocalValues);
            ++count;
            ++written;
            // The link is an offset from this frame. One reaching past the chunk's top gives null,
            // which ends the walk before anything is read there.
            fp = f.prevFrame <= ctx->ChunkTop() - fp ? Frame_Caller(fp, f) : nullptr;
        }
    }
    out.PatchU32(countAt, count);
}

// Each optional part leaves a word behind when it is not wanted, so the parts after it can still
// be found.
void Debug_WriteExecutionState(DebugReplyBuffer& out, uint32_t flags)
{
    const VMExecContext* ctx = g_CurrentContext;
    if (ctx == nullptr) {
        // With no script running, this one all-ones address is the whole state and no further
        // field follows.
        out.WriteU64(~0ull);
        return;
    }
    out.WriteU64(CodeAddress(ctx->buffer));
    out.WriteU32(static_cast<uint32_t>(ctx->curPc));
    Debug_WriteInstanceReference(out, ctx->self);
    Debug_WriteInstanceReference(out, ctx->other);
    if (flags & kDebugWantLocals)
        Debug_WriteLocals(out, ctx->locals, true);
    else
        out.WriteU32(0);
    // Asking is not enough: when self is a struct or null, the 0 below is sent and both the
    // built-ins and the variables are left out.
    if ((flags & kDebugWantSelfBuiltins) && ctx->self != nullptr && ctx->self->objectKind == OBJECT_KIND_INSTANCE) {
        out.WriteU32(1);
        Debug_WriteInstanceBuiltins(out, AsInstance(ctx->self));
        Debug_WriteInstanceVariables(out, ctx->self);
    } else {
        out.WriteU32(0);
    }
    // The marker for no call frames is 0xFFFFFFFF because the frame data starts with an argument
    // count, where 0 is an ordinary value.
    if (flags & kDebugWantCallFrames)
        Debug_WriteCallFrames(out, true);
    else
        out.WriteU32(0xFFFFFFFFu);
}

// Set while the description's name list is written, so that the ids sent as numbers are ones the
// tool has names for.
void Debug_SetVariableIdLimit(int32_t limit) { g_VariableIdLimit = limit; }
