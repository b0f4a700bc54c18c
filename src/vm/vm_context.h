// Execution state of the bytecode interpreter: the per-invocation context,
// the call frame kept on the value stack, the handler signature and
// the interpreter globals.
//
// The value stack grows downwards inside one chunk per ExecuteCode call.
// Items are untagged and may sit at any 4-byte boundary, so they are only
// read and written through the helpers of vm_stack_items.h. Frames store
// positions as offsets from the chunk top so that growing (moving) the chunk
// keeps them valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct RValue;
struct CCode;
struct VMBuffer;
struct VMExecContext;
struct VMFastCode;
struct VMFastOp;
class ScriptObject;
class CInstance;

// One instruction handler: instruction word, stack top, first operand word,
// context; returns the new stack top.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint32_t* operand, VMExecContext* ctx);

// Distinct locals of one block that the fast loop caches slots for.
inline constexpr int kFastLocalSlots = 32;

struct VMExecContext {
  VMExecContext* inner = nullptr;
  VMExecContext* outer = nullptr;
  uint8_t* chunkBase = nullptr;
  int32_t localsKept = 0;  // kLocalsOwned, kLocalsKept or kLocalsLazy
  ScriptObject* locals = nullptr;
  ScriptObject* self = nullptr;
  ScriptObject* other = nullptr;
  CCode* code = nullptr;
  RValue* args = nullptr;
  int32_t argCount = 0;
  const uint32_t* words = nullptr;
  uint8_t* fp = nullptr;
  VMBuffer* buffer = nullptr;
  const char* name = nullptr;
  VMBuffer* lineTable = nullptr;
  const char* sourceText = nullptr;
  int32_t chunkSize = 0;
  int32_t pc = 0;
  int32_t nextIndex = 0;
  int32_t callDepth = 0;
  int32_t length = 0;
  int32_t curPc = 0;
  bool endedByError = false;  // an execution error ended the code: its stack holds no result
  VMHandler* handlers = nullptr;
  int32_t* pcTable = nullptr;

  // Slots of the current Locals object already looked up in this frame,
  // valid while localsCacheOwner is the current Locals object; every frame
  // switch empties it (Locals_Slot, vm_locals.h).
  ScriptObject* localsCacheOwner = nullptr;
  int32_t localsCacheIds[8];
  RValue* localsCacheSlots[8];

  // The fast loop's decoded instructions of the executing block, and its
  // cache of the running frame's Locals slots by the block's local index
  // (vm_fast_code.h), an entry not looked up yet pointing at the fast loop's
  // unset value: localSlots is the cache the running block uses, the one a
  // call's own Locals object holds (vm_locals.h) or else ownSlots, which is
  // valid while localSlotsOwner and localSlotsCode are the current Locals
  // object and block.
  const VMFastCode* fastCode = nullptr;
  RValue** localSlots = ownSlots;
  ScriptObject* localSlotsOwner = nullptr;
  const VMFastCode* localSlotsCode = nullptr;
  RValue* ownSlots[kFastLocalSlots];

  uint8_t* ChunkTop() const { return chunkBase + chunkSize; }
};

// What the current call does with its Locals object: frees it when it ends
// (owned: one of the interpreter's own, vm_locals.h; collected: a method
// call's, which is one of the collector's), leaves it alone (kept: supplied
// by the caller, or no Locals at all), or has not made it yet (lazy: made on
// the first access, then owned).
inline constexpr int32_t kLocalsOwned = 0;
inline constexpr int32_t kLocalsKept = 1;
inline constexpr int32_t kLocalsLazy = 2;
inline constexpr int32_t kLocalsCollected = 3;

inline constexpr uint32_t kFrameMagic = 0xAABBCCDDu;

inline constexpr int kFrameSize = 88;

