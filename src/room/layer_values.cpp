// A layer's collectable values (begin script, end script, effect) and the
// proxy that shows them to the collector.
#include "room/layer_gc_proxy.h"
#include "room/layer_records.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/runtime_error.h"

namespace {

// Stores a value the collector must see through the layer's proxy.
void StoreValue(CLayer* layer, RValue* field, const RValue* value)
{
    if (KindOf(*value) == VALUE_OBJECT && !layer->gcProxy) layer->gcProxy = new LayerGCProxy(layer);
    GCOwnerScope owner(layer->gcProxy);
    AssignRValue(field, value);
}

void StoreScript(CLayer* layer, RValue* field, const RValue* value, const char* builtinName)
{
    if (!IsScriptReference(value)) RaiseRuntimeError("%s :: invalid script reference", builtinName);
    StoreValue(layer, field, value);
}

} // namespace

void GCProxy_MarkHeld(const CLayer* layer)
{
    for (const RValue* v : {&layer->beginScript, &layer->endScript, &layer->effect}) GCProxy_MarkValue(v);
}

void CLayer::SetBeginScript(const RValue* value)
{
    StoreScript(this, &beginScript, value, "layer_script_begin");
}

void CLayer::SetEndScript(const RValue* value)
{
    StoreScript(this, &endScript, value, "layer_script_end");
}

void CLayer::SetFX(const RValue* value)
{
    StoreValue(this, &effect, value);
}
