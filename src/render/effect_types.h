// Effect and filter types: the shared description of each kind of layer
// effect (name, whether it is a filter drawn by a shader or an effect made by
// a script constructor, the implementation's name and the parameters with
// their types, sizes, defaults and ranges), parsed from JSON text and kept in
// a registry by name. A type is looked up in the registry first, then in a
// global variable named after the type with "_info" appended, and otherwise
// made from the name alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum EffectKind : int32_t { kEffectUnknown = 0, kEffectFilter = 1, kEffectScript = 2 };
enum EffectParamType : int32_t { kParamNone = 0, kParamFloat = 1, kParamInt = 2, kParamBool = 3, kParamSampler = 4 };

// Values of a parameter, total = elements x max(array size, 1) of them:
// numbers already stored as their type holds them (float precision, 32-bit
// integers, 0/1), samplers as sprite names.
struct EffectValues {
    bool present = false;
    std::vector<double> numbers;
    std::vector<std::string> names;
};

struct EffectParameterInfo {
    std::string name;
    std::string displayName;
    bool hasDisplayName = false;
    int32_t type = kParamNone;
    int32_t elements = 0;
    int32_t arraySize = 0;
    EffectValues defaults, min, max;
    bool repeat = false;
    bool filter = false;

    int32_t Total() const { return elements * (arraySize > 0 ? arraySize : 1); }
};

struct EffectTypeInfo {
    std::string name;
    std::string displayName;
    bool hasDisplayName = false;
    std::string implementation;
    int32_t kind = kEffectUnknown;
    std::vector<EffectParameterInfo> parameters;
};

// Fills an empty record from a JSON description; text that does not parse
// raises "JSON parse error" and leaves the record empty.
void ParseEffectInfo(EffectTypeInfo* info, const char* json);

namespace EffectsManager {
// Never null: the registry's record, else one parsed from the global
// "<name>_info", else the default description of the name.
EffectTypeInfo* GetTypeInfo(const char* name);
// Parses the text and registers the record under the name, replacing any
// record of that name.
EffectTypeInfo* RegisterTypeInfo(const char* name, const char* json);
// Empties the registry.
void ClearTypes();
} // namespace EffectsManager

// Reads the FEDS chunk (payload at offset, length bytes, inside the image of
// size bytes): a count and record offsets, each record a type name and its
// JSON description. False with a message when an offset or text lies outside
// the image; records and names at offset 0 are skipped.
bool FEDS_Load(const uint8_t* image, uint32_t size, uint32_t offset, uint32_t length, std::string* error);
