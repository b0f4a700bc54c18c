// Native functions of the file built-ins: numbered binary and text files, the
// directory search, whole files and directories, file names, environment
// variables, the ini document, archive extraction and CSV loading.
#pragma once
#include "lib/math_builtins.h"

// The functions in file_slots keep binary and text files in separate tables, so handle 1 can stand
// for one open file of each kind at once, and a handle from one group means nothing to the other.
ZK_BUILTIN(file_bin_open); ZK_BUILTIN(file_bin_rewrite); ZK_BUILTIN(file_bin_close); ZK_BUILTIN(file_bin_position);
ZK_BUILTIN(file_bin_size); ZK_BUILTIN(file_bin_seek); ZK_BUILTIN(file_bin_read_byte); ZK_BUILTIN(file_bin_write_byte);
ZK_BUILTIN(file_text_open_from_string); ZK_BUILTIN(file_text_open_read); ZK_BUILTIN(file_text_open_write);
ZK_BUILTIN(file_text_open_append); ZK_BUILTIN(file_text_close); ZK_BUILTIN(file_text_read_string);
ZK_BUILTIN(file_text_read_real); ZK_BUILTIN(file_text_readln); ZK_BUILTIN(file_text_eof); ZK_BUILTIN(file_text_eoln);
ZK_BUILTIN(file_text_write_string); ZK_BUILTIN(file_text_write_real); ZK_BUILTIN(file_text_writeln);
// One search is kept for the whole runner, so starting a second one inside the loop of a first
// replaces the outer list, and the next step goes on through the inner one.
ZK_BUILTIN(file_find_first); ZK_BUILTIN(file_find_next); ZK_BUILTIN(file_find_close);

ZK_BUILTIN(file_exists); ZK_BUILTIN(file_delete); ZK_BUILTIN(file_rename); ZK_BUILTIN(file_copy);
ZK_BUILTIN(directory_exists); ZK_BUILTIN(directory_create); ZK_BUILTIN(directory_destroy); ZK_BUILTIN(file_attributes);
ZK_BUILTIN(filename_name); ZK_BUILTIN(filename_path); ZK_BUILTIN(filename_dir); ZK_BUILTIN(filename_drive);
ZK_BUILTIN(filename_ext); ZK_BUILTIN(filename_change_ext); ZK_BUILTIN(environment_get_variable);

// Changes to a document opened from a string survive only in the text that closing returns;
// opening another document drops that text.
ZK_BUILTIN(ini_open_from_string); ZK_BUILTIN(ini_open); ZK_BUILTIN(ini_close); ZK_BUILTIN(ini_read_string);
ZK_BUILTIN(ini_read_real); ZK_BUILTIN(ini_write_string); ZK_BUILTIN(ini_write_real); ZK_BUILTIN(ini_key_exists);
ZK_BUILTIN(ini_section_exists); ZK_BUILTIN(ini_key_delete); ZK_BUILTIN(ini_section_delete);

ZK_BUILTIN(zip_unzip); ZK_BUILTIN(load_csv);
