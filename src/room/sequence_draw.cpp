/*
 * Draws the track tree of a playing sequence by walking tracks and evaluation nodes side by side.
 * DrawSequenceElement sets up the element's transform and a DrawContext, DrawSequence applies the
 * origin, and DrawSequenceTracks recurses, sending each track to the function for its type;
 * sequence tracks come back into DrawSequence with a head of their own. Shared state runs through
 * it all: the world matrix, the evaluation stack, from which instance tracks build their lookup
 * path, and the render states with g_ClipMaskDepth. Whatever is pushed has to be undone before the
 * next sibling is drawn, or that sibling inherits it.
 */
#include "room/sequence_draw.h"

#include <algorithm>
#include <cmath>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/math3d.h"
#include "object/instance.h"
#include "render/d3d_functions.h"
#include "render/render_state_manager.h"
#include "room/layer_records.h"
#include "room/room_draw.h"
#include "room/sequence_text_draw.h"
#include "room/sequence_update.h"
#include "sequence/sequence.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_path.h"
#include "sequence/sequence_track.h"
#include "sequence/sprite_sequence.h"

namespace {

// Render states of the stencil clipping.
enum : int32_t {
    kStateDepthWrite = 4,
    kStateAlphaTest = 5,
    kStateAlphaRef = 10,
    kStateAlphaFunc = 11,
    kStateColourWrite = 24,
    kStateStencil = 25,
    kStateStencilPass = 28,
    kStateStencilFunc = 29,
    kStateStencilRef = 30,
};
constexpr uint32_t kCompareEqual = 3, kCompareGreater = 5;
constexpr uint32_t kStencilKeep = 1, kStencilIncrement = 7, kStencilDecrement = 8;

// Clip masks being drawn, nested.
int32_t g_ClipMaskDepth = 0;

// What stays the same through the whole recursion for one element. Everything is borrowed, so a
// context must not outlive the DrawSequenceElement call that built it.
struct DrawContext {
    const ViewBounds& bounds;
    const CLayer* layer;
    const CLayerSequenceElement* element;
    SequenceInstance* instance;
};

void SetWorld(const Matrix44& world)
{
    // PushWorld reads the current matrix back from g_D3DMatrices, so stacking relies on a matrix
    // set here showing up there.
    GR_D3D_SetMatrix(kMatrixWorld, world);
}

// world := m x world; returns the world it replaced.
Matrix44 PushWorld(const Matrix44& m)
{
    // There is no matrix stack: the caller keeps the returned copy and hands it to SetWorld when
    // done. With m on the left, m acts first and the transforms already in place act on its
    // result.
    const Matrix44 saved = g_D3DMatrices[kMatrixWorld];
    Matrix44 world;
    Matrix_Multiply(world, m, saved);
    SetWorld(world);
    return saved;
}

// Declared ahead because the recursion is mutual: DrawSequenceTrack calls DrawSequence, and the
// clip-mask functions call DrawSequenceTracks, before either is defined.
void DrawSequence(const DrawContext& c, SequenceEvalNode* nodes, float head, float previousHead, float direction,
                  Sequence* sequence, bool nested);
void DrawSequenceTracks(const DrawContext& c, SequenceEvalNode* nodes, SequenceTrack* first, float head,
                        float previousHead, float direction, Sequence* sequence);

// Whether a track has an evaluation node (parameter and disabled tracks have none).
bool HasNode(const SequenceTrack* track)
{
    // The range test relies on the parameter track types being numbered without a gap from
    // TRACK_REAL to TRACK_STRING. Every walk that pairs tracks with nodes must skip by this same
    // test, or later tracks get their neighbour's node.
    return !(track->type >= TRACK_REAL && track->type <= TRACK_STRING) && !track->HasTag(TRACK_TAG_DISABLED);
}

uint8_t ChannelByte(uint32_t colour, int shift)
{
    return static_cast<uint8_t>((colour >> shift) & 0xFF);
}

// The node's tint times the element's blend (red in the low byte) and the
// node's alpha times the element's alpha, at most 1.
void NodeColour(const DrawContext& c, const SequenceEvalNode* node, uint32_t* colour, float* alpha)
{
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        // Multiply and add are summed before scaling, and the result is cut to a whole byte: a
        // multiply of 0.5, an add of 0 and a blend byte of 255 give 127.5, stored as 127.
        const float v = (node->colourMultiply[i] + node->colourAdd[i]) * ChannelByte(c.element->blend, 8 * i);
        out |= static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)) << (8 * i);
    }
    *colour = out;
    *alpha = std::min(1.0f, (node->colourMultiply[3] + node->colourAdd[3]) * c.element->alpha);
}

