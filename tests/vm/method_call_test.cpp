// Method calls from native code (CallMethod and accessor calls): the Locals
// object linked to the method's static struct, the arguments object that
// code flag 1 asks for, padding to the method's "length", and which Locals
// objects outlive their call.
#include <string>

#include "exception_program.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "vm/code.h"
#include "vm/vm_context.h"

namespace {

// Filled in while a call runs and read after it has returned, when the Locals object may already
// be freed. The handle, the link and the class name are therefore copied out, and object is only
// compared as an address, not read through.
struct SeenLocals {
  ScriptObject* object = nullptr;
  int32_t handle = -1;
  ScriptObject* enclosing = nullptr;
  std::string className;
} g_Seen;

// Records the running call's Locals object.
void CaptureLocals(RValue&, CInstance*, CInstance*, int, RValue*) {
  ScriptObject* locals = g_CurrentContext ? g_CurrentContext->locals : nullptr;
  // Reset before the null check, so a call without a Locals object leaves the empty defaults and
  // not what an earlier call recorded.
  g_Seen = SeenLocals{};
  if (!locals) return;
  g_Seen = {locals, locals->handle, locals->linkB, locals->className ? locals->className : ""};
}

// Compares the slot table's entry for the recorded handle with the recorded address, so a freed
// object is not touched. Ask before allocating more objects: a new one could take over both the
// handle and the address.
bool StillAlive(const SeenLocals& seen) { return ObjectSlotTable_Get(seen.handle) == seen.object; }

class MethodCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureExceptionEnvironment();
    int32_t id = -1;
    // The table of built-in functions outlives a single test, so the name is looked up first and
    // added only by the first test that runs.
    if (!FindFunctionIndex("test_capture_locals", &id)) AddBuiltinFunction("test_capture_locals", CaptureLocals, 0);
    g_Seen = SeenLocals{};
  }
  void TearDown() override { ScriptUnwindPending = false; }

  // An unbound method for the script at index.
  static MethodObject* ScriptMethod(int32_t index) {
    // The index is the position of the script among the TestProgram's Add calls, counted from 0,
    // and the program must be linked first because the script is looked up here.
    auto* m = new MethodObject();
    m->className = "method";
    m->script = g_ppScripts[index];
    return m;
  }

  // CallMethod with self as self and other; returns "" or the error text.
  static std::string Call(MethodObject* m, ScriptObject* self, RValue* result, std::vector<RValue> args = {}) {
    // The arguments arrive by value, so what the called code stores into them stays in this
    // function's vector. A test that checks such stores calls CallMethod itself.
    try {
      CallMethod(AsInstance(self), AsInstance(self), result, m, int(args.size()), args.data());
    } catch (const HVQESException& e) {
      return e.message;
    }
    return "";
  }
};

RValue Num(double d) {
  RValue v;
  InitReal(v, d);
  return v;
}

// Put in front of a script's own code. The popz drops the built-in's result, so the code that
// follows finds the stack as it was before the capture.
constexpr const char* kCapture = "call.i test_capture_locals 0\npopz.v\n";

TEST_F(MethodCallTest, AScriptMethodsLocalsObjectEnclosesItsStaticStruct) {
  TestProgram p;
  // Reads argument 1 of the enclosing scope: the arguments object held in
  // slot 0 of the object the Locals object links to.
  p.Add("outerArgument", std::string(kCapture) + "push.v argument.arg257\nret.v\n");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  ScriptObject* scope = AllocScriptObject(1, VALUE_UNSET, OBJECT_KIND_STRUCT);
  // Two different values show which argument was read: index 1 of {5, 6} gives 6, and the call
  // itself is given no arguments that could be mistaken for it.
  RValue scopeArgs[2] = {Num(5), Num(6)};
  RValue arguments;
  MakeArgumentsObject(&arguments, nullptr, 2, scopeArgs);
  *scope->GetOrCreateProperty(0) = arguments;

  MethodObject* m = ScriptMethod(0);
  m->staticStruct.pObj = scope;
  m->staticStruct.flags = 0;
  m->staticStruct.kind = VALUE_OBJECT;
  RValue r;
  InitUndefined(r);
  ASSERT_EQ(Call(m, self, &r), "");
  EXPECT_EQ(KindOf(r), VALUE_REAL);
  EXPECT_EQ(r.val, 6.0);
  EXPECT_EQ(g_Seen.className, "Locals");
  EXPECT_EQ(g_Seen.enclosing, scope);
  EXPECT_FALSE(StillAlive(g_Seen)) << "a call's own Locals object is freed when it returns";

  // Without a static struct the Locals object encloses nothing and the read fails.
  m->staticStruct.kind = VALUE_UNSET;
  FreeRValue(&r);
  InitUndefined(r);
  EXPECT_NE(Call(m, self, &r), "");
  // Only the kind was changed and pObj still holds scope, so the kind decides whether a static
  // struct is linked. The capture runs before the failing read, so g_Seen describes this second
  // call.
  EXPECT_EQ(g_Seen.enclosing, nullptr);
}

