/*
 * Builds effect type records and keeps them in one registry that owns them. A lookup that misses
 * the registry either parses a JSON description from a script variable or derives a record from
 * the name, and stores the result, so later lookups of the name stop at the registry. Parsing
 * fills a record in place: the head fields first, then one parameter after another, with the
 * values read last because their number and form depend on the type and size.
 */
#include "render/effect_types.h"

#include <cstring>

#include "core/debug_console.h"
#include "data/json_object.h"
#include "data/json_tokener.h"
#include "value/rvalue.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

std::map<std::string, std::unique_ptr<EffectTypeInfo>> registry;

json_object* Member(json_object* object, const char* key)
{
    return json_object_get_member(object, key);
}

// Copies a member's text into out and tells whether there was one. A missing or null member leaves
// out as it was, so the caller's earlier value stands.
bool Text(json_object* object, const char* key, std::string* out)
{
    json_object* v = Member(object, key);
    if (!v || json_object_get_type(v) == json_type_null) return false;
    const char* text = json_object_get_string(v);
    if (!text) return false;
    *out = text;
    return true;
}

int32_t Int(json_object* object, const char* key)
{
    json_object* v = Member(object, key);
    return v ? json_object_get_int(v) : 0;
}

// An unknown word gives kParamNone, and the values of such a parameter are stored as 0.
int32_t ParamType(const std::string& word)
{
    if (word == "float") return kParamFloat;
    if (word == "int") return kParamInt;
    if (word == "bool") return kParamBool;
    if (word == "sampler") return kParamSampler;
    return kParamNone;
}

// One value converted as the parameter's type holds it.
double Number(json_object* v, int32_t type)
{
    switch (type) {
    case kParamFloat: return static_cast<float>(json_object_get_double(v));
    // Goes through a double and drops the fraction, so 2.9 in the JSON becomes 2.
    case kParamInt: return static_cast<int32_t>(json_object_get_double(v));
    // Takes both forms of a flag: a number other than zero, or a JSON true.
    case kParamBool: return json_object_get_double(v) != 0.0 || json_object_get_boolean(v) ? 1.0 : 0.0;
    default: return 0.0;
    }
}

// Reads "key" (or the fallback key) in the array form or, for a single
// value parameter, the single form. onlyNumbers: ranges keep only float and
// int values.
EffectValues ReadValues(json_object* param, const EffectParameterInfo& p, const char* key, const char* fallback,
                        bool onlyNumbers)
{
    EffectValues out;
    // With 2 elements and an array size of 3 this is 6. A negative size counts as no values.
    const int32_t total = std::max(p.Total(), 0);
    json_object* array = Member(param, key);
    if (json_object_get_type(array) != json_type_array && fallback) array = Member(param, fallback);
    // A range given for a bool or sampler is still marked present and sized, but its entries stay
    // 0 or empty.
    const bool stores = !onlyNumbers || p.type == kParamFloat || p.type == kParamInt;
    auto store = [&](json_object* v, size_t i) {
        if (!stores) return;
        if (p.type == kParamSampler) {
            const char* text = json_object_get_string(v);
            out.names[i] = text ? text : "";
        } else {
            out.numbers[i] = Number(v, p.type);
        }
    };
    // Must run before store, which writes by index into the vector sized here.
    auto size = [&](size_t n) {
        out.present = true;
        out.numbers.assign(p.type == kParamSampler ? 0 : n, 0.0);
        out.names.assign(p.type == kParamSampler ? n : 0, std::string());
    };
    if (json_object_get_type(array) == json_type_array) {
        size(static_cast<size_t>(total));
        // Surplus entries are ignored and missing ones keep their zero: with a total of 4, [1, 2]
        // is stored as 1, 2, 0, 0.
        const int32_t n = std::min(total, json_object_array_length(array));
        for (int32_t i = 0; i < n; ++i) store(json_object_array_get(array, i), static_cast<size_t>(i));
    } else if (p.elements == 1 && p.arraySize == 0) {
        // Without an array, a single value is looked up under the fallback key first and then
        // under the main one. When neither exists, present stays false.
        json_object* single = Member(param, fallback ? fallback : key);
        if (!single && fallback) single = Member(param, key);
        if (!single) return out;
        size(1);
        store(single, 0);
    }
    return out;
}

