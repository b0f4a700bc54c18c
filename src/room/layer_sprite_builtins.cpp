// Sprite element built-ins: find, create and destroy sprite elements (a
// sprite placed on a layer without an instance behind it) and read or change
// each of their properties; and the two built-ins that deactivate or
// reactivate every instance on a layer at once.
#include <algorithm>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "object/instance.h"
#include "room/layer_builtin_support.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

using namespace LayerManager;

// Resolves argument 0 in the working room, asking for ELEMENT_SPRITE, which is what makes the
// downcast valid. The result can be null and each caller tests it.
CLayerSpriteElement* SpriteElement(RValue* args)
{
    return static_cast<CLayerSpriteElement*>(Layer_ElementFromArg(Layer_WorkingRoom(), args, 0, ELEMENT_SPRITE));
}

// Looks an element up by name on one layer. The kind is tested after the name, so a named element
// that is not a sprite gives -1, the same as a missing layer or name.
void F_SpriteGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "layer_sprite_get_id() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* element = Layer_FindNamedElement(layer, HVGetString(args, 1));
    if (element && element->kind == ELEMENT_SPRITE) result.val = element->id;
}

// Looks only at the given layer, so a valid sprite element on another layer gives 0. The kind test
// keeps the id of, say, a tilemap on this layer from counting as a sprite.
void F_SpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!Layer_CheckCount(argc, 2, "layer_sprite_exists() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* element = Layer_FindElementOnLayer(layer, HVGetInt32(args, 1));
    result.val = element && element->kind == ELEMENT_SPRITE ? 1.0 : 0.0;
}

// Arguments are layer, x, y and sprite index. A missing layer raises an error here, whereas the
// lookup built-ins above just return their default.
void F_SpriteCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 4, "layer_sprite_create() - wrong number of arguments")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) {
        RaiseRuntimeError("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    // Taken from the pool only once the layer is known, so the error path has no record to give
    // back. Fields not set below keep what AllocElement supplies.
    auto* element = static_cast<CLayerSpriteElement*>(AllocElement(ELEMENT_SPRITE));
    element->spriteIndex = HVGetInt32(args, 3);
    element->x = HVGetFloat(args, 1);
    element->y = HVGetFloat(args, 2);
    // AddNewElement links the record into the layer and its return value goes to the script; the
    // last argument tells it whether the room is the running one.
    result.val = AddNewElement(room, layer, element, Layer_IsRunningRoom(room));
}

// The result is -1 whether or not something was removed, so scripts cannot use it as a success
// test.
void F_SpriteDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_sprite_destroy() - wrong number of arguments")) return;
    const int32_t id = HVGetInt32(args, 0);
    if (CRoom* room = Layer_WorkingRoom()) RemoveElement(room, id, true, false);
}

// Sets the shown frame. It stands apart from kSetters because it may have to change two fields
// together, and its result is 0 where the table's setters return -1.
void F_SpriteIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!Layer_CheckCount(argc, 2, "layer_sprite_index() - wrong number of arguments")) return;
    CLayerSpriteElement* element = SpriteElement(args);
    if (!element) return;
    const float index = HVGetFloat(args, 1);
    // A sprite whose frames a sequence times is shown from the keyframe of
    // the wrapped index, and its sequence position moves there.
    const CSprite* sprite = Sprite_Get(element->spriteIndex);
    // Filled in by SequenceFramePosition and used only when that call returns true.
    float wrapped = 0, position = 0;
    if (sprite && sprite->SequenceFramePosition(index, &wrapped, &position)) {
        element->imageIndex = wrapped;
        element->sequencePosition = position;
        return;
    }
    // Reached for a plain sprite and also when the sprite index finds no sprite. The value is
    // stored unwrapped, so 7.5 on a four-frame sprite stays 7.5 in the element.
    element->imageIndex = index;
}

struct SpriteSetter {
    // The whole error text, not just the built-in's name, since it is handed to Layer_CheckCount
    // as it is.
    const char* countMessage;
    // Called only with a non-null element and after the count check, so argument 1 is present.
    void (*store)(CLayerSpriteElement* element, RValue* args);
};
struct SpriteGetter {
    const char* countMessage;
    // Returned when the element is not found. These are neutral values: 1 for the scales, -1 for
    // the sprite and frame index, 0 for the rest.
    double missing;
    double (*read)(const CLayerSpriteElement* element);
};

