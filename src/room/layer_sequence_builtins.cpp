// Sequence element built-ins: place a sequence on a layer, move, turn and
// scale it, control the play head of its running sequence instance, read it
// all back and destroy it; and whether a sequence plays in the working room.
// The element holds the transform, its sequence instance the playback.
#include "core/debug_console.h"
#include "room/layer_builtin_support.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "sequence/sequence.h"
#include "sequence/sequence_builtins.h"
#include "sequence/sequence_instance.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

using namespace LayerManager;

// Bits or-ed into an element's changeFlags to say which part of it a built-in has altered. Each is
// a separate bit, so changes add up until the flags are cleared: setting x and then the angle
// leaves 0x4000 | 0x100 = 0x4100.
constexpr uint32_t kAngleChanged = 0x100;
constexpr uint32_t kPositionChanged = 0x4000;
constexpr uint32_t kScaleChanged = 0x8000;
constexpr uint32_t kHeadSet = 0x4000000;

// Resolves argument 0 in the working room. The downcast relies on the ELEMENT_SEQUENCE kind handed
// to the lookup; callers must test for null before using the element.
CLayerSequenceElement* SequenceElement(RValue* args)
{
    return static_cast<CLayerSequenceElement*>(Layer_ElementFromArg(Layer_WorkingRoom(), args, 0, ELEMENT_SEQUENCE));
}

// Passes a null element through as null, so a caller needs one test for both a missing element and
// an element without a running instance.
SequenceInstance* InstanceOf(const CLayerSequenceElement* element)
{
    return element ? SequenceInstance_Get(element->instanceSlot) : nullptr;
}

// Turns a result already set up as a number into an object reference. The old content is released
// first, since the fields are then overwritten directly.
void SetObject(RValue& result, ScriptObject* object)
{
    FreeRValue(&result);
    result.pObj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

// The transform setters log a missing element under their own name.
struct TransformSetter {
    const char* name;
    // Or-ed into changeFlags after the store; x and y share one bit, and so do the two scales.
    uint32_t flag;
    // Pointer to member, so that one template can write whichever float the table row names.
    float CLayerSequenceElement::*field;
};
// The row number is the template argument of F_TransformSet, so the order here must agree with the
// indices in kSequenceElementFunctions: row 2 is the angle, rows 3 and 4 the scales.
const TransformSetter kTransformSetters[] = {
    {"layer_sequence_x", kPositionChanged, &CLayerSequenceElement::x},
    {"layer_sequence_y", kPositionChanged, &CLayerSequenceElement::y},
    {"layer_sequence_angle", kAngleChanged, &CLayerSequenceElement::angle},
    {"layer_sequence_xscale", kScaleChanged, &CLayerSequenceElement::xscale},
    {"layer_sequence_yscale", kScaleChanged, &CLayerSequenceElement::yscale},
};

// The error call may come back, so the false result matters: callers must return at once and not
// read arguments that were not passed.
bool CheckCount(int argc, int expected, const char* name)
{
    if (argc == expected) return true;
    RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

// One body for the five transform setters. The result stays -1 on success too, so a script cannot
// tell from it whether the element was found; only the console line shows that.
template <int N>
void F_TransformSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    const TransformSetter& setter = kTransformSetters[N];
    if (!CheckCount(argc, 2, setter.name)) return;
    CLayerSequenceElement* element = SequenceElement(args);
    if (!element) {
        OutputConsole->Output("%s() - invalid sequence element specified", setter.name);
        return;
    }
    element->*setter.field = HVGetFloat(args, 1);
    // Set even when the new value equals the old one, unlike SetHead, which leaves its flag alone
    // if nothing moves.
    element->changeFlags |= setter.flag;
}

// The element getters read the element alone.
struct ElementGetter {
    const char* name;
    float CLayerSequenceElement::*field;
};
// Rows are picked by F_ElementGet's template argument and must keep the order x, y, angle, xscale,
// yscale used at registration.
const ElementGetter kElementGetters[] = {
    {"layer_sequence_get_x", &CLayerSequenceElement::x},
    {"layer_sequence_get_y", &CLayerSequenceElement::y},
    {"layer_sequence_get_angle", &CLayerSequenceElement::angle},
    {"layer_sequence_get_xscale", &CLayerSequenceElement::xscale},
    {"layer_sequence_get_yscale", &CLayerSequenceElement::yscale},
};

// Only result.val is replaced, as InitReal has already made the result a real. A missing element
// gives -1 without a console line, and -1 can equally be a genuine position or scale.
template <int N>
void F_ElementGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!CheckCount(argc, 1, kElementGetters[N].name)) return;
    if (CLayerSequenceElement* element = SequenceElement(args)) result.val = element->*kElementGetters[N].field;
}

