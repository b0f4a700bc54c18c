// Effect instances (object kind 22): the script objects that apply a filter
// or an effect of one type. The work is done by the instance's host, a
// struct whose member functions receive the effect events ("step",
// "room_start", "room_end", "layer_begin", "layer_end", "cleanup"): a
// FilterHost for filters, the struct a script constructor returns for
// effects. The type's parameters are ordinary members of the host.
#pragma once

#include <cstdint>

#include "render/effect_types.h"
#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_EFFECT_INSTANCE = 22;

class EffectInstance : public ScriptObject {
public:
    EffectInstance(ScriptObject* host, const EffectTypeInfo* type);
    ~EffectInstance() override;
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    void PreFree() override;

    // The host member of a parameter of the type (created unset when
    // missing); null for a name that is no parameter.
    RValue* GetParameter(const char* name);
    bool SetParameter(const char* name, const RValue* value);
    // The parameter names as a new array; result untouched without host or parameters.
    void GetParameterNames(RValue* result);
    // Every parameter in type order that a struct holds; false without host,
    // parameters or struct.
    bool SetParameters(ScriptObject* values);
    // The host's "zkAffectsSingleLayerOnly" member, or null.
    RValue* GetSingleLayer();
    // Writes the type's defaults into the host.
    void InitParameters();
    // Writes stored values of a layer's effect data into the host: count
    // values of the type (1 float, 2 int, 3 bool, 4 sampler name).
    void SetParameterData(const char* name, int32_t valueType, int32_t count, const void* data);

    ScriptObject* host;
    const EffectTypeInfo* type;
    int32_t serial;
    int32_t lastStep = -1;
};

bool IsEffectInstance(const RValue* value);
ScriptObject* EffectInstance_GetHost(const RValue* value);

// What instances need of scripts and sprites; the runner installs it.
struct EffectServices {
    // The sprite index of a name, -1 when none.
    int32_t (*findSprite)(const char* name) = nullptr;
    // A new struct made by the named constructor script, or null.
    ScriptObject* (*constructEffect)(const char* script) = nullptr;
};
void Effect_SetServices(const EffectServices& services);

// Calls the host's member of that name when it is a function; silently does
// nothing otherwise.
void FilterHost_CallEvent(ScriptObject* host, const char* event, int argc, RValue* args);

namespace EffectsManager {
// A new instance of the named type; null when its shader or constructor does
// not exist or its kind is not recognised.
EffectInstance* CreateEffect(const char* name);
} // namespace EffectsManager
