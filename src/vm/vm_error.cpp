#include "vm/vm_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "value/runtime_error.h"
#include "vm/runtime_error_text.h"
#include "vm/vm_context.h"
#include "vm/vm_stack_items.h"

void VMError(VMExecContext* ctx, const char* fmt, ...) {
  if (RuntimeErrorsSuppressed) {
    RuntimeErrorRaised = true;
    if (ctx) {
      ctx->pc = ctx->length;
      ctx->endedByError = true;
    }
    return;
  }
  char message[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  RaiseRuntimeError("%s", message);
  // Still here: the error came while the game data loads and was shown as
  // fatal; the interpreter cannot go on.
  RuntimeError_EndProcess(-1);
  if (ctx) {
    ctx->pc = ctx->length;
    ctx->endedByError = true;
  }
}

uint8_t* VM_StackUnderflow(uint8_t* sp, VMExecContext* ctx) {
  VMError(ctx, "Stack underflow in %s", ctx->name ? ctx->name : "<unknown>");
  return sp;
}

void VMStack_OutOfMemory(size_t) {
  // The memory manager has already reported the failure through its fatal path.
  std::exit(1);
}
