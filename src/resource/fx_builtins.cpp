/*
 * Lets scripts create effect objects, read and change their parameters, and attach them to layers.
 * Each built-in first stores a default result, then checks the argument count, then the effect
 * object or the layer, and replaces the default only when it has something to return. Parameter
 * values live on the effect's host object, while the effect's type lists which parameters exist.
 * The layer functions also maintain the room's list of effect layers, which the per-frame step and
 * the room events walk.
 */
#include "resource/fx_builtins.h"

#include <algorithm>
#include <cstring>

#include "render/effect_instance.h"
#include "room/layer_builtin_support.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"

namespace {

// SetupLayerEffect in effect_layers.cpp writes the same property by its literal name, so the two
// spellings must stay equal.
constexpr const char* kSingleLayer = "zkAffectsSingleLayerOnly";

// Frees the old value first, so a built-in can set a default and later call this again to replace
// it.
void Real(RValue& result, double value)
{
    FreeRValue(&result);
    InitReal(result, value);
}

// Must come before any access to args, since FxArg and the fetchers do not check the count. The
// false return matters while errors are suppressed: the caller then leaves with its default
// result.
bool Count(int argc, int expected, const char* name)
{
    if (argc == expected) return true;
    RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

// The FX object of an argument, raising "<name>() - <message>" when it is not one.
EffectInstance* FxArg(RValue* args, int index, const char* name, const char* message)
{
    if (IsEffectInstance(&args[index])) return static_cast<EffectInstance*>(args[index].pObj);
    RaiseRuntimeError("%s() - %s", name, message);
    return nullptr;
}

bool HasParameters(const EffectInstance* fx)
{
    return fx->host && fx->type && !fx->type->parameters.empty();
}

// Exact, case-sensitive search. Null means that the effect has no type, the name is null or the
// type declares no such parameter. The pointer refers into the type's own list.
const EffectParameterInfo* Parameter(const EffectInstance* fx, const char* name)
{
    if (!fx->type || !name) return nullptr;
    for (const EffectParameterInfo& p : fx->type->parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// Overwrites without freeing, so `out` must hold nothing that needs release; callers free their
// result first.
void ObjectValue(RValue* out, ScriptObject* object)
{
    out->pObj = object;
    out->flags = 0;
    out->kind = VALUE_OBJECT;
}

ScriptObject* NewStruct(const char* className)
{
    RValue v;
    ScriptObject* o = NewPlainStruct(&v);
    o->className = className;
    return o;
}

} // namespace

void F_fx_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 1, "fx_create")) return;
    EffectInstance* fx = EffectsManager::CreateEffect(HVGetString(args, 0));
    // An effect that could not be created leaves the result at -1.
    if (!fx) return;
    FreeRValue(&result);
    ObjectValue(&result, fx);
}

void F_fx_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 1, "fx_get_name")) return;
    const EffectInstance* fx = FxArg(args, 0, "fx_get_name", "parameter should be an FX object");
    if (!fx || !fx->type) return;
    FreeRValue(&result);
    CreateStringRValue(&result, fx->type->name.c_str());
}

void F_fx_get_parameter_names(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 1, "fx_get_parameter_names")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameter_names", "parameter should be an FX object");
    if (fx) fx->GetParameterNames(&result);
}

void F_fx_get_parameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 2, "fx_get_parameter")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameter", "first parameter should be an FX object");
    if (!fx) return;
    const RValue* value = fx->GetParameter(HVGetString(args, 1));
    if (!value) return;
    FreeRValue(&result);
    CopyRValueWhole(&result, value);
}

void F_fx_get_parameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 1, "fx_get_parameters")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_parameters", "parameter should be an FX object");
    // An effect without a host, a type or declared parameters gives -1, not an empty struct.
    if (!fx || !HasParameters(fx)) return;
    // The values go into one struct and toString into a second one that serves as its prototype,
    // so the function does not appear among the parameters themselves.
    ScriptObject* values = NewStruct("EffectParameterObject");
    ScriptObject* prototype = NewStruct("[[EffectParameterObject]]");
    // Ends the chain here, so lookups do not go on past this prototype.
    prototype->prototype = nullptr;
    prototype->AddObject("toString", CreateFunctionObject(DefaultStructToString, 0), RVF_CONFIGURABLE | RVF_WRITABLE);
    values->prototype = prototype;
    // The link was stored by plain assignment, so the garbage collector has to be told that
    // `values` now refers to `prototype`.
    GCWriteBarrier(values, prototype);
    // A declared parameter that has no value is left out, so the struct can have fewer entries
    // than the type lists.
    for (const EffectParameterInfo& p : fx->type->parameters)
        if (const RValue* v = fx->GetParameter(p.name.c_str())) values->AddRValue(p.name.c_str(), v, 0);
    FreeRValue(&result);
    ObjectValue(&result, values);
}

