// The dialog built-ins of the interaction group: modal and asynchronous
// message, question, number, text and login dialogs, and the open and save
// file dialogs. A path chosen in a file dialog becomes readable (open) or
// writable (save) for the game as a single file.
#pragma once

#include "value/rvalue.h"

#define ZK_DIALOG_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
ZK_DIALOG_BUILTIN(show_question);
ZK_DIALOG_BUILTIN(show_message_async);
ZK_DIALOG_BUILTIN(show_question_async);
ZK_DIALOG_BUILTIN(get_integer);
ZK_DIALOG_BUILTIN(get_integer_async);
ZK_DIALOG_BUILTIN(get_string);
ZK_DIALOG_BUILTIN(get_string_async);
ZK_DIALOG_BUILTIN(get_login_async);
ZK_DIALOG_BUILTIN(get_open_filename);
ZK_DIALOG_BUILTIN(get_save_filename);
ZK_DIALOG_BUILTIN(get_open_filename_ext);
ZK_DIALOG_BUILTIN(get_save_filename_ext);
#undef ZK_DIALOG_BUILTIN
