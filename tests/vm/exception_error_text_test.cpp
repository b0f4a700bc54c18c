// Runtime error texts: headers by event type, the action number from object
// event code names, suppression, the fatal path before the game's variables
// exist, the once-only fatal error, and the dialog's text layout.
#include <string>

#include "exception_program.h"
#include "object/event_dispatch.h"
#include "value/ref_array.h"
#include "vm/runtime_error_text.h"
#include "vm/vm_error.h"

namespace {

// Checks the text and the consequences of runtime errors by setting the global event state and a
// table of service callbacks, raising an error, and reading back what it left. Errors raised by
// scripts are read from the exception object's longMessage; fatal ones from captured stdout, the
// error variables and stub callbacks that only record their call. The fixture saves the event
// state in an EventState and restores it after each test, together with default services and
// cleared error flags.
struct EventState {
  int32_t type, number, object;
};

class ErrorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureExceptionEnvironment();
    EventDispatch_InstallErrorSource();
    saved_ = {Current_Event_Type, Current_Event_Number, Current_Event_Object};
    // With -1 as the object, the headers read "for object <undefined>", so the expected texts do
    // not depend on which objects exist.
    Current_Event_Object = -1;
  }
  void TearDown() override {
    Current_Event_Type = saved_.type;
    Current_Event_Number = saved_.number;
    Current_Event_Object = saved_.object;
    // The services installed by a test point at its own lambdas and stubs, so the defaults go back
    // before another test raises an error.
    RuntimeError_SetServices(RuntimeErrorServices{});
    RuntimeErrorQuit = false;
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
  }

  // The long message of the exception a script's failure raises.
  std::string LongMessageOf(TestProgram& p, const std::string& name) {
    // This relies on the name tables SetUp makes sure of: with them the error arrives as an
    // exception object, which has a longMessage member to read. MemberOf hands out a copy, so it
    // is released once its text is taken.
    try {
      ExecuteCode(p.Code(name), nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    } catch (const HVQESException& e) {
      RValue text = MemberOf(e.value, "longMessage");
      std::string out = TextOf(text);
      FreeRValue(&text);
      return out;
    }
    // Reached when the script ends without throwing; the comparison then fails with a readable
    // text instead of an empty one.
    return "(no error)";
  }

  EventState saved_{};
};

const char* kFail = "push.s \"oops\"\nconv.s.v\ncall.i $FAIL 1\npopz.v\n";

TEST_F(ErrorTextTest, HeadersByEventType) {
  static const char* room = "rmStart";
  static const char* timeline = "tlIntro";
  RuntimeErrorServices services;
  // The service lambdas capture nothing, which is why the names they return are static locals.
  // Only index 0 has a name; another index gives null, which the header shows as <undefined>.
  services.currentRoom = [] { return 0; };
  services.roomName = [](int32_t index) { return index == 0 ? room : static_cast<const char*>(nullptr); };
  services.timelineName = [](int32_t index) { return index == 0 ? timeline : static_cast<const char*>(nullptr); };
  RuntimeError_SetServices(services);

  TestProgram p;
  p.Add("code", kFail);
  p.Link();
  // The object field changes meaning with the type. For 100000 it is the time line's index and the
  // number is the time step, so {100000, 30, 0} gives "time step30" of tlIntro, while index 9 has
  // no name. For -2 the room comes from the currentRoom service instead, and the header has no
  // action number.
  const struct {
    int32_t type, number, object;
    const char* expected;
  } cases[] = {
      {1, 0, -1, "ERROR in\naction number 1\nof Destroy Event\nfor object <undefined>:\n\n\noops\nat code\n"},
      {2, 3, -1, "ERROR in\naction number 1\nof Alarm Event for alarm 3\nfor object <undefined>:\n\n\noops\nat code\n"},
      {3, 1, -1, "ERROR in\naction number 1\nof  Step Event1\nfor object <undefined>:\n\n\noops\nat code\n"},
      {4, 7, -1, "ERROR in\naction number 1\nof  Step Event<undefined>\nfor object <undefined>:\n\n\noops\nat code\n"},
      {8, 0, -1, "ERROR in\naction number 1\nof Draw Event\nfor object <undefined>:\n\n\noops\nat code\n"},
      {12, 0, -1, "ERROR in\naction number 1\nof <Unknown Event>\nfor object <undefined>:\n\n\noops\nat code\n"},
      {-2, 0, -1, "FATAL ERROR in Room Creation Code for room rmStart\n\n\noops\n\nat code\n"},
      {100000, 30, 0, "ERROR in\naction number 1\nat time step30\nof time line tlIntro:\n\n\noops\nat code\n"},
      {100000, 30, 9, "ERROR in\naction number 1\nat time step30\nof time line <undefined>:\n\n\noops\nat code\n"},
  };
  for (const auto& c : cases) {
    Current_Event_Type = c.type;
    Current_Event_Number = c.number;
    Current_Event_Object = c.object;
    EXPECT_EQ(LongMessageOf(p, "code"), c.expected) << "event type " << c.type;
  }
}

