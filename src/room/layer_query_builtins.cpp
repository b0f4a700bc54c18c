// Layer query built-ins: list a room's layers and a layer's elements, read
// a layer's name, change a layer's depth, find an element's layer and kind,
// move an element to another layer and force one drawing depth.
#include <algorithm>
#include <vector>

#include "core/debug_console.h"
#include "object/instance.h"
#include "room/layer_builtin_support.h"
#include "room/layer_builtins.h"
#include "room/layer_instance.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

using namespace LayerManager;

// Layers with the dynamic flag set are left out. The ids come in list order, which is ascending
// depth. A null working room leaves the result at -1, while a room without a listed layer still
// goes through Layer_SetIdArray with a count of 0.
void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    CRoom* room = Layer_WorkingRoom();
    if (!room) return;
    std::vector<int32_t> ids;
    for (const CLayer* l = room->layers.first; l; l = l->next)
        if (!l->dynamic) ids.push_back(l->id);
    Layer_SetIdArray(result, ids.data(), static_cast<int32_t>(ids.size()));
}

// Lists ids in the layer's own element order. The only elements filtered out are instance elements
// whose instance is dead or about to be destroyed, so other kinds always reach the array.
void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) {
        OutputConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<int32_t> ids;
    // The stored element count bounds the walk along with the null link, so at most that many
    // elements are visited.
    int32_t left = layer->elements.count;
    for (const CLayerElement* e = layer->elements.first; e && left > 0; e = e->next, --left) {
        if (e->kind == ELEMENT_INSTANCE) {
            const CInstance* instance = static_cast<const CLayerInstanceElement*>(e)->instance;
            // Either flag alone is enough to drop the element. An instance element with a null
            // instance pointer passes this test and is still listed.
            if (instance && (LayerInstance_Flags(instance) & (INSTANCE_DEAD | INSTANCE_PENDING_DESTROY)) != 0) continue;
        }
        ids.push_back(e->id);
    }
    Layer_SetIdArray(result, ids.data(), static_cast<int32_t>(ids.size()));
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) {
        OutputConsole->Output("layer_get_name() - can't find specified layer\n");
        return;
    }
    // A layer without a name gives an empty string, which a script can tell from the -1 left when
    // no layer is found.
    SetStringRValue(&result, layer->name ? layer->name : "");
}

// The result stays -1 after a successful change too, so a script cannot read success from it.
void F_LayerDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) {
        OutputConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = HVGetInt32(args, 1);
    // Stopping at an equal depth keeps the layer's place among layers of the same depth and leaves
    // g_DepthChangedList untouched.
    if (depth == layer->depth) return;
    SetLayerDepth(room, layer, depth, false);
    // Instances carry a depth of their own, so those on the layer are given the new one as well.
    // Other element kinds are skipped because only the layer's depth changes for them here.
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!instance) continue;
        LayerInstance_SetDepth(instance, static_cast<float>(depth));
        // An instance already waiting in the list is not added again, for example when the layer's
        // depth is changed twice before the list is emptied.
        if (std::find(g_DepthChangedList.begin(), g_DepthChangedList.end(), instance) == g_DepthChangedList.end())
            g_DepthChangedList.push_back(instance);
    }
}

// The element named by args[0] for the element built-ins that log a missing
// room or element under their own name.
CLayerElement* LoggedElement(CRoom* room, RValue* args, const char* name)
{
    // Null covers both failures, and each is logged here, so callers just return and keep their
    // -1. The name is passed without parentheses because the message format adds them.
    if (!room) {
        OutputConsole->Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    CLayerElement* element = GetElementFromID(room, HVGetInt32(args, 0));
    if (!element) OutputConsole->Output("%s() - can't find specified element\n", name);
    return element;
}

void F_LayerGetElementLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    CLayerElement* element = LoggedElement(Layer_WorkingRoom(), args, "layer_get_element_layer");
    if (!element) return;
    // Being found by id does not prove that the element's layer pointer is set, so it is tested
    // before the id is read through it.
    if (!element->layer) {
        OutputConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    // InitReal has already made the result a real, so only its value has to be replaced.
    result.val = element->layer->id;
}

// Answers the element's ELEMENT_ kind number. A missing room or element has been logged by
// LoggedElement and leaves -1.
void F_LayerGetElementType(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    if (CLayerElement* element = LoggedElement(Layer_WorkingRoom(), args, "layer_get_element_type"))
        result.val = element->kind;
}

void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayerElement* element = LoggedElement(room, args, "layer_element_move");
    if (!element) return;
    // The target is looked up by numeric id only, unlike the layer arguments that go through
    // Layer_FromArg.
    CLayer* target = GetLayerFromID(room, HVGetInt32(args, 1));
    if (!target) {
        OutputConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    // A dynamic layer emptied by the move stays in the room. The result remains -1 even when the
    // element has moved.
    MoveElement(room, element, target);
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!Layer_CheckCount(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    SetDrawDepthForced(HVGetBool(args, 0));
    // The depth is read as a whole number and stored even when the first argument turns forcing
    // off, so layer_get_forced_depth reports it either way. An argument of 20000 is stored as
    // 16000.
    SetForcedDrawDepth(std::clamp(static_cast<float>(HVGetInt32(args, 1)), -16000.0f, 16000.0f));
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Layer_SetReal(result, IsDrawDepthForced() ? 1.0 : 0.0);
}

void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Layer_SetReal(result, GetForcedDrawDepth());
}

// The number in each row matches the count that the function gives to Layer_CheckCount, where it
// makes that check, so the two must change together.
const BuiltinEntry kQueryFunctions[] = {
    {"layer_get_all", F_LayerGetAll, 0},
    {"layer_get_all_elements", F_LayerGetAllElements, 1},
    {"layer_get_name", F_LayerGetName, 1},
    {"layer_depth", F_LayerDepth, 2},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1},
    {"layer_get_element_type", F_LayerGetElementType, 1},
    {"layer_element_move", F_LayerElementMove, 2},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
};

} // namespace

// The functions and their table have internal linkage, so this call is what makes them reachable
// by their script names.
void RegisterLayerQueryFunctions()
{
    AddBuiltinFunctions(kQueryFunctions);
}