// Layout of a call frame as stored on the value stack. Frames are copied in
// and out with memcpy (the stack gives no alignment guarantee beyond 4). The
// caller's VMBuffer, line table, source text and name are those of its code.
// The links to the caller's frame and arguments are byte distances up from
// the frame itself, so that growing (moving) the chunk keeps them valid
// without a reference to the chunk top. A call the fast loop made (lean,
// returnOp set) keeps the caller's local slots where others keep savedProto,
// and the caller's fast records where others keep returnPc and word.
struct VMCallFrame {
  uint32_t magic;
  int32_t prevFrame;         // bytes up from this frame to the caller's frame, 0 for none
  const VMFastOp* returnOp;  // the caller's next record when the fast loop made the call, else null
  int32_t savedArgs;         // bytes up from this frame to the caller's argument array; unwritten when returnOp is set (Frame_CallerArgsOffset)
  int32_t savedArgCount;
  union {
    struct {
      int32_t returnPc;  // unwritten when returnOp is set (Frame_ReturnPc)
      int32_t word;      // the context word: the pc of the calling instruction; unwritten when returnOp is set
    };
    const VMFastCode* savedFast;  // a lean call's: the caller's fast records, which its return takes back
  };
  int32_t probe;             // the profiler's stack depth below the call's probe + 1; 0 for none
  int16_t savedLocalsKept;
  uint8_t argShift;          // bytes the arguments were moved down to align them (0 or 4)
  // True in a lean frame whose arguments hold nothing to release and whose
  // code leaves them so (VMFastCode::argumentsStay): the fast loop's return
  // releases none. Frames_Push writes it with argShift in one store.
  bool argsPlain;
  // The caller's Locals object, self, other and code, in the context's
  // order (Frames_Push and Frames_Return move them as one block).
  ScriptObject* savedLocals;
  ScriptObject* savedSelf;
  ScriptObject* savedOther;
  CCode* savedCode;
  void* tryList;
  union {
    ScriptObject* savedProto;  // self's prototype link, saved for constructor code only
    RValue** savedSlots;       // a lean call's: the caller's local slots (localSlots)
  };
};
static_assert(sizeof(VMCallFrame) == kFrameSize, "call frames are 88 bytes");
static_assert(offsetof(VMCallFrame, argsPlain) == offsetof(VMCallFrame, argShift) + 1, "argShift and argsPlain are one word");
static_assert(offsetof(VMExecContext, self) == offsetof(VMExecContext, locals) + 8 &&
                  offsetof(VMExecContext, other) == offsetof(VMExecContext, locals) + 16 &&
                  offsetof(VMExecContext, code) == offsetof(VMExecContext, locals) + 24 &&
                  offsetof(VMCallFrame, savedSelf) == offsetof(VMCallFrame, savedLocals) + 8 &&
                  offsetof(VMCallFrame, savedOther) == offsetof(VMCallFrame, savedLocals) + 16 &&
                  offsetof(VMCallFrame, savedCode) == offsetof(VMCallFrame, savedLocals) + 24,
              "a frame saves the context's Locals object, self, other and code as one block");

// The caller's frame of the frame at fp, and the caller's argument array;
// null for the first frame of a context.
inline const uint8_t* Frame_Caller(const uint8_t* fp, const VMCallFrame& f) {
  return f.prevFrame > 0 ? fp + f.prevFrame : nullptr;
}
// The head of the try records of the frame at fp (null when it has none).
inline void* Frame_TryList(const uint8_t* fp) {
  void* list;
  std::memcpy(&list, fp + offsetof(VMCallFrame, tryList), sizeof list);
  return list;
}
// A frame's arguments lie just above it, so a lean frame finds the caller's
// above the caller's frame.
inline int32_t Frame_CallerArgsOffset(const VMCallFrame& f) {
  return f.returnOp ? f.prevFrame + kFrameSize : f.savedArgs;
}
inline const RValue* Frame_CallerArgs(const uint8_t* fp, const VMCallFrame& f) {
  return reinterpret_cast<const RValue*>(fp + Frame_CallerArgsOffset(f));
}

// The caller's pc that a frame returns to: that of the caller's next record
// when the fast loop made the call, else the frame's own.
int32_t Frame_ReturnPc(const VMCallFrame& f);

// Interpreter globals (main thread only).
extern VMExecContext* g_CurrentContext;
extern bool g_VMTrace;
// Switches call tracing. A traced call takes no lean way in, which the call
// sites' caches know by the code epoch: a switch starts a new one.
void VM_SetTrace(bool on);
extern bool g_VMBadRefsIgnore;
extern uint32_t g_BranchCounter;
extern double g_CompareEpsilon;

// The arguments of the innermost running call: those of the running
// context's current frame, none while no code runs. Calls and returns keep
// them in the context only.
inline RValue* VM_CurrentArgs() { return g_CurrentContext ? g_CurrentContext->args : nullptr; }
inline int32_t VM_CurrentArgCount() { return g_CurrentContext ? g_CurrentContext->argCount : 0; }