// The image a graphic track shows: the keyframe's local time scaled into
// the sprite's frames; a sprite built on a sequence plays that sequence
// (loop mode, frames track), others count frames at their own speed.
float GraphicImageIndex(const CSprite* sprite, const SequenceEvalNode* node, const Sequence* sequence,
                        const SequenceKeyframeStore* store, int32_t keyIndex, float head, float previousHead)
{
    // The caller passes a keyIndex that FindKeyframe returned as 0 or more; it is used as an index
    // unchecked.
    const int32_t frames = sprite->num_subimages;
    if (frames < 2) return 0;
    // An explicit image index wins over all timing and is limited, not wrapped: 7.9 on a 4-frame
    // sprite gives 3.
    if (node->overrideBits & OVERRIDE_IMAGE_INDEX)
        return static_cast<float>(std::clamp(static_cast<int32_t>(std::trunc(node->imageindex)), 0, frames - 1));
    const SequenceKeyframe* key = store->keyframes[static_cast<size_t>(keyIndex)];
    const float length = store->GetKeyframeLength(keyIndex, sequence->length);
    // Time since the key, held within the key's length: a key at 10 of length 20 gives 15 at head
    // 25 and stays at 20 from head 30 on.
    const float t = std::clamp(head, key->key, key->key + length) - key->key;
    const Sequence* own = Sprite_GetSequence(sprite);
    float rate;
    if (own) {
        rate = SpriteSequence_Ratio(own, sequence);
    } else {
        // A frame type of 0 is divided by the sequence's playback speed to get sprite frames per
        // sequence frame: 15 over 60 is 0.25, so t = 15 shows position 3.75, frame 3. A frame
        // speed of 0 counts as 1.
        rate = sprite->frame_speed == 0.0f ? 1.0f : sprite->frame_speed;
        if (sprite->frame_type == 0 && sequence->playbackSpeed != 0.0f) rate /= sequence->playbackSpeed;
    }
    float position = t * rate;
    // With an image speed override the node's own frame position replaces the time since the key,
    // unless it is negative; the rate still applies.
    if ((node->overrideBits & OVERRIDE_IMAGE_SPEED) && node->framePosition >= 0.0f) position = node->framePosition * rate;
    if (own) {
        // The loop mode needs a direction, taken here from which way the head moved. Only the
        // adjusted position is used afterwards; direction and flags are dropped.
        float direction = previousHead > head ? -1.0f : 1.0f;
        bool finished = false, wrapped = false;
        Sequence_ApplyLoopMode(own, &position, &direction, &finished, &wrapped);
        SequenceTrack* framesTrack = Sequence_GetFramesTrack(own);
        return framesTrack ? SpriteFramesTrack_GetImageIndex(framesTrack, position) : 0.0f;
    }
    // The remainder keeps the sign of the position, so a sprite running backwards needs the
    // correction: -3 on 4 frames becomes 1.
    int32_t index = static_cast<int32_t>(std::trunc(position)) % frames;
    if (index < 0) index += frames;
    return static_cast<float>(index);
}

// Row length of the 2x2 part of a matrix row.
float RowLength(const Matrix44& m, int row)
{
    // This is the scale the row applies along its axis, free of rotation: a row (0, 2) has length
    // 2. Being a length, it never shows mirroring.
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1]);
}

bool NearOne(float v)
{
    // Tolerates rounding from composing rotation and scale, so an unscaled nine-slice sprite keeps
    // the plain path.
    return v >= 0.999f && v <= 1.001f;
}

