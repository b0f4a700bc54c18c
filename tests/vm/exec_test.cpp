// Running assembled programs: calls, returns, arguments, recursion limits,
// with-blocks, branches and malformed code.
#include <vector>

#include "value/variable_names.h"
#include "vm/instance_access.h"
#include "vm/predecode.h"
#include "vm/vm_branch.h"
#include "vm/vm_stack.h"
#include "vm_sample_programs.h"
#include "vm_test_util.h"

namespace {

// Assembles small programs, runs them on the VM and compares their results, error texts and
// leftover state with fixed expectations. A test adds named programs to a TestProgram, links them
// and then runs one by name; Run hands back the error text, empty on success, and writes the
// result through a pointer. Tests of failures also check that the stack chunks in use drop back to
// zero, so an error path cannot quietly keep one. Builtins and hooks are plain functions without a
// context argument, so they report through globals, which tests reset before a run because they
// outlive it.
constexpr uint16_t kNoLocals = 4;

// With err given, the caller judges the error text itself; without it, any error fails the test.
// The result's kind is not checked: val is read as a double, so this suits only programs that
// should return a number.
double RunNumber(TestProgram& p, const std::string& name, std::string* err = nullptr) {
  RValue result;
  InitUndefined(result);
  std::string e = p.Run(name, &result);
  if (err) *err = e;
  else EXPECT_EQ(e, "");
  return result.val;
}

// fib(15) is 610. The argument is converted to a variable before the call because arguments are
// passed as RValues, and the chunk count shows that the nested frames gave their stack back.
TEST(Exec, RecursiveScriptCalls) {
  TestProgram p;
  p.Add("fib", kFibProgram, 1, kNoLocals);
  p.Add("main", R"(
    push.d 15
    conv.d.v
    call.i fib 1
    ret.v
  )");
  p.Link();
  EXPECT_EQ(RunNumber(p, "main"), 610.0);
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

TEST(Exec, ArgumentsPaddingAndExtras) {
  TestProgram p;
  // Declares two arguments but is called with one, so arg1 has to be filled in as undefined.
  p.Add("second", "push.v argument.arg1\nret.v\n", 2);
  p.Add("third", "push.v argument.arg2\nret.v\n", 1);
  // Reads argument[2] through the indexed form. The call passes two arguments, so index 2 is one
  // past the last and must yield undefined, not an error.
  p.Add("byIndex", "push.i 2\npush.v -15.argument\nret.v\n", 1);
  p.Add("callSecond", "push.d 1\nconv.d.v\ncall.i second 1\nret.v\n");
  // Arguments are pushed last first: 10 is pushed last and becomes arg0, 20 arg1 and 30 arg2. The
  // callee declares only one argument, yet arg2 must still read 30.
  p.Add("callThird", "push.d 30\nconv.d.v\npush.d 20\nconv.d.v\npush.d 10\nconv.d.v\ncall.i third 3\nret.v\n");
  p.Add("callByIndex", "push.d 2\nconv.d.v\npush.d 1\nconv.d.v\ncall.i byIndex 2\nret.v\n");
  p.Link();

  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("callSecond", &r), "");
  EXPECT_EQ(KindOf(r), VALUE_UNDEFINED) << "a missing argument is undefined";
  EXPECT_EQ(RunNumber(p, "callThird"), 30.0) << "extra arguments stay visible";
  InitUnset(r);
  ASSERT_EQ(p.Run("callByIndex", &r), "");
  EXPECT_EQ(KindOf(r), VALUE_UNDEFINED) << "argument[2] of a 2-argument call";
}

TEST(Exec, ReturnForms) {
  TestProgram p;
  p.Add("falls", "push.d 5\npopz.d\n");
  // The 5 is still on the stack when the code exits; it must not turn into the result.
  p.Add("exits", "push.d 5\nexit.i\n");
  p.Add("returnsInt", "push.i 7\nret.i\n");
  p.Add("callFalls", "call.i falls 0\nret.v\n");
  p.Add("callExits", "call.i exits 0\nret.v\n");
  p.Add("callInt", "call.i returnsInt 0\nret.v\n");
  p.Link();

  RValue r;
  // Reset to unset before each run, so a result left by the run before cannot satisfy the next
  // check.
  InitUnset(r);
  ASSERT_EQ(p.Run("callFalls", &r), "");
  EXPECT_EQ(KindOf(r), VALUE_REAL);
  EXPECT_EQ(r.val, 0.0) << "a script that ends without ret returns 0";
  InitUnset(r);
  ASSERT_EQ(p.Run("callExits", &r), "");
  EXPECT_EQ(KindOf(r), VALUE_UNDEFINED) << "exit returns undefined";
  EXPECT_EQ(RunNumber(p, "callInt"), 7.0) << "a typed return becomes a value";
  EXPECT_EQ(RunNumber(p, "returnsInt"), 7.0) << "top-level ret leaves its value";
}

// The argument array belongs to the caller and is used in place: the store of 9 into arg0 must
// overwrite the 1.0 in args[0], even though the script ends without a ret.
TEST(Exec, StoresIntoArgumentsReachTheCaller) {
  TestProgram p;
  p.Add("store", "push.d 9\npop.v.d argument.arg0\n", 1);
  p.Link();
  RValue args[1];
  InitReal(args[0], 1.0);
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("store", &r, nullptr, 1, args), "");
  EXPECT_EQ(KindOf(args[0]), VALUE_REAL);
  EXPECT_EQ(args[0].val, 9.0);
}

