// Stack-type verification of word blocks. The value stack is untagged: a
// handler trusts the data types in its instruction word to know what lies on
// the stack. Before a code object runs, its block is interpreted abstractly
// from the code's entry with an empty stack: every item is tracked as a
// 4-byte number, an 8-byte number, a string reference, a whole value or a
// with-block record, every instruction must find the items it pops, and
// every point reached along several paths must be reached with the same
// stack. A block that passes can never read bytes as a value of another
// kind. Several code objects may start at different entries of one block;
// each entry is verified once and the results are shared.
#pragma once

#include <cstdint>
#include <vector>

struct VMBuffer;

// Classes of stack items: numbers of 4 and 8 bytes, string references,
// whole values, with-block records (of no fixed width) and array element
// references (read as whole values).
enum StackItemClass : uint8_t {
  kStackNone,
  kStackNumber4,
  kStackNumber8,
  kStackText,
  kStackValue,
  kStackWith,
  kStackElement,
};

// Bytes a stack item of a class takes (0 for a with-block record).
inline int StackItem_Width(uint8_t cls) {
  switch (cls) {
    case kStackNumber4: return 4;
    case kStackNumber8: case kStackText: return 8;
    case kStackValue: case kStackElement: return 16;
    default: return 0;
  }
}

// Verifies the flow from `entryPc` of a pre-decoded block. False when the
// block could reinterpret stack bytes (nothing is recorded then). The
// returns the flow reaches with nothing under what they take off the stack
// get their fast records opened (FastCode_OpenReturn), here and when a
// handler's flow is verified.
bool StackVerify_Entry(VMBuffer* buffer, int32_t entryPc);

// True when the stack left by the instruction at `pc` has a whole value on
// top, so the run loop may hand it out as the code's result.
bool StackVerify_TopIsValue(const uint8_t* block, int32_t pc);

// True when the pushenv at `pc` takes its target from a value below the
// instance type -9 (the instruction before it pushed the constant -9).
bool StackVerify_PushEnvTakesValue(const uint8_t* block, int32_t pc);

// Verifies a try handler at `handlerPc` of a block whose entry was verified,
// entered with the stack that the call of the try hook at `hookPc` leaves
// behind (the handler's value takes the place of the hook's result). False
// when the handler would find another stack there.
bool StackVerify_Handler(const VMBuffer* buffer, int32_t hookPc, int32_t handlerPc);

// True when the handler at `handlerPc` was verified with an empty stack (the
// code's own flow reaches it so): entered by an exception, it starts with
// nothing, without its value or the items the try held.
bool StackVerify_HandlerStartsEmpty(const VMBuffer* buffer, int32_t handlerPc);

// True when a script exception raised while the instruction at `throwPc` ran
// may resume at the handler at `handlerPc` of the same code: the items the
// handler finds below its value are still the ones it was verified with
// (the instruction took none of them).
bool StackVerify_ResumeFits(const VMBuffer* buffer, int32_t throwPc, int32_t handlerPc);

// The items that lie under the operands of the instruction at `pc` of a
// verified block while it runs (the ones it neither takes nor moves), as
// their classes from the bottom of the frame's stack up. False when nothing
// was recorded for that instruction.
bool StackVerify_ItemsBelow(const VMBuffer* buffer, int32_t pc, std::vector<uint8_t>& classes);

// The items the frame's stack still holds when its code ends after the
// instruction at `pc` (runs off its end, exits or returns there; a return
// has already let go of all but its value), as their classes from the
// bottom up. False when no single stack was recorded for that end.
bool StackVerify_ItemsLeft(const VMBuffer* buffer, int32_t pc, std::vector<uint8_t>& classes);

// Drops what was recorded for a block (its tables are being freed).
void StackVerify_Forget(const uint8_t* block);
