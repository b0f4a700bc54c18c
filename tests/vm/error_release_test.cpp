// An instruction that fails releases the operands it read, once, and the
// items the stack holds under them go with the code the error leaves: while
// errors are suppressed (the code stops), when a script's try catches the
// error in the same frame or in a caller, and when nothing catches it (the
// exception leaves the code, for native code that goes on). Each case fails
// on operands that hold a counted text or array; afterwards the counts are
// back where the test began, on the fast loop and with the fast paths off.
#include <string>

#include "exception_program.h"
#include "object/event_dispatch.h"
#include "value/ref_array.h"
#include "vm/vm_stack.h"

namespace {

struct FailingCase {
  const char* name;
  const char* code;  // argument 0 holds a text that is no number, argument 1 an array
};

const FailingCase kCases[] = {
    {"sub of two texts", "push.v argument.arg0\npush.v argument.arg0\nsub.v.v\n"},
    {"sub whose top text converts", "push.v argument.arg0\npush.d 2\nconv.d.s\nsub.s.v\n"},
    {"add of two arrays", "push.v argument.arg1\npush.v argument.arg1\nadd.v.v\n"},
    {"mul of two texts", "push.v argument.arg0\npush.v argument.arg0\nmul.v.v\n"},
    {"rem of an array by a text", "push.v argument.arg1\npush.v argument.arg0\nrem.v.v\n"},
    {"and whose top text converts", "push.v argument.arg0\npush.d 1\nconv.d.s\nand.s.v\n"},
    {"shl by an array", "push.v argument.arg0\npush.v argument.arg1\nshl.v.v\n"},
    {"neg of a text", "push.v argument.arg0\nneg.v\n"},
    {"neg of a text item", "push.v argument.arg0\nconv.v.s\nneg.s\n"},
    {"not of an array", "push.v argument.arg1\nnot.v\n"},
    {"order of an array and a text", "push.v argument.arg0\npush.v argument.arg1\nset.v.v lt\n"},
    {"conv of an array", "push.v argument.arg1\nconv.v.d\n"},
    {"in with a text for the object", "push.v argument.arg0\npush.v argument.arg0\nset.v.v 11\n"},
    {"call of a number that names no function",
     "push.v argument.arg0\npush.v argument.arg1\npush.v argument.arg0\npush.d 99999\nconv.d.v\ncall.v 2\n"},
    {"call of a text", "push.v argument.arg1\npush.v argument.arg0\npush.v argument.arg0\ncall.v 1\n"},
    {"call by a function id that is a text", "push.v argument.arg1\npush.v argument.arg0\ncall.i 499999 2\n"},
    {"store into a member of a text", "push.v argument.arg1\npush.v argument.arg0\npop.v.v stacktop.x\n"
     "push.v argument.arg0\npush.v argument.arg0\nsub.v.v\n"},
    {"read through a text on the stack top", "push.v argument.arg0\npush.v stacktop.x\n"},
    {"read keyed by an array from a text", "push.v argument.arg1\npush.v argument.arg0\npush.v -10.x\n"},
    {"store into an array keyed by a text",
     "push.d 1\nconv.d.v\npush.v argument.arg0\npush.v argument.arg1\npop.v.v -10.x\n"},
    {"store of an array into a text keyed by an array",
     "push.v argument.arg1\npush.v argument.arg1\npush.v argument.arg0\npop.v.v -10.x\n"},
    {"element of an array past its end", "push.v argument.arg1\npush.i 5\npushaf.e\n"},
    {"element reference into a text", "push.v argument.arg0\npush.i 0\npushac.e\n"},
    {"with over a text", "push.v argument.arg0\npushenv struct wend\nwbody:\nwend:\npopenv wbody\n"},
    {"sub inside a with-block, over a text the block holds",
     "push.i.e -1\npushenv wend\nwbody:\npush.v argument.arg1\npush.v argument.arg0\npush.v argument.arg0\n"
     "sub.v.v\npopz.v\npopz.v\nwend:\npopenv wbody\n"},
};

// Items the failing code holds under its operands.
const char* kHeldBelow = "push.v argument.arg0\npush.v argument.arg1\npush.v argument.arg0\nconv.v.s\n";

std::string Call(const std::string& name, int argc) {
  return "call.i " + name + " " + std::to_string(argc) + "\npopz.v\n";
}

std::string Hook() { return "push.i @handler\nconv.i.v\npush.i -1\nconv.i.v\n" + Call("@@try_hook@@", 2); }

// The handler ends the try, drops the caught value and the items held
// before the try, which it finds as they were, and returns 1.
std::string CatchAndReturnOne() {
  return "push.d 0\nconv.d.v\nret.v\nhandler:\n" + Call("@@finish_catch@@", 0) + Call("@@try_unhook@@", 0) +
         "popz.v\npopz.s\npopz.v\npopz.v\npush.d 1\nconv.d.v\nret.v\n";
}

class ErrorRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureExceptionEnvironment();
    EventDispatch_InstallErrorSource();
    savedFastPathsOff_ = g_VMFastPathsOff;
  }
  void TearDown() override {
    g_VMFastPathsOff = savedFastPathsOff_;
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    ScriptUnwindPending = false;
    g_ExceptionThrown = false;
  }

  enum Ending { kSuppressed, kCaught, kUncaught };

  // Runs `name` of p with a fresh text and array as its arguments, both
  // ways of the run loop, and checks that the code gave back every
  // reference it took to them.
  void RunEachWay(TestProgram& p, const std::string& name, Ending ending, double expected) {
    const bool suppressed = ending == kSuppressed;
    for (bool fastPathsOff : {false, true}) {
      SCOPED_TRACE(fastPathsOff ? "fast paths off" : "fast loop");
      g_VMFastPathsOff = fastPathsOff;
      RefString* text = RefString::Copy("kept", 4);
      RefArray* array = CreateRefArray();
      array->Resize(1);
      RValue args[2];
      args[0].pRefString = text;
      args[0].flags = 0;
      args[0].kind = VALUE_STRING;
      CreateArrayRValue(&args[1], array);
      const int32_t arrayCount = array->refCount.load();
      RValue r;
      InitUndefined(r);
      RuntimeErrorsSuppressed = suppressed;
      RuntimeErrorRaised = false;
      const std::string err = p.Run(name, &r, nullptr, 2, args);
      RuntimeErrorsSuppressed = false;
      EXPECT_EQ(err.empty(), ending != kUncaught) << err;
      if (suppressed) {
        EXPECT_TRUE(RuntimeErrorRaised);
      } else if (ending == kCaught) {
        EXPECT_EQ(KindOf(r), VALUE_REAL);
        EXPECT_EQ(r.val, expected) << "the error was caught";
      }
      FreeRValue(&r);
      EXPECT_EQ(text->refCount.load(), 1);
      EXPECT_EQ(array->refCount.load(), arrayCount);
      EXPECT_FALSE(g_ExceptionThrown) << "an exception is left thrown";
      EXPECT_EQ(KindOf(g_PendingException), VALUE_UNDEFINED) << "an exception is left pending";
      EXPECT_EQ(VMStack_ChunksInUse(), 0);
      FreeRValue(&args[0]);
      FreeRValue(&args[1]);
    }
  }

 private:
  bool savedFastPathsOff_ = false;
};