void DrawGraphicTrack(const DrawContext& c, SequenceEvalNode* node, SequenceTrack* track, float head,
                      float previousHead, Sequence* sequence)
{
    const SequenceKeyframeStore* store = track->GetKeyframeStore();
    if (!store) return;
    const int32_t keyIndex = store->FindKeyframe(head, sequence->length);
    if (keyIndex < 0) return;
    const SequenceKeyframeData* data = store->keyframes[static_cast<size_t>(keyIndex)]->FirstChannel();
    if (!data || !Sprite_Exists(data->spriteIndex)) return;
    CSprite* sprite = Sprite_Get(data->spriteIndex);
    const float image = GraphicImageIndex(sprite, node, sequence, store, keyIndex, head, previousHead);
    uint32_t colour = 0;
    float alpha = 0;
    NodeColour(c, node, &colour, &alpha);
    float xscale = 1, yscale = 1;
    // Measured on the node's own matrix, so scale from parent tracks or the element stays in the
    // world matrix and still stretches the whole sprite.
    const float xlen = RowLength(node->matrix, 0), ylen = RowLength(node->matrix, 1);
    // Lengths of 0 are excluded because the rows are divided by them below.
    const bool unscale = sprite->HasNineSlice() && (!NearOne(xlen) || !NearOne(ylen)) && xlen > 0 && ylen > 0;
    const Matrix44 saved = g_D3DMatrices[kMatrixWorld];
    if (unscale) {
        // Nine-slice sprites stretch their slices instead of being scaled by
        // the transform: take the node's scale out of the world matrix and
        // hand it to the sprite.
        Matrix44 world = saved;
        // The world matrix is the node's matrix times its parent's, so each of its first two rows
        // carries that node row's scale as a plain factor, and dividing removes just that. A
        // mirrored row (-2, 0) under an identity parent becomes (-1, 0) with xscale 2, so the flip
        // is kept.
        for (int col = 0; col < 2; ++col) {
            world.m[0][col] /= xlen;
            world.m[1][col] /= ylen;
        }
        SetWorld(world);
        xscale = xlen;
        yscale = ylen;
    }
    // NodeColour limits alpha only from above, so a negative one is raised to 0 here.
    sprite->Draw(image, c.layer->x, c.layer->y, xscale, yscale, 0.0f, colour,
                 std::max(alpha, 0.0f));
    if (unscale) SetWorld(saved);
}

// Maps a local head into a nested sequence of length n by its loop mode.
void ApplyNestedLoop(const Sequence* nested, float* head, float* direction)
{
    const float n = nested->length;
    // Mode 0 holds at the ends, the length itself included, and leaves the direction alone.
    if (nested->loopmode == 0) {
        *head = std::clamp(*head, 0.0f, n);
        return;
    }
    // A head already in range keeps its direction, and a length of 0 or less would make the
    // divisions below meaningless.
    if (n <= 0.0f || (*head >= 0.0f && *head < n)) return;
    // The second fmod brings negative heads into range: with n = 10, -3 becomes 7.
    if (nested->loopmode == 1) {
        *head = std::fmod(std::fmod(*head, n) + n, n);
        return;
    }
    // Other modes play back and forth, mirrored around 0. With n = 10, a head of 13 is in pass 1,
    // an odd one, and gives 7 with direction -1; 23 is in pass 2 and gives 3 with direction 1; -3
    // is treated as 3.
    const float a = std::fabs(*head);
    const int64_t k = static_cast<int64_t>(a / n);
    const float wrapped = std::fmod(std::fmod(a, n) + n, n);
    if (k % 2 != 0) {
        *head = n - wrapped;
        *direction = -1.0f;
    } else {
        *head = wrapped;
        *direction = 1.0f;
    }
}