TEST_F(MethodCallTest, CodeFlag1HoldsTheCallsArgumentsObjectInLocalsSlot0) {
  TestProgram p;
  p.Add("withArguments", std::string(kCapture) + "push.l.v arg0\nret.v\n", 0, CODE_FLAG_ARGUMENTS);
  p.Add("withoutArguments", std::string(kCapture) + "push.l.v arg0\nret.v\n");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  MethodObject* m = ScriptMethod(0);
  RValue r;
  InitUndefined(r);
  RValue text;
  CreateStringRValue(&text, "x");
  ASSERT_EQ(Call(m, self, &r, {Num(7), text}), "");
  // Freed before element "1" is read below, so the "x" found there cannot depend on the test's own
  // string.
  FreeRValue(&text);
  ASSERT_EQ(KindOf(r), VALUE_OBJECT);
  EXPECT_STREQ(r.pObj->className, "Arguments");
  RValue length = MemberOf(r, "length");
  RValue second = MemberOf(r, "1");
  RValue callee = MemberOf(r, "callee");
  EXPECT_EQ(length.val, 2.0);
  EXPECT_EQ(TextOf(second), "x") << "the arguments object holds its own copies";
  EXPECT_EQ(callee.pObj, m);
  FreeRValue(&second);
  EXPECT_TRUE(StillAlive(g_Seen)) << "code flag 1 keeps a method call's Locals object";

  // As an accessor's getter the same code builds the object but does not keep its Locals.
  RValue accessor;
  accessor.pObj = AllocScriptObject(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR);
  accessor.flags = 0;
  accessor.kind = VALUE_OBJECT;
  // An accessor object keeps its getter in member 0, with the kind VALUE_ACCESSOR in place of
  // VALUE_OBJECT.
  RValue* getter = accessor.pObj->GetOrCreateProperty(0);
  getter->pObj = m;
  getter->kind = VALUE_ACCESSOR;
  RValue got;
  InitUndefined(got);
  CallAccessorGetter(self, &got, &accessor);
  ASSERT_EQ(KindOf(got), VALUE_OBJECT);
  EXPECT_STREQ(got.pObj->className, "Arguments");
  EXPECT_FALSE(StillAlive(g_Seen)) << "only code flag 2 keeps an accessor call's Locals object";

  FreeRValue(&r);
  InitUndefined(r);
  // Script 1 has the same text as script 0 but no flag, so reading arg0 from the Locals object is
  // an error.
  EXPECT_NE(Call(ScriptMethod(1), self, &r), "") << "without code flag 1 slot 0 is never set";
}

TEST_F(MethodCallTest, ACallInstructionBuildsTheSameLocalsObject) {
  TestProgram p;
  // self.m(1, 2), the method's code returning its arguments object.
  p.Add("main", "push.d 2\nconv.d.v\npush.d 1\nconv.d.v\npush.i -1\nconv.i.v\npush.v self.m\ncall.v 2\nret.v\n");
  p.Add("withArguments", std::string(kCapture) + "push.l.v arg0\nret.v\n", 0, CODE_FLAG_ARGUMENTS);
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  ScriptObject* scope = AllocScriptObject(1, VALUE_UNSET, OBJECT_KIND_STRUCT);
  MethodObject* m = ScriptMethod(1);
  m->staticStruct.pObj = scope;
  m->staticStruct.flags = 0;
  m->staticStruct.kind = VALUE_OBJECT;
  // The member goes under the id the linked program gave the name "m", which is the one main's
  // push.v self.m looks up.
  RValue* member = self->GetOrCreateProperty(p.VarId("m"));
  member->pObj = m;
  member->flags = 0;
  member->kind = VALUE_OBJECT;
  RValue r;
  InitUndefined(r);
  ASSERT_EQ(p.Run("main", &r, self), "");
  ASSERT_EQ(KindOf(r), VALUE_OBJECT);
  EXPECT_STREQ(r.pObj->className, "Arguments");
  // Main pushes 2 before 1. The value nearest the top becomes the first argument, so element "0"
  // is 1.
  RValue first = MemberOf(r, "0");
  EXPECT_EQ(first.val, 1.0);
  EXPECT_EQ(g_Seen.enclosing, scope);
  EXPECT_EQ(g_Seen.className, "Locals");
}

TEST_F(MethodCallTest, ArgumentsArePaddedToTheMethodsLengthAndStoresComeBack) {
  TestProgram p;
  // Argument 2 is stored first, so with too few arguments the code fails before it reaches the
  // other two stores.
  p.Add("storeArguments", "push.d 9\nconv.d.v\npop.v.v builtin.argument2\n"
                          "push.s \"changed\"\nconv.s.v\npop.v.v builtin.argument0\n"
                          "push.s \"padding\"\nconv.s.v\npop.v.v builtin.argument1\n"
                          "push.v builtin.argument2\nret.v\n");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  MethodObject* m = ScriptMethod(0);
  RValue three = Num(3);
  // One argument is given and the length is 3, so 3 - 1 = 2 undefined values are added and
  // argument 2 exists.
  m->AddRValue("length", &three, 0);
  RValue args[1] = {Num(1)};
  RValue r;
  InitUndefined(r);
  ASSERT_EQ(CallMethod(AsInstance(self), AsInstance(self), &r, m, 1, args), 0);
  EXPECT_EQ(r.val, 9.0) << "two undefined arguments were added for the code to use";
  EXPECT_EQ(TextOf(args[0]), "changed") << "a store into a given argument reaches the caller";
  // The caller's real was replaced by a string, which is now the caller's to free.
  FreeRValue(&args[0]);

  MethodObject* unpadded = ScriptMethod(0);
  RValue one = Num(1);
  // Length 1 with one argument given adds 1 - 1 = 0 values, so the store into argument 2 has no
  // place to go and throws.
  unpadded->AddRValue("length", &one, 0);
  args[0] = Num(1);
  std::string error;
  try {
    CallMethod(AsInstance(self), AsInstance(self), &r, unpadded, 1, args);
  } catch (const HVQESException& e) {
    error = e.message;
  }
  EXPECT_NE(error, "") << "a length not above the argument count adds nothing";
  FreeRValue(&args[0]);
}

}  // namespace