TEST(Exec, LocalsGlobalsAndSelf) {
  TestProgram p;
  // Computes 4 * 3 = 12 by way of a local and keeps it in a global. The global is pushed before
  // self.name, so popz.v drops the text and ret.v returns the 12.
  p.Add("main", R"(
    push.d 4
    pop.v.d local.x
    push.v local.x
    push.d 3
    mul.d.v
    pop.v.v global.g
    push.s "hi"
    pop.v.s self.name
    push.v global.g
    push.v self.name
    popz.v
    ret.v
  )");
  p.Link();
  ScriptObject* globals = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  // The VM reads globals through this pointer, so the test swaps in its own object and puts the
  // old one back at the end.
  ScriptObject* savedGlobal = GlobalObject;
  GlobalObject = globals;
  RValue r;
  InitUnset(r);
  EXPECT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(r.val, 12.0);
  RValue* name = self->FindOwnProperty(p.VarId("name"));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(GetStringOrEmpty(name), "hi");
  GlobalObject = savedGlobal;
}

TEST(Exec, ReadingAnUnsetVariableNamesIt) {
  TestProgram p;
  p.Add("main", "push.l.v never\nret.v\n");
  p.Add("noself", "push.v self.missing\nret.v\n");
  p.Link();
  RValue r;
  InitUnset(r);
  // The message contains the variable's id, so the expected text is built from the id this program
  // was given.
  int32_t id = p.VarId("never");
  EXPECT_EQ(p.Run("main", &r), std::string("local variable ") + Variable_GetName(id) + "(" + std::to_string(id) +
                                   ") not set before reading it.");
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  self->className = "Object";
  std::string err = p.Run("noself", &r, self);
  EXPECT_NE(err.find("not set before reading it."), std::string::npos) << err;
}