void DrawSequenceTrack(const DrawContext& c, SequenceEvalNode* node, SequenceTrack* track, float head,
                       float previousHead, Sequence* sequence)
{
    const SequenceKeyframeStore* store = track->GetKeyframeStore();
    if (!store) return;
    const int32_t keyIndex = store->FindKeyframe(head, sequence->length);
    if (keyIndex < 0) return;
    SequenceKeyframe* key = store->keyframes[static_cast<size_t>(keyIndex)];
    SequenceKeyframeData* data = key->FirstChannel();
    if (!data || !Sequence_Exists(data->sequence)) return;
    Sequence* nested = Sequence_Get(data->sequence);
    // Key, channel and nested sequence go on the evaluation stack so that instance tracks further
    // down find their records by the full path. The three pops at the end match these pushes
    // whether or not anything is drawn.
    SequenceEvalStack_Push(key);
    SequenceEvalStack_Push(data);
    SequenceEvalStack_Push(nested);
    const float s = key->key;
    const float length = store->GetKeyframeLength(keyIndex, sequence->length);
    // The range is tested on the whole frame: a key at 10 of length 5 is drawn up to head 14.9 and
    // no longer at 15.
    const float whole = std::trunc(head);
    if (s <= whole && whole < s + length) {
        // The head is held at the key's last whole frame: with that same key, 14.9 is cut to 14
        // and gives a local head of 4.
        float local = std::clamp(head, s, s + length - 1.0f) - s;
        float localPrevious = std::clamp(previousHead, s, s + length - 1.0f) - s;
        float factor = 1.0f;
        // Converts the parent's frames to the nested sequence's: a nested speed of 30 in a parent
        // at 60 with speed type 0 gives 0.5, so local head 4 becomes 2. A parent speed of 0 leaves
        // the factor at 1.
        if (sequence->playbackSpeed != 0.0f) {
            factor = nested->playbackSpeed;
            if (sequence->playbackSpeedType == 0) factor /= sequence->playbackSpeed;
        }
        if (node->overrideBits & OVERRIDE_IMAGE_SPEED) factor *= node->imagespeed;
        local *= factor;
        localPrevious *= factor;
        float direction = head < previousHead ? -1.0f : 1.0f;
        ApplyNestedLoop(nested, &local, &direction);
        // The nested tracks' nodes are the children of this track's node. Passing nested as true
        // keeps DrawSequence from shifting by the origin.
        DrawSequence(c, node->firstChild, local, localPrevious, direction, nested, true);
    }
    SequenceEvalStack_Pop();
    SequenceEvalStack_Pop();
    SequenceEvalStack_Pop();
}

// The first child track of `type` with its node, or false.
bool FindChild(SequenceTrack* track, SequenceEvalNode* node, int32_t type, SequenceTrack** childOut,
               SequenceEvalNode** nodeOut)
{
    // Steps through nodes exactly as DrawSequenceTracks does, so the node returned is the one
    // belonging to the child.
    SequenceEvalNode* n = node->firstChild;
    for (SequenceTrack* child = track->firstChild; child; child = child->nextSibling) {
        if (!HasNode(child)) continue;
        if (child->type == type && n) {
            *childOut = child;
            *nodeOut = n;
            return true;
        }
        if (n) n = n->next;
    }
    return false;
}

void AlphaTestForMask()
{
    // Passes only pixels with alpha above 0. Without it the transparent parts of a mask sprite
    // would mark the stencil too, and the mask would act as its full rectangle.
    RenderStateManager::SetRenderState(kStateAlphaTest, 1);
    RenderStateManager::SetRenderState(kStateAlphaRef, 0);
    RenderStateManager::SetRenderState(kStateAlphaFunc, kCompareGreater);
}

// Draws the mask's tracks into the stencil only, one nesting level deeper.
void DrawMaskTracks(const DrawContext& c, SequenceTrack* mask, SequenceEvalNode* maskNode, float head,
                    float previousHead, float direction, Sequence* sequence)
{
    ++g_ClipMaskDepth;
    DrawSequenceTracks(c, maskNode->firstChild, mask->firstChild, head, previousHead, direction, sequence);
    --g_ClipMaskDepth;
}