TEST_F(ErrorRelease, AFailingInstructionReleasesItsOperandsAndTheItemsUnderThem) {
  for (const FailingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string failing = std::string(kHeldBelow) + c.code;
    TestProgram p;
    p.Add("stopped", failing + "push.d 0\nconv.d.v\nret.v\n", 2);
    p.Add("caughtHere", ResolveLabels(std::string(kHeldBelow) + Hook() + failing + CatchAndReturnOne()), 2);
    p.Add("inner", failing + "push.d 0\nconv.d.v\nret.v\n", 2);
    p.Add("caughtByCaller", ResolveLabels(std::string(kHeldBelow) + Hook() + kHeldBelow +
                                          "push.v argument.arg1\npush.v argument.arg0\ncall.i inner 2\n" +
                                          CatchAndReturnOne()),
          2);
    p.Add("uncaughtInCallee", std::string(kHeldBelow) + kHeldBelow +
                                  "push.v argument.arg1\npush.v argument.arg0\ncall.i inner 2\nret.v\n",
          2);
    p.Link();
    {
      SCOPED_TRACE("errors suppressed");
      RunEachWay(p, "stopped", kSuppressed, 0);
    }
    {
      SCOPED_TRACE("caught by nothing");
      RunEachWay(p, "stopped", kUncaught, 0);
    }
    {
      SCOPED_TRACE("caught by nothing, in a called script");
      RunEachWay(p, "uncaughtInCallee", kUncaught, 0);
    }
    {
      SCOPED_TRACE("caught in the failing frame");
      RunEachWay(p, "caughtHere", kCaught, 1);
    }
    {
      SCOPED_TRACE("caught by the caller");
      RunEachWay(p, "caughtByCaller", kCaught, 1);
    }
  }
}

