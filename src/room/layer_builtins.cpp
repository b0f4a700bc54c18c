// Layer built-ins: find layers by name, id or depth, create and destroy
// them, put instances on them, read and change their visibility, offset,
// scroll speeds, scripts and shader, and choose the room they act on.
#include "room/layer_builtins.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "core/debug_console.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "room/layer_builtin_support.h"
#include "room/layer_instance.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

using namespace LayerManager;

// Reads its argument as a name only, without the id lookup that Layer_FromArg offers. A wrong
// count, a null name, no working room and an unknown name all leave the -1 set at the start.
void F_LayerGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The success path writes only result.val, so the real kind has to be set here first.
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_id() - wrong number of arguments")) return;
    const char* text = HVGetString(args, 0);
    CRoom* room = Layer_WorkingRoom();
    if (!room || !text) return;
    if (CLayer* layer = GetLayerFromName(room, text)) result.val = layer->id;
}

// Answers with an array in every case, so scripts can index the result without testing its type.
// When nothing matches, the array holds the single value -1 instead of being empty.
void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t none = -1;
    CRoom* room = Layer_WorkingRoom();
    // The room is tested first, so with no working room the argument count is not checked and no
    // error is raised.
    if (!room || !Layer_CheckCount(argc, 1, "layer_get_id_at_depth() - takes a single argument")) {
        Layer_SetIdArray(result, &none, 1);
        return;
    }
    const int32_t depth = HVGetInt32(args, 0);
    std::vector<int32_t> ids;
    // Matches keep the order of the room's layer list, and dynamic layers are passed over. With
    // layers 3, 5 and 8 all at depth 100 and 5 dynamic, asking for 100 gives [3, 8].
    for (const CLayer* l = room->layers.first; l; l = l->next)
        if (!l->dynamic && l->depth == depth) ids.push_back(l->id);
    if (ids.empty()) Layer_SetIdArray(result, &none, 1);
    else Layer_SetIdArray(result, ids.data(), static_cast<int32_t>(ids.size()));
}

// A layer that cannot be found is reported on the console and answered with -1; unlike a wrong
// argument count, it is not a script error.
void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_depth() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) {
        OutputConsole->Output("layer_get_depth() - layer not found in current room\n");
        return;
    }
    result.val = layer->depth;
}

// Takes a depth and an optional name, and answers the new layer's id. Too few arguments or a null
// from AddLayer raise a script error and leave -1 in result.
void F_LayerCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (argc < 1) {
        RaiseRuntimeError("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = HVGetInt32(args, 0);
    // args[1] may be read only when argc says it was passed; a null name selects the generated one
    // below.
    const char* name = argc >= 2 ? HVGetString(args, 1) : nullptr;
    CLayer* layer = AddLayer(Layer_WorkingRoom(), depth, name);
    if (!layer) {
        RaiseRuntimeError("layer_create() - can't create layer");
        return;
    }
    // The name is generated after AddLayer because it is built from the id the layer received.
    if (!name) {
        // Sixteen bytes are exactly enough: "_layer_" takes 7, a 32-bit id at most 8 hexadecimal
        // digits, and the terminator 1. Layer id 255 becomes "_layer_ff".
        char generated[16];
        std::snprintf(generated, sizeof generated, "%s_%x", "_layer", static_cast<unsigned>(layer->id));
        layer->SetName(generated);
    }
    result.val = layer->id;
}

// Accepts a name or an id, but passes on the id of the layer it found. The room cannot be null at
// the DestroyLayer call, since Layer_FromArg gives no layer for a null room. The result is -1 even
// after a successful call.
void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_destroy() - wrong number of arguments")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) {
        OutputConsole->Output("layer_destroy() - layer not found in current room\n");
        return;
    }
    DestroyLayer(room, layer->id);
}