// The playback accessors act on the element's sequence instance.
struct PlaybackAccessor {
    const char* name;
    // Counts the element argument too, so a plain getter has 1 and a setter 2.
    int argc;
    // Result when the count is wrong or when the element or its instance is not found. It is 1 for
    // the head direction, which reads as forward, and -1 elsewhere.
    double missing;
    // Called only with a non-null element and instance; result already holds the missing value, so
    // a setter that ignores it returns -1.
    void (*apply)(RValue& result, CLayerSequenceElement* element, SequenceInstance* instance, RValue* args);
};

// Moves the play head, clamped to the range 0 to the sequence's length. With a length of 60, 75
// becomes 60 and -5 becomes 0.
void SetHead(RValue&, CLayerSequenceElement* element, SequenceInstance* instance, RValue* args)
{
    const Sequence* sequence = Sequence_Get(instance->sequenceIndex);
    float position = HVGetFloat(args, 1);
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up at
    // 0.
    if (!(position > 0.0f)) position = 0.0f;
    // Without a sequence there is no length to clamp to, and only the lower bound applies.
    if (sequence && position >= sequence->length) position = sequence->length;
    // Both positions must match before the call counts as no change; if only the current head
    // matches, the previous one still has to be brought level and the flag set.
    if (position == instance->headPosition && position == instance->previousHeadPosition) return;
    instance->headPosition = instance->previousHeadPosition = position;
    element->changeFlags |= kHeadSet;
}

// Only the sign counts: 2.5 stores 1 and -0.3 stores -1, while 0 keeps the present direction. The
// rate is set separately through speedScale.
void SetDirection(RValue&, CLayerSequenceElement*, SequenceInstance* instance, RValue* args)
{
    const float direction = HVGetFloat(args, 1);
    if (direction > 0.0f) instance->headDirection = 1.0f;
    else if (direction < 0.0f) instance->headDirection = -1.0f;
}

// Resumes playback, and rewinds an instance that had run to its end. The start depends on the
// direction: with a length of 60 a forward sequence restarts at 0 and a backward one at 59. An
// unfinished instance keeps its head where it is.
void Play(RValue&, CLayerSequenceElement*, SequenceInstance* instance, RValue*)
{
    instance->Play();
    if (!instance->finished) return;
    if (instance->headDirection < 0.0f) {
        // If the sequence cannot be found the head stays put, but finished is still cleared below.
        if (const Sequence* sequence = Sequence_Get(instance->sequenceIndex))
            instance->headPosition = instance->previousHeadPosition = sequence->length - 1.0f;
    } else {
        instance->headPosition = instance->previousHeadPosition = 0.0f;
    }
    instance->finished = false;
}