void F_fx_get_single_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    if (!Count(argc, 1, "fx_get_single_layer")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_get_single_layer", "parameter should be an FX object");
    if (!fx) return;
    const RValue* flag = fx->GetSingleLayer();
    // The unset kind is tested before the conversion; a missing or unset flag counts as off and
    // the result stays 0.
    if (flag && KindOf(*flag) != VALUE_UNSET && RValueToBool(flag)) Real(result, 1);
}

void F_fx_set_parameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (argc < 3) {
        RaiseRuntimeError("fx_set_parameter() - wrong number of arguments");
        return;
    }
    EffectInstance* fx = FxArg(args, 0, "fx_set_parameter", "first parameter should be an FX object");
    if (!fx) return;
    const char* name = HVGetString(args, 1);
    // A single value goes to SetParameter as it is; two or more are gathered into an array below.
    if (argc == 3) {
        fx->SetParameter(name, &args[2]);
        return;
    }
    RefArray* a = CreateRefArray();
    // The first two arguments are the effect and the name. With argc 6 the array gets 4 items, and
    // args[2] to args[5] land in items 0 to 3.
    a->Resize(argc - 2);
    for (int i = 2; i < argc; ++i) AssignRValue(&a->items[i - 2], &args[i]);
    RValue array;
    CreateArrayRValue(&array, a);
    // Stored only under a name that the effect's type declares; otherwise the array is dropped.
    // The local value is freed in both cases.
    if (fx->host && Parameter(fx, name)) fx->host->AddRValue(name, &array, 0);
    FreeRValue(&array);
}

void F_fx_set_parameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 2, "fx_set_parameters")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_set_parameters", "first parameter should be an FX object");
    if (!fx) return;
    // The kind alone is not enough, as an object value can hold a null pointer.
    if (KindOf(args[1]) != VALUE_OBJECT || !args[1].pObj) {
        RaiseRuntimeError("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    if (fx->host && fx->type) fx->SetParameters(args[1].pObj);
}

void F_fx_set_single_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 2, "fx_set_single_layer")) return;
    EffectInstance* fx = FxArg(args, 0, "fx_set_single_layer", "first parameter should be an FX object");
    if (!fx) return;
    const bool single = HVGetBool(args, 1);
    if (!fx->host) return;
    // Adds the property when the host lacks it. The slot may hold an earlier value, which is freed
    // before the new 1 or 0 is written.
    RValue* slot = fx->host->GetPropertyByNameAdd(kSingleLayer);
    if (!slot) return;
    FreeRValue(slot);
    InitInt32(*slot, single ? 1 : 0);
}

void F_layer_set_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 2, "layer_set_fx")) return;
    // Called just for the check: a wrong second argument ends the call before the layer is looked
    // up or changed.
    if (!FxArg(args, 1, "layer_set_fx", "second parameter should be an FX object")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) return;
    layer->SetFX(&args[1]);
    // Without the id in the room's list the effect would sit on the layer but get no step or room
    // events.
    room->AddEffectLayer(layer->id);
}

void F_layer_get_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_fx")) return;
    const CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer || !IsEffectInstance(&layer->effect)) return;
    FreeRValue(&result);
    CopyRValueWhole(&result, &layer->effect);
}

void F_layer_clear_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_clear_fx")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) return;
    RValue undefined;
    InitUndefined(undefined);
    layer->SetFX(&undefined);
    // The layer has already lost its effect at this point, listed or not. The id is removed by
    // moving the last one into its place: clearing 7 in 3, 7, 9, 4 gives 3, 4, 9. The order of the
    // list is therefore not kept.
    std::vector<int32_t>& ids = room->effectLayerIds;
    const auto found = std::find(ids.begin(), ids.end(), layer->id);
    if (found == ids.end()) return;
    *found = ids.back();
    ids.pop_back();
}

void F_layer_enable_fx(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    if (!Count(argc, 2, "layer_enable_fx")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    const bool enable = HVGetBool(args, 1);
    // The effect stays on the layer. EffectsManager::Step copies this flag into effectActive, so a
    // change shows there from the next step on.
    if (layer) layer->effectEnabled = enable;
}

void F_layer_fx_is_enabled(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The default is 1, so a layer that is not found reports its effects as enabled.
    Real(result, 1);
    if (!Count(argc, 1, "layer_fx_is_enabled")) return;
    const CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (layer) Real(result, layer->effectEnabled ? 1 : 0);
}