// Removes the instance elements of one layer and leaves its other elements in place. The result
// stays -1 whether or not anything was removed.
void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    // No working room ends the call silently; only a layer missing from an existing room is
    // reported on the console.
    if (!room) return;
    if (!layer) {
        OutputConsole->Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // The walk changes the list it runs over, so it must not read e after RemoveElement. It
    // remembers the element before e and continues from that one's next link, or from the list
    // head when e was first. With a sprite A followed by instances B and C, removing B resumes at
    // A's next, which is then C.
    CLayerElement* e = layer->elements.first;
    while (e) {
        if (e->kind != ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        CLayerElement* before = e->prev;
        RemoveElement(room, e->id, false, true);
        e = before ? before->next : layer->elements.first;
    }
}

// Works in two ways. In the running room the id must belong to a live instance, which is moved to
// the layer. In any other room nothing is looked up: the layer gets an element that records the
// instance id.
void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "layer_add_instance() - wrong number of arguments")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) {
        RaiseRuntimeError("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = HVGetInt32(args, 1);
    if (Layer_IsRunningRoom(room)) {
        CInstance* instance = LayerInstance_Find(id);
        if (!instance) {
            RaiseRuntimeError("layer_add_instance() - could not find specified instance");
            return;
        }
        // The instance is taken out first, then added to the new layer, so that it does not stay
        // listed in its former place.
        RemoveInstance(room, instance);
        AddInstanceToLayer(room, layer, instance);
        return;
    }
    // Clears an earlier entry for this instance id before the new element is added, so repeating
    // the call does not pile up entries for it.
    RemoveInstanceIdFromLayer(room, id);
    // The cast relies on ELEMENT_INSTANCE making AllocElement return a CLayerInstanceElement. Two
    // ids are involved: instanceId is the script's argument, while id is a fresh number that
    // identifies the element itself. Both are set before AddElement receives the element.
    auto* element = static_cast<CLayerInstanceElement*>(AllocElement(ELEMENT_INSTANCE));
    element->instanceId = id;
    element->id = NewElementId();
    AddElement(room, layer, element, false);
}

// Whether the instance, or an object that descends from objectIndex, is the
// object of a bound instance on the layer.
bool LayerHoldsObject(const CLayer* layer, int32_t objectIndex)
{
    // Tries the cheapest match first: the instance's own object, then its direct parent, then the
    // parent's ancestors through InheritsFrom. For an instance of object 7 with parent 4 and
    // grandparent 2, a search for 2 fails on 7 and on 4, then succeeds when object 4 is asked
    // whether it inherits from 2.
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != ELEMENT_INSTANCE) continue;
        const CInstance* instance = static_cast<const CLayerInstanceElement*>(e)->instance;
        // An element may carry an instance id without a bound instance; F_LayerAddInstance fills
        // in only instanceId for a room that is not running.
        if (!instance) continue;
        if (instance->i_objectindex == objectIndex) return true;
        const CObject* object = ObjectTable_Find(instance->i_objectindex);
        // A negative parent index means the object has no parent, so no further match is possible
        // for this instance.
        if (!object || object->m_parentIndex < 0) continue;
        if (object->m_parentIndex == objectIndex) return true;
        if (const CObject* parent = ObjectTable_Find(object->m_parentIndex); parent && parent->InheritsFrom(objectIndex))
            return true;
    }
    return false;
}

// The second argument can be an object index or an instance id. Both forms answer a bool, and a
// missing layer or instance gives false with a console line.
void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitBool(result, false);
    if (!Layer_CheckCount(argc, 2, "layer_has_instance() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) {
        OutputConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = HVGetInt32(args, 1);
    // The number alone selects the meaning: 99999 is still taken as an object index, 100000 is the
    // first value taken as an instance id.
    if (value < 100000) {
        InitBool(result, LayerHoldsObject(layer, value));
        return;
    }
    CInstance* instance = LayerInstance_Find(value);
    if (!instance) {
        OutputConsole->Output("layer_has_instance() - could not find specified instance\n");
        return;
    }
    // Both tests are needed, because LayerInstance_SetLayerId can change the stored layer id
    // without touching the on-layer flag.
    InitBool(result, LayerInstance_OnLayer(instance) && LayerInstance_LayerId(instance) == layer->id);
}

// The result is -1 on success as well, so it tells a script nothing about whether the layer was
// found.
void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "layer_set_visible() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) {
        OutputConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
        return;
    }
    layer->visible = HVGetBool(args, 1);
}

