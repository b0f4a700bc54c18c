/*
 * Lets scripts put dialogs to the player. The modal functions block inside the dialog and turn its
 * answer into the script's result. The _async ones hand their texts to the dialog queue and return
 * the request id, which the script matches with the "id" of the later Dialog event. The file
 * dialogs all end in ReturnPath, which registers the chosen path before handing it back.
 */
#include "game/dialog_builtins.h"

#include <cstdlib>
#include <string>

#include "core/load_save.h"
#include "game/dialog_queue.h"
#include "game/dialogs.h"
#include "game/file_dialogs.h"
#include "input/input_state.h"
#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"
#include "value/value_conversions.h"

namespace {

// The number or text typed in the modal input dialog; false for Cancel.
bool AskInput(RValue* args, std::string& answer)
{
    // args[0] is the prompt and args[1] the text first shown in the field. `answer` is written
    // only on OK, so callers must test the return value before using it.
    const char* prompt = HVGetString(args, 0);
    ValueText defaultText;
    const ModalDialogScope modal(false);
    return ShowInputQuery(prompt, defaultText.Append(&args[1]), answer);
}

void ReturnPath(RValue& result, const std::string& path, bool save)
{
    // An empty path registers no location, but it is still returned to the script as an empty
    // string.
    if (!path.empty()) {
        if (save) LoadSave_AddWritableLocation(path.c_str(), false);
        else LoadSave_AddReadableLocation(path.c_str(), false);
    }
    SetResultString(result, path);
    IO_Clear();
}

} // namespace

void F_show_question(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ValueText text;
    bool yes;
    {
        // The inner block closes the scope as soon as the answer is in, so the debugger's end hook
        // runs before the result is stored and the input cleared.
        const ModalDialogScope modal(true);
        yes = ShowQuestion(text.Append(&args[0]));
    }
    SetResultReal(result, yes ? 1 : 0);
    IO_Clear();
}

void F_show_message_async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ValueText text;
    // With no other dialog pending, the request is shown inside this call. A back-end that can
    // only ask modally then blocks here until the player answers.
    SetResultReal(result, QueueCaptionMessageDialog(text.Append(&args[0])));
    IO_Clear();
}

void F_show_question_async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ValueText text;
    SetResultReal(result, QueueCaptionQuestionDialog(text.Append(&args[0])));
    IO_Clear();
}

// Cancel leaves the result as it was.
void F_get_integer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string answer;
    // atof keeps fractions and stops at the first character that does not fit: "3.7" gives 3.7,
    // "12abc" gives 12 and "abc" gives 0.
    if (AskInput(args, answer)) SetResultReal(result, std::atof(answer.c_str()));
    IO_Clear();
}

void F_get_integer_async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* prompt = HVGetString(args, 0);
    ValueText defaultText;
    SetResultReal(result, QueueCaptionInputDialog(prompt, defaultText.Append(&args[1])));
}

void F_get_string(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::string answer;
    // Cancel and OK on an empty field both give an empty string, so the script cannot tell them
    // apart.
    SetResultString(result, AskInput(args, answer) ? answer : std::string());
    IO_Clear();
}

// The same request as get_integer_async: its event carries the text and its number.
void F_get_string_async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_get_integer_async(result, self, other, argc, args);
}

void F_get_login_async(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* user = HVGetString(args, 0);
    const char* password = HVGetString(args, 1);
    SetResultReal(result, QueueLoginDialog(user, password));
}

void F_get_open_filename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* filter = HVGetString(args, 0);
    const char* name = HVGetString(args, 1);
    ReturnPath(result, ShowOpenFileDialog(filter, name, nullptr, nullptr), false);
}

void F_get_save_filename(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* filter = HVGetString(args, 0);
    const char* name = HVGetString(args, 1);
    ReturnPath(result, ShowSaveFileDialog(filter, name, nullptr, nullptr), true);
}

void F_get_open_filename_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* filter = HVGetString(args, 0);
    const char* name = HVGetString(args, 1);
    const char* directory = HVGetString(args, 2);
    const char* title = HVGetString(args, 3);
    ReturnPath(result, ShowOpenFileDialog(filter, name, directory, title), false);
}

void F_get_save_filename_ext(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* filter = HVGetString(args, 0);
    const char* name = HVGetString(args, 1);
    const char* directory = HVGetString(args, 2);
    const char* title = HVGetString(args, 3);
    ReturnPath(result, ShowSaveFileDialog(filter, name, directory, title), true);
}
