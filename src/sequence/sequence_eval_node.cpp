/*
 * Builds the local transforms of evaluation nodes, keeps what they refer to alive during garbage
 * collection, and creates nodes on demand. SequenceEvalNode_Acquire walks a sibling list through a
 * slot, so nodes made on one pass are reused on the next.
 */
#include "sequence/sequence_eval_node.h"

#include <cmath>

#include "sequence/sequence.h"
#include "sequence/sequence_properties.h"
#include "sequence/sequence_track.h"
#include "value/gc_barrier.h"

void Sequence_ComposeLocalMatrix(Matrix44& matrix, float x, float y, float xscale, float yscale, float rotation,
                                 float xorigin, float yorigin)
{
    Matrix44 local;
    Matrix_Identity(local);
    if (xorigin != 0 || yorigin != 0) local = Matrix_Translation(-xorigin, -yorigin);
    Matrix_Multiply(local, local, Matrix_Scaling(xscale, yscale));
    const float r = rotation * 0.017453292f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    // Zero-filled first, so the diagonal ones for z and w must be set too. With row vectors, 90
    // degrees takes (1, 0) to (0, -1).
    Matrix44 rotate{};
    rotate.m[0][0] = c;
    rotate.m[0][1] = -s;
    rotate.m[1][0] = s;
    rotate.m[1][1] = c;
    rotate.m[2][2] = 1;
    rotate.m[3][3] = 1;
    Matrix_Multiply(local, local, rotate);
    Matrix_Multiply(local, local, Matrix_Translation(x, y));
    Matrix_Multiply(matrix, matrix, local);
}

SequenceEvalNode::SequenceEvalNode(SequenceEvalNode* parent) : SequenceObject(OBJECT_KIND_SEQUENCE_EVAL_NODE), parent(parent)
{
    SequenceObject_BindPrototype(this);
}

bool SequenceEvalNode::Mark(uint32_t* bitset, int32_t bitCount)
{
    // This early return ends the recursion: parent and firstChild lead back to each other, so
    // marking without it would never stop.
    if (!ScriptObject::Mark(bitset, bitCount)) return false;
    if (track) {
        track->Mark(bitset, bitCount);
        if (track->type == TRACK_SEQUENCE && sequence) sequence->Mark(bitset, bitCount);
    }
    for (SequenceEvalNode* linked : {next, parent, firstChild})
        if (linked) linked->Mark(bitset, bitCount);
    return true;
}

void SequenceEvalNode::RecomposeMatrix()
{
    // Composing multiplies into the matrix already there, so without this reset each call would
    // add to the last transform.
    Matrix_Identity(matrix);
    Sequence_ComposeLocalMatrix(matrix, posx, posy, scalex, scaley, rotation, xorigin, yorigin);
}

SequenceEvalNode* SequenceEvalNode_Acquire(ScriptObject* container, SequenceEvalNode**& slot)
{
    SequenceEvalNode* node = *slot;
    if (!node) {
        auto* parent = container && container->objectKind == OBJECT_KIND_SEQUENCE_EVAL_NODE
                           ? static_cast<SequenceEvalNode*>(container)
                           : nullptr;
        node = new SequenceEvalNode(parent);
        if (container) GCWriteBarrier(container, node);
        *slot = node;
    }
    // On an empty list the first call fills the head and the second fills the first node's next.
    slot = &node->next;
    return node;
}