// The script calls itself without end. The limit must surface as an error that names the script,
// and the stack taken on the way down must be given back.
TEST(Exec, DeepScriptRecursionIsAScriptError) {
  TestProgram p;
  p.Add("down", "call.i down 0\nret.v\n", 0, kNoLocals);
  p.Link();
  RValue r;
  InitUnset(r);
  EXPECT_EQ(p.Run("down", &r), "Stack overflow detected - down");
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

// A runner runs code after code on one context and one stack chunk: each
// code sees its own self, Locals and result, an error leaving one code
// leaves the next to run as if alone, a chunk grown by deep recursion serves
// the codes after it, and nothing stays in use once the runner is closed.
TEST(Exec, RunnerRunsCodeAfterCodeOnOneContext) {
  TestProgram p;
  p.Add("init", "push.d 1\npop.v.d self.v\n");
  // Returns the old self.v, held in local.x, and stores that value plus one. A stale self or
  // Locals from the previous run would therefore show up as a wrong number.
  p.Add("count", R"(
    push.v self.v
    pop.v.v local.x
    push.v local.x
    push.d 1
    add.d.v
    pop.v.v self.v
    push.v local.x
    ret.v
  )");
  p.Add("fails", "push.v self.missing\nret.v\n");
  // Counts its argument down to 0 and then passes 5 back up through every return. Started at 600,
  // it nests deep enough to outgrow the first chunk.
  p.Add("down", R"(
    push.v argument.arg0
    push.d 0
    set.d.v le
    bf recurse
    push.d 5
    conv.d.v
    ret.v
recurse:
    push.v argument.arg0
    push.d 1
    sub.d.v
    call.i down 1
    ret.v
  )", 1);
  p.Add("deep", "push.d 600\nconv.d.v\ncall.i down 1\nret.v\n");
  p.Link();
  ScriptObject* a = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  ScriptObject* b = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  a->className = b->className = "Object";
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("init", &r, a), "");
  ASSERT_EQ(p.Run("init", &r, b), "");
  // Turns each outcome into one number: the script's own result, -1 for the expected
  // unset-variable error, or -2 for a result that is not a real. The runner lets errors out as
  // exceptions, so they are caught here.
  auto run = [&](const char* name, ScriptObject* self, VMRunner* runner) {
    RValue result;
    InitUndefined(result);
    try {
      VMRunner_Run(runner, p.Code(name), self, self, &result);
    } catch (const HVQESException& e) {
      EXPECT_NE(std::string(e.message).find("not set before reading it."), std::string::npos) << e.message;
      return -1.0;
    }
    return KindOf(result) == VALUE_REAL ? result.val : -2.0;
  };
  {
    // The inner scope ends the runner's life before the final chunk count is read; until then it
    // keeps exactly one chunk.
    VMRunner runner;
    EXPECT_EQ(run("count", a, &runner), 1.0);
    EXPECT_EQ(run("count", b, &runner), 1.0);
    EXPECT_EQ(run("count", b, &runner), 2.0);
    EXPECT_EQ(VMStack_ChunksInUse(), 1);
    EXPECT_EQ(run("fails", a, &runner), -1.0);
    // The error must clear the current context even though the runner stays open for more code.
    EXPECT_EQ(g_CurrentContext, nullptr);
    EXPECT_EQ(run("count", a, &runner), 2.0);
    EXPECT_EQ(run("deep", a, &runner), 5.0);
    EXPECT_GT(runner.ctx.chunkSize, kChunkSize) << "the recursion grew the chunk";
    EXPECT_EQ(run("count", b, &runner), 3.0);
    EXPECT_EQ(g_CurrentContext, nullptr);
  }
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
  const RValue* v = a->FindOwnProperty(p.VarId("v"));
  ASSERT_NE(v, nullptr);
  // init set a's v to 1, and the two successful counts on a raised it to 2 and then 3. The failing
  // run and the deep one did not touch it.
  EXPECT_EQ(v->val, 3.0);
}

// Lets the builtin find the program, since its signature has no room for one. It points at a local
// of the test and is valid only while that test runs.
TestProgram* g_Reentrant = nullptr;

// Starts a fresh ExecuteCode from inside a builtin, so each level uses native stack as well as VM
// stack.
void Reenter(RValue& result, CInstance*, CInstance*, int, RValue*) {
  ExecuteCode(g_Reentrant->Code("again"), nullptr, nullptr, &result, nullptr, 0, nullptr);
}

TEST(Exec, DeepNativeRecursionIsAScriptError) {
  // The builtin table outlives the test, so the flag keeps a repeated run in one process from
  // adding the name twice.
  static bool registered = false;
  if (!registered) {
    AddBuiltinFunction("reenter", Reenter, 0);
    registered = true;
  }
  TestProgram p;
  g_Reentrant = &p;
  p.Add("again", "call.i reenter 0\nret.v\n");
  p.Link();
  RValue r;
  InitUnset(r);
  EXPECT_EQ(p.Run("again", &r), "Stack overflow detected - again");
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
  EXPECT_EQ(g_CurrentContext, nullptr);
}

// The self of every record call, in call order. Tests clear it before each run.
std::vector<ScriptObject*> g_Visited;

// Sets a result because the programs pop or return one after the call.
void Record(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  g_Visited.push_back(reinterpret_cast<ScriptObject*>(self));
  InitUndefined(result);
}

// Parallel lists: flags[i] belongs to instances[i], so both must keep the same length.
struct Room {
  std::vector<ScriptObject*> instances;
  std::vector<uint32_t> flags;
};
Room g_Room;

void RegisterRecord() {
  static bool registered = false;
  if (!registered) {
    AddBuiltinFunction("record", Record, 0);
    registered = true;
  }
}

