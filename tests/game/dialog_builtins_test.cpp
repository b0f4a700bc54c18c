// The dialog built-ins: what each answers without a window, what scripted
// answers (No, Cancel, a chosen file) give, and the asynchronous dialogs'
// "Dialog" event maps, delivered one dialog at a time at the next dispatch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/load_save.h"
#include "data/async_request.h"
#include "data/ds_common.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "game/dialogs.h"
#include "game/interaction_builtins.h"
#include "input/input_state.h"
#include "input/input_update.h"
#include "input/window_caption.h"
#include "value/builtin_function_table.h"
#include "value/rvalue.h"
#include "value/variable_names.h"

namespace {

// Scripted answers and what the dialogs were shown.
struct Script {
    // yes answers the question dialogs, ok the text and login dialogs. Both start true, and the
    // fixture's Script{} brings that back before each test.
    bool yes = true, ok = true;
    std::string typed;            // replaces the default text when not empty
    std::string chosenPath;       // empty: the file dialog is cancelled
    // One line per message, question, text or login dialog, in the order they opened. File dialogs
    // add nothing here and fill lastFile instead.
    std::vector<std::string> shown;
    FileDialogRequest lastFile;
} script;

// The lambdas capture nothing and read the global script when they run, so a test can change an
// answer between two dialogs. The entries go by position, so their order matters.
const DialogBackend kScripted{
    [](const char* title, const char* text) { script.shown.push_back(std::string(title) + "|message|" + text); },
    [](const char* title, const char* prompt) {
        script.shown.push_back(std::string(title) + "|question|" + prompt);
        return script.yes;
    },
    [](const char* title, const char* prompt, std::string& text) {
        // Logged before the typed answer replaces the text, so the line holds the default the
        // built-in proposed, such as "Game|input|How many?|3".
        script.shown.push_back(std::string(title) + "|input|" + prompt + "|" + text);
        if (!script.typed.empty()) text = script.typed;
        return script.ok;
    },
    [](std::string& user, std::string& password) {
        script.shown.push_back("login|" + user + "|" + password);
        // Typing replaces the user name only; the password goes back as it was proposed.
        if (!script.typed.empty()) user = script.typed;
        return script.ok;
    },
    [](const FileDialogRequest& request, std::string& path) {
        script.lastFile = request;
        path = script.chosenPath;
        return !path.empty();
    },
    [](const FileDialogRequest& request, std::string& path) {
        script.lastFile = request;
        path = script.chosenPath;
        return !path.empty();
    },
    nullptr,
    nullptr,
    nullptr,
};

// Each delivered event as "subtype:key=value;..." in key order.
std::vector<std::string> delivered;

// Handed to AsyncRequests_Dispatch as the event callback. The event's values are read through
// g_AsyncLoadMapIndex while the callback runs, and sorting them in a std::map makes the text
// independent of the order in which the DsMap walks its nodes.
void RecordEvent(int32_t subtype)
{
    std::map<std::string, std::string> entries;
    DsMap* map = DsMapTable.Get(g_AsyncLoadMapIndex);
    // Without a map the loop does not run and the event is recorded as its bare subtype, such as
    // "63:".
    for (DsMapNode* n = map ? map->First() : nullptr; n != nullptr; n = map->Next(n)) {
        char number[64];
        std::snprintf(number, sizeof number, "%g", n->value.val);
        // The quotes keep a text apart from a number: an integer dialog reports both result="3"
        // and value=3.
        entries[n->key.pRefString->text] =
            KindOf(n->value) == VALUE_STRING ? "\"" + std::string(n->value.pRefString->text) + "\"" : number;
    }
    std::string text = std::to_string(subtype) + ":";
    for (const auto& [key, value] : entries) text += key + "=" + value + ";";
    delivered.push_back(text);
}

class DialogBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        // Emptied first so that entries of an earlier test or suite do not stay beside the ones
        // registered here.
        ClearBuiltinFunctions();
        RegisterInteractionFunctions();
        // The caption is the title the backend receives, hence the "Game|" in front of the
        // expected lines.
        Window_SetCaption("Game");
        // Requests left by an earlier test go to an empty callback, so their events cannot turn up
        // in this test's delivered list.
        AsyncRequests_Dispatch([](int32_t) {});
        IO_Init();
        script = Script{};
        delivered.clear();
        Dialogs_SetBackend(kScripted);
    }
    void TearDown() override
    {
        // Runs while the scripted backend is still set, so a dialog waiting in the queue is
        // answered by it and not carried into the next test.
        AsyncRequests_Dispatch([](int32_t) {});
        Dialogs_SetBackend(DialogBackend_Headless());
        // Forgets the file access that a chosen path granted; the headless test expects to find
        // none.
        LoadSave_Reset();
    }

    // Takes over the arguments and frees them after the call, while the result is the caller's to
    // free. An unknown name fails the expectation and yields undefined instead of a call through
    // null.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        TRoutine fn = nullptr;
        // The search does not stop at a match, so of two entries with the same name the later one
        // would be called.
        for (int32_t i = 0; i < BuiltinFunctionCount; ++i)
            if (std::strcmp(BuiltinFunctions[i].name, name) == 0) fn = BuiltinFunctions[i].function;
        EXPECT_NE(fn, nullptr) << name;
        RValue result;
        InitUndefined(result);
        if (fn) fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) FreeRValue(&a);
        return result;
    }
    static RValue Num(double d)
    {
        RValue v;
        InitReal(v, d);
        return v;
    }
    static RValue Str(const char* text)
    {
        RValue v;
        CreateStringRValue(&v, text);
        return v;
    }
    // The result as text: a string quoted, a real with %g, else "unset".
    static std::string Result(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        std::string text = "unset";
        if (KindOf(r) == VALUE_STRING) text = "\"" + std::string(r.pRefString->text) + "\"";
        if (KindOf(r) == VALUE_REAL) {
            char number[64];
            std::snprintf(number, sizeof number, "%g", r.val);
            text = number;
        }
        FreeRValue(&r);
        return text;
    }
    // For the asynchronous built-ins, which return the request's id at once. The same id comes
    // back in the event, where IdText builds the text to compare.
    static double Id(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(KindOf(r), VALUE_REAL) << name;
        const double id = r.val;
        FreeRValue(&r);
        return id;
    }
    // Can stand first in the expected texts because "id" sorts before password, result, status,
    // username and value.
    static std::string IdText(double id) { return "id=" + std::to_string(int(id)) + ";"; }
};