// An error nothing catches in the finally code that a thrown text leads
// to: the thrown text goes, and nothing is left pending or thrown for the
// code that runs next.
TEST_F(ErrorRelease, AnErrorInFinallyCodeDropsTheExceptionThatLedThere) {
  const std::string hook = "push.i @fin\nconv.i.v\npush.i -1\nconv.i.v\n" + Call("@@try_hook@@", 2);
  const std::string code = hook + "push.v argument.arg0\n" + Call("@@throw@@", 1) +
                           "call.i @@try_unhook@@ 0\nb run\nfin:\n" + Call("@@try_unhook@@", 0) +
                           "run:\npopz.v\n" + kHeldBelow +
                           "push.v argument.arg0\npush.v argument.arg0\nsub.v.v\npopz.v\n" +
                           Call("@@finish_finally@@", 0) + "push.d 0\nconv.d.v\nret.v\n";
  TestProgram p;
  p.Add("failsInFinally", ResolveLabels(code), 2);
  p.Link();
  RunEachWay(p, "failsInFinally", kUncaught, 0);
}

// An error that stops the catch or finally code a thrown text led to, while
// errors are suppressed: the code ends and the thrown text goes with it,
// nothing is left pending or thrown for the code that runs next.
TEST_F(ErrorRelease, AStoppingErrorInCatchOrFinallyCodeDropsTheExceptionThatLedThere) {
  struct HandlerCase {
    const char* name;
    const char* hookPcs;  // pushed before the hook: finally pc, then catch pc
    const char* finish;
  };
  const HandlerCase handlers[] = {
      {"finally code", "push.i @fin\nconv.i.v\npush.i -1\nconv.i.v\n", "@@finish_finally@@"},
      {"catch code", "push.i -1\nconv.i.v\npush.i @fin\nconv.i.v\n", "@@finish_catch@@"},
  };
  for (const HandlerCase& h : handlers) {
    SCOPED_TRACE(h.name);
    const std::string code = std::string(h.hookPcs) + Call("@@try_hook@@", 2) + "push.v argument.arg0\n" +
                             Call("@@throw@@", 1) + "exit.i\nfin:\n" + Call("@@try_unhook@@", 0) + "popz.v\n" +
                             kHeldBelow + "push.v argument.arg0\npush.v argument.arg0\nsub.v.v\npopz.v\n" +
                             Call(h.finish, 0) + "push.d 0\nconv.d.v\nret.v\n";
    TestProgram p;
    p.Add("fails", ResolveLabels(code), 2);
    p.Link();
    RunEachWay(p, "fails", kSuppressed, 0);
  }
}

// Runs the nested script with errors suppressed, as a context of its own or
// inside the running one, as a debugger's code block runs.
bool& NestedRunCut() {
  static bool cut = false;
  return cut;
}

void RunSuppressedBuiltin(RValue& result, CInstance* self, CInstance* other, int, RValue*) {
  VMExecContext* const current = g_CurrentContext;
  if (NestedRunCut()) g_CurrentContext = nullptr;
  const bool saved = RuntimeErrorsSuppressed;
  RuntimeErrorsSuppressed = true;
  try {
    ExecuteCode(g_ppScripts[NestedScriptIndex()]->code, AsObject(self), AsObject(other), &result, nullptr, 0,
                nullptr);
  } catch (const HVQESException&) {
  }
  RuntimeErrorsSuppressed = saved;
  g_CurrentContext = current;
}