// A missing layer answers 0, the same as a hidden one; the console line is what distinguishes
// them.
void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_visible() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) {
        OutputConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
        return;
    }
    result.val = layer->visible ? 1.0 : 0.0;
}

// Not finding the layer is an ordinary answer here, so nothing is written to the console. With no
// working room the answer is 0 as well.
void F_LayerExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!Layer_CheckCount(argc, 1, "layer_exists() - wrong number of arguments")) return;
    result.val = Layer_FromArg(Layer_WorkingRoom(), args, 0) ? 1.0 : 0.0;
}

// The plain field accessors: a setter stores args[1] into the layer found by
// args[0] (the value is fetched only for a found layer); a getter answers
// the field, or its default when no layer is found.
struct LayerSetter {
    const char* countMessage;
    // F_LayerSet calls this only with a layer that was found and after checking for two arguments,
    // so store may read args[1] without further tests.
    void (*store)(CLayer* layer, RValue* args);
};
struct LayerGetter {
    const char* countMessage;
    // The answer when the layer is not found or the count is wrong: 0 for offsets and speeds, -1
    // for the shader, the value Layer_SetShader treats as no shader.
    double missing;
    double (*read)(const CLayer* layer);
};

const LayerSetter kSetters[] = {
    {"layer_x() - wrong number of arguments", [](CLayer* l, RValue* a) { l->x = HVGetFloat(a, 1); }},
    {"layer_y() - wrong number of arguments", [](CLayer* l, RValue* a) { l->y = HVGetFloat(a, 1); }},
    {"layer_hspeed() - wrong number of arguments", [](CLayer* l, RValue* a) { l->hspeed = HVGetFloat(a, 1); }},
    {"layer_vspeed() - wrong number of arguments", [](CLayer* l, RValue* a) { l->vspeed = HVGetFloat(a, 1); }},
    {"layer_shader() - wrong number of arguments", [](CLayer* l, RValue* a) { l->shader = HVGetInt32(a, 1); }},
};
// These values are row numbers in kSetters, so both must keep the same order. kSetShader is 4, the
// fifth row; a row inserted in the table needs its enumerator at the same place.
enum { kSetX, kSetY, kSetHSpeed, kSetVSpeed, kSetShader };

const LayerGetter kGetters[] = {
    {"layer_get_x() - wrong number of arguments", 0.0, [](const CLayer* l) { return double{l->x}; }},
    {"layer_get_y() - wrong number of arguments", 0.0, [](const CLayer* l) { return double{l->y}; }},
    {"layer_get_hspeed() - wrong number of arguments", 0.0, [](const CLayer* l) { return double{l->hspeed}; }},
    {"layer_get_vspeed() - wrong number of arguments", 0.0, [](const CLayer* l) { return double{l->vspeed}; }},
    {"layer_get_shader() - wrong number of arguments", -1.0,
     [](const CLayer* l) { return static_cast<double>(l->shader); }},
};
// Row numbers in kGetters, tied to its order in the same way. A mismatch would still compile and
// read the wrong field.
enum { kGetX, kGetY, kGetHSpeed, kGetVSpeed, kGetShader };

// Each N gives a separate function with the signature the built-in table needs, so one body serves
// all the setters. F_LayerSet<kSetY>, for example, uses row 1 and stores into y. A missing layer
// is ignored without a message, and the result is -1 either way.
template <int N>
void F_LayerSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, kSetters[N].countMessage)) return;
    if (CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0)) kSetters[N].store(layer, args);
}

