/*
 * Creates effects and moves parameter values between callers and the effect's host. An
 * EffectInstance is a handle: its values live as members of the host, a script struct or a
 * FilterHost, under the parameters' names. CreateEffect builds the host by the type's kind, wraps
 * it and fills in the defaults; the setters later write the same members, and FilterHost_CallEvent
 * runs the host's event methods. Effect_SetServices must come first for script effects, which
 * cannot be constructed without it.
 */
#include "render/effect_instance.h"

#include <cstring>
#include <limits>
#include <string>

#include "render/effect_filter.h"
#include "render/shader_table.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/variable_names.h"

namespace {

EffectServices services;
int32_t nextSerial = 0;

constexpr const char* kSingleLayer = "zkAffectsSingleLayerOnly";

const EffectParameterInfo* FindParameter(const EffectTypeInfo* type, const char* name)
{
    if (!type || !name) return nullptr;
    for (const EffectParameterInfo& p : type->parameters)
        if (!p.name.empty() && p.name == name) return &p;
    return nullptr;
}

// A member of an object, without creating it; null when absent.
RValue* FindMember(ScriptObject* object, const char* name)
{
    VariableNameEntry entry;
    const int32_t id = Variable_FindName(name, &entry) ? entry.id : Variable_FindId(name, 0);
    return id < 0 ? nullptr : object->FindOwnProperty(id);
}

// Stores total converted values as one value (total < 2) or as an array.
// value(i, out) fills value i.
template <typename Fill>
void StoreValues(ScriptObject* host, const char* name, int32_t total, Fill fill)
{
    // Adds the member when the host lacks it, so storing also declares it.
    RValue* slot = host->GetPropertyByNameAdd(name);
    if (!slot) return;
    RValue v;
    // A total of 3 makes an array of three items; a total of 1 or less makes a plain value from
    // fill(0).
    if (total >= 2) {
        RefArray* a = CreateRefArray();
        a->Resize(total);
        for (int32_t i = 0; i < total; ++i) fill(i, &a->items[i]);
        CreateArrayRValue(&v, a);
    } else {
        InitUndefined(v);
        fill(0, &v);
    }
    // The old value is released first. The plain copy that follows hands v's content to the slot,
    // so v is not freed here.
    FreeRValue(slot);
    *slot = v;
    // The collector must learn of a reference newly stored in an existing host.
    if (KindOf(v) == VALUE_ARRAY || KindOf(v) == VALUE_OBJECT) GCWriteBarrier(host, v.pObj);
}

// Gives -1 when no sprite lookup is installed.
int32_t SpriteIndex(const std::string& name)
{
    return services.findSprite ? services.findSprite(name.c_str()) : -1;
}

// Installed on script hosts as "@@Dispose@@"; it forwards to the script's own "cleanup" member and
// does nothing when there is none.
void DisposeEffectHost(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    FilterHost_CallEvent(AsObject(self), "cleanup", 0, nullptr);
}

} // namespace

void Effect_SetServices(const EffectServices& s)
{
    services = s;
}

EffectInstance::EffectInstance(ScriptObject* hostIn, const EffectTypeInfo* typeIn) : host(hostIn), type(typeIn)
{
    objectKind = OBJECT_KIND_EFFECT_INSTANCE;
    serial = nextSerial;
    // Restarts at 0 after the largest value, since signed overflow is undefined. Serials can
    // therefore repeat after a full round.
    nextSerial = nextSerial == std::numeric_limits<int32_t>::max() ? 0 : nextSerial + 1;
}

EffectInstance::~EffectInstance() = default;

bool EffectInstance::Mark(uint32_t* bitset, int32_t bitCount)
{
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    // The host is held by a plain pointer and not as a property, so without this mark the
    // collector could free it while the instance is in use.
    if (host) host->Mark(bitset, bitCount);
    return true;
}

void EffectInstance::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

void EffectInstance::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

void EffectInstance::PreFree()
{
    // The host is let go, not freed, as it is an object of its own. Methods called afterwards find
    // null and return early.
    host = nullptr;
    ClearWeakRefs();
}

// Accepts names the type declares, so a misspelt name adds no member to the host. A declared
// member that is missing gets created, and the result points into the host.
RValue* EffectInstance::GetParameter(const char* name)
{
    if (!host || !FindParameter(type, name)) return nullptr;
    return host->GetPropertyByNameAdd(name);
}

// The value is stored without conversion to the parameter's type; for filters, UploadParameters
// converts it at each pass. False means an undeclared name, a missing host or a null value.
bool EffectInstance::SetParameter(const char* name, const RValue* value)
{
    RValue* slot = GetParameter(name);
    if (!slot || !value) return false;
    AssignRValue(slot, value);
    if (KindOf(*value) == VALUE_ARRAY || KindOf(*value) == VALUE_OBJECT) GCWriteBarrier(host, value->pObj);
    return true;
}

void EffectInstance::GetParameterNames(RValue* result)
{
    // With no parameters the result is left untouched rather than set to an empty array.
    if (!host || !type || type->parameters.empty()) return;
    RefArray* a = CreateRefArray();
    a->Resize(static_cast<int32_t>(type->parameters.size()));
    for (size_t i = 0; i < type->parameters.size(); ++i)
        CreateStringRValue(&a->items[i], type->parameters[i].name.c_str());
    FreeRValue(result);
    CreateArrayRValue(result, a);
}

