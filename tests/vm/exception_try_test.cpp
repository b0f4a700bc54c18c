// try/catch/finally of assembled programs: resumption at the handler across
// script frames and nested native runs, finally ordering and rethrow, the
// value stack at the handler, runtime errors caught as exception objects,
// and exceptions that nothing catches.
#include <string>

#include "exception_program.h"
#include "object/event_dispatch.h"
#include "value/ref_array.h"
#include "vm/runtime_error_text.h"
#include "vm/uncaught_exception.h"
#include "vm/vm_stack.h"

namespace {

// The compiled form of "try {": hook the handlers (a label or -1), drop the hook's result.
std::string Hook(const std::string& catchTarget, const std::string& finallyTarget) {
  // A label is written as "@name" and becomes a number only in ResolveLabels, so code built with
  // one must pass through it before it is added to the program. A -1 passes through unchanged.
  return "push.i " + catchTarget + "\nconv.i.v\npush.i " + finallyTarget +
         "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
}

std::string Call(const std::string& name, int argc = 0) {
  // Each call leaves a result on the stack, and popz.v drops it to keep the stack level. Code that
  // needs the result, such as "call.i inner 0" followed by ret.v, writes the call out instead.
  return "call.i " + name + " " + std::to_string(argc) + "\npopz.v\n";
}

std::string Throw(double value) {
  // The number is pushed as a double and converted to a value, the form in which the call takes
  // its argument. std::to_string writes six decimals, so 42 becomes 42.000000. The popz.v that
  // Call adds is not reached when the throw leaves this code.
  return "push.d " + std::to_string(value) + "\nconv.d.v\n" + Call("@@throw@@", 1);
}

// The text goes between the quotes as it is, so it must not contain a quote itself.
std::string Log(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n" + Call("test_log", 1); }

class ExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureExceptionEnvironment();
    EventDispatch_InstallErrorSource();
    // The log is one static list shared by all tests in the process; without this the exact
    // comparisons would see texts from an earlier test.
    TestLog().clear();
  }
  void TearDown() override {
    // A test that fails halfway may leave these globals set, and the next script to run would then
    // start as if an exception were under way.
    ScriptUnwindPending = false;
    g_ExceptionThrown = false;
  }
};

// The 5 and 6 are pushed inside the try and must be gone at the handler. There the stack is 100,
// 42 and add.v.v gives 142; had the 6 stayed under the caught value, the sum would be 48.
TEST_F(ExceptionTest, CatchReceivesTheThrownValueAndTheStackOfTheTry) {
  TestProgram p;
  // A value pushed before the try stays under the handler's value.
  p.Add("main", ResolveLabels("push.d 100\nconv.d.v\n" + Hook("@handler", "-1") +
                              "push.d 5\nconv.d.v\npush.d 6\nconv.d.v\n" + Throw(42) +
                              Call("@@try_unhook@@") + "push.d 0\nconv.d.v\nret.v\n"
                              "handler:\n" + Call("@@finish_catch@@") + Call("@@try_unhook@@") +
                              "add.v.v\nret.v\n"));
  p.Link();
  RValue r = RunScript(p, "main");
  EXPECT_EQ(r.val, 142.0) << "the handler sees the thrown 42 right above the 100 pushed before the try";
  EXPECT_FALSE(g_ExceptionThrown);
}

