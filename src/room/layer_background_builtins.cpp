// Background element built-ins: find, create and destroy a layer's
// background elements and read or change every property of one. A setter or
// getter on an id that names no background element (or one without data)
// does nothing and reports nothing; its value argument is then never fetched.
#include <cmath>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/memory_manager.h"
#include "room/layer_builtin_support.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

using namespace LayerManager;

// Shared by the setters and getters below. The cast relies on the look-up being asked for
// ELEMENT_BACKGROUND, and a null result covers both a missing element and an element without data.
LayerBackgroundData* BackgroundData(CRoom* room, RValue* args)
{
    auto* element = static_cast<CLayerBackgroundElement*>(Layer_ElementFromArg(room, args, 0, ELEMENT_BACKGROUND));
    return element ? element->data : nullptr;
}

// Finds the background through the layer's own name: the element has to be named like its layer.
// An unnamed layer, no such element, or one of another kind leaves the result at -1.
void F_BackgroundGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_background_get_id() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer || !layer->name) return;
    const CLayerElement* element = Layer_FindNamedElement(layer, layer->name);
    if (element && element->kind == ELEMENT_BACKGROUND) result.val = element->id;
}

// Looks on the given layer alone, so the id of a background on a different layer gives 0, as does
// an element of another kind.
void F_BackgroundExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!Layer_CheckCount(argc, 2, "layer_background_exists() - wrong number of arguments")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* element = Layer_FindElementOnLayer(layer, HVGetInt32(args, 1));
    result.val = element && element->kind == ELEMENT_BACKGROUND ? 1.0 : 0.0;
}

void F_BackgroundCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, "layer_background_create() - wrong number of arguments")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) {
        // Unlike the look-ups above, a missing layer is raised as an error here; the result stays
        // -1 and nothing has been allocated yet.
        RaiseRuntimeError("layer_background_create() - could not find specified layer in current room");
        return;
    }
    auto* element = static_cast<CLayerBackgroundElement*>(AllocElement(ELEMENT_BACKGROUND));
    // The data record is allocated separately from the element. It is reset to a default record
    // first, so fields not set below, such as the tiling flags and the image index, have defined
    // values.
    auto* data = static_cast<LayerBackgroundData*>(MemoryManager::Alloc(sizeof(LayerBackgroundData), true));
    *data = LayerBackgroundData{};
    data->visible = true;
    // The sprite index is stored as given, without checking that such a sprite exists.
    data->spriteIndex = HVGetInt32(args, 1);
    data->xscale = 1.0f;
    data->yscale = 1.0f;
    data->blend = 0xFFFFFFFF;
    data->alpha = 1.0f;
    data->imageSpeed = 1.0f;
    // Attached before the element joins the layer, since BackgroundData treats an element without
    // data as no background at all.
    element->data = data;
    // The new element's id becomes the result; the last argument tells whether the room is the one
    // running.
    result.val = AddNewElement(room, layer, element, Layer_IsRunningRoom(room));
}

// The result is -1 whether or not something was removed, so a script cannot tell the cases apart
// by it.
void F_BackgroundDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, "layer_background_destroy() - wrong number of arguments")) return;
    const int32_t id = HVGetInt32(args, 0);
    if (CRoom* room = Layer_WorkingRoom()) RemoveElement(room, id, true, false);
}

// The image index wrapped into the sprite's frames (kept as given when the
// sprite has none).
float WrapImageIndex(int32_t spriteIndex, float index)
{
    // With 4 frames, 5.5 becomes 1.5 and 4 becomes 0. std::fmod keeps the sign of its first
    // argument, so -1 stays -1 and the added 4 makes it 3. Returning early for zero frames avoids
    // a division by zero, which would give NaN.
    const CSprite* sprite = Sprite_Get(spriteIndex);
    const float frames = sprite ? static_cast<float>(sprite->num_subimages) : 0.0f;
    if (frames <= 0.0f) return index;
    const float wrapped = std::fmod(index, frames);
    return wrapped < 0.0f ? wrapped + frames : wrapped;
}