// The row's default goes into result first and is overwritten only when a layer is found, so
// failure needs no branch of its own.
template <int N>
void F_LayerGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, kGetters[N].missing);
    if (!Layer_CheckCount(argc, 1, kGetters[N].countMessage)) return;
    if (CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0)) result.val = kGetters[N].read(layer);
}

// Hands the script value to the layer as it came, either a script index or a method;
// Layer_RunScript tells them apart when it runs. A missing layer is ignored silently.
void F_LayerScriptBegin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "layer_script_begin() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) return;
    layer->SetBeginScript(&args[1]);
    // The layer scripts need an instance to run as.
    if (layer->HasBeginScript()) EnsureScriptInstance();
}

// Mirrors F_LayerScriptBegin for the end script, including the script instance that is created
// only when a script is really set.
void F_LayerScriptEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "layer_script_end() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) return;
    layer->SetEndScript(&args[1]);
    if (layer->HasEndScript()) EnsureScriptInstance();
}

// Copies the whole value instead of writing result.val, because the stored script may be a method
// object and not a number.
void F_LayerGetScriptBegin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_script_begin() - wrong number of arguments")) return;
    if (CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0)) AssignRValue(&result, &layer->beginScript);
}

void F_LayerGetScriptEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_script_end() - wrong number of arguments")) return;
    if (CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0)) AssignRValue(&result, &layer->endScript);
}

// The index is not checked here. Layer_WorkingRoom tests it on every call, so an index with no
// room behind it makes the built-ins act on the running room. The setting lasts until it is
// changed or reset.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        RaiseRuntimeError("layer_set_target_room() - wrong number of arguments");
        return;
    }
    SetTargetRoom(HVGetInt32(args, 0));
}

// Reports the stored index itself, even when Layer_WorkingRoom would fall back to the running
// room.
void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    FreeRValue(&result);
    InitReal(result, GetTargetRoomIndex());
}

// -1 fails the target >= 0 test in Layer_WorkingRoom, which brings the built-ins back to the
// running room.
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int, RValue*)
{
    SetTargetRoom(-1);
}

// Binds script names to handlers; the template entries choose their table row through the
// enumerator. layer_create is listed with 2 although its handler also accepts a depth alone.
const BuiltinEntry kLayerFunctions[] = {
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
    {"layer_get_depth", F_LayerGetDepth, 1},
    {"layer_create", F_LayerCreate, 2},
    {"layer_destroy", F_LayerDestroy, 1},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1},
    {"layer_add_instance", F_LayerAddInstance, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
    {"layer_set_visible", F_LayerSetVisible, 2},
    {"layer_get_visible", F_LayerGetVisible, 1},
    {"layer_exists", F_LayerExists, 1},
    {"layer_x", F_LayerSet<kSetX>, 2},
    {"layer_y", F_LayerSet<kSetY>, 2},
    {"layer_get_x", F_LayerGet<kGetX>, 1},
    {"layer_get_y", F_LayerGet<kGetY>, 1},
    {"layer_hspeed", F_LayerSet<kSetHSpeed>, 2},
    {"layer_vspeed", F_LayerSet<kSetVSpeed>, 2},
    {"layer_get_hspeed", F_LayerGet<kGetHSpeed>, 1},
    {"layer_get_vspeed", F_LayerGet<kGetVSpeed>, 1},
    {"layer_script_begin", F_LayerScriptBegin, 2},
    {"layer_script_end", F_LayerScriptEnd, 2},
    {"layer_shader", F_LayerSet<kSetShader>, 2},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1},
    {"layer_get_shader", F_LayerGet<kGetShader>, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
};

} // namespace

void RegisterLayerCoreFunctions()
{
    AddBuiltinFunctions(kLayerFunctions);
}