// The subject is drawn where the mask's drawn pixels (alpha above 0) raised
// the stencil to this nesting level; the mask is then drawn again to lower
// its marks back.
void DrawClipMaskTrack(const DrawContext& c, SequenceEvalNode* node, SequenceTrack* track, float head,
                       float previousHead, float direction, Sequence* sequence)
{
    SequenceTrack *mask = nullptr, *subject = nullptr;
    SequenceEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    // Either child may be absent. Without a mask nothing raises the stencil, so a subject is
    // tested against a level that this call never marked.
    const bool hasMask = FindChild(track, node, TRACK_CLIP_MASK_MASK, &mask, &maskNode);
    const bool hasSubject = FindChild(track, node, TRACK_CLIP_MASK_SUBJECT, &subject, &subjectNode);
    const int32_t depth = g_ClipMaskDepth;
    // Only the outermost mask saves the render states, and the same test decides the restore at
    // the end.
    if (depth == 0) RenderStateManager::PushStates();
    AlphaTestForMask();
    RenderStateManager::SetRenderState(kStateStencil, 1);
    // At depth 0 the reference is 0: a mask pixel finds 0 and raises it to 1. A second mask sprite
    // over the same pixel then finds 1, fails the test and leaves it, so overlaps count once.
    RenderStateManager::SetRenderState(kStateStencilFunc, kCompareEqual);
    RenderStateManager::SetRenderState(kStateColourWrite, 0);
    RenderStateManager::SetRenderState(kStateDepthWrite, 0);
    RenderStateManager::SetRenderState(kStateStencilRef, static_cast<uint32_t>(depth));
    RenderStateManager::SetRenderState(kStateStencilPass, kStencilIncrement);
    if (hasMask) DrawMaskTracks(c, mask, maskNode, head, previousHead, direction, sequence);
    if (depth == 0)
        for (const int32_t state : {kStateColourWrite, kStateDepthWrite, kStateAlphaTest, kStateAlphaRef, kStateAlphaFunc})
            RenderStateManager::SetRenderState(state, RenderStateManager::PeekPrevState(state));
    // The subject passes where the stencil holds depth + 1, which is 1 for an outermost mask, and
    // keeps the marks intact for the pass that removes them.
    RenderStateManager::SetRenderState(kStateStencilRef, static_cast<uint32_t>(depth + 1));
    RenderStateManager::SetRenderState(kStateStencilPass, kStencilKeep);
    if (hasSubject)
        DrawSequenceTracks(c, subjectNode->firstChild, subject->firstChild, head, previousHead, direction, sequence);
    // The reference is still depth + 1, so at depth 0 a marked pixel goes from 1 to 0 once, and
    // overlapping mask sprites then fail the test. This pass has to cover the same pixels as the
    // first, which is why it uses the same heads; anything in the mask is therefore drawn twice.
    RenderStateManager::SetRenderState(kStateStencilPass, kStencilDecrement);
    RenderStateManager::SetRenderState(kStateColourWrite, 0);
    RenderStateManager::SetRenderState(kStateDepthWrite, 0);
    // Needed again because the outermost level put the alpha test states back for the subject.
    AlphaTestForMask();
    if (hasMask) DrawMaskTracks(c, mask, maskNode, head, previousHead, direction, sequence);
    if (depth == 0) RenderStateManager::PopStates();
}

// The game instances of the keyframe at the head, each found by the path of
// its channel occurrence; their own position and transform place them, so
// the world matrix is the identity meanwhile.
void DrawInstanceTrack(const DrawContext& c, SequenceTrack* track, float head, Sequence* sequence)
{
    const SequenceKeyframeStore* store = track->GetKeyframeStore();
    if (!store) return;
    const int32_t keyIndex = store->FindKeyframe(head, sequence->length);
    if (keyIndex < 0) return;
    SequenceKeyframe* key = store->keyframes[static_cast<size_t>(keyIndex)];
    SequenceEvalStack_Push(key);
    Matrix44 identity;
    Matrix_Identity(identity);
    const Matrix44 saved = g_D3DMatrices[kMatrixWorld];
    SetWorld(identity);
    for (SequenceKeyframeData* data : key->Channels()) {
        // The channel must be on the stack before the path is built from it, and is popped each
        // round so that the next channel's path does not contain it.
        SequenceEvalStack_Push(data);
        const TrackInstanceRecord* record = c.instance->trackInstances.Find(SequencePath::FromEvalStack());
        CInstance* inst = record && record->instanceId >= 0 ? InstanceIdMap_Find(record->instanceId) : nullptr;
        // Draws just the instances flagged both as drawn by a sequence and as visible, with no
        // skip flag set.
        const bool drawable = inst && (inst->m_Instflags & INSTANCE_DRAWN_BY_SEQUENCE) &&
                              (inst->m_Instflags & INSTANCE_VISIBLE) && !(inst->m_Instflags & INSTANCE_SKIP_MASK);
        if (drawable) DrawInstance(inst);
        SequenceEvalStack_Pop();
    }
    SetWorld(saved);
    SequenceEvalStack_Pop();
}