void ReadParameter(EffectParameterInfo* p, json_object* param)
{
    Text(param, "name", &p->name);
    p->hasDisplayName = Text(param, "displayname", &p->displayName);
    std::string type;
    if (Text(param, "type", &type)) p->type = ParamType(type);
    p->elements = Int(param, "elements");
    p->arraySize = Int(param, "arraysize");
    // The type, elements and array size must be set by now, because ReadValues sizes and converts
    // by them.
    p->defaults = ReadValues(param, *p, "defaults", "default", false);
    p->min = ReadValues(param, *p, "min", nullptr, true);
    p->max = ReadValues(param, *p, "max", nullptr, true);
    std::string options;
    if (p->type == kParamSampler && Text(param, "options", &options)) {
        size_t start = 0;
        // Walks the words between the bars. In "repeat|filter" the first word spans 0 to 6 and the
        // second 7 to 13, then start becomes 14, past the size of 13, and the loop ends. Unknown
        // words are skipped.
        while (start <= options.size()) {
            const size_t end = std::min(options.find('|', start), options.size());
            const std::string token = options.substr(start, end - start);
            if (token == "repeat") p->repeat = true;
            if (token == "filter") p->filter = true;
            start = end + 1;
        }
    }
}

// The registry owns the record and the returned pointer only borrows it. Registering the same name
// again destroys the former record, so pointers to that one end there.
EffectTypeInfo* Register(const std::string& name, std::unique_ptr<EffectTypeInfo> info)
{
    EffectTypeInfo* raw = info.get();
    registry[name] = std::move(info);
    return raw;
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text of the global variable "<name>_info", or null.
const char* InfoVariable(const std::string& name)
{
    if (!GlobalObject) return nullptr;
    const int32_t id = Variable_FindUserId((name + "_info").c_str());
    if (id < 0) return nullptr;
    const RValue* v = GlobalObject->FindOwnProperty(id);
    if (!v || KindOf(*v) != VALUE_STRING) return nullptr;
    return GetStringOrEmpty(v);
}

} // namespace

void ParseEffectInfo(EffectTypeInfo* info, const char* json)
{
    const JsonParseResult parsed = json_tokener_parse(json ? json : "");
    if (!parsed.ok()) {
        RaiseRuntimeError("JSON parse error");
        return;
    }
    JsonRef root(parsed.value);
    if (json_object_get_type(root.get()) != json_type_object) return;
    Text(root.get(), "name", &info->name);
    info->hasDisplayName = Text(root.get(), "displayname", &info->displayName);
    std::string type;
    Text(root.get(), "type", &type);
    // Any other word, or none, gives the unknown kind, which still gets a shader name below.
    info->kind = type == "filter" ? kEffectFilter : type == "effect" ? kEffectScript : kEffectUnknown;
    // A filter named "blur" is implemented by "blur_shader", while an effect uses its own name as
    // the constructor.
    info->implementation = info->kind == kEffectScript ? info->name : info->name + "_shader";
    json_object* params = Member(root.get(), "parameters");
    if (json_object_get_type(params) != json_type_array) return;
    const int32_t count = json_object_array_length(params);
    info->parameters.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        json_object* param = json_object_array_get(params, i);
        if (json_object_get_type(param) != json_type_object) {
            OutputConsole->Output("Malformed parameter in filter/effect %s\n", info->name.c_str());
            continue;
        }
        // The record is added first and filled in place. Entries that are no objects were skipped
        // above, so there can be fewer records than JSON entries.
        info->parameters.emplace_back();
        ReadParameter(&info->parameters.back(), param);
    }
}

namespace EffectsManager {

EffectTypeInfo* RegisterTypeInfo(const char* name, const char* json)
{
    // Registered before parsing: a description that does not parse leaves
    // an empty record under the name.
    EffectTypeInfo* info = Register(name, std::make_unique<EffectTypeInfo>());
    ParseEffectInfo(info, json);
    return info;
}

EffectTypeInfo* GetTypeInfo(const char* name)
{
    const std::string key = name ? name : "";
    const auto found = registry.find(key);
    if (found != registry.end()) return found->second.get();
    if (const char* text = InfoVariable(key)) {
        OutputConsole->Output("Info string found for filter/effect \"%s\":\n%s\n", key.c_str(), text);
        // The text belongs to the script variable's string, so parsing works on a copy of its own.
        const std::string copy = text;
        auto info = std::make_unique<EffectTypeInfo>();
        EffectTypeInfo* raw = Register(key, std::move(info));
        ParseEffectInfo(raw, copy.c_str());
        return raw;
    }
    auto info = std::make_unique<EffectTypeInfo>();
    info->name = key;
    info->displayName = key;
    info->hasDisplayName = true;
    // The prefix alone decides here: "effect_glow" becomes a script effect built by "effect_glow",
    // and "blur" a filter drawn by "blur_shader".
    if (StartsWith(key.c_str(), "effect_") || StartsWith(key.c_str(), "_effect_")) {
        info->kind = kEffectScript;
        info->implementation = key;
    } else {
        info->kind = kEffectFilter;
        info->implementation = key + "_shader";
    }
    // The derived record is stored too, so an info variable set after this lookup is not consulted
    // until the registry is cleared.
    return Register(key, std::move(info));
}

void ClearTypes()
{
    // Destroys the records, so type pointers handed out earlier must not be used afterwards.
    registry.clear();
}

} // namespace EffectsManager
