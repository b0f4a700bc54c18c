/*
 * Adds the file unit's script functions to the built-in table by appending two static tables, with
 * the HTTP and JSON registrars run between them. Each row pairs a script name with its handler and
 * its argument count. The rows hold no state of their own; what the handlers share is the set of
 * file tables, which is reset before the first row is added.
 */
#include "game/file_registrar.h"

#include "data/json_builtins.h"
#include "game/parameter_builtins.h"
#include "lib/file_builtins.h"
#include "lib/file_slots.h"
#include "lib/http_builtins.h"
#include "value/builtin_function_table.h"

namespace {

// The unit's entries before the HTTP and JSON built-ins, in registration order.
const BuiltinEntry kFileUnit[] = {
    {"file_bin_open", F_file_bin_open, 2},
    {"file_bin_rewrite", F_file_bin_rewrite, 1},
    {"file_bin_close", F_file_bin_close, 1},
    {"file_bin_position", F_file_bin_position, 1},
    {"file_bin_size", F_file_bin_size, 1},
    {"file_bin_seek", F_file_bin_seek, 2},
    {"file_bin_read_byte", F_file_bin_read_byte, 1},
    {"file_bin_write_byte", F_file_bin_write_byte, 2},
    {"file_text_open_from_string", F_file_text_open_from_string, 1},
    {"file_text_open_read", F_file_text_open_read, 1},
    {"file_text_open_write", F_file_text_open_write, 1},
    {"file_text_open_append", F_file_text_open_append, 1},
    {"file_text_close", F_file_text_close, 1},
    {"file_text_read_string", F_file_text_read_string, 1},
    {"file_text_read_real", F_file_text_read_real, 1},
    {"file_text_readln", F_file_text_readln, 1},
    {"file_text_eof", F_file_text_eof, 1},
    {"file_text_eoln", F_file_text_eoln, 1},
    {"file_text_write_string", F_file_text_write_string, 2},
    {"file_text_write_real", F_file_text_write_real, 2},
    {"file_text_writeln", F_file_text_writeln, 1},
    {"file_exists", F_file_exists, 1},
    {"file_delete", F_file_delete, 1},
    {"file_rename", F_file_rename, 2},
    {"file_copy", F_file_copy, 2},
    {"directory_exists", F_directory_exists, 1},
    {"directory_create", F_directory_create, 1},
    {"directory_destroy", F_directory_destroy, 1},
    {"file_find_first", F_file_find_first, 2},
    {"file_find_next", F_file_find_next, 0},
    {"file_find_close", F_file_find_close, 0},
    {"file_attributes", F_file_attributes, 2},
    {"filename_name", F_filename_name, 1},
    {"filename_path", F_filename_path, 1},
    {"filename_dir", F_filename_dir, 1},
    {"filename_drive", F_filename_drive, 1},
    {"filename_ext", F_filename_ext, 1},
    {"filename_change_ext", F_filename_change_ext, 2},
    {"parameter_count", F_parameter_count, 0},
    {"parameter_string", F_parameter_string, 1},
    {"environment_get_variable", F_environment_get_variable, 1},
    {"ini_open_from_string", F_ini_open_from_string, 1},
    {"ini_open", F_ini_open, 1},
    {"ini_close", F_ini_close, 0},
    {"ini_read_string", F_ini_read_string, 3},
    {"ini_read_real", F_ini_read_real, 3},
    {"ini_write_string", F_ini_write_string, 3},
    {"ini_write_real", F_ini_write_real, 3},
    {"ini_key_exists", F_ini_key_exists, 2},
    {"ini_section_exists", F_ini_section_exists, 1},
    {"ini_key_delete", F_ini_key_delete, 2},
    {"ini_section_delete", F_ini_section_delete, 1},
};

// The unit's last entries, after the JSON built-ins.
const BuiltinEntry kArchiveUnit[] = {
    {"zip_unzip", F_zip_unzip, 2},
    {"load_csv", F_load_csv, 1},
};

} // namespace

// The unit's own rows are split over two tables because the HTTP and JSON registrars append theirs
// in between. Built-ins can be looked up by index, so moving a call here, or a row inside a table,
// shifts the index of the entries that follow it. A new row has the same effect on everything
// after it.
void RegisterFileFunctions()
{
    // Registering is also a reset: when it runs again for another game, entries left in the file
    // tables from before are dropped.
    FileTables_Reset();
    AddBuiltinFunctions(kFileUnit);
    RegisterHttpFunctions();
    RegisterJsonFunctions();
    AddBuiltinFunctions(kArchiveUnit);
}
