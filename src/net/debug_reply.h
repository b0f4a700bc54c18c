// The debugger link's writers of replies: script values,
// variables of structs, instances, locals and globals, instance built-ins,
// call frames and the execution state, appended to a reply buffer of
// little-endian items. The debugger link copies the finished bytes into its
// packet.
//
// Counts that precede a list are written as 0 first and patched once the
// list is written. A value item is its whole kind word followed by its
// payload by kind (Debug_WriteValue); a text item is u32 length + 1, the
// bytes and a zero byte ("<null>" for no text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "value/rvalue.h"

class ScriptObject;
class CInstance;

// A growable byte buffer for replies; capacity doubles until a write fits.
class DebugReplyBuffer {
public:
    explicit DebugReplyBuffer(size_t initialCapacity = 256) { bytes_.reserve(initialCapacity); }

    void WriteU32(uint32_t value) { Put(&value, 4); }
    void WriteS32(int32_t value) { Put(&value, 4); }
    void WriteF32(float value) { Put(&value, 4); }
    void WriteF64(double value) { Put(&value, 8); }
    void WriteU64(uint64_t value) { Put(&value, 8); }
    void WriteBytes(const void* bytes, size_t count) { Put(bytes, count); }

    // The offset of the next write.
    size_t Tell() const { return bytes_.size(); }
    // Overwrites the u32 at an earlier offset (a count written as 0 first).
    void PatchU32(size_t offset, uint32_t value);

    const uint8_t* Data() const { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); }

private:
    void Put(const void* bytes, size_t count);

    std::vector<uint8_t> bytes_;
};

void Debug_WriteString(DebugReplyBuffer& out, const char* text);
void Debug_WriteValue(DebugReplyBuffer& out, const RValue& value);
// Writes u32 count and u32 n, the number of elements that follow from
// *start: min(count - start, 50) for a start of 0 or more; for a negative
// start the start becomes 0 and n is count when count <= 50, else 0.
int32_t Debug_WriteClampedCount(DebugReplyBuffer& out, int32_t count, int32_t* start);
// u32 id of an instance; otherwise u32 0xFFFFFFFF and the object as a value
// (an unset value for none).
void Debug_WriteInstanceReference(DebugReplyBuffer& out, ScriptObject* object);
// Count, then name and value of every set property of the object and its
// prototypes (skipping the global object and "[[Method]]" prototypes).
void Debug_WriteObjectVariables(DebugReplyBuffer& out, ScriptObject* object);
// Count, then per set property: s32 id when below the variable-id limit,
// or -1 and the name; then the value.
void Debug_WriteInstanceVariables(DebugReplyBuffer& out, ScriptObject* instance);
// The variable-id limit (100000 until the tool has the variable names: the
// game description sets it to 100000 + the number of variable names).
void Debug_SetVariableIdLimit(int32_t limit);
// Count, then per set local: s32 slot id, and its value when `withValues`.
void Debug_WriteLocals(DebugReplyBuffer& out, ScriptObject* locals, bool withValues);
// Count, then per set global script variable that is not a method or the
// object container: s32 (slot id - 100000) and the value.
void Debug_WriteGlobalVariables(DebugReplyBuffer& out);
// Count, then u32 id and u32 object index of every active instance of the running room.
void Debug_WriteInstanceList(DebugReplyBuffer& out);
// The instance's built-in variables (position, motion, image, alarms, path,
// bounding box, sprite, physics, timeline and layer blocks, then the value
// of the script object the instance record carries).
void Debug_WriteInstanceBuiltins(DebugReplyBuffer& out, CInstance* instance);

// Request flags of the execution state.
inline constexpr uint32_t kDebugWantRenderStates = 0x2;
inline constexpr uint32_t kDebugWantTextures = 0x4;
inline constexpr uint32_t kDebugWantLocals = 0x10;
inline constexpr uint32_t kDebugWantSelfBuiltins = 0x20;
inline constexpr uint32_t kDebugWantCallFrames = 0x40;
inline constexpr int32_t kDebugFramesPerContext = 100;
inline constexpr int32_t kDebugRenderStateCount = 38;
inline constexpr int32_t kDebugPhysicsBlockWords = 18;

// The current arguments, then every call position after the innermost one
// (at most 100 per running context).
void Debug_WriteCallFrames(DebugReplyBuffer& out, bool withLocalValues);
// The running script's position in the paused report: u64 code address, u32
// pc, self and other, its locals (flag 0x10; else a zero count), u32 1 and
// self's record when flag 0x20 asks and self is an instance (else u32 0), and
// the call frames (flag 0x40; else u32 0xFFFFFFFF). Without a running script,
// u64 all ones alone.
void Debug_WriteExecutionState(DebugReplyBuffer& out, uint32_t flags);