TEST_F(DialogBuiltinsTest, HeadlessAnswersAreTheDefaultButtonAndFileDialogsAreCancelled)
{
    Dialogs_SetBackend(DialogBackend_Headless());
    struct Row {
        const char* name;
        std::vector<RValue> args;
        const char* result;
    };
    // A text default for get_integer counts by its leading number, so "7 apples" gives 7. A number
    // default for get_string becomes text with two decimals, so 2.5 gives "2.50".
    Row rows[] = {
        {"show_question", {Str("Sure?")}, "1"},
        {"get_integer", {Str("How many?"), Num(42)}, "42"},
        {"get_integer", {Str("How many?"), Str("7 apples")}, "7"},
        {"get_string", {Str("Name?"), Str("ann")}, "\"ann\""},
        {"get_string", {Str("Number?"), Num(2.5)}, "\"2.50\""},
        {"get_open_filename", {Str("Images|*.png"), Str("a.png")}, "\"\""},
        {"get_save_filename", {Str("Images|*.png"), Str("a.png")}, "\"\""},
        {"get_open_filename_ext", {Str("Images|*.png"), Str("a.png"), Str("/tmp"), Str("Open")}, "\"\""},
        {"get_save_filename_ext", {Str("Images|*.png"), Str("a.png"), Str("/tmp"), Str("Save")}, "\"\""},
    };
    // The arguments are moved out because Call frees them, so a row serves for one call.
    for (Row& row : rows) EXPECT_EQ(Result(row.name, std::move(row.args)), row.result) << row.name;
    // The four cancelled file dialogs must not have granted access to anything.
    EXPECT_EQ(LoadSave_ReadableLocations(), nullptr);
    EXPECT_EQ(LoadSave_WritableLocations(), nullptr);

    const double message = Id("show_message_async", {Str("Hello")});
    const double question = Id("show_question_async", {Str("Sure?")});
    const double input = Id("get_string_async", {Str("Name?"), Str("ann")});
    const double login = Id("get_login_async", {Str("bob"), Str("secret")});
    EXPECT_TRUE(delivered.empty());
    AsyncRequests_Dispatch(RecordEvent);
    // The login's status is the length of the user name plus one: "bob" gives 3 + 1 = 4. The text
    // "ann" holds no number, so its value is 0.
    EXPECT_EQ(delivered, (std::vector<std::string>{
                             "63:" + IdText(message) + "status=1;",
                             "63:" + IdText(question) + "result=\"1\";status=1;value=1;",
                             "63:" + IdText(input) + "result=\"ann\";status=1;value=0;",
                             "63:" + IdText(login) + "password=\"secret\";status=4;username=\"bob\";",
                         }));
}

