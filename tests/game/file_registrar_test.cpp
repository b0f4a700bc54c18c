// The file unit's registrar: its 64 built-ins in their fixed order with their
// argument counts, the file tables emptied; and the command-line parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.h"
#include "game/file_registrar.h"
#include "game/parameter_builtins.h"
#include "lib/file_slots.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// Both halves of the registrar's work are checked in one run: a file opened beforehand must be
// gone, and the function table must match the list below place by place.
TEST(FileRegistrar, AppendsTheUnitInItsOrderAndEmptiesTheFileTables)
{
    ClearBuiltinFunctions();
    // A text file is left open on purpose; without it, finding slot 1 empty after the registration
    // would prove nothing.
    ASSERT_EQ(FileText_OpenFromString(FileText_FreeHandle(), "left open"), 1);
    RegisterFileFunctions();
    EXPECT_EQ(FileText_Slot(1, TEXT_FILE_READING), nullptr) << "registration empties the tables";

    struct Row {
        const char* name;
        int32_t argCount;
    };
    // A built-in that is added, removed or moved in the registrar needs the same change at the
    // same place here, since one shifted row makes the rows after it fail too.
    const std::vector<Row> expected = {
        {"file_bin_open", 2}, {"file_bin_rewrite", 1}, {"file_bin_close", 1}, {"file_bin_position", 1},
        {"file_bin_size", 1}, {"file_bin_seek", 2}, {"file_bin_read_byte", 1}, {"file_bin_write_byte", 2},
        {"file_text_open_from_string", 1}, {"file_text_open_read", 1}, {"file_text_open_write", 1},
        {"file_text_open_append", 1}, {"file_text_close", 1}, {"file_text_read_string", 1},
        {"file_text_read_real", 1}, {"file_text_readln", 1}, {"file_text_eof", 1}, {"file_text_eoln", 1},
        {"file_text_write_string", 2}, {"file_text_write_real", 2}, {"file_text_writeln", 1},
        {"file_exists", 1}, {"file_delete", 1}, {"file_rename", 2}, {"file_copy", 2}, {"directory_exists", 1},
        {"directory_create", 1}, {"directory_destroy", 1}, {"file_find_first", 2}, {"file_find_next", 0},
        {"file_find_close", 0}, {"file_attributes", 2}, {"filename_name", 1}, {"filename_path", 1},
        {"filename_dir", 1}, {"filename_drive", 1}, {"filename_ext", 1}, {"filename_change_ext", 2},
        {"parameter_count", 0}, {"parameter_string", 1}, {"environment_get_variable", 1},
        {"ini_open_from_string", 1}, {"ini_open", 1}, {"ini_close", 0}, {"ini_read_string", 3},
        {"ini_read_real", 3}, {"ini_write_string", 3}, {"ini_write_real", 3}, {"ini_key_exists", 2},
        {"ini_section_exists", 1}, {"ini_key_delete", 2}, {"ini_section_delete", 1},
        {"http_post_string", 2}, {"http_get", 1}, {"http_get_file", 2}, {"http_request", 4},
        {"http_get_request_crossorigin", 0}, {"http_set_request_crossorigin", 1},
        {"json_encode", 1}, {"json_decode", 1}, {"json_stringify", 1}, {"json_parse", 1},
        {"zip_unzip", 2}, {"load_csv", 1},
    };
    // Fatal on a mismatch, because the loop below reads the table at the indexes of the expected
    // list.
    ASSERT_EQ(BuiltinFunctionCount, int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        // Reports the index, as the name at that place is the very thing in doubt.
        EXPECT_STREQ(BuiltinFunctions[i].name, expected[i].name) << i;
        EXPECT_EQ(BuiltinFunctions[i].argCount, expected[i].argCount) << expected[i].name;
        EXPECT_NE(BuiltinFunctions[i].function, nullptr) << expected[i].name;
    }
    // Leaves no entries behind for the suites that run later in the same process.
    ClearBuiltinFunctions();
}

TEST(ParameterBuiltins, TokensOfTheCommandLine)
{
    // The quotes hold "my game.win" together as one token and are not part of it.
    ParseCommandLine("runner -game \"my game.win\" -debug");
    RValue result;
    InitUndefined(result);
    RValue arg;
    F_parameter_count(result, nullptr, nullptr, 0, nullptr);
    // The program name counts as well: runner, -game, my game.win and -debug make four.
    EXPECT_EQ(result.val, 4);
    // Valid indexes run from 0 to 3. The others, 4 just past the end, -1, and 1e10, which does not
    // fit a 32-bit integer, give an empty text.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "runner"}, {2, "my game.win"}, {3, "-debug"}, {4, ""}, {-1, ""}, {1e10, ""}};
    for (const auto& [n, text] : cases) {
        InitReal(arg, n);
        F_parameter_string(result, nullptr, nullptr, 1, &arg);
        // An index out of range must still answer with a string and not leave the result
        // undefined.
        ASSERT_EQ(KindOf(result), uint32_t(VALUE_STRING)) << n;
        EXPECT_STREQ(GetStringOrEmpty(&result), text.c_str()) << n;
    }
    FreeRValue(&result);
}

} // namespace
