#include "vm/gc_script_roots.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "value/gc_barrier.h"
#include "value/gc_held_values.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "vm/gc_collector.h"
#include "vm/vm_branch.h"
#include "vm/vm_context.h"
#include "vm/vm_exception.h"
#include "vm/vm_exec.h"

namespace {

// The running context and its stack top while its collection runs. The
// stack tops of the contexts outside it are not kept: their whole chunks
// are read.
VMExecContext* g_SafeContext = nullptr;
uint8_t* g_SafeTop = nullptr;
// Words that may be the address of an object: every 8 bytes at every 4-byte
// offset of the value stacks, whose items carry no type, and every aligned
// word of the native stack.
std::vector<uintptr_t> g_Candidates;

void QueueObject(ScriptObject* object) {
  if (object) GCAddToRememberedSet(object, false);
}

// A Locals object is marked whatever its generation: stores into it pass
// no write barrier.
void QueueLocals(ScriptObject* locals) {
  if (locals) GCAddToRememberedSet(locals, true);
}

void QueueValue(const RValue& v) {
  const uint32_t k = KindOf(v);
  if ((k == VALUE_ARRAY || k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v.pObj) GCAddToRememberedSet(v.pObj, false);
}

void QueueFrames(const VMExecContext* ctx) {
  for (const uint8_t* fp = ctx->fp; fp;) {
    VMCallFrame f;
    std::memcpy(&f, fp, sizeof f);
    if (f.magic != kFrameMagic) break;
    QueueObject(f.savedSelf);
    QueueObject(f.savedOther);
    QueueLocals(f.savedLocals);
    // A lean frame leaves its saved prototype unwritten.
    if (!f.returnOp) QueueObject(f.savedProto);
    for (auto* r = static_cast<const TryRecord*>(f.tryList); r; r = r->next) {
      QueueObject(r->self);
      QueueObject(r->other);
      if (r->holdsSuspended) QueueValue(r->suspended);
    }
    fp = Frame_Caller(fp, f);
  }
}

void GatherValueStack(const uint8_t* from, const uint8_t* to) {
  for (const uint8_t* p = from; p + sizeof(uintptr_t) <= to; p += 4) {
    uintptr_t word;
    std::memcpy(&word, p, sizeof word);
    g_Candidates.push_back(word);
  }
}

// Reads the native stack from this function's frame, below its caller's
// saved registers, to the stack's top. The reads cross other frames'
// guard zones on purpose.
[[gnu::noinline, gnu::no_sanitize_address]] void GatherNativeStackFrom() {
  const uintptr_t top = VM_NativeStack().high;
  uintptr_t at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~uintptr_t(7);
  if (top == 0 || at >= top) return;
  for (; at + sizeof(uintptr_t) <= top; at += sizeof(uintptr_t)) {
    const uintptr_t word = *reinterpret_cast<const volatile uintptr_t*>(at);
    g_Candidates.push_back(word);
  }
}

// Native code below the safe point may keep an object only in a register
// its callees saved: every callee-saved register is saved in this frame
// before the stack is read.
[[gnu::noinline]] void GatherNativeStack() {
  __builtin_unwind_init();
  GatherNativeStackFrom();
}

// A filter of the candidates, one bit per hashed address: an object whose
// bit is clear is no candidate, so the walk over the cycle's range searches
// the candidates only for the few objects whose bit is set.
constexpr int32_t kFilterShift = 16;
uint64_t g_Filter[(size_t{1} << kFilterShift) / 64];

inline uint32_t FilterBit(uintptr_t address) {
  return static_cast<uint32_t>(((address >> 3) * 0x9E3779B97F4A7C15ull) >> (64 - kFilterShift));
}

inline bool MayBeCandidate(uintptr_t address) {
  const uint32_t bit = FilterBit(address);
  return ((g_Filter[bit >> 6] >> (bit & 63)) & 1) != 0;
}

// Queues the objects of the cycle's range whose address is a candidate.
// Objects lie at multiples of 8: other words are dropped first.
void QueueCandidates() {
  std::vector<uintptr_t>& c = g_Candidates;
  c.erase(std::remove_if(c.begin(), c.end(), [](uintptr_t word) { return word == 0 || (word & 7) != 0; }), c.end());
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  if (c.empty()) return;
  std::memset(g_Filter, 0, sizeof g_Filter);
  for (const uintptr_t word : c) {
    const uint32_t bit = FilterBit(word);
    g_Filter[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  const ObjectSlotView table = ObjectSlotTable_View();
  const int32_t g = GCState.cycleGeneration;
  const int32_t end = std::min(GCState.rangeHigh, table.capacity);
  for (int32_t h = std::max(GCState.rangeLow, 0); h < end; ++h) {
    const uint8_t meta = table.meta[h];
    if ((meta & SLOT_OCCUPIED) == 0 || (meta & SLOT_GENERATION) > g) continue;
    const auto address = reinterpret_cast<uintptr_t>(table.objects[h]);
    if (!MayBeCandidate(address) || address < c.front() || address > c.back()) continue;
    if (std::binary_search(c.begin(), c.end(), address)) GCAddToRememberedSet(table.objects[h], false);
  }
}

void QueueScriptRoots() {
  g_Candidates.clear();
  for (const VMExecContext* ctx = g_SafeContext; ctx; ctx = ctx->outer) {
    QueueObject(ctx->self);
    QueueObject(ctx->other);
    QueueLocals(ctx->locals);
    QueueFrames(ctx);
    GatherValueStack(ctx == g_SafeContext ? g_SafeTop : ctx->chunkBase, ctx->ChunkTop());
  }
  VM_ExceptionValues(QueueValue);
  QueueValue(g_UnhandledExceptionHandler);
  for (int32_t i = 0; i < GCOwnerCount; ++i) QueueObject(GCOwnerItems[i]);
  VM_HeldArrays(QueueObject);
  for (const GCHeldValues* held = GCHeldTop; held; held = held->outer)
    for (const RValue& v : held->values) QueueValue(v);
  GatherNativeStack();
  QueueCandidates();
  g_Candidates.clear();
}

}  // namespace

void VM_CollectAtSafePoint(VMExecContext* ctx, uint8_t* sp) {
  g_SafeContext = ctx;
  g_SafeTop = sp;
  GCCollectInEvent(QueueScriptRoots);
  g_SafeContext = nullptr;
  g_SafeTop = nullptr;
}