TEST(Exec, WithBlocksVisitInstancesLastFirst) {
  RegisterRecord();
  for (int i = 0; i < 3; ++i) g_Room.instances.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
  g_Room.flags.assign(3, 0);
  InstanceAccess access;
  // Answers only for target -3, the one the program pushes, and leaves out inactive instances
  // before the with-block sees them.
  access.collect = [](int32_t target, std::vector<ScriptObject*>& out) {
    if (target != -3) return;
    for (size_t i = 0; i < g_Room.instances.size(); ++i)
      if (!(g_Room.flags[i] & kInstanceInactiveMask)) out.push_back(g_Room.instances[i]);
  };
  access.flags = [](ScriptObject* inst) -> uint32_t {
    for (size_t i = 0; i < g_Room.instances.size(); ++i)
      if (g_Room.instances[i] == inst) return g_Room.flags[i];
    return 0;
  };
  InstanceAccess_Set(access);

  TestProgram p;
  // pushenv jumps to done when there is nothing to visit; otherwise popenv goes back to body for
  // each further instance. The record call after the block shows that the original self is
  // restored.
  p.Add("main", R"(
    push.i -3
    pushenv done
body:
    call.i record 0
    popz.v
done:
    popenv body
    call.i record 0
    ret.v
  )");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  ScriptObject* A = g_Room.instances[0];
  ScriptObject* B = g_Room.instances[1];
  ScriptObject* C = g_Room.instances[2];

  RValue r;
  InitUnset(r);
  g_Visited.clear();
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(g_Visited, (std::vector<ScriptObject*>{C, B, A, self}));

  // Leaves two active instances. The order then differs from the case of three: A, B rather than
  // last first.
  g_Room.flags[2] = kInstanceDeactivated;
  g_Visited.clear();
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(g_Visited, (std::vector<ScriptObject*>{A, B, self})) << "two instances run in list order";

  // One instance for each inactive state, so a state missing from the mask would let its instance
  // be visited.
  g_Room.flags = {kInstanceDeleted, kInstanceDeactivated, kInstancePendingDelete};
  g_Visited.clear();
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(g_Visited, (std::vector<ScriptObject*>{self})) << "no active instance: the body does not run";

  // The callbacks and the room are global and would otherwise carry over into later tests.
  InstanceAccess_Set(InstanceAccess{});
  g_Room = Room{};
}

TEST(Exec, WithBlockOverAStruct) {
  RegisterRecord();
  TestProgram p;
  // With -9, the with-block takes its target from the variable pushed just below, here the struct
  // in self.target.
  p.Add("main", R"(
    push.v self.target
    push.i -9
    pushenv done
body:
    call.i record 0
    popz.v
done:
    popenv body
    call.i record 0
    ret.v
  )");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  ScriptObject* target = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  RValue* slot = self->GetOrCreateProperty(p.VarId("target"));
  slot->pObj = target;
  slot->flags = 0;
  slot->kind = VALUE_OBJECT;
  RValue r;
  InitUnset(r);
  g_Visited.clear();
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(g_Visited, (std::vector<ScriptObject*>{target, self}));
}

// Counts calls of the message hook; each test sets it to zero before running.
int g_Pumps = 0;

TEST(Exec, BranchesPumpMessagesEvery4096) {
  TestProgram p;
  p.Add("main", R"(
    push.d 0
    pop.v.d local.i
loop:
    push.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.v local.i
    push.d 4096
    set.d.v lt
    bt loop
    push.v local.i
    ret.v
  )");
  p.Link();
  g_VMProcessMessages = [] { ++g_Pumps; };
  // The counter runs on from one execution to the next, so the pump's turn is predictable only
  // from a known start.
  g_BranchCounter = 0;
  g_Pumps = 0;
  EXPECT_EQ(RunNumber(p, "main"), 4096.0);
  // The bt runs once per pass: it is taken 4095 times and falls through when i reaches 4096. That
  // last, untaken one is the 4096th count and triggers the single pump.
  EXPECT_EQ(g_BranchCounter, 4096u) << "a bt that does not branch still counts";
  EXPECT_EQ(g_Pumps, 1);
  g_VMProcessMessages = nullptr;
}

