// Through the runner: the report of an error no script catches names where
// it happened (the room whose creation code raised it, or the object event
// with its action number) before the message.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Throws a text nothing catches.
const std::string kThrow = Text("boom") + "call.i @@throw@@ 1\npopz.v\nexit.i\n";

struct ReportCase {
    const char* what;
    int32_t eventType, eventNumber;   // the tester's event that throws (type -1: the room creation code does)
    const char* codeName;
    const char* header;
};

TEST(RuntimeErrorReportEndToEnd, TheReportNamesTheRoomOrTheEventAndItsActionNumber)
{
    const ReportCase cases[] = {
        {"room creation code", -1, 0, "room_castle_create",
         "FATAL ERROR in Room Creation Code for room room_castle\n\n\n"},
        {"object event code numbered 2", 0, 0, "qes_Object_tester_Create_2",
         "ERROR in\naction number 2\nof Create Event\nfor object tester:\n\n\n"},
        {"other code in a step event", 3, 0, "tester_step",
         "ERROR in\naction number 1\nof  Step Event0\nfor object tester:\n\n\n"},
    };
    for (const ReportCase& c : cases) {
        GameBuilder b;
        b.AddCode("tester_create", "exit.i\n");
        b.AddCode(c.codeName, kThrow);
        AddTesterRoom(b, "tester_create");
        b.rooms[0].name = "room_castle";
        if (c.eventType < 0)
            b.rooms[0].creationCode = c.codeName;
        else if (c.eventType == 0)
            b.objects[0].events = {{0, 0, c.codeName}};
        else
            b.objects[0].events.push_back({c.eventType, c.eventNumber, c.codeName});
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.output;
        const std::string expected = std::string("ERROR!!! :: ") + std::string(92, '#') + "\n" + c.header +
                                     "Unable to find a handler for exception boom\n";
        EXPECT_NE(r.output.find(expected), std::string::npos) << c.what << "\n" << r.output;
    }
}

// A shader whose vertex program does not compile: selecting it reports the
// compile error under the shader's own header, whichever event selected it.
TEST(RuntimeErrorReportEndToEnd, AShaderThatFailedToCompileIsNamedWithItsStage)
{
    GameBuilder b;
    ShaderDesc broken;
    broken.name = "shader_broken";
    broken.vertex.code = "#version 330 core\nnot a shader\n";
    broken.pixel.code = "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    b.shaders.push_back(broken);
    b.AddCode("tester_create", "push.i 0\nconv.i.v\ncall.i shader_set 1\npopz.v\nexit.i\n");
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("FATAL ERROR in Vertex Shader compilation\n\nShaderName: shader_broken\n\n\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("for object tester"), std::string::npos) << r.output;
}

} // namespace
