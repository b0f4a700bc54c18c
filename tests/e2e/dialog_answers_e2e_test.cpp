// How the script dialogs are answered in the two kinds of run without a
// player. With "-headless" no frame runs: the modal question is answered
// Yes in the log, a save dialog names its file types and is cancelled, and
// the asynchronous forms only hand out their request ids. In a run with a
// window the asynchronous message and number dialogs wait on screen for the
// keys meant for them, one at a time, and their answers arrive as Dialog
// events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "runner_process.h"

namespace {

constexpr int kSdlReturn = 13, kSdlEscape = 27;

std::string Tap(int sym)
{
    return Call("input_key", {Int(1), Int(sym), Int(0)}) + Call("input_key", {Int(0), Int(sym), Int(0)});
}

// A game of one object "asker": its create event starts the frame count and
// runs `create`, its step counts frames and runs `step`, its Dialog event
// prints the frame, the request's position after the message request, and
// the map's status, result and value.
std::string AskerGame(const std::string& create, const std::string& step)
{
    return GameHeader("Quiet", "debugoff 1") + "code ask_create\n    push.i 0\n    pop.v.i global.frames\n" + create +
           "    exit.i\nend\n\ncode ask_step\n" + CountFrame() + step + "    exit.i\nend\n\ncode ask_dialog\n" +
           Show("global.frames") + Print(AsyncValue("id") + "push.v global.message\nsub.v.v\n") +
           ShowAsync("status") + ShowAsync("result") + ShowAsync("value") + R"(    exit.i
end

object asker
    event 0 0 ask_create
    event 3 0 ask_step
    event 7 63 ask_dialog
end

room first
    instance asker 0 0
end
)";
}

std::string AskAll()
{
    return Print(Value("show_question", {Text("Go on?")})) + Value("show_message_async", {Text("Hello")}) +
           "pop.v.v global.message\n" + Value("get_integer_async", {Text("Count?"), Int(42)}) +
           "pop.v.v global.count\n" + Print("push.v global.count\npush.v global.message\nsub.v.v\n");
}

TEST(DialogAnswersEndToEnd, HeadlessRunsAnswerModalDialogsAndRunNoFrameForTheAsyncOnes)
{
    GameBuilder b;
    GameDescription_Parse(
        AskerGame(Say("<<") + AskAll() +
                      Print(Value("get_save_filename", {Text("Text|*.txt|All|*.*"), Text("notes.txt")})) + Say(">>"),
                  Say("frame")),
        b);
    const RunnerResult r = RunGame(b, "-headless");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "Quiet: Go on? - answered Yes\n1\nQuiet: Hello\n1\n"
                                 "File dialog - types Text (*.txt), All (*.*) - no file dialog, cancelled\n\n")
        << r.output;
    EXPECT_EQ(LinesAmong(r.output, {"frame", "Count?"}), "") << r.output;
}

TEST(DialogAnswersEndToEnd, WindowedAsyncDialogsWaitForTheirKeysOneAtATime)
{
    GameBuilder b;
    GameDescription_Parse(
        AskerGame(Say("<<") + Tap(kSdlEscape) +
                      Print(Value("get_save_filename", {Text("Text|*.txt"), Text("notes.txt")})) + AskAll(),
                  AtFrame(3, Tap(kSdlReturn)) +
                      AtFrame(6, Call("input_text", {Text("7")}) + Tap(kSdlReturn)) +
                      AtFrame(9, Say(">>") + GameEnd(0))),
        b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The save dialog takes the Escape queued before it and is cancelled; the
    // question has no button box to show in and takes the default answer.
    // Return pressed in frame 3 answers the message (its map holds only the
    // id and the status), which brings up the number dialog; its default 42
    // with a 7 typed after it arrives as text and number in frame 7.
    EXPECT_EQ(Between(r.output), "\nQuiet: Go on? - answered Yes\n1\n1\n"
                                 "**********************************.\nEntering main loop.\n"
                                 "**********************************.\n"
                                 "4\n0\n1\nundefined\nundefined\n"
                                 "7\n1\n1\n427\n427\n")
        << r.output;
}

} // namespace