// Rows are addressed by the enum that follows. The small accessors are captureless lambdas, which
// convert to the plain function pointer in PlaybackAccessor.
const PlaybackAccessor kPlayback[] = {
    {"layer_sequence_headpos", 2, -1, SetHead},
    {"layer_sequence_headdir", 2, -1, SetDirection},
    {"layer_sequence_pause", 1, -1, [](RValue&, CLayerSequenceElement*, SequenceInstance* i, RValue*) { i->Pause(); }},
    {"layer_sequence_play", 1, -1, Play},
    {"layer_sequence_speedscale", 2, -1,
     [](RValue&, CLayerSequenceElement*, SequenceInstance* i, RValue* a) { i->speedScale = HVGetFloat(a, 1); }},
    {"layer_sequence_get_headpos", 1, -1,
     [](RValue& r, CLayerSequenceElement*, SequenceInstance* i, RValue*) { r.val = i->headPosition; }},
    {"layer_sequence_get_headdir", 1, 1,
     [](RValue& r, CLayerSequenceElement*, SequenceInstance* i, RValue*) { r.val = i->headDirection; }},
    {"layer_sequence_get_sequence", 1, -1,
     [](RValue& r, CLayerSequenceElement*, SequenceInstance* i, RValue*) {
         // A sequence that cannot be found leaves the numeric -1 in place, so the script receives
         // either an object or a number.
         if (Sequence* sequence = Sequence_Get(i->sequenceIndex)) SetObject(r, sequence);
     }},
    {"layer_sequence_get_instance", 1, -1,
     [](RValue& r, CLayerSequenceElement*, SequenceInstance* i, RValue*) { SetObject(r, i); }},
    {"layer_sequence_is_paused", 1, -1,
     [](RValue& r, CLayerSequenceElement*, SequenceInstance* i, RValue*) { r.val = i->paused ? 1.0 : 0.0; }},
    {"layer_sequence_is_finished", 1, -1,
     [](RValue& r, CLayerSequenceElement*, SequenceInstance* i, RValue*) { r.val = i->finished ? 1.0 : 0.0; }},
    {"layer_sequence_get_speedscale", 1, -1,
     [](RValue& r, CLayerSequenceElement*, SequenceInstance* i, RValue*) { r.val = i->speedScale; }},
    {"layer_sequence_get_length", 1, -1,
     [](RValue& r, CLayerSequenceElement*, SequenceInstance* i, RValue*) {
         if (const Sequence* sequence = Sequence_Get(i->sequenceIndex)) r.val = sequence->length;
     }},
};
// Names the rows of kPlayback from 0, so kGetLength is 12. A row added or moved there needs the
// same change here, or built-ins would silently run a neighbour's accessor.
enum {
    kHeadPos, kHeadDir, kPause, kPlay, kSpeedScale, kGetHeadPos, kGetHeadDir, kGetSequence, kGetInstance,
    kIsPaused, kIsFinished, kGetSpeedScale, kGetLength
};

// Shared frame of the playback built-ins: it sets the missing value, checks the count, finds
// element and instance, then lets the row act. Keeping the null tests here is what lets the
// accessors use both pointers directly.
template <int N>
void F_Playback(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const PlaybackAccessor& accessor = kPlayback[N];
    InitReal(result, accessor.missing);
    if (!CheckCount(argc, accessor.argc, accessor.name)) return;
    CLayerSequenceElement* element = SequenceElement(args);
    if (SequenceInstance* instance = InstanceOf(element)) accessor.apply(result, element, instance, args);
}

// Arguments are layer, x, y and sequence. Layer and sequence are both resolved before
// AllocElement, so a failed call takes no record from the pool and leaves the room unchanged.
void F_SequenceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!CheckCount(argc, 4, "layer_sequence_create")) return;
    CRoom* room = Layer_WorkingRoom();
    CLayer* layer = Layer_FromArg(room, args, 0);
    if (!layer) {
        RaiseRuntimeError("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    const Sequence* sequence = Sequence_FromValue(args, 3);
    if (!sequence) {
        RaiseRuntimeError("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    auto* element = static_cast<CLayerSequenceElement*>(AllocElement(ELEMENT_SEQUENCE));
    element->x = static_cast<float>(HVGetReal(args, 1));
    element->y = static_cast<float>(HVGetReal(args, 2));
    // The index comes from the resolved sequence, not from the argument, because
    // Sequence_FromValue decides what the argument refers to.
    element->sequenceIndex = sequence->index;
    result.val = AddNewElement(room, layer, element, Layer_IsRunningRoom(room));
}

void F_SequenceDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (!CheckCount(argc, 1, "layer_sequence_destroy")) return;
    const int32_t id = HVGetInt32(args, 0);
    CRoom* room = Layer_WorkingRoom();
    if (!room) return;
    // The element is looked up by id alone, so its kind must be checked before the downcast to
    // reach the instance.
    CLayerElement* element = GetElementFromID(room, id);
    if (element && element->kind == ELEMENT_SEQUENCE)
        if (SequenceInstance* instance = InstanceOf(static_cast<CLayerSequenceElement*>(element)))
            instance->PerformEvent(1);
    // Must come after the event: removal ends the use of the element, through which the instance
    // was found. The result remains -1 either way.
    RemoveElement(room, id, true, false);
}

// Answers for one layer only: a sequence element elsewhere in the room gives 0, as does an element
// of another kind on this layer.
void F_SequenceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, 0.0);
    if (!CheckCount(argc, 2, "layer_sequence_exists")) return;
    CLayer* layer = Layer_FromArg(Layer_WorkingRoom(), args, 0);
    if (!layer) return;
    const CLayerElement* element = Layer_FindElementOnLayer(layer, HVGetInt32(args, 1));
    result.val = element && element->kind == ELEMENT_SEQUENCE ? 1.0 : 0.0;
}