TEST_F(DialogBuiltinsTest, ModalAnswersNoAndCancel)
{
    script.yes = false;
    script.ok = false;
    EXPECT_EQ(Result("show_question", {Str("Sure?")}), "0");
    // Cancel leaves the result of get_integer as Call prepared it, undefined, while get_string
    // answers with an empty string.
    EXPECT_EQ(Result("get_integer", {Str("How many?"), Num(3)}), "unset");
    EXPECT_EQ(Result("get_string", {Str("Name?"), Str("ann")}), "\"\"");
    EXPECT_EQ(script.shown, (std::vector<std::string>{"Game|question|Sure?", "Game|input|How many?|3",
                                                       "Game|input|Name?|ann"}));

    script.ok = true;
    // The longest leading number counts: 12.5e1 is 125, and the x after it is ignored.
    script.typed = "12.5e1x";
    EXPECT_EQ(Result("get_integer", {Str("How many?"), Num(3)}), "125");

    // The modal dialogs clear the input they leave behind.
    IO_KeyDown(65, false);
    // The update brings the key into the frame's state; without the clearing done by the dialog,
    // the last check would find it held.
    IO_Update();
    EXPECT_EQ(Result("show_question", {Str("Sure?")}), "0");
    EXPECT_FALSE(IO_KeyCheck(65));
}

TEST_F(DialogBuiltinsTest, AsyncDialogsShowOneAtATimeAndReportTheirAnswers)
{
    script.yes = false;
    // With nothing pending the dialog opens inside this call, but its answer is kept until the
    // dispatch.
    const double question = Id("show_question_async", {Str("Sure?")});
    const double input = Id("get_integer_async", {Str("How many?"), Num(3)});
    EXPECT_EQ(script.shown, std::vector<std::string>{"Game|question|Sure?"}) << "the second waits for the first";
    AsyncRequests_Dispatch(RecordEvent);
    // Delivering the first answer lets the second dialog open, and its answer is delivered within
    // the same dispatch.
    EXPECT_EQ(script.shown.size(), 2u);
    EXPECT_EQ(delivered, (std::vector<std::string>{
                             "63:" + IdText(question) + "result=\"\";status=0;value=0;",
                             "63:" + IdText(input) + "result=\"3\";status=1;value=3;",
                         }));

    // Cancel, then logins: an empty user name reports 0 even after OK, and a
    // password with "#" survives because the split is by the name's length.
    delivered.clear();
    script.ok = false;
    // Opens at once and so meets ok == false; setting it back to true after the dispatch does not
    // touch this answer.
    const double cancelled = Id("get_string_async", {Str("Name?"), Str("ann")});
    AsyncRequests_Dispatch(RecordEvent);
    script.ok = true;
    const double emptyUser = Id("get_login_async", {Str(""), Str("pw")});
    const double hashed = Id("get_login_async", {Str("alice"), Str("a#b#")});
    AsyncRequests_Dispatch(RecordEvent);
    // Status 0 empties both login texts, so the proposed "pw" does not come through. "alice" gives
    // 5 + 1 = 6, and that length tells where the name ends and "a#b#" begins.
    EXPECT_EQ(delivered, (std::vector<std::string>{
                             "63:" + IdText(cancelled) + "result=\"\";status=0;value=0;",
                             "63:" + IdText(emptyUser) + "password=\"\";status=0;username=\"\";",
                             "63:" + IdText(hashed) + "password=\"a#b#\";status=6;username=\"alice\";",
                         }));
}