// One settable property: the message for a wrong argument count and the function that stores the
// value. The value is fetched inside store, from argument 1, so each property picks its own
// conversion.
struct BackgroundSetter {
    const char* countMessage;
    void (*store)(LayerBackgroundData* data, RValue* args);
};
// One readable property. The missing value is what a script gets when the id names no background;
// it differs between properties and is separate from the -1 given for a wrong argument count.
struct BackgroundGetter {
    const char* countMessage;
    double missing;
    double (*read)(const LayerBackgroundData* data);
};

// Rows are picked by position through the enum below, so their order must match it. The image
// index is wrapped by the sprite set at that moment; storing another sprite later leaves the index
// as it is and does not wrap it again.
const BackgroundSetter kSetters[] = {
    {"layer_background_visible() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->visible = HVGetBool(a, 1); }},
    {"layer_background_htiled() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->htiled = HVGetBool(a, 1); }},
    {"layer_background_vtiled() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->vtiled = HVGetBool(a, 1); }},
    {"layer_background_xscale() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->xscale = HVGetFloat(a, 1); }},
    {"layer_background_yscale() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->yscale = HVGetFloat(a, 1); }},
    {"layer_background_stretch() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->stretch = HVGetBool(a, 1); }},
    {"layer_background_blend() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->blend = static_cast<uint32_t>(HVGetInt32(a, 1)); }},
    {"layer_background_alpha() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->alpha = HVGetFloat(a, 1); }},
    {"layer_background_index() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->imageIndex = WrapImageIndex(d->spriteIndex, HVGetFloat(a, 1)); }},
    {"layer_background_speed() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->imageSpeed = HVGetFloat(a, 1); }},
    {"layer_background_sprite() - wrong number of arguments",
     [](LayerBackgroundData* d, RValue* a) { d->spriteIndex = HVGetInt32(a, 1); }},
};
// Positions in both kSetters and kGetters: kBlend is 6, the seventh row of each. A new property
// needs its row at the same place in both tables, otherwise a built-in would silently read or
// write a different property.
enum { kVisible, kHTiled, kVTiled, kXScale, kYScale, kStretch, kBlend, kAlpha, kIndex, kSpeed, kSprite };

// Same order as kSetters. The second column is the missing value: visible and the scales give 1,
// the image index and the sprite give -1, and the rest give 0. Fractions pass through a float on
// the way in, so an alpha set to 0.1 reads back as about 0.1000000015.
const BackgroundGetter kGetters[] = {
    {"layer_background_get_visible() - wrong number of arguments", 1.0,
     [](const LayerBackgroundData* d) { return d->visible ? 1.0 : 0.0; }},
    {"layer_background_get_htiled() - wrong number of arguments", 0.0,
     [](const LayerBackgroundData* d) { return d->htiled ? 1.0 : 0.0; }},
    {"layer_background_get_vtiled() - wrong number of arguments", 0.0,
     [](const LayerBackgroundData* d) { return d->vtiled ? 1.0 : 0.0; }},
    {"layer_background_get_xscale() - wrong number of arguments", 1.0,
     [](const LayerBackgroundData* d) { return double{d->xscale}; }},
    {"layer_background_get_yscale() - wrong number of arguments", 1.0,
     [](const LayerBackgroundData* d) { return double{d->yscale}; }},
    {"layer_background_get_stretch() - wrong number of arguments", 0.0,
     [](const LayerBackgroundData* d) { return d->stretch ? 1.0 : 0.0; }},
    {"layer_background_get_blend() - wrong number of arguments", 0.0,
     [](const LayerBackgroundData* d) { return static_cast<double>(d->blend); }},
    {"layer_background_get_alpha() - wrong number of arguments", 0.0,
     [](const LayerBackgroundData* d) { return double{d->alpha}; }},
    {"layer_background_get_index() - wrong number of arguments", -1.0,
     [](const LayerBackgroundData* d) { return double{d->imageIndex}; }},
    {"layer_background_get_speed() - wrong number of arguments", 0.0,
     [](const LayerBackgroundData* d) { return double{d->imageSpeed}; }},
    {"layer_background_get_sprite() - wrong number of arguments", -1.0,
     [](const LayerBackgroundData* d) { return static_cast<double>(d->spriteIndex); }},
};

// The property is a template argument, so each one becomes a separate plain function that the
// registration table can point to without extra state. The result is -1 even when the value was
// stored.
template <int N>
void F_BackgroundSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 2, kSetters[N].countMessage)) return;
    // The element is looked up before store runs, and store gets the same arguments again to read
    // the value from the second.
    if (LayerBackgroundData* data = BackgroundData(Layer_WorkingRoom(), args)) kSetters[N].store(data, args);
}

// The reading counterpart, with the id as its single argument. It can give three kinds of result:
// -1 for a wrong count, the row's missing value for an unknown id, or the property itself.
template <int N>
void F_BackgroundGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!Layer_CheckCount(argc, 1, kGetters[N].countMessage)) return;
    // Set after the count check and before the look-up, so an id without a background falls
    // through with this value.
    result.val = kGetters[N].missing;
    if (LayerBackgroundData* data = BackgroundData(Layer_WorkingRoom(), args)) result.val = kGetters[N].read(data);
}

// Ties script names to functions. The number in each row is the argument count and agrees with the
// count the function checks itself. The sprite and change names share one setter, so both store
// the sprite index, and both report a wrong count with the message of the sprite name.
const BuiltinEntry kBackgroundFunctions[] = {
    {"layer_background_get_id", F_BackgroundGetId, 1},
    {"layer_background_exists", F_BackgroundExists, 2},
    {"layer_background_create", F_BackgroundCreate, 2},
    {"layer_background_destroy", F_BackgroundDestroy, 1},
    {"layer_background_visible", F_BackgroundSet<kVisible>, 2},
    {"layer_background_htiled", F_BackgroundSet<kHTiled>, 2},
    {"layer_background_vtiled", F_BackgroundSet<kVTiled>, 2},
    {"layer_background_xscale", F_BackgroundSet<kXScale>, 2},
    {"layer_background_yscale", F_BackgroundSet<kYScale>, 2},
    {"layer_background_stretch", F_BackgroundSet<kStretch>, 2},
    {"layer_background_blend", F_BackgroundSet<kBlend>, 2},
    {"layer_background_alpha", F_BackgroundSet<kAlpha>, 2},
    {"layer_background_index", F_BackgroundSet<kIndex>, 2},
    {"layer_background_speed", F_BackgroundSet<kSpeed>, 2},
    {"layer_background_sprite", F_BackgroundSet<kSprite>, 2},
    {"layer_background_change", F_BackgroundSet<kSprite>, 2},
    {"layer_background_get_visible", F_BackgroundGet<kVisible>, 1},
    {"layer_background_get_sprite", F_BackgroundGet<kSprite>, 1},
    {"layer_background_get_htiled", F_BackgroundGet<kHTiled>, 1},
    {"layer_background_get_vtiled", F_BackgroundGet<kVTiled>, 1},
    {"layer_background_get_xscale", F_BackgroundGet<kXScale>, 1},
    {"layer_background_get_yscale", F_BackgroundGet<kYScale>, 1},
    {"layer_background_get_stretch", F_BackgroundGet<kStretch>, 1},
    {"layer_background_get_blend", F_BackgroundGet<kBlend>, 1},
    {"layer_background_get_alpha", F_BackgroundGet<kAlpha>, 1},
    {"layer_background_get_index", F_BackgroundGet<kIndex>, 1},
    {"layer_background_get_speed", F_BackgroundGet<kSpeed>, 1},
};

} // namespace

void RegisterLayerBackgroundFunctions()
{
    // Hands over the whole table, so a new built-in needs a row there and no change here.
    AddBuiltinFunctions(kBackgroundFunctions);
}