// Finally code that a thrown text led to runs code with errors suppressed,
// whose own throw leads to finally code an error stops: the inner code's
// exception goes, and the outer one is still there for the outer finally
// code to go on with, to the catch around it.
TEST_F(ErrorRelease, AStoppingErrorDropsOnlyTheExceptionOfTheCodeItStops) {
  int32_t id = -1;
  if (!FindFunctionIndex("test_run_suppressed", &id)) AddBuiltinFunction("test_run_suppressed", RunSuppressedBuiltin, 0);
  TestProgram p;
  p.Add("inner", ResolveLabels("push.i @fin\nconv.i.v\npush.i -1\nconv.i.v\n" + Call("@@try_hook@@", 2) +
                               "push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v\n" +
                               Call("@@throw@@", 1) + "exit.i\nfin:\n" + Call("@@try_unhook@@", 0) +
                               "popz.v\npush.s \"x\"\nconv.s.v\npush.s \"y\"\nconv.s.v\nsub.v.v\npopz.v\n" +
                               Call("@@finish_finally@@", 0) + "push.d 0\nconv.d.v\nret.v\n"));
  p.Add("outer", ResolveLabels("push.i -1\nconv.i.v\npush.i @caught\nconv.i.v\n" + Call("@@try_hook@@", 2) +
                               "push.i @fin\nconv.i.v\npush.i -1\nconv.i.v\n" + Call("@@try_hook@@", 2) +
                               "push.v argument.arg0\n" + Call("@@throw@@", 1) + "exit.i\nfin:\n" +
                               Call("@@try_unhook@@", 0) + "popz.v\n" + Call("test_run_suppressed", 0) +
                               Call("@@finish_finally@@", 0) + "push.d 0\nconv.d.v\nret.v\n"
                               "caught:\n" + Call("@@finish_catch@@", 0) + Call("@@try_unhook@@", 0) +
                               "push.v argument.arg0\nset.v.v eq\nbf other\npush.d 1\nconv.d.v\nret.v\n"
                               "other:\npush.d 2\nconv.d.v\nret.v\n"),
        2);
  p.Link();
  NestedScriptIndex() = 0;
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "a context of its own" : "inside the running context");
    NestedRunCut() = cut;
    RunEachWay(p, "outer", kCaught, 1);
  }
  NestedRunCut() = false;
}

// A called script that returns or exits with items left under its value
// (as malformed code may) gives them back with its frame, whichever way it
// returns: from its body, through a return of its argument, from inside a
// with-block, from a catch that keeps the caught value and what the try
// held, and from a catch that the code's own flow reaches with an empty
// stack, whose returns were verified with nothing under their value.
TEST_F(ErrorRelease, AReturnGivesBackTheItemsLeftUnderItsValue) {
  struct ReturnCase {
    const char* name;
    std::string code;  // runs after kHeldBelow
  };
  const ReturnCase returns[] = {
      {"ret.v", "push.d 1\nconv.d.v\nret.v\n"},
      {"ret.v of an argument", "push.v argument.arg1\nret.v\n"},
      {"exit", "exit.i\n"},
      {"ret.v in a with-block",
       "push.i.e -1\npushenv wend\nwbody:\npush.v argument.arg1\nret.v\nwend:\npopenv wbody\nexit.i\n"},
      // The catch finds the caught value over the items held before the try.
      {"ret.v in a catch", Hook() + kHeldBelow + "push.v argument.arg0\npush.v argument.arg0\nsub.v.v\nexit.i\n"
                           "handler:\n" + Call("@@finish_catch@@", 0) + Call("@@try_unhook@@", 0) +
                           "push.v argument.arg0\nret.v\n"},
      {"ret.v in a catch the code reaches with an empty stack",
       Hook() + kHeldBelow + "push.v argument.arg0\npush.v argument.arg0\nsub.v.v\npopz.v\n"
       "popz.s\npopz.v\npopz.v\npopz.s\npopz.v\npopz.v\nhandler:\n" +
       Call("@@finish_catch@@", 0) + Call("@@try_unhook@@", 0) + "push.v argument.arg1\nret.v\n"},
  };
  for (const ReturnCase& c : returns) {
    SCOPED_TRACE(c.name);
    TestProgram p;
    p.Add("inner", ResolveLabels(kHeldBelow + c.code), 2);
    const std::string call = "push.v argument.arg1\npush.v argument.arg0\n" + Call("inner", 2);
    p.Add("outer", call + call + "push.d 1\nconv.d.v\nret.v\n", 2);
    p.Link();
    RunEachWay(p, "outer", kCaught, 1);
  }
}

}  // namespace