void DrawSequenceTracks(const DrawContext& c, SequenceEvalNode* nodes, SequenceTrack* first, float head,
                        float previousHead, float direction, Sequence* sequence)
{
    SequenceEvalNode* node = nodes;
    for (SequenceTrack* track = first; track; track = track->nextSibling) {
        if (!HasNode(track)) continue;
        SequenceEvalNode* current = node;
        // The node advances before the hidden and mask checks, since those tracks own a node too.
        // Skipping one without advancing would shift the nodes of all tracks after it.
        if (node) node = node->next;
        if (track->HasTag(TRACK_TAG_HIDDEN)) continue;
        // Mask and subject tracks are drawn by DrawClipMaskTrack, which needs them in a fixed
        // order under its stencil states. Drawing them here as well would show them unclipped.
        if (track->type == TRACK_CLIP_MASK_MASK || track->type == TRACK_CLIP_MASK_SUBJECT) continue;
        if (!current) continue;
        SequenceEvalStack_Push(track);
        const Matrix44 saved = PushWorld(current->matrix);
        switch (track->type) {
        case TRACK_GRAPHIC:
            DrawGraphicTrack(c, current, track, head, previousHead, sequence);
            break;
        case TRACK_SEQUENCE:
            DrawSequenceTrack(c, current, track, head, previousHead, sequence);
            break;
        case TRACK_CLIP_MASK:
            DrawClipMaskTrack(c, current, track, head, previousHead, direction, sequence);
            break;
        case TRACK_INSTANCE:
            DrawInstanceTrack(c, track, head, sequence);
            break;
        case TRACK_TEXT: {
            uint32_t colour = 0;
            float alpha = 0;
            NodeColour(c, current, &colour, &alpha);
            DrawTextTrack(current, track, head, sequence, colour, alpha);
            break;
        }
        // Types without a case draw nothing themselves, but their transform still applies to their
        // children.
        default:
            break;
        }
        // Children come after the track itself, so they land on top of it, and before the matrix
        // is restored, so they inherit its transform.
        if (track->firstChild)
            DrawSequenceTracks(c, current->firstChild, track->firstChild, head, previousHead, direction, sequence);
        SetWorld(saved);
        SequenceEvalStack_Pop();
    }
}

void DrawSequence(const DrawContext& c, SequenceEvalNode* nodes, float head, float previousHead, float direction,
                  Sequence* sequence, bool nested)
{
    // With an xorigin of 32, the sequence's point at x = 32 lands on the element's position. Only
    // the top-level sequence is shifted here.
    const bool shifted = !nested && (sequence->xorigin != 0.0f || sequence->yorigin != 0.0f);
    Matrix44 saved{};
    if (shifted) saved = PushWorld(Matrix_Translation(-sequence->xorigin, -sequence->yorigin));
    DrawSequenceTracks(c, nodes, sequence->firstTrack, head, previousHead, direction, sequence);
    if (shifted) SetWorld(saved);
}

}  // namespace

void DrawSequenceElement(const ViewBounds& bounds, const CLayer* layer, CLayerSequenceElement* element)
{
    // The update has to come before the slot is read: elements made by Room_AddSequenceLayer start
    // with slot -1.
    UpdateSequenceElement(element, true);
    SequenceInstance* instance = SequenceInstance_Get(element->instanceSlot);
    if (!instance || !Sequence_Exists(instance->sequenceIndex)) return;
    Sequence* sequence = Sequence_Get(instance->sequenceIndex);
    // An element with no offset, rotation or scale leaves the world matrix untouched, and saved is
    // then never used.
    const bool transformed = element->x != 0.0f || element->y != 0.0f || element->angle != 0.0f ||
                             element->xscale != 1.0f || element->yscale != 1.0f;
    Matrix44 saved{};
    if (transformed) {
        Matrix44 m;
        Matrix_Identity(m);
        Sequence_ComposeLocalMatrix(m, element->x, element->y, element->xscale, element->yscale, element->angle, 0, 0);
        saved = PushWorld(m);
    }
    // The top-level sequence is the bottom entry this draw adds to the evaluation stack, so paths
    // built further down begin with it.
    SequenceEvalStack_Push(sequence);
    const DrawContext c{bounds, layer, element, instance};
    DrawSequence(c, instance->activeTracks, instance->headPosition, instance->previousHeadPosition,
                 instance->headDirection, sequence, false);
    if (transformed) SetWorld(saved);
    SequenceEvalStack_Pop();
}