// A for-loop's way back (b to the test's compare-and-branch) counts as two
// branches: the pump runs on whichever of them reaches its turn. 2048 passes
// run 4097 branches (a bf and a b each, and the bf that leaves).
TEST(Exec, LoopBackBranchesPumpOnEitherBranchesTurn) {
  TestProgram p;
  p.Add("main", R"(
    push.i.e 0
    pop.v.i local.i
loop:
    push.l.v i
    push.i 2048
    set.i.v lt
    bf done
    push.l.v i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.l.v i
    ret.v
  )");
  p.Link();
  g_VMProcessMessages = [] { ++g_Pumps; };
  // The starts move the pump's turn between the two branches. From 4093 the third branch run, a
  // bf, reaches 4096; from 4094 the second, a b, does. From 4095 the very first bf reaches it and
  // the final bf reaches 8192, giving two pumps.
  for (uint32_t start : {0u, 4093u, 4094u, 4095u, 8190u}) {
    g_BranchCounter = start;
    g_Pumps = 0;
    EXPECT_EQ(RunNumber(p, "main"), 2048.0) << start;
    EXPECT_EQ(g_BranchCounter, start + 4097u) << start;
    // Counts the multiples of 4096 passed: from 8190 the counter ends at 12287, so 12287 / 4096 -
    // 8190 / 4096 = 2 - 1 = 1.
    EXPECT_EQ(g_Pumps, int((start + 4097u) / 4096u - start / 4096u)) << start;
  }
  g_VMProcessMessages = nullptr;
}

// Blocks of raw words that the pre-decoder must refuse.
TEST(Exec, MalformedCodeIsRejected) {
  struct Bad {
    const char* label;
    std::vector<uint32_t> words;
  };
  // Branch offsets count words from the branch itself. In the operand case the push fills words 0
  // to 2 and the branch at word 3 goes back 2, landing on word 1 inside the double. A double needs
  // two operand words, so a single one runs past the end.
  std::vector<Bad> cases = {
      {"branch past the end", {Instr_MakeBranch(OP_B, 5)}},
      {"branch before the start", {Instr_MakeBranch(OP_B, -1)}},
      {"branch into an operand", {Instr_Make(OP_PUSH, TYPE_DOUBLE, 0, 0), 0, 0, Instr_MakeBranch(OP_B, -2)}},
      {"unknown opcode", {0x01000000u}},
      {"operand past the end", {Instr_Make(OP_PUSH, TYPE_DOUBLE, 0, 0), 0}},
      {"push.l without operand", {Instr_Make(OP_PUSHL, TYPE_IMMEDIATE, 0, 0)}},
  };
  for (Bad& c : cases) {
    VMBuffer buffer;
    buffer.m_pBuffer = reinterpret_cast<uint8_t*>(c.words.data());
    // The size is in bytes, four for each word.
    buffer.m_size = int32_t(c.words.size() * 4);
    EXPECT_FALSE(PredecodeCode(&buffer)) << c.label;
    EXPECT_EQ(buffer.m_pConvertedBuffer, nullptr) << c.label;
  }

  TestProgram p;
  p.Add("bad", "push.d 1\n");
  p.Add("underflow", "add.d.d\nret.d\n");
  p.Add("badString", "push.s \"x\"\nret.s\n");
  p.Add("badCall", "push.d 1\nconv.d.v\ncall.i bad 1\nret.v\n");
  p.Link();
  p.Blocks()[0][8] = 0x42;  // the double operand's high word becomes an unknown opcode
  // Patched after linking, so the assembler never sees the bad word; it is found when the code is
  // run.
  Bytecode_SetWord(p.Blocks()[0].data(), 0, 0x0B000000u);
  RValue r;
  InitUnset(r);
  EXPECT_EQ(p.Run("bad", &r), "Malformed bytecode in bad");
  // The error names the callee that holds the bad code, not the script that called it.
  EXPECT_EQ(p.Run("badCall", &r), "Malformed bytecode in bad");
  EXPECT_EQ(p.Run("underflow", &r), "Malformed bytecode in underflow") << "the stack check finds the missing operands";
  // Byte offset 4 is the operand of push.s. The instruction itself is well formed, so the bad
  // index gets an error text of its own.
  Bytecode_SetWord(p.Blocks()[2].data(), 4, 1000);
  EXPECT_EQ(p.Run("badString", &r), "String index 1000 outside the string table in badString");
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
  EXPECT_EQ(g_CurrentContext, nullptr);
}

