/*
 * Script accessors for the properties of a SequenceEvalNode, with the table that binds them to its
 * prototype. Getters write to `result`; setters take the value from args[0], and both take an
 * optional element index from `args`. Shared helpers do the index check and the conversion, and
 * the macros generate the accessor pairs around them. Besides storing the value, setters leave a
 * trace for the rest of the node: transform numbers recompose the matrix, while others set bits in
 * overrideBits or paramFlags.
 */
#include <iterator>

#include "sequence/sequence_accessors.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_properties.h"
#include "sequence/sequence_track.h"
#include "value/value_conversions.h"

namespace {

// An unchecked cast: `o` must really be a SequenceEvalNode, which holds as long as these accessors
// are bound only through SequenceEvalNode_BindPrototype.
SequenceEvalNode* Node(ScriptObject* o)
{
    return static_cast<SequenceEvalNode*>(o);
}

// 0 stands for a node without a track; the sequence loader likewise treats 0 as no known type.
int32_t TrackType(const SequenceEvalNode* node)
{
    return node->track ? node->track->type : 0;
}

void GetNumber(RValue* result, RValue** args, double value)
{
    // These properties are single numbers, so an element index is refused and no value is stored
    // in `result` here.
    if (RefuseIndex(GetterIndex(args))) return;
    SetResultReal(*result, value);
}

// A number setter; true when the value was stored.
bool SetNumber(ScriptObject* self, RValue** args, float SequenceEvalNode::*field)
{
    // The member pointer lets one function serve every number field. On false the field is
    // untouched, and the caller must skip its follow-up step.
    if (RefuseIndex(SetterIndex(args))) return false;
    Node(self)->*field = static_cast<float>(RValueToReal(args[0]));
    return true;
}

// Generates a getter and setter for one float field. `after` runs only when a value was stored;
// (void)0 means no further step. Two steps need the extra parentheses seen in XOrigin, since a
// bare comma would split them into separate macro arguments.
#define NUMBER_PROPERTY(Name, field, after)                                                                          \
    GETTER(Get##Name) { GetNumber(result, args, Node(self)->field); }                                                 \
    SETTER(Set##Name)                                                                                                \
    {                                                                                                                 \
        if (SetNumber(self, args, &SequenceEvalNode::field)) after;                                                  \
    }

// Transform parameters rebuild the local matrix at once.
NUMBER_PROPERTY(PosX, posx, Node(self)->RecomposeMatrix())
NUMBER_PROPERTY(PosY, posy, Node(self)->RecomposeMatrix())
NUMBER_PROPERTY(Rotation, rotation, Node(self)->RecomposeMatrix())
NUMBER_PROPERTY(ScaleX, scalex, Node(self)->RecomposeMatrix())
NUMBER_PROPERTY(ScaleY, scaley, Node(self)->RecomposeMatrix())
NUMBER_PROPERTY(XOrigin, xorigin, (Node(self)->RecomposeMatrix(), Node(self)->overrideBits |= OVERRIDE_XORIGIN))
NUMBER_PROPERTY(YOrigin, yorigin, (Node(self)->RecomposeMatrix(), Node(self)->overrideBits |= OVERRIDE_YORIGIN))
NUMBER_PROPERTY(Gain, gain, (void)0)
NUMBER_PROPERTY(Pitch, pitch, (void)0)
NUMBER_PROPERTY(Falloff, falloff, (void)0)
NUMBER_PROPERTY(ImageIndex, imageindex, Node(self)->overrideBits |= OVERRIDE_IMAGE_INDEX)
NUMBER_PROPERTY(ImageSpeed, imagespeed, Node(self)->overrideBits |= OVERRIDE_IMAGE_SPEED)

#undef NUMBER_PROPERTY

GETTER(GetMatrix)
{
    // The matrix is treated as 16 consecutive floats, so one index from 0 to 15 reaches any
    // element.
    const float* m = &Node(self)->matrix.m[0][0];
    const int64_t index = GetterIndex(args);
    if (index == ARRAY_INDEX_WHOLE) {
        // A whole read builds a new array from the current numbers; changing that array afterwards
        // does not change the node.
        RefArray* array = SetResultNewArray(*result);
        for (int i = 0; i < 16; ++i) {
            RValue v;
            InitReal(v, m[i]);
            array->Push(&v);
        }
        return;
    }
    if (index < 0 || index > 15) {
        RaiseRuntimeError("trying to access index %d from an array with 16 elements", static_cast<int32_t>(index));
        return;
    }
    SetResultReal(*result, m[index]);
}

SETTER(SetMatrix)
{
    SequenceEvalNode* node = Node(self);
    float* m = &node->matrix.m[0][0];
    const int64_t index = SetterIndex(args);
    if (index == ARRAY_INDEX_WHOLE) {
        const RefArray* array = ArrayOf(args[0]);
        // The array is checked before the first write, so one of the wrong length leaves the
        // matrix as it was.
        if (!array || array->items == nullptr || array->length != 16) {
            RaiseRuntimeError("Invalid array passed to matrix property");
            return;
        }
        for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(RValueToReal(&array->items[i]));
    } else if (index < 0 || index > 15) {
        RaiseRuntimeError("Trying to access index %d from an array with 16 elements", static_cast<int32_t>(index));
        return;
    } else {
        m[index] = static_cast<float>(RValueToReal(args[0]));
    }
    // Reached after a whole write and after a single element, but not after an error. A matrix
    // carries position, scale and rotation together, so all three are flagged; posx, rotation and
    // the other number fields are not updated from it.
    node->paramFlags |= PARAM_POSITION | PARAM_SCALE | PARAM_ROTATION;
}

// Colours are seen as [alpha, red, green, blue]; the node keeps red, green,
// blue, alpha.
constexpr int kColourOrder[4] = {3, 0, 1, 2};

// Reads a colour whole or by element, in script order. Through kColourOrder, script index 0 reads
// colour[3] (alpha), 1 reads colour[0] (red) and 3 reads colour[2] (blue).
void GetColour(const float* colour, RValue* result, RValue** args)
{
    const int64_t index = GetterIndex(args);
    if (index == ARRAY_INDEX_WHOLE) {
        CreateArrayOfReals(result, 4, static_cast<double>(colour[3]), static_cast<double>(colour[0]),
                           static_cast<double>(colour[1]), static_cast<double>(colour[2]));
        return;
    }
    if (index < 0 || index > 3) {
        RaiseRuntimeError("trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
        return;
    }
    SetResultReal(*result, colour[kColourOrder[index]]);
}

// Accepts three forms: one element by index, a whole array of four numbers, or a whole colour
// packed in one number. `property` serves only the error text, and `flag` is the paramFlags bit
// set after a whole write.
void SetColour(SequenceEvalNode* node, float* colour, RValue** args, const char* property, uint32_t flag)
{
    const RValue* value = args[0];
    const int64_t index = SetterIndex(args);
    if (index != ARRAY_INDEX_WHOLE) {
        if (index < 0 || index > 3) {
            RaiseRuntimeError("Trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
            return;
        }
        colour[kColourOrder[index]] = static_cast<float>(RValueToReal(value));
        return;
    }
    if (KindOf(*value) == VALUE_ARRAY) {
        const RefArray* array = ArrayOf(value);
        // Checked before any component is written, so a bad array leaves the colour unchanged and
        // the flag unset.
        if (!array || array->items == nullptr || array->length != 4) {
            RaiseRuntimeError("Invalid array passed to %s property", property);
            return;
        }
        for (int i = 0; i < 4; ++i) colour[kColourOrder[i]] = static_cast<float>(RValueToReal(&array->items[i]));
    } else {
        // Colours with an alpha byte above 127 exceed the 32-bit signed range as numbers.
        const auto packed = static_cast<uint32_t>(RValueToInt64(value));
        // The packed layout is alpha, red, green, blue from the high byte down: 0x80FF4000 gives
        // alpha 128/255 (about 0.502), red 1, green 64/255 (about 0.251) and blue 0. Keyframe
        // colours differ, with red in the low byte.
        colour[3] = static_cast<float>((packed >> 24) / 255.0);
        colour[0] = static_cast<float>(((packed >> 16) & 0xFF) / 255.0);
        colour[1] = static_cast<float>(((packed >> 8) & 0xFF) / 255.0);
        colour[2] = static_cast<float>((packed & 0xFF) / 255.0);
    }
    node->paramFlags |= flag;
}

GETTER(GetColourMultiply)
{
    GetColour(Node(self)->colourMultiply, result, args);
}

SETTER(SetColourMultiply)
{
    SetColour(Node(self), Node(self)->colourMultiply, args, "colorMultiply", PARAM_COLOUR_MULTIPLY);
}

GETTER(GetColourAdd)
{
    GetColour(Node(self)->colourAdd, result, args);
}

SETTER(SetColourAdd)
{
    SetColour(Node(self), Node(self)->colourAdd, args, "colorAdd", PARAM_COLOUR_ADD);
}

// Target words: the value when the node's track is of the type, else `none`.
void GetTarget(ScriptObject* self, RValue* result, RValue** args, int32_t type, double value, double none)
{
    // The caller has already read `value` from the node whatever the track type; the type only
    // decides whether the script sees it. A node without a track gives `none`.
    GetNumber(result, args, TrackType(Node(self)) == type ? value : none);
}

GETTER(GetSpriteIndex)
{
    GetTarget(self, result, args, TRACK_GRAPHIC, Node(self)->spriteIndex, -1);
}

GETTER(GetEmitterIndex)
{
    GetTarget(self, result, args, TRACK_AUDIO, Node(self)->emitterIndex, -1);
}

GETTER(GetSoundIndex)
{
    GetTarget(self, result, args, TRACK_AUDIO, Node(self)->soundIndex, -1);
}

GETTER(GetInstanceID)
{
    // Without an instance track the answer is -4, where the other target properties give -1.
    GetTarget(self, result, args, TRACK_INSTANCE, Node(self)->instanceID, -4);
}

GETTER(GetSequenceID)
{
    GetTarget(self, result, args, TRACK_SEQUENCE, Node(self)->sequenceID, -1);
}

GETTER(GetSequence)
{
    if (RefuseIndex(GetterIndex(args))) return;
    const SequenceEvalNode* node = Node(self);
    // Null goes to SetObject unless the track is a sequence track. reinterpret_cast does not
    // adjust the pointer, so this relies on the ScriptObject part lying at the very start of the
    // sequence object.
    SetObject(result, TrackType(node) == TRACK_SEQUENCE ? reinterpret_cast<ScriptObject*>(node->sequence) : nullptr);
}

// Text metrics: frame size x and y, character, line and paragraph spacing.
constexpr uint32_t kTextMetricFlags[5] = {PARAM_FRAME_SIZE, PARAM_FRAME_SIZE, PARAM_CHARACTER_SPACING,
                                          PARAM_LINE_SPACING, PARAM_PARAGRAPH_SPACING};

void GetTextMetric(ScriptObject* self, RValue* result, RValue** args, int metric)
{
    GetTarget(self, result, args, TRACK_TEXT, Node(self)->textMetrics[metric], -1);
}

// Stores one metric and marks it in paramFlags. On a node whose track is not a text track the
// write is dropped without an error, matching the getter, which answers -1 there.
void SetTextMetric(ScriptObject* self, RValue** args, int metric)
{
    if (RefuseIndex(SetterIndex(args))) return;
    SequenceEvalNode* node = Node(self);
    if (TrackType(node) != TRACK_TEXT) return;
    node->textMetrics[metric] = static_cast<float>(RValueToReal(args[0]));
    // Both frame size metrics share one flag, so setting only the width or only the height marks
    // the frame size as a whole.
    node->paramFlags |= kTextMetricFlags[metric];
}

#define TEXT_METRIC(Name, metric)                                                                                    \
    GETTER(Get##Name) { GetTextMetric(self, result, args, metric); }                                                  \
    SETTER(Set##Name) { SetTextMetric(self, args, metric); }

// The number indexes both textMetrics and kTextMetricFlags, so the order here and in those two
// arrays must stay the same.
TEXT_METRIC(FrameSizeX, 0)
TEXT_METRIC(FrameSizeY, 1)
TEXT_METRIC(CharacterSpacing, 2)
TEXT_METRIC(LineSpacing, 3)
TEXT_METRIC(ParagraphSpacing, 4)

#undef TEXT_METRIC

GETTER(GetTrack)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetObject(result, Node(self)->track);
}

GETTER(GetParent)
{
    if (RefuseIndex(GetterIndex(args))) return;
    SetObject(result, Node(self)->parent);
}

GETTER(GetActiveTracks)
{
    // Collects the direct children by following the sibling links, in link order. The vector is a
    // snapshot of the chain; GetList then answers for the whole list or one index.
    std::vector<SequenceEvalNode*> children;
    for (SequenceEvalNode* child = Node(self)->firstChild; child; child = child->next) children.push_back(child);
    GetList(result, children, GetterIndex(args));
}

} // namespace

// The prototype pointer is static, so every node passes the same slot to InitStructType and shares
// one prototype. A null setter marks a property that has only a getter. Colour properties are
// listed under both spellings with the same accessors, so a change to one entry belongs in its
// twin too.
void SequenceEvalNode_BindPrototype(ScriptObject* node)
{
    static ScriptObject* prototype = nullptr;
    static const StructTypeProperty properties[] = {
        {"posx", Fn(GetPosX), Fn(SetPosX)},
        {"posy", Fn(GetPosY), Fn(SetPosY)},
        {"rotation", Fn(GetRotation), Fn(SetRotation)},
        {"scalex", Fn(GetScaleX), Fn(SetScaleX)},
        {"scaley", Fn(GetScaleY), Fn(SetScaleY)},
        {"xorigin", Fn(GetXOrigin), Fn(SetXOrigin)},
        {"yorigin", Fn(GetYOrigin), Fn(SetYOrigin)},
        {"gain", Fn(GetGain), Fn(SetGain)},
        {"pitch", Fn(GetPitch), Fn(SetPitch)},
        {"falloff", Fn(GetFalloff), Fn(SetFalloff)},
        {"imageindex", Fn(GetImageIndex), Fn(SetImageIndex)},
        {"imagespeed", Fn(GetImageSpeed), Fn(SetImageSpeed)},
        {"matrix", Fn(GetMatrix), Fn(SetMatrix)},
        {"colormultiply", Fn(GetColourMultiply), Fn(SetColourMultiply)},
        {"colourmultiply", Fn(GetColourMultiply), Fn(SetColourMultiply)},
        {"coloradd", Fn(GetColourAdd), Fn(SetColourAdd)},
        {"colouradd", Fn(GetColourAdd), Fn(SetColourAdd)},
        {"spriteIndex", Fn(GetSpriteIndex), nullptr},
        {"emitterIndex", Fn(GetEmitterIndex), nullptr},
        {"soundIndex", Fn(GetSoundIndex), nullptr},
        {"instanceID", Fn(GetInstanceID), nullptr},
        {"sequenceID", Fn(GetSequenceID), nullptr},
        {"sequence", Fn(GetSequence), nullptr},
        {"frameSizeX", Fn(GetFrameSizeX), Fn(SetFrameSizeX)},
        {"frameSizeY", Fn(GetFrameSizeY), Fn(SetFrameSizeY)},
        {"characterSpacing", Fn(GetCharacterSpacing), Fn(SetCharacterSpacing)},
        {"lineSpacing", Fn(GetLineSpacing), Fn(SetLineSpacing)},
        {"paragraphSpacing", Fn(GetParagraphSpacing), Fn(SetParagraphSpacing)},
        {"track", Fn(GetTrack), nullptr},
        {"parent", Fn(GetParent), nullptr},
        {"activeTracks", Fn(GetActiveTracks), nullptr},
    };
    InitStructType(node, &prototype, "SequenceEvalNode", "SequenceEvalNodePrototype", properties,
                   static_cast<int32_t>(std::size(properties)));
}
