// Stack-type verification: forged code that would make a handler read stack
// bytes as a value of another kind is refused before it runs, code whose
// stack agrees along every path runs, and the handlers keep the stack's
// shape where a runtime value or an ignored error used to change it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "vm/bytecode.h"
#include "vm/stack_verify.h"
#include "vm/vm_context.h"
#include "vm/vm_stack.h"
#include "exception_program.h"
#include "vm_program.h"

namespace {

struct Forged {
  const char* name;
  const char* source;
};

TEST(StackVerify, ForgedBlocksThatWouldConfuseTheStackAreRefused) {
  const Forged cases[] = {
      // Two int64 items whose 16 bytes would read as a string value with a made-up pointer.
      {"int64PairAsValue", "push.l 4294967296\npush.l 6\nret.v\n"},
      {"intsAsString", "push.i 1\npush.i 2\npopz.s\n"},
      {"stringAsDouble", "push.s \"x\"\nneg.d\nret.d\n"},
      {"joinDisagrees",
       "push.i 1\nbf other\npush.d 1\nconv.d.v\nb done\nother:\npush.l 4294967296\npush.l 1\ndone:\nret.v\n"},
      {"loopGrowsTheStack", "top:\npush.i 1\nb top\n"},
      {"valueDuplicatedAsBytes", "push.d 1\nconv.d.v\ndup.i 3\npopz.v\npopz.v\nexit.i\n"},
      {"popenvWithoutRecord", "push.l 0\npush.l 0\npush.l 0\nback:\npopenv back\nexit.i\n"},
      {"valueTakenFromWithRecord", "push.i -1\npushenv done\nbody:\npopz.v\ndone:\npopenv body\nexit.i\n"},
      {"deleteThroughComputedTarget", "push.i -7\npop.v.~ stack.x\nexit.i\n"},
      {"popBelowTheFrame", "popz.v\nexit.i\n"},
      {"callWithMissingArguments", "push.d 1\nconv.d.v\ncall.i callee 2\nret.v\n"},
      // An array element reference may only reach the array operations.
      {"elementRefStored", "push.v self.a\npush.i 0\npushac.e\npop.v.v self.b\nexit.i\n"},
      {"elementTakenByReferenceStored", "push.i 0\npush.v self.a[grown]\npop.v.v self.b\nexit.i\n"},
      {"valueStoredThroughAsRef", "push.d 1\nconv.d.v\npush.v self.a\npush.i 0\npopaf.e\nexit.i\n"},
  };
  TestProgram p;
  p.Add("callee", "push.d 0\nconv.d.v\nret.v\n", 2);
  for (const Forged& c : cases) p.Add(c.name, c.source);
  p.Link();
  for (const Forged& c : cases) {
    RValue r;
    InitUnset(r);
    EXPECT_EQ(p.Run(c.name, &r), std::string("Malformed bytecode in ") + c.name) << c.name;
    EXPECT_EQ(KindOf(r), VALUE_UNSET) << c.name;
  }
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
  EXPECT_EQ(g_CurrentContext, nullptr);
}

TEST(StackVerify, SwapFormMayMoveWholeItemsButNotSplitThem) {
  TestProgram p;
  // pop.e.v with k = 4 words and a value on top: the two values trade places.
  p.Add("swap", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npopz.v\nsub.v.v\nret.v\n");
  // The same form with k = 1 word would cut the value on top in four-byte pieces.
  p.Add("split", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\npopz.v\npopz.v\nexit.i\n");
  p.Link();
  // Both placeholders sit at byte 32 (two push.d + conv pairs of 16 bytes).
  Bytecode_SetWord(p.Blocks()[0].data(), 32, Instr_Make(OP_POP, TYPE_IMMEDIATE, TYPE_VARIABLE, 0x0004));
  Bytecode_SetWord(p.Blocks()[1].data(), 32, Instr_Make(OP_POP, TYPE_IMMEDIATE, TYPE_VARIABLE, 0x0001));
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("swap", &r), "");
  EXPECT_EQ(r.val, 1.0) << "2 - 1 once the operands traded places";
  EXPECT_EQ(p.Run("split", &r), "Malformed bytecode in split");
}

TEST(StackVerify, CodeWhoseStackAgreesOnEveryPathRuns) {
  TestProgram p;
  // A switch-style dispatch keeps its value on the stack across branches,
  // and a with-block runs over self.
  p.Add("main", R"(
    push.d 2
    conv.d.v
    dup.v 0
    push.d 2
    conv.d.v
    set.v.v eq
    bf other
    popz.v
    push.i -1
    pushenv done
body:
    push.d 7
    conv.d.v
    pop.v.v local.x
done:
    popenv body
    push.v local.x
    ret.v
other:
    popz.v
    push.d 0
    conv.d.v
    ret.v
  )");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(r.val, 7.0);
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

TEST(StackVerify, ExitHandsOutNoResultUnlessAValueIsOnTop) {
  TestProgram p;
  // The two int64 items would read as a string value with the pointer 6.
  p.Add("plain", "push.l 4294967296\npush.l 6\nexit.i\n");
  p.Add("value", "push.d 3\nconv.d.v\nexit.i\n");
  p.Link();
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("plain", &r), "");
  EXPECT_EQ(KindOf(r), VALUE_UNSET);
  ASSERT_EQ(p.Run("value", &r), "");
  EXPECT_EQ(r.val, 3.0);
}

TEST(StackVerify, RuntimeValuesCannotChangeTheStackShape) {
  TestProgram p;
  // A script without words: its value replaces the arguments.
  p.Add("empty", "");
  p.Add("callEmpty", "push.d 5\nconv.d.v\npush.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall.i empty 2\npopz.v\nret.v\n");
  // An instance type popped from the stack cannot ask for a stack target.
  p.Add("computedStackTop", "push.d 1\nconv.d.v\npush.i -9\npush.v stack.x\nret.v\n");
  p.Link();
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("callEmpty", &r), "");
  EXPECT_EQ(r.val, 5.0) << "the value pushed before the call is on top once the call's value is gone";
  EXPECT_EQ(p.Run("computedStackTop", &r).rfind("Variable references invalid object (-9).", 0), 0u);
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

TEST(StackVerify, APointerValueFromScriptIsNoArrayElementAddress) {
  TestProgram p;
  p.Add("readThroughPointer", "push.v self.p\npush.i 0\npushaf.e\nret.v\n");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  InitPtr(*self->GetOrCreateProperty(p.VarId("p")), reinterpret_cast<void*>(uintptr_t(0x1234)));
  RValue r;
  InitUnset(r);
  p.Run("readThroughPointer", &r, self);
  EXPECT_NE(KindOf(r), VALUE_PTR);
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

}  // namespace

namespace {

std::vector<double> g_NativeArgs;

void RecordArgs(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  g_NativeArgs.clear();
  for (int i = 0; i < argc; ++i) g_NativeArgs.push_back(args[i].val);
  InitReal(result, double(argc));
}

// A method value in self's member "m".
void SetMethod(TestProgram& p, ScriptObject* self, MethodObject* method) {
  RValue* slot = self->GetOrCreateProperty(p.VarId("m"));
  slot->pObj = method;
  slot->flags = 0;
  slot->kind = VALUE_OBJECT;
}

void SetBoundArgs(MethodObject* method, std::vector<double> values) {
  RefArray* a = CreateRefArray();
  a->Resize(int32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) InitReal(a->items[i], values[i]);
  RValue array;
  CreateArrayRValue(&array, a);
  method->AddRValue("[[BoundArgs]]", &array, 0);
  FreeRValue(&array);
}

// Calls self.m with the arguments 1 and 2 (1 first) and self as its self.
constexpr const char* kCallM =
    "push.d 2\nconv.d.v\npush.d 1\nconv.d.v\npush.i -1\nconv.i.v\npush.v self.m\ncall.v 2\nret.v\n";

TEST(MethodCall, BoundArgumentsComeBeforeTheGivenOnes) {
  TestProgram p;
  p.Add("main", kCallM);
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  MethodObject* method = CreateFunctionObject(RecordArgs, 0);
  SetBoundArgs(method, {10, 20});
  SetMethod(p, self, method);
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(r.val, 4.0);
  EXPECT_EQ(g_NativeArgs, (std::vector<double>{10, 20, 1, 2}));
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

TEST(MethodCall, ScriptMethodsArePaddedToTheirLength) {
  TestProgram p;
  p.Add("main", kCallM);
  // Declares no arguments; its "length" asks for four.
  p.Add("fourth", "push.v argument.arg3\nret.v\n");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  MethodObject* method = CreateFunctionObject(nullptr, 4);
  method->nativeFunction = nullptr;
  method->script = g_ppScripts[1];
  SetBoundArgs(method, {10});
  SetMethod(p, self, method);
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(KindOf(r), VALUE_UNDEFINED) << "three given with the bound one, the fourth is padding";
  SetBoundArgs(method, {10, 20});
  FreeRValue(&r);
  InitUnset(r);
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(r.val, 2.0) << "the bound 10 and 20, then 1 and 2";
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

// A call that found no bound arguments while the name was unknown finds them
// once the name tables are made again (as for the next game) and name them,
// even when the new tables hold as many names as the old ones did.
TEST(MethodCall, BoundArgumentsAreFoundInNameTablesMadeAgain) {
  Variable_InitNameTables(0, 64);
  {
    TestProgram p;
    p.Add("main", kCallM);
    p.Add("other", "push.v self.unrelated\nret.v\n");
    p.Link();
    ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    SetMethod(p, self, CreateFunctionObject(RecordArgs, 0));
    RValue r;
    InitUnset(r);
    ASSERT_EQ(p.Run("main", &r, self), "");
    EXPECT_EQ(g_NativeArgs, (std::vector<double>{1, 2}));
  }
  const int32_t namesBefore = Variable_UserNameCount();
  Variable_InitNameTables(0, 64);
  TestProgram p;
  p.Add("main", kCallM);
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  MethodObject* method = CreateFunctionObject(RecordArgs, 0);
  SetBoundArgs(method, {10});
  SetMethod(p, self, method);
  ASSERT_EQ(Variable_UserNameCount(), namesBefore);
  RValue r;
  InitUnset(r);
  ASSERT_EQ(p.Run("main", &r, self), "");
  EXPECT_EQ(g_NativeArgs, (std::vector<double>{10, 1, 2}));
}

}  // namespace

namespace {

// A handler is verified with the stack its try left behind; code that takes
// items from below the try before it throws cannot resume there.
TEST(StackVerify, AThrowAfterTakingItemsFromBelowTheTryDoesNotResume) {
  EnsureExceptionEnvironment();
  auto hook = [](const char* handler) {
    return std::string("push.i ") + handler + "\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
  };
  const std::string thrown = "push.d 42\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\n";
  const std::string handler = "handler:\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\nadd.v.v\nret.v\n";
  TestProgram p;
  p.Add("kept", ResolveLabels("push.d 100\nconv.d.v\n" + hook("@handler") + thrown + "exit.i\n" + handler));
  // The value 100 is dropped and four ints take its 16 bytes.
  p.Add("taken", ResolveLabels("push.d 100\nconv.d.v\n" + hook("@handler") +
                               "popz.v\npush.i 1\npush.i 2\npush.i 3\npush.i 4\n" + thrown + "exit.i\n" + handler));
  p.Link();
  std::string error;
  RValue r = RunScript(p, "kept", &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(r.val, 142.0);
  RunScript(p, "taken", &error);
  EXPECT_EQ(error, "Malformed bytecode in taken");
  EXPECT_FALSE(ScriptUnwindPending);
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

}  // namespace