TEST(Exec, SharedBlocksPredecodeOnce) {
  std::vector<uint32_t> words = {Instr_Make(OP_PUSHI, TYPE_INT32, 0, 1), Instr_Make(OP_RET, TYPE_INT32, 0, 0)};
  // Other tests may have left blocks counted, so only the difference is checked.
  int before = Predecode_BlockCount();
  {
    VMBuffer first;
    first.m_pBuffer = reinterpret_cast<uint8_t*>(words.data());
    first.m_size = 8;
    ASSERT_TRUE(PredecodeCode(&first));
    {
      VMBuffer second;
      // The same block address as the first buffer, which must make the second reuse its tables
      // instead of decoding again.
      second.m_pBuffer = first.m_pBuffer;
      second.m_size = 8;
      ASSERT_TRUE(PredecodeCode(&second));
      EXPECT_EQ(second.m_pConvertedBuffer, first.m_pConvertedBuffer);
    }
    EXPECT_EQ(FindPredecodedCode(first.m_pBuffer), &first) << "destroying the second keeps the first's tables";
    // The push carries its value inside its own word, so word 1 is already the second instruction,
    // index 1.
    EXPECT_EQ(first.m_pJumpBuffer[1], 1);
  }
  // Destroying the buffers ends the lookup by address but does not lower the block count.
  EXPECT_EQ(Predecode_BlockCount(), before + 1);
  EXPECT_EQ(FindPredecodedCode(reinterpret_cast<uint8_t*>(words.data())), nullptr);
}

}  // namespace

namespace {

TEST(Exec, LocalArrayFillAndSum) {
  TestProgram p;
  p.Add("main", ArrayFillSumProgram(1000));
  p.Link();
  // The sum of 0 to 999 is 999 * 1000 / 2 = 499500.
  EXPECT_EQ(RunNumber(p, "main"), 499500.0);
}

}  // namespace

namespace {

// Code stopped by an error while errors are suppressed releases what its
// frames still hold, once: the items on each frame's stack (values, string
// items, fresh texts), the arguments and the Locals of the calls it was in.
// The test's text is the code's argument; every reference the code took to
// it must be given back, and no more.
TEST(Exec, SuppressedErrorReleasesWhatTheStackHolds) {
  TestProgram p;
  // When the unset local is read, the stack holds four different items: the argument as a
  // variable, the same text as a string item, a fresh text made from 1, and a plain double that
  // needs no release.
  p.Add("firstFrame", R"(
    push.v argument.arg0
    push.v argument.arg0
    conv.v.s
    push.d 1
    conv.d.s
    push.d 2
    push.l.v never
    ret.v
  )", 1);
  // Also keeps a reference in a local, so the cleanup has to cover Locals as well as the stack.
  p.Add("inner", R"(
    push.v argument.arg0
    pop.v.v local.keep
    push.v argument.arg0
    conv.v.s
    push.l.v never
    ret.v
  )", 1);
  // The error strikes one call down, so two frames must be released: the caller's variable and
  // fresh text, and the argument handed to inner.
  p.Add("callsInner", R"(
    push.v argument.arg0
    push.d 5
    conv.d.s
    push.v argument.arg0
    call.i inner 1
    ret.v
  )", 1);
  // The multiplication fails on its string operand. Its own two operands and the argument lying
  // beneath them must each be released once.
  p.Add("underTheOperandsOfAFailingMul", R"(
    push.v argument.arg0
    push.d 2
    conv.d.s
    push.d 3
    conv.d.v
    mul.v.s
    ret.v
  )", 1);
  p.Link();

  const bool savedFastPathsOff = g_VMFastPathsOff;
  // Both settings are tried because the fast paths and the handlers must leave the same state
  // behind.
  for (bool fastPathsOff : {false, true}) {
    for (const char* name : {"firstFrame", "callsInner", "underTheOperandsOfAFailingMul"}) {
      SCOPED_TRACE(std::string(name) + (fastPathsOff ? " (fast paths off)" : ""));
      g_VMFastPathsOff = fastPathsOff;
      RefString* text = RefString::Copy("kept", 4);
      RValue arg;
      arg.pRefString = text;
      arg.flags = 0;
      arg.kind = VALUE_STRING;
      RValue r;
      InitUnset(r);
      // With errors suppressed, Run returns an empty text, so the raised flag is the only sign of
      // failure. It is cleared first so that an earlier error cannot count.
      RuntimeErrorsSuppressed = true;
      RuntimeErrorRaised = false;
      std::string err = p.Run(name, &r, nullptr, 1, &arg);
      RuntimeErrorsSuppressed = false;
      EXPECT_EQ(err, "");
      EXPECT_TRUE(RuntimeErrorRaised);
      EXPECT_EQ(KindOf(r), VALUE_UNSET) << "an error leaves no result";
      // The one reference left is arg's own. A higher count means a leak, a lower one a double
      // release.
      EXPECT_EQ(text->refCount.load(), 1);
      EXPECT_EQ(VMStack_ChunksInUse(), 0);
      FreeRValue(&arg);
    }
  }
  g_VMFastPathsOff = savedFastPathsOff;
  RuntimeErrorRaised = false;
}

}  // namespace
