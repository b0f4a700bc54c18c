// Evaluation nodes: what one track of a playing sequence instance evaluated
// to - its local transform, its parameters and what its target did. The
// nodes of an instance form a tree mirroring the track tree; a node keeps its
// track, the nodes after it, its parent and its children alive. Scripts read
// and override a node through its properties; overrides last until the node
// is evaluated again. Main thread only.
#pragma once

#include <cstdint>

#include "core/math3d.h"
#include "sequence/sequence_object.h"

class Sequence;
class SequenceTrack;

constexpr int32_t OBJECT_KIND_SEQUENCE_EVAL_NODE = 18;

// Parameter bits of paramFlags and onceFlags: 1 << the parameter's subType.
constexpr uint32_t PARAM_GAIN = 1u << 5;
constexpr uint32_t PARAM_PITCH = 1u << 6;
constexpr uint32_t PARAM_FALLOFF = 1u << 7;
constexpr uint32_t PARAM_ROTATION = 1u << 8;
constexpr uint32_t PARAM_COLOUR_ADD = 1u << 9;
constexpr uint32_t PARAM_COLOUR_MULTIPLY = 1u << 10;
constexpr uint32_t PARAM_POSITION = 1u << 14;
constexpr uint32_t PARAM_SCALE = 1u << 15;
constexpr uint32_t PARAM_ORIGIN = 1u << 16;
constexpr uint32_t PARAM_IMAGE_SPEED = 1u << 17;
constexpr uint32_t PARAM_IMAGE_INDEX = 1u << 18;
constexpr uint32_t PARAM_FRAME_SIZE = 1u << 20;
constexpr uint32_t PARAM_CHARACTER_SPACING = 1u << 21;
constexpr uint32_t PARAM_LINE_SPACING = 1u << 22;
constexpr uint32_t PARAM_PARAGRAPH_SPACING = 1u << 23;

// overrideBits: origins set by scripts, image speed and index given.
constexpr uint8_t OVERRIDE_XORIGIN = 1;
constexpr uint8_t OVERRIDE_YORIGIN = 2;
constexpr uint8_t OVERRIDE_IMAGE_SPEED = 4;
constexpr uint8_t OVERRIDE_IMAGE_INDEX = 8;

// matrix = matrix x (T(-xorigin, -yorigin) x S(xscale, yscale) x R(rotation)
// x T(x, y)), rotation in degrees; row vectors, so the left factor applies first.
void Sequence_ComposeLocalMatrix(Matrix44& matrix, float x, float y, float xscale, float yscale, float rotation,
                                 float xorigin, float yorigin);

class SequenceEvalNode : public SequenceObject {
public:
    explicit SequenceEvalNode(SequenceEvalNode* parent = nullptr);
    bool Mark(uint32_t* bitset, int32_t bitCount) override;

    // Rebuilds the local matrix from position, scale, rotation and origin.
    void RecomposeMatrix();

    SequenceTrack* track = nullptr;
    Matrix44 matrix{};
    float lastTime = -1.0f;
    uint8_t overrideBits = 0;
    uint32_t onceFlags = 0;
    uint32_t paramFlags = 0;
    float posx = 0, posy = 0;
    float rotation = 0;
    float scalex = 1, scaley = 1;
    float colourMultiply[4] = {1, 1, 1, 1};  // red, green, blue, alpha
    float colourAdd[4] = {0, 0, 0, 0};
    float xorigin = 0, yorigin = 0;
    float gain = 1;
    float pitch = 1;
    float falloff = 0;
    float imageindex = 0;
    float imagespeed = 1;
    float framePosition = 0;
    // What the track's target did, by track type.
    int32_t spriteIndex = -1;        // graphic
    int32_t emitterIndex = -1;       // audio
    int32_t soundIndex = -1;         // audio: the playing voice
    int32_t instanceID = -4;         // instance
    Sequence* sequence = nullptr;    // sequence: the nested sequence
    int32_t sequenceID = -1;
    float textMetrics[5] = {0, 0, 0, 0, 0};  // text: frame size x, y, character, line and paragraph spacing
    SequenceEvalNode* next = nullptr;
    SequenceEvalNode* parent = nullptr;
    SequenceEvalNode* firstChild = nullptr;
};

// The node in *slot, or a new one (child of `container` when that is a node)
// stored there; the slot then moves to the node's `next`.
SequenceEvalNode* SequenceEvalNode_Acquire(ScriptObject* container, SequenceEvalNode**& slot);