TEST_F(ErrorTextTest, ActionNumberComesFromObjectEventCodeNames) {
  TestProgram p;
  p.Add("qes_Object_player_Step_2", kFail);
  p.Add("qes_Object_player_Create_0", "call.i helper 0\npopz.v\n");
  p.Add("helper", kFail);
  p.Add("qes_Script_plain", kFail);
  p.Link();
  // The event type stays 0 for all three scripts, so the differing action numbers can come only
  // from the code names: Step_2 gives 2, and helper, which is no object event, takes 0 from its
  // caller Create_0.
  Current_Event_Type = 0;
  EXPECT_NE(LongMessageOf(p, "qes_Object_player_Step_2").find("action number 2\n"), std::string::npos);
  const std::string viaCaller = LongMessageOf(p, "qes_Object_player_Create_0");
  EXPECT_NE(viaCaller.find("action number 0\n"), std::string::npos) << "a calling object event decides: " << viaCaller;
  EXPECT_NE(LongMessageOf(p, "qes_Script_plain").find("action number 1\n"), std::string::npos)
      << "other code: the event action + 1";
}

TEST_F(ErrorTextTest, SuppressedErrorsOnlySetTheFlag) {
  RuntimeErrorsSuppressed = true;
  RuntimeErrorRaised = false;
  // The call has to return normally: an exception here would fail the test before the flag is
  // checked.
  RaiseRuntimeError("hidden %d", 1);
  EXPECT_TRUE(RuntimeErrorRaised);
}

TEST_F(ErrorTextTest, BeforeTheVariablesExistAnErrorIsShownAsFatalOnce) {
  static int endGameCalls = 0;
  // The static is initialised once per process, so it is cleared here for the case that the test
  // runs repeatedly.
  endGameCalls = 0;
  RuntimeErrorServices services;
  services.variablesLoaded = [] { return false; };
  services.errorDialogs = false;  // "-noerrors": written to the log only
  services.endGame = [] { ++endGameCalls; };
  RuntimeError_SetServices(services);
  Current_Event_Type = 0;

  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(RaiseRuntimeError("load failed %s", "here"));
  const std::string logged = testing::internal::GetCapturedStdout();
  const std::string text = "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\nload failed here\n";
  // The text already ends in a line break and the log adds one more, hence the extra "\n".
  EXPECT_EQ(logged, "ERROR!!! :: " + text + "\n");
  EXPECT_EQ(endGameCalls, 1);
  EXPECT_TRUE(RuntimeErrorQuit);
  EXPECT_TRUE(g_ErrorVariables.occurred);
  EXPECT_EQ(std::string(g_ErrorVariables.last->text), text);

  testing::internal::CaptureStdout();
  RaiseRuntimeError("second");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "after the first fatal error nothing more is shown";
  EXPECT_EQ(endGameCalls, 1);
}

TEST_F(ErrorTextTest, AnInterpreterErrorBeforeTheVariablesExistEndsTheProcess) {
  // The endProcess stub only stores the code, so VMError returns and the test goes on. Starting
  // from 0 makes the expected -1 proof that the stub was called.
  static int32_t exitCode = 0;
  exitCode = 0;
  RuntimeErrorServices services;
  services.variablesLoaded = [] { return false; };
  services.errorDialogs = false;
  services.endProcess = [](int32_t code) { exitCode = code; };
  RuntimeError_SetServices(services);
  Current_Event_Type = 0;
  testing::internal::CaptureStdout();
  VMError(nullptr, "bad word %d", 7);
  const std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("bad word 7"), std::string::npos) << logged;
  EXPECT_EQ(exitCode, -1);
}

TEST_F(ErrorTextTest, DialogAnswersDecideWhetherAnErrorBecomesFatal) {
  static bool answerAbort = false;
  static bool offeredIgnore = false;
  RuntimeErrorServices services;
  services.showDialog = [](const char*, bool canIgnore) {
    offeredIgnore = canIgnore;
    return answerAbort;
  };
  RuntimeError_SetServices(services);
  ShowRuntimeError("minor", false);
  EXPECT_TRUE(offeredIgnore);
  EXPECT_FALSE(RuntimeErrorQuit) << "Ignore keeps the game running";
  answerAbort = true;
  ShowRuntimeError("minor", false);
  EXPECT_TRUE(RuntimeErrorQuit) << "Abort ends the game";
  // Cleared by hand because the Abort answer above set it, and the next check should start from a
  // running game.
  RuntimeErrorQuit = false;
  ShowRuntimeError("fatal", true);
  // The first minor error left offeredIgnore true, so false here also shows that the dialog was
  // opened again for the fatal error.
  EXPECT_FALSE(offeredIgnore) << "a fatal error offers no Ignore";
}

TEST_F(ErrorTextTest, DialogTextLayout) {
  const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
  EXPECT_EQ(FormatErrorDialogText("a\nb"), rule + "a\r\nb");
  EXPECT_EQ(FormatErrorDialogText("a\n\nb"), rule + "a\r\nb") << "two line breaks make one";
  // The first two breaks merge into one and the third adds its own: three "\n" become two "\r\n",
  // which leaves one empty line between a and b.
  EXPECT_EQ(FormatErrorDialogText("a\n\n\nb"), rule + "a\r\n\r\nb") << "three make one empty line";
  EXPECT_EQ(FormatErrorDialogText("a\r\nb\n"), rule + "a\r\nb\r\n");
  EXPECT_EQ(FormatErrorDialogText("\tx"), rule + "       x");
}

}  // namespace