// The middle script has no handler, so the throw has to remove two frames before it reaches main.
// The caught 7 is then the only item on main's stack, and ret.v returns it directly.
TEST_F(ExceptionTest, ThrowInACalledScriptPopsItsFrames) {
  TestProgram p;
  p.Add("inner", Throw(7) + "push.d 1\nconv.d.v\nret.v\n");
  p.Add("middle", "call.i inner 0\nret.v\n");
  p.Add("main", ResolveLabels(Hook("@handler", "-1") + Call("middle") + "push.d 0\nconv.d.v\nret.v\n"
                              "handler:\n" + Call("@@finish_catch@@") + "ret.v\n"));
  p.Link();
  EXPECT_EQ(RunScript(p, "main").val, 7.0);
  // Zero chunks in use shows that the frames left by the throw gave back their stack memory, not
  // only that the right value arrived.
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

TEST_F(ExceptionTest, ThrowInsideANestedNativeRunStopsItAndPushesNoResult) {
  TestProgram p;
  p.Add("nested", Log("nested") + Throw(9) + Log("not reached"));
  p.Add("main", ResolveLabels("push.d 1\nconv.d.v\n" + Hook("@handler", "-1") +
                              "call.i test_run_script 0\n" + Log("after native") +
                              "push.d 0\nconv.d.v\nret.v\n"
                              "handler:\n" + Call("@@finish_catch@@") + "add.v.v\nret.v\n"));
  p.Link();
  // The built-in runs the script with this index, so "nested" has to stay the first script added
  // to the program.
  NestedScriptIndex() = 0;
  NestedReturnedPending() = false;
  EXPECT_EQ(RunScript(p, "main").val, 10.0) << "9 caught above the 1: the built-in's result was not pushed";
  // ExecuteCode came back to the built-in by an ordinary return with the unwind flag set, not by a
  // C++ exception; otherwise the line that records the flag would not have run. Native code that
  // calls it must expect this.
  EXPECT_TRUE(NestedReturnedPending());
  EXPECT_EQ(TestLog(), std::vector<std::string>{"nested"});
  EXPECT_EQ(VMStack_ChunksInUse(), 0);
}

// The jump to fin passes over the unhook in front of the label. While the 3 is still under way,
// @@finish_finally@@ throws it on instead of returning, so "after finally" is missing from the log
// and main's handler receives the same 3.
TEST_F(ExceptionTest, FinallyRunsThenRethrowsToTheCallersCatch) {
  TestProgram p;
  p.Add("withFinally", ResolveLabels(Hook("-1", "@fin") + Log("body") + Throw(3) + Log("skipped") +
                                     Call("@@try_unhook@@") +
                                     "fin:\n" + Log("finally") + Call("@@finish_finally@@") + Log("after finally") +
                                     "push.d 0\nconv.d.v\nret.v\n"));
  p.Add("main", ResolveLabels(Hook("@handler", "-1") + Call("withFinally") + Log("not reached") +
                              "push.d 0\nconv.d.v\nret.v\n"
                              "handler:\n" + Log("catch") + Call("@@finish_catch@@") + "ret.v\n"));
  p.Link();
  EXPECT_EQ(RunScript(p, "main").val, 3.0);
  EXPECT_EQ(TestLog(), (std::vector<std::string>{"body", "finally", "catch"}));
}

// A catch that a throw inside a with-block reaches runs with the self from
// before the block, and the end of its try keeps that self: where the try
// begins before the block, and where it begins inside the block and its
// catch lies after it (the code reaches it with an empty stack, as
// malformed code may have it). On the fast loop and with the fast paths off.
TEST_F(ExceptionTest, ACatchOutsideTheWithBlockOfTheThrowHasTheSelfFromBeforeTheBlock) {
  // The catch gives self.tag in its code plus self.tag after its try.
  const std::string hook = "push.i -1\nconv.i.v\npush.i @handler\nconv.i.v\n" + Call("@@try_hook@@", 2);
  const std::string with = "push.v argument.arg0\npushenv struct wend\nwbody:\n";
  // The tag is read once before @@finish_catch@@ and once after @@try_unhook@@, because either
  // step could leave the wrong self in place. The struct outside has tag 1 and the one in the
  // block 10: 1 + 1 gives 2, one wrong read gives 11, two give 20.
  const std::string checks = "push.v self.tag\n" + Call("@@finish_catch@@") + Call("@@try_unhook@@") +
                             "push.v self.tag\nadd.v.v\nret.v\n";
  struct WithCase {
    const char* name;
    std::string code;
  };
  // In the first case exit.i keeps the normal flow out of the handler, which is entered only by
  // the throw and can pop the caught value. In the second the code also runs into the handler with
  // nothing on the stack, so there is no popz.v and the caught 3 stays under the tags.
  const WithCase cases[] = {
      {"try around the block", hook + with + Throw(3) + "wend:\npopenv wbody\n" + Call("@@try_unhook@@") +
                                   "exit.i\nhandler:\npopz.v\n" + checks},
      {"try inside the block, catch after it",
       with + hook + Throw(3) + "wend:\npopenv wbody\nhandler:\n" + checks},
  };
  const bool saved = g_VMFastPathsOff;
  for (const WithCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestProgram p;
    p.Add("main", ResolveLabels(c.code), 1);
    p.Link();
    for (bool fastPathsOff : {false, true}) {
      SCOPED_TRACE(fastPathsOff ? "fast paths off" : "fast loop");
      g_VMFastPathsOff = fastPathsOff;
      ScriptObject* const outside = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
      outside->AddReal("tag", 1);
      RValue arg;
      arg.pObj = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
      arg.pObj->AddReal("tag", 10);
      arg.flags = 0;
      arg.kind = VALUE_OBJECT;
      RValue r;
      InitUndefined(r);
      EXPECT_EQ(p.Run("main", &r, outside, 1, &arg), "");
      EXPECT_EQ(KindOf(r), VALUE_REAL);
      EXPECT_EQ(r.val, 2.0) << "11 or 20: the catch ran with the with-block's struct as self";
      EXPECT_FALSE(g_ExceptionThrown);
      FreeRValue(&r);
    }
  }
  // The switch is global, so it must be put back for later tests. The checks in the loop are
  // EXPECTs, which do not leave the function; a failing ASSERT there would skip this line.
  g_VMFastPathsOff = saved;
}

// With no exception under way @@finish_finally@@ simply returns, so "after" is logged and the
// script goes on to its own result. This is the counterpart of the rethrow test above.
TEST_F(ExceptionTest, FinallyWithoutAThrowFallsThrough) {
  TestProgram p;
  p.Add("main", ResolveLabels(Hook("-1", "@fin") + Log("body") + Call("@@try_unhook@@") + "fin:\n" +
                              Log("finally") + Call("@@finish_finally@@") + Log("after") +
                              "push.d 4\nconv.d.v\nret.v\n"));
  p.Link();
  EXPECT_EQ(RunScript(p, "main").val, 4.0);
  EXPECT_EQ(TestLog(), (std::vector<std::string>{"body", "finally", "after"}));
}

TEST_F(ExceptionTest, ThrowInsideACatchGoesToTheOuterTry) {
  // The inner catch does not call @@try_unhook@@, so its handler must already be out of force when
  // 2 is thrown; otherwise the throw would lead back to inner again and again. The popz.v before
  // it drops the caught 1.
  TestProgram p;
  // The throws never return; exit keeps the catch code from being a fall-through.
  p.Add("main", ResolveLabels(Hook("@outer", "-1") + Hook("@inner", "-1") + Throw(1) + "exit.i\n" +
                              "inner:\n" + Call("@@finish_catch@@") + "popz.v\n" + Throw(2) + "exit.i\n" +
                              "outer:\n" + Call("@@finish_catch@@") + "ret.v\n"));
  p.Link();
  EXPECT_EQ(RunScript(p, "main").val, 2.0);
}

TEST_F(ExceptionTest, RuntimeErrorInsideATryIsCaughtAsAnExceptionObject) {
  TestProgram p;
  p.Add("main", ResolveLabels(Hook("@handler", "-1") + "push.s \"bad %s %d thing\"\nconv.s.v\n" +
                              Call("$FAIL", 1) + "push.d 0\nconv.d.v\nret.v\n"
                              "handler:\n" + Call("@@finish_catch@@") + "ret.v\n"));
  p.Link();
  // The long message is compared in full, so the event state its header is built from is fixed
  // here: type 0 gives "Create Event" and object -1 gives <undefined>.
  Current_Event_Type = 0;
  Current_Event_Number = 0;
  Current_Event_Object = -1;
  RValue e = RunScript(p, "main");
  ASSERT_TRUE(IsExceptionObject(&e));
  RValue message = MemberOf(e, "message");
  RValue longMessage = MemberOf(e, "longMessage");
  RValue script = MemberOf(e, "script");
  RValue stack = MemberOf(e, "stacktrace");
  EXPECT_EQ(TextOf(message), "bad %s %d thing") << "script text is never a format";
  EXPECT_EQ(TextOf(longMessage),
            "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\nbad %s %d thing\nat main\n");
  EXPECT_EQ(TextOf(script), "main");
  ASSERT_EQ(KindOf(stack), VALUE_ARRAY);
  // An ASSERT, because the next line reads items[0] and must not run on an empty array.
  ASSERT_EQ(stack.pRefArray->length, 1);
  EXPECT_EQ(TextOf(stack.pRefArray->items[0]), "main (line 0)");
  for (RValue* v : {&message, &longMessage, &script, &stack}) FreeRValue(v);
  FreeRValue(&e);
}

TEST_F(ExceptionTest, ANumberNobodyCatchesBecomesTheHandlerNotFoundError) {
  TestProgram p;
  p.Add("main", Throw(5));
  p.Link();
  std::string error;
  RunScript(p, "main", &error);
  // A plain number carries no callstack, so the text ends after the value; for an error object the
  // callstack follows, as the next test checks.
  EXPECT_EQ(error, "Unable to find a handler for exception 5\n");
  EXPECT_FALSE(ScriptUnwindPending);
  EXPECT_FALSE(g_ExceptionThrown) << "a failed search leaves no thrown flag behind for a later finally";
}

TEST_F(ExceptionTest, AnErrorObjectNobodyCatchesNamesItsCallstack) {
  std::string error;
  {
    TestProgram p;
    p.Add("main", "push.s \"gone\"\nconv.s.v\n" + Call("@@delete@@", 1) + "call.i @@NewQESObject@@ 0\n" +
                      "call.i @@NewQESObject@@ 1\nret.v\n");
    p.Link();
    RunScript(p, "main", &error);
    EXPECT_EQ(error, "Trying to construct something that isn't a function") << "a non-method constructor is an error";
  }

  // An unset constructor throws a reference error; outside any script nothing catches it.
  RValue unset;
  InitUnset(unset);
  RValue result;
  InitUndefined(result);
  int32_t id = -1;
  ASSERT_TRUE(FindFunctionIndex("@@NewQESObject@@", &id));
  try {
    // The built-in is called straight from the function table, with no script running and so no
    // handler to find. If it threw nothing, error would still hold the text from the block above
    // and the prefix check below would fail.
    BuiltinFunctions[id].function(result, nullptr, nullptr, 1, &unset);
  } catch (const HVQESException& e) {
    error = e.message;
  }
  FreeRValue(&result);
  EXPECT_EQ(error.rfind("Unable to find a handler for exception ", 0), 0u) << error;
  EXPECT_NE(error.find("\nallocated_outside_vm:-1\n"), std::string::npos) << "the error's callstack follows: " << error;

  // Inside a script try the same reference error is caught as an error object.
  static int32_t newQESObject = id;
  int32_t helper = -1;
  if (!FindFunctionIndex("test_new_unset", &helper))
    AddBuiltinFunction("test_new_unset", [](RValue& r, CInstance* self, CInstance* other, int, RValue*) {
      RValue missing;
      InitUnset(missing);
      BuiltinFunctions[newQESObject].function(r, self, other, 1, &missing);
    }, 0);
  TestProgram q;
  q.Add("main", ResolveLabels(Hook("@handler", "-1") + "call.i test_new_unset 0\npopz.v\npush.d 0\nconv.d.v\nret.v\n"
                              "handler:\n" + Call("@@finish_catch@@") + "ret.v\n"));
  q.Link();
  RValue caught = RunScript(q, "main");
  RValue name = MemberOf(caught, "name");
  RValue message = MemberOf(caught, "message");
  EXPECT_EQ(TextOf(name), "ReferenceError");
  EXPECT_EQ(TextOf(message), "Trying to find a constructor which does not exist");
  FreeRValue(&name);
  FreeRValue(&message);
  EXPECT_EQ(KindOf(g_PendingException), VALUE_UNDEFINED) << "the catch released the pending value";
}

TEST_F(ExceptionTest, UncaughtExceptionsEndTheProcessThroughTheGamesHandlerOrTheErrorText) {
  static int32_t exitCode = -100;
  RuntimeErrorServices services;
  services.headless = true;
  // The stub stores the code and returns, so the test goes on after the process would have ended.
  // The initial -100 differs from both expected codes, 1 and 3.
  services.endProcess = [](int32_t code) { exitCode = code; };
  RuntimeError_SetServices(services);

  TestProgram p;
  p.Add("handler", "push.d 3\nconv.d.v\nret.v\n", 1);
  p.Add("install", "push.i 100000\nconv.i.v\ncall.i exception_unhandled_handler 1\nret.v\n");
  p.Add("main", Throw(8));
  p.Link();

  HVQESException caught;
  try {
    ExecuteCode(p.Code("main"), nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  } catch (const HVQESException& e) {
    // Copied out of the catch block because the same exception is handed to the uncaught handler
    // twice, first without and then with a handler installed by the game.
    caught = e;
  }
  ASSERT_TRUE(IsExceptionObject(&caught.value));

  VM_HandleUncaughtException(caught);
  EXPECT_EQ(exitCode, 1);
  EXPECT_TRUE(RuntimeErrorQuit);
  ASSERT_NE(g_ErrorVariables.last, nullptr);
  const std::string rule(92, '#');
  RValue longMessage = MemberOf(caught.value, "longMessage");
  // The long message ends in its own line break, so none is added before the second rule; the
  // callstack follows that rule.
  EXPECT_EQ(std::string(g_ErrorVariables.last->text), rule + "\n" + TextOf(longMessage) + rule + "\nmain (line 0)\n");
  FreeRValue(&longMessage);
  RuntimeErrorQuit = false;

  RValue previous = RunScript(p, "install");
  EXPECT_EQ(KindOf(previous), VALUE_UNDEFINED);
  VM_HandleUncaughtException(caught);
  EXPECT_EQ(exitCode, 3) << "the game's handler decides the exit code";
  EXPECT_TRUE(RuntimeErrorsSuppressed);

  // This fixture's TearDown does not reset the flag, so the test clears it itself; left set, it
  // would silence the errors that later tests expect.
  RuntimeErrorsSuppressed = false;
  RValue undefined;
  InitUndefined(undefined);
  RValue removed;
  InitUndefined(removed);
  int32_t id = -1;
  ASSERT_TRUE(FindFunctionIndex("exception_unhandled_handler", &id));
  // Passing undefined takes the handler out, and the result slot receives the one that was
  // installed.
  BuiltinFunctions[id].function(removed, nullptr, nullptr, 1, &undefined);
  EXPECT_TRUE(IsMethodValue(&removed)) << "removing the handler returns the previous one";
  EXPECT_EQ(KindOf(g_UnhandledExceptionHandler), VALUE_UNDEFINED);
  FreeRValue(&removed);
  RuntimeError_SetServices(RuntimeErrorServices{});
}

}  // namespace
