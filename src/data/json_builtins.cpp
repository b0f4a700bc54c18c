// json_encode and json_decode (maps with nested maps and lists <-> JSON text),
// json_stringify and json_parse (any script value <-> JSON text), and their
// registrar.
#include "data/json_builtins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "data/json_convert.h"
#include "data/json_tokener.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

constexpr const char* kDefaultQuoted = "{ \"default\" : \"%s\" }";
constexpr const char* kDefaultBare = "{ \"default\" : %s }";

bool IsJsonWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The first snprintf only measures and the second writes. The size passed is one more than size()
// because the string keeps room for the terminator. Wrap(kDefaultBare, "[1]") gives { "default" :
// [1] }.
std::string Wrap(const char* format, const char* text)
{
    const int n = std::snprintf(nullptr, 0, format, text);
    std::string wrapped(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(wrapped.data(), wrapped.size() + 1, format, text);
    return wrapped;
}

// The text json_decode reads first: objects as they are, arrays and anything
// else as the member "default" of an object.
std::string DecodeText(const char* text)
{
    // The trimmed ends serve only to look at the outermost characters; what is returned or wrapped
    // is the whole text, outer spaces included. A text of nothing but whitespace falls through to
    // the quoted form.
    const size_t length = std::strlen(text);
    const char* first = text;
    const char* last = text + length;
    while (first < last && IsJsonWhitespace(*first)) ++first;
    while (last > first && IsJsonWhitespace(last[-1])) --last;
    if (first < last) {
        if (*first == '{' && last[-1] == '}') return text;
        if (*first == '[' && last[-1] == ']') return Wrap(kDefaultBare, text);
    }
    return Wrap(kDefaultQuoted, text);
}

void json_encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = HVGetInt32(args, 0);
    FreeRValue(&result);
    // This stays the result when the index names no map: DsMap_ToJsonString then leaves text as it
    // was, which is why text starts out null.
    CreateStringRValue(&result, nullptr);
    char* text = nullptr;
    DsMap_ToJsonString(index, &text);
    if (text == nullptr) return;
    SetStringRValue(&result, text);
    MemoryManager::Free(text);
}

void json_decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    FreeRValue(&result);
    // The early returns below leave this -1 as the answer.
    InitReal(result, -1);
    // Declared outside the branch because text may point into it until DecodeText has made its own
    // copy. A real 5 is read as { "default" : "5.00" }, so it reaches the map as a string.
    std::string number;
    const char* text;
    if (KindOf(args[0]) == VALUE_STRING) {
        text = args[0].pRefString != nullptr ? args[0].pRefString->text : nullptr;
        if (text == nullptr) return;
    } else {
        const double d = HVGetReal(args, 0);
        const int n = std::snprintf(nullptr, 0, "{ \"default\" : \"%.2f\" }", d);
        number.assign(static_cast<size_t>(n > 0 ? n : 0), '\0');
        std::snprintf(number.data(), number.size() + 1, "{ \"default\" : \"%.2f\" }", d);
        text = number.c_str();
    }
    if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    const std::string first = DecodeText(text);
    JsonParseResult parsed = json_tokener_parse(first.c_str());
    // When the first reading is refused, the same text is tried once more as a quoted string: a
    // braced text such as {abc} becomes { "default" : "{abc}" }.
    if (!parsed.ok()) parsed = json_tokener_parse(Wrap(kDefaultQuoted, first.c_str()).c_str());
    if (!parsed.ok()) return;
    JsonRef value(parsed.value);
    InitReal(result, JsonObjectToDsMap(value.get()));
}

void json_stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        RaiseRuntimeError("json_stringify expects a parameter");
        return;
    }
    JsonRef value(RValueToJsonObject(&args[0]));
    if (value.get() == nullptr) {
        SetStringRValue(&result, "null");
        return;
    }
    // The characters belong to the value's print buffer and go away with it, so result has to be
    // set before value leaves its scope.
    const char* text = json_object_to_json_string(value.get());
    SetStringRValue(&result, text);
}

void json_parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || KindOf(args[0]) != VALUE_STRING) {
        RaiseRuntimeError("json_parse : expects a string argument");
        return;
    }
    FreeRValue(&result);
    InitUndefined(result);
    const char* text = args[0].pRefString != nullptr ? args[0].pRefString->text : nullptr;
    if (text == nullptr) return;
    const JsonParseResult parsed = json_tokener_parse(text);
    // A null pointer value is refused along with a failed parse; result is already undefined by
    // then.
    if (!parsed.ok() || parsed.value == nullptr) {
        RaiseRuntimeError("JSON parse error");
        return;
    }
    JsonRef value(parsed.value);
    RValue converted;
    JsonToRValue(&converted, value.get());
    result = converted;
}

}  // namespace

void RegisterJsonFunctions()
{
    AddBuiltinFunction("json_encode", json_encode, 1);
    AddBuiltinFunction("json_decode", json_decode, 1);
    AddBuiltinFunction("json_stringify", json_stringify, 1);
    AddBuiltinFunction("json_parse", json_parse, 1);
}
