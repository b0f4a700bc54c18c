// The JSON reader: turns a NUL-terminated UTF-8 text into a JSON tree.
//
// It is lenient: single-quoted strings, block and line comments,
// case-insensitive literals, trailing commas and text after the top-level
// value are accepted. It steps through the text by UTF-8 characters and never
// looks past the terminating NUL (a multi-byte sequence cut short by it is one
// character, and the step after it stops at the NUL). Values nest at most 128
// levels deep (levels 0 to 127); deeper nesting is error 2, so the reader's
// own stack is bounded.
// On failure one line "json_tokener_parse_ex: error %s at offset %d\n" goes to
// standard output and every partial value is released.
#pragma once

#include <cstdint>

#include "data/json_object.h"

enum json_tokener_error : int32_t {
    json_tokener_success = 0,
    json_tokener_continue = 1,
    json_tokener_error_depth = 2,
    json_tokener_error_parse_eof = 3,
    json_tokener_error_parse_unexpected = 4,
    json_tokener_error_parse_null = 5,
    json_tokener_error_parse_boolean = 6,
    json_tokener_error_parse_number = 7,
    json_tokener_error_parse_array = 8,
    json_tokener_error_parse_object_key_name = 9,
    json_tokener_error_parse_object_key_sep = 10,
    json_tokener_error_parse_object_value_sep = 11,
    json_tokener_error_parse_string = 12,
    json_tokener_error_parse_comment = 13,
};

constexpr int32_t JSON_TOKENER_MAX_DEPTH = 128;

// The outcome of a parse: error 0 with the value (owned by the caller; a null
// pointer for the literal null), or the error code with no value.
struct JsonParseResult {
    json_object* value;
    int32_t error;

    bool ok() const { return error == json_tokener_success; }
};

JsonParseResult json_tokener_parse(const char* text);

// The text of an error code ("success", "nesting to deep", ...).
const char* json_tokener_error_desc(int32_t error);