TEST_F(DialogBuiltinsTest, DialogsQueuedAfterTheGameEndedWithUndeliveredAnswersAreShown)
{
    Id("show_message_async", {Str("first")});
    Id("show_message_async", {Str("waiting")});
    AsyncRequests_FreeFinished();   // the game ends before the first answer is delivered
    const double next = Id("show_message_async", {Str("next")});
    // The freed answer no longer holds up the queue: "waiting" has been shown, and "next" now
    // waits behind it.
    EXPECT_EQ(script.shown, (std::vector<std::string>{"Game|message|first", "Game|message|waiting"}));
    AsyncRequests_Dispatch(RecordEvent);
    EXPECT_EQ(script.shown.back(), "Game|message|next");
    // The two events belong to "waiting" and "next"; the answer to "first" was freed and is never
    // delivered.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered.back(), "63:" + IdText(next) + "status=1;");
}

TEST_F(DialogBuiltinsTest, DefaultTextsAreCutToTheDialogBufferAtACharacterBoundary)
{
    std::string longText(8192, 'a');
    // The character's bytes have the indexes 8192 and 8193. Text placed after the escape must not
    // start with a hex digit, or the compiler would read it as part of \xA9.
    longText += "\xC3\xA9tail";   // a two-byte character across the limit
    // The script types nothing, so the shortened default comes straight back. A cut inside the
    // character would leave a lone \xC3 at the end and fail the comparison.
    EXPECT_EQ(Result("get_string", {Str("Name?"), Str(longText.c_str())}), "\"" + std::string(8192, 'a') + "\"");
}

TEST_F(DialogBuiltinsTest, FileDialogsPassTheirRequestAndGrantAccessToTheChosenFile)
{
    script.chosenPath = "/tmp/zk-dialog-chosen/picture.png";
    // The filter text alternates names and patterns, so its four parts make two pairs.
    EXPECT_EQ(Result("get_save_filename", {Str("Images|*.png|All files|*.*"), Str("pic")}),
              "\"/tmp/zk-dialog-chosen/picture.png\"");
    // Taken from the pattern of the first filter, *.png. It is passed beside the file name, which
    // stays "pic".
    EXPECT_EQ(script.lastFile.defaultExtension, "png");
    EXPECT_EQ(script.lastFile.fileName, "pic");
    ASSERT_EQ(script.lastFile.filters.size(), 2u);
    EXPECT_EQ(script.lastFile.filters[1], (std::pair<std::string, std::string>{"All files", "*.*"}));
    ASSERT_NE(LoadSave_WritableLocations(), nullptr);
    EXPECT_EQ(LoadSave_WritableLocations()->path, "/tmp/zk-dialog-chosen/picture.png");
    EXPECT_FALSE(LoadSave_WritableLocations()->isDirectory);
    // Saving grants write access alone; the read list is filled by the open dialog below.
    EXPECT_EQ(LoadSave_ReadableLocations(), nullptr);

    EXPECT_EQ(Result("get_open_filename_ext", {Str("Images|*.png"), Str(""), Str("/tmp"), Str("Pick")}),
              "\"/tmp/zk-dialog-chosen/picture.png\"");
    EXPECT_EQ(script.lastFile.title, "Pick");
    EXPECT_EQ(script.lastFile.directory, "/tmp");
    EXPECT_EQ(script.lastFile.defaultExtension, "") << "only the save dialog proposes an extension";
    ASSERT_NE(LoadSave_ReadableLocations(), nullptr);
    EXPECT_EQ(LoadSave_ReadableLocations()->path, "/tmp/zk-dialog-chosen/picture.png");

    // An empty path makes the dialog report Cancel, yet the request is still recorded and can be
    // checked.
    script.chosenPath.clear();
    const std::string longName(300, 'n');
    EXPECT_EQ(Result("get_save_filename", {Str("Any|*"), Str(longName.c_str())}), "\"\"");
    // The pattern * has no extension to propose.
    EXPECT_EQ(script.lastFile.defaultExtension, "");
    // Of the 300 characters, 259 reach the dialog.
    EXPECT_EQ(script.lastFile.fileName, std::string(259, 'n'));
}

} // namespace