// Searches by sequence index, not by element id, across the whole working room, and stops at the
// first match.
void F_SequenceInstanceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitBool(result, false);
    if (!CheckCount(argc, 1, "sequence_instance_exists")) return;
    const int32_t sequenceIndex = HVGetInt32(args, 0);
    CRoom* room = Layer_WorkingRoom();
    if (!room) return;
    for (int32_t id : room->activeSequenceElements) {
        const CLayerElement* element = GetElementFromID(room, id);
        // The list holds ids, not pointers, so each is resolved again; an id that no longer finds
        // an element is skipped.
        if (element && element->kind == ELEMENT_SEQUENCE &&
            static_cast<const CLayerSequenceElement*>(element)->sequenceIndex == sequenceIndex) {
            InitBool(result, true);
            return;
        }
    }
}

// The last number of each row is the argument count and must agree with the count the function
// itself checks, for playback rows the argc in kPlayback.
const BuiltinEntry kSequenceElementFunctions[] = {
    {"layer_sequence_create", F_SequenceCreate, 4},
    {"layer_sequence_destroy", F_SequenceDestroy, 1},
    {"layer_sequence_exists", F_SequenceExists, 2},
    {"layer_sequence_x", F_TransformSet<0>, 2},
    {"layer_sequence_y", F_TransformSet<1>, 2},
    {"layer_sequence_angle", F_TransformSet<2>, 2},
    {"layer_sequence_xscale", F_TransformSet<3>, 2},
    {"layer_sequence_yscale", F_TransformSet<4>, 2},
    {"layer_sequence_headpos", F_Playback<kHeadPos>, 2},
    {"layer_sequence_headdir", F_Playback<kHeadDir>, 2},
    {"layer_sequence_pause", F_Playback<kPause>, 1},
    {"layer_sequence_play", F_Playback<kPlay>, 1},
    {"layer_sequence_speedscale", F_Playback<kSpeedScale>, 2},
    {"layer_sequence_get_x", F_ElementGet<0>, 1},
    {"layer_sequence_get_y", F_ElementGet<1>, 1},
    {"layer_sequence_get_angle", F_ElementGet<2>, 1},
    {"layer_sequence_get_xscale", F_ElementGet<3>, 1},
    {"layer_sequence_get_yscale", F_ElementGet<4>, 1},
    {"layer_sequence_get_headpos", F_Playback<kGetHeadPos>, 1},
    {"layer_sequence_get_headdir", F_Playback<kGetHeadDir>, 1},
    {"layer_sequence_get_sequence", F_Playback<kGetSequence>, 1},
    {"layer_sequence_get_instance", F_Playback<kGetInstance>, 1},
    {"layer_sequence_is_paused", F_Playback<kIsPaused>, 1},
    {"layer_sequence_is_finished", F_Playback<kIsFinished>, 1},
    {"layer_sequence_get_speedscale", F_Playback<kGetSpeedScale>, 1},
    {"layer_sequence_get_length", F_Playback<kGetLength>, 1},
    {"sequence_instance_exists", F_SequenceInstanceExists, 1},
};

} // namespace

// Called last by RegisterLayerFunctions, whose order of registration is fixed.
void RegisterSequenceElementFunctions()
{
    AddBuiltinFunctions(kSequenceElementFunctions);
}