// A partial update: members absent or unset in values leave the host's values alone, and members
// the type does not declare are ignored. The result is true even when nothing matched.
bool EffectInstance::SetParameters(ScriptObject* values)
{
    if (!host || !type || type->parameters.empty() || !values) return false;
    for (const EffectParameterInfo& p : type->parameters) {
        if (p.name.empty()) continue;
        const RValue* v = FindMember(values, p.name.c_str());
        if (v && KindOf(*v) != VALUE_UNSET) SetParameter(p.name.c_str(), v);
    }
    return true;
}

RValue* EffectInstance::GetSingleLayer()
{
    return host ? FindMember(host, kSingleLayer) : nullptr;
}

// Parameters without defaults get no member here, so UploadParameters skips them until something
// sets them.
void EffectInstance::InitParameters()
{
    if (!host || !type) return;
    for (const EffectParameterInfo& p : type->parameters) {
        if (p.name.empty() || !p.defaults.present) continue;
        const int32_t total = p.Total();
        StoreValues(host, p.name.c_str(), total, [&](int32_t i, RValue* out) {
            const size_t k = static_cast<size_t>(i);
            switch (p.type) {
            case kParamFloat:
                // Missing numbers are filled with 0: a total of 4 with defaults 0.5 and 1 gives
                // 0.5, 1, 0, 0. Missing sprite names give -1 below.
                InitReal(*out, k < p.defaults.numbers.size() ? p.defaults.numbers[k] : 0.0);
                break;
            case kParamInt:
            case kParamBool:
                InitInt32(*out, k < p.defaults.numbers.size() ? static_cast<int32_t>(p.defaults.numbers[k]) : 0);
                break;
            case kParamSampler:
                InitInt32(*out, k < p.defaults.names.size() ? SpriteIndex(p.defaults.names[k]) : -1);
                break;
            default: InitUndefined(*out); break;
            }
        });
    }
}

// Takes raw data whose element layout depends on valueType: floats, 32-bit integers, single bytes
// for booleans or text pointers for samplers. Unlike SetParameter it does not check the name
// against the type, so an unknown name becomes a new member.
void EffectInstance::SetParameterData(const char* name, int32_t valueType, int32_t count, const void* data)
{
    if (!host || !name || !data || count <= 0) return;
    StoreValues(host, name, count, [&](int32_t i, RValue* out) {
        switch (valueType) {
        case kParamFloat: {
            float f;
            std::memcpy(&f, static_cast<const float*>(data) + i, 4);
            InitReal(*out, f);
            break;
        }
        case kParamInt: {
            int32_t n;
            std::memcpy(&n, static_cast<const int32_t*>(data) + i, 4);
            InitInt32(*out, n);
            break;
        }
        // Any nonzero byte becomes 1.
        case kParamBool: InitInt32(*out, static_cast<const uint8_t*>(data)[i] != 0 ? 1 : 0); break;
        case kParamSampler: {
            const char* text = static_cast<const char* const*>(data)[i];
            // Sprites are passed by name and stored as an index, with -1 for a null name.
            InitInt32(*out, text ? SpriteIndex(text) : -1);
            break;
        }
        default: InitUndefined(*out); break;
        }
    });
}

// The kind test is what makes the cast in EffectInstance_GetHost valid.
bool IsEffectInstance(const RValue* value)
{
    return value && KindOf(*value) == VALUE_OBJECT && value->pObj &&
           value->pObj->objectKind == OBJECT_KIND_EFFECT_INSTANCE;
}

ScriptObject* EffectInstance_GetHost(const RValue* value)
{
    return IsEffectInstance(value) ? static_cast<EffectInstance*>(value->pObj)->host : nullptr;
}

void FilterHost_CallEvent(ScriptObject* host, const char* event, int argc, RValue* args)
{
    if (!host || !event) return;
    // Looks at the host's own members; an event that is absent or not a method is skipped
    // silently, so hosts need to define just the events they use.
    const RValue* member = FindMember(host, event);
    if (!member || KindOf(*member) != VALUE_OBJECT || !member->pObj ||
        member->pObj->objectKind != OBJECT_KIND_METHOD)
        return;
    RValue result;
    InitUndefined(result);
    CallMethod(AsInstance(host), AsInstance(host), &result, member->pObj, argc, args);
    // The event's return value is unused, but a string or array in it would leak without this.
    FreeRValue(&result);
}

namespace EffectsManager {

EffectInstance* CreateEffect(const char* name)
{
    const EffectTypeInfo* type = GetTypeInfo(name);
    ScriptObject* host = nullptr;
    if (type->kind == kEffectScript) {
        if (!services.constructEffect) return nullptr;
        host = services.constructEffect(type->implementation.c_str());
        if (!host) return nullptr;
        host->AddObject("@@Dispose@@", CreateFunctionObject(DisposeEffectHost, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    } else if (type->kind == kEffectFilter) {
        const int32_t shader = Shader_Find(type->implementation.c_str());
        // An unknown shader name ends creation before any object exists.
        if (shader < 0) return nullptr;
        auto* filter = new FilterHost(Shader_Get(shader), type);
        // The host is registered with the collector before its method members are added.
        RegisterNewObject(filter);
        FilterHost_AddMembers(filter);
        host = filter;
    } else {
        return nullptr;
    }
    auto* instance = new EffectInstance(host, type);
    RegisterNewObject(instance);
    // The instance now refers to the host through a plain pointer, which the collector has to be
    // told about.
    GCWriteBarrier(instance, host);
    instance->InitParameters();
    RValue zero;
    InitInt32(zero, 0);
    // New effects start in full-target mode. This runs last and overwrites a value that a script
    // constructor may have set.
    if (RValue* slot = host->GetPropertyByNameAdd(kSingleLayer)) AssignRValue(slot, &zero);
    return instance;
}

} // namespace EffectsManager