// Nine rows in the order of the enum below, kSprite to kY. The blend is read as a signed integer
// and stored as unsigned, so -1 is kept as 0xFFFFFFFF.
const SpriteSetter kSetters[] = {
    {"layer_sprite_change() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->spriteIndex = HVGetInt32(a, 1); }},
    {"layer_sprite_speed() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->imageSpeed = HVGetFloat(a, 1); }},
    {"layer_sprite_xscale() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->xscale = HVGetFloat(a, 1); }},
    {"layer_sprite_yscale() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->yscale = HVGetFloat(a, 1); }},
    {"layer_sprite_angle() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->angle = HVGetFloat(a, 1); }},
    {"layer_sprite_blend() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->blend = static_cast<uint32_t>(HVGetInt32(a, 1)); }},
    {"layer_sprite_alpha() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->alpha = HVGetFloat(a, 1); }},
    {"layer_sprite_x() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->x = HVGetFloat(a, 1); }},
    {"layer_sprite_y() - wrong number of arguments",
     [](CLayerSpriteElement* e, RValue* a) { e->y = HVGetFloat(a, 1); }},
};
// Shared row numbers of kSetters and kGetters. kIndex is 9 and has a row in kGetters only, so it
// must stay last and must not be used with F_SpriteSet, which would read past the end of kSetters.
enum { kSprite, kSpeed, kXScale, kYScale, kAngle, kBlend, kAlpha, kX, kY, kIndex };

// Ten rows, the first nine in step with kSetters. Blend is widened from unsigned, so 0xFFFFFFFF
// reads back as 4294967295, not -1. The float fields widen exactly, which shows their limited
// precision: a scale set to 0.1 reads back as about 0.1000000015.
const SpriteGetter kGetters[] = {
    {"layer_sprite_get_sprite() - wrong number of arguments", -1.0,
     [](const CLayerSpriteElement* e) { return static_cast<double>(e->spriteIndex); }},
    {"layer_sprite_get_speed() - wrong number of arguments", 0.0,
     [](const CLayerSpriteElement* e) { return double{e->imageSpeed}; }},
    {"layer_sprite_get_xscale() - wrong number of arguments", 1.0,
     [](const CLayerSpriteElement* e) { return double{e->xscale}; }},
    {"layer_sprite_get_yscale() - wrong number of arguments", 1.0,
     [](const CLayerSpriteElement* e) { return double{e->yscale}; }},
    {"layer_sprite_get_angle() - wrong number of arguments", 0.0,
     [](const CLayerSpriteElement* e) { return double{e->angle}; }},
    {"layer_sprite_get_blend() - wrong number of arguments", 0.0,
     [](const CLayerSpriteElement* e) { return static_cast<double>(e->blend); }},
    {"layer_sprite_get_alpha() - wrong number of arguments", 0.0,
     [](const CLayerSpriteElement* e) { return double{e->alpha}; }},
    {"layer_sprite_get_x() - wrong number of arguments", 0.0,
     [](const CLayerSpriteElement* e) { return double{e->x}; }},
    {"layer_sprite_get_y() - wrong number of arguments", 0.0,
     [](const CLayerSpriteElement* e) { return double{e->y}; }},
    {"layer_sprite_get_index() - wrong number of arguments", -1.0,
     [](const CLayerSpriteElement* e) { return double{e->imageIndex}; }},
};

// A missing element is ignored without an error, and the result is -1 in every case.
template <int N>
void F_SpriteSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, kSetters[N].countMessage)) return;
    if (CLayerSpriteElement* element = SpriteElement(args)) kSetters[N].store(element, args);
}

// The result is set in three stages. For the x scale, a wrong count leaves -1, a missing element
// gives 1, and a found one gives its own value.
template <int N>
void F_SpriteGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, kGetters[N].countMessage)) return;
    result.val = kGetters[N].missing;
    if (CLayerSpriteElement* element = SpriteElement(args)) result.val = kGetters[N].read(element);
}

// Keeps an instance in the pending list at most once, so deactivating and reactivating it before
// the list is emptied leaves one entry, with the instance's own flag holding the final state. The
// search is linear: queueing 100 new instances into an empty list compares 0 + 1 + ... + 99 = 4950
// entries.
void QueueActivationChange(CInstance* instance)
{
    if (std::find(g_PendingActivationList.begin(), g_PendingActivationList.end(), instance) ==
        g_PendingActivationList.end())
        g_PendingActivationList.push_back(instance);
}

// Instance elements keep active instances first and deactivated ones last:
// deactivation walks from the front and stops at the first deactivated one,
// activation walks from the back and stops at the first active one.
void F_InstanceDeactivateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!Layer_CheckCount(argc, 1, "instance_deactivate_layer() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) return;
    // With active A and B followed by deactivated C and D, the walk changes A and B and stops at
    // C. The next pointer is read after the body has run, so SetDeactivated must leave the element
    // linked where it is.
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        // Other element kinds, and instance elements without an instance, say nothing about the
        // active-first order. They are passed over and do not end the walk.
        if (e->kind != ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!instance) continue;
        // Everything behind this point is already deactivated, so stopping saves the rest of the
        // list. That holds only while whatever inserts or moves instance elements keeps the order.
        if (instance->m_Instflags & INSTANCE_DEACTIVATED) break;
        // The flag changes at once, while the instance is also queued for the work that is done
        // later from the pending list.
        instance->SetDeactivated(true);
        QueueActivationChange(instance);
    }
}

// Mirror image of F_InstanceDeactivateLayer, walking from the last element. With active A followed
// by deactivated B and C, it reactivates C, then B, and stops at A.
void F_InstanceActivateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!Layer_CheckCount(argc, 1, "instance_activate_layer() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) return;
    for (CLayerElement* e = layer->elements.last; e; e = e->prev) {
        if (e->kind != ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!instance) continue;
        // The first active instance met from the back ends the walk, since those in front of it
        // are active too.
        if (!(instance->m_Instflags & INSTANCE_DEACTIVATED)) break;
        instance->SetDeactivated(false);
        QueueActivationChange(instance);
    }
}

// The enum constant in each row ties a script name to its table row, and the name can differ from
// the field: layer_sprite_change uses kSprite. The last number must equal the count the function
// checks, 2 for setters and 1 for getters.
const BuiltinEntry kSpriteFunctions[] = {
    {"layer_sprite_get_id", F_SpriteGetId, 2},
    {"layer_sprite_exists", F_SpriteExists, 2},
    {"layer_sprite_create", F_SpriteCreate, 4},
    {"layer_sprite_destroy", F_SpriteDestroy, 1},
    {"layer_sprite_change", F_SpriteSet<kSprite>, 2},
    {"layer_sprite_index", F_SpriteIndex, 2},
    {"layer_sprite_speed", F_SpriteSet<kSpeed>, 2},
    {"layer_sprite_xscale", F_SpriteSet<kXScale>, 2},
    {"layer_sprite_yscale", F_SpriteSet<kYScale>, 2},
    {"layer_sprite_angle", F_SpriteSet<kAngle>, 2},
    {"layer_sprite_blend", F_SpriteSet<kBlend>, 2},
    {"layer_sprite_alpha", F_SpriteSet<kAlpha>, 2},
    {"layer_sprite_x", F_SpriteSet<kX>, 2},
    {"layer_sprite_y", F_SpriteSet<kY>, 2},
    {"layer_sprite_get_sprite", F_SpriteGet<kSprite>, 1},
    {"layer_sprite_get_index", F_SpriteGet<kIndex>, 1},
    {"layer_sprite_get_speed", F_SpriteGet<kSpeed>, 1},
    {"layer_sprite_get_xscale", F_SpriteGet<kXScale>, 1},
    {"layer_sprite_get_yscale", F_SpriteGet<kYScale>, 1},
    {"layer_sprite_get_angle", F_SpriteGet<kAngle>, 1},
    {"layer_sprite_get_blend", F_SpriteGet<kBlend>, 1},
    {"layer_sprite_get_alpha", F_SpriteGet<kAlpha>, 1},
    {"layer_sprite_get_x", F_SpriteGet<kX>, 1},
    {"layer_sprite_get_y", F_SpriteGet<kY>, 1},
    {"instance_activate_layer", F_InstanceActivateLayer, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1},
};

} // namespace

// Called by RegisterLayerFunctions after the background built-ins and before the tilemap ones. The
// instance activation built-ins are registered here as well, so dropping this call would remove
// them too.
void RegisterLayerSpriteFunctions()
{
    AddBuiltinFunctions(kSpriteFunctions);
}
