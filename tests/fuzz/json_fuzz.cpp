// Feeds arbitrary text to the JSON readers: the parser behind json_parse
// (whose value is written back as text) and json_decode's conversion into
// maps and lists. Each must take the text or refuse it, never crash, nest
// without bound or read outside the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/ds_tables.h"
#include "data/json_convert.h"
#include "data/json_object.h"
#include "data/json_tokener.h"
#include "fuzz_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    FuzzGuarded([&] {
        const JsonParseResult parsed = json_tokener_parse(text.c_str());
        JsonRef value(parsed.value);
        if (parsed.ok() && value.get() != nullptr) json_object_to_json_string(value.get());
    });
    FuzzGuarded([&] { DsMap_FromJsonString(text.c_str()); });
    DataStructures_FreeAll();
    return 0;
}
