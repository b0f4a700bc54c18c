/*
 * Lays out a text track's string and draws it with the given colour and alpha and the keyframe's
 * font, then puts the previous drawing state back. Wrapped text that overflows its frame is drawn
 * between BeginClip and EndClip: the frame is first drawn as an invisible quad that marks the
 * stencil, and the text passes only on that mark. g_SavedStencil holds the states from before the
 * outermost clip and g_ClipSnapshots tells how deep the clips are, so the two calls must come in
 * pairs.
 */
#include "room/sequence_text_draw.h"

#include <algorithm>
#include <vector>

#include "asset/text_frame_layout.h"
#include "asset/text_layer.h"
#include "core/debug_time_bars.h"
#include "render/draw_state.h"
#include "render/render_state_manager.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "sequence/sequence.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_track.h"

namespace {

// The render states a text clip changes, in snapshot order.
enum : int32_t {
    kStencilRef,
    kStencilEnable,
    kStencilFunc,
    kStencilPass,
    kColourWrite,
    kDepthWrite,
    kAlphaTest,
    kAlphaRef,
    kAlphaFunc,
    kSnapshotStates
};
// Entry i is the render state number of enum value i, so kStencilRef, the first, maps to 30. The
// two lists have to be reordered together.
constexpr int32_t kStateIds[kSnapshotStates] = {30, 25, 29, 28, 24, 4, 5, 10, 11};
// A snapshot value that leaves its state as it is.
constexpr uint32_t kUnchanged = 0xCAFEBABEu;
constexpr uint32_t kCompareEqual = 3, kCompareLessEqual = 4, kCompareGreater = 5;
constexpr uint32_t kStencilZero = 2, kStencilReplace = 3, kStencilIncrement = 7;

struct StencilSnapshot {
    uint32_t values[kSnapshotStates];
};

// The states before the outermost clip, and one snapshot per active clip.
StencilSnapshot g_SavedStencil;
// Its size gives the next clip's stencil reference, and an empty vector means that no clip is
// active.
std::vector<StencilSnapshot> g_ClipSnapshots;

StencilSnapshot Unchanged()
{
    StencilSnapshot s;
    std::fill(std::begin(s.values), std::end(s.values), kUnchanged);
    return s;
}

StencilSnapshot StencilSnapshot_Capture()
{
    StencilSnapshot s;
    for (int32_t i = 0; i < kSnapshotStates; ++i) s.values[i] = RenderStateManager::GetRenderState(kStateIds[i]);
    return s;
}

void StencilSnapshot_Apply(const StencilSnapshot& s)
{
    for (int32_t i = 0; i < kSnapshotStates; ++i)
        if (s.values[i] != kUnchanged) RenderStateManager::SetRenderState(kStateIds[i], s.values[i]);
}

void Set(int32_t state, uint32_t value)
{
    RenderStateManager::SetRenderState(kStateIds[state], value);
}

// Alpha testing for the frame quad when the game has it off.
void AlphaTestForFrame()
{
    // Looks at the states saved by the outermost BeginClip, so they must be captured first. When
    // alpha testing was already on, its own reference and function stay in force.
    if (g_SavedStencil.values[kAlphaTest] != 0) return;
    Set(kAlphaTest, 1);
    Set(kAlphaRef, 0);
    Set(kAlphaFunc, kCompareGreater);
}

void RestoreAlphaTest()
{
    // The same test as in AlphaTestForFrame, so states are put back only when that function
    // changed them.
    if (g_SavedStencil.values[kAlphaTest] != 0) return;
    for (int32_t state : {kAlphaTest, kAlphaRef, kAlphaFunc}) Set(state, g_SavedStencil.values[state]);
}

// The frame from (0, 0) to (width + 1, height + 1), untextured and white.
void DrawFrameQuad(float width, float height)
{
    PlainVertex* v = GR_ReservePlain(kPrimitiveTriangleList, 6);
    if (!v) return;
    const float z = g_CurrentDepth, r = width + 1.0f, b = height + 1.0f;
    const PlainVertex tl{0, 0, z, 0xFFFFFFFFu}, tr{r, 0, z, 0xFFFFFFFFu}, br{r, b, z, 0xFFFFFFFFu},
        bl{0, b, z, 0xFFFFFFFFu};
    // Two triangles, sharing the diagonal from top left to bottom right.
    v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
}

// Marks the frame in the stencil so that the text is drawn only inside it.
void BeginClip(float width, float height)
{
    const bool outermost = g_ClipSnapshots.empty();
    if (outermost) {
        // Captured before the first change, since EndClip uses this copy to undo everything.
        g_SavedStencil = StencilSnapshot_Capture();
        Set(kStencilEnable, 1);
    }
    StencilSnapshot clip = Unchanged();
    // The outermost clip has reference 1: the quad passes where 1 is greater than the stencil's 0
    // and writes 1 there. Colour and depth writes are off, so the quad itself stays invisible.
    clip.values[kStencilRef] = static_cast<uint32_t>(g_ClipSnapshots.size() + 1);
    clip.values[kStencilFunc] = kCompareGreater;
    clip.values[kStencilPass] = kStencilReplace;
    clip.values[kColourWrite] = 0;
    clip.values[kDepthWrite] = 0;
    g_ClipSnapshots.push_back(clip);
    StencilSnapshot_Apply(clip);
    AlphaTestForFrame();
    DrawFrameQuad(width, height);
    Set(kStencilPass, kStencilIncrement);
    // In the outermost clip the text passes where 1 is at most the stencil value. Text raises a
    // pixel it covers to 2, which still passes, so overlapping glyphs are not cut out.
    Set(kStencilFunc, outermost ? kCompareLessEqual : kCompareEqual);
    Set(kColourWrite, outermost ? g_SavedStencil.values[kColourWrite] : 0);
    Set(kDepthWrite, outermost ? g_SavedStencil.values[kDepthWrite] : 0);
    RestoreAlphaTest();
}

// Clears the frame's stencil marks and restores the states of the clip
// outside, or those before the outermost clip.
void EndClip(float width, float height)
{
    Set(kStencilPass, kStencilZero);
    Set(kStencilFunc, kCompareEqual);
    Set(kColourWrite, 0);
    Set(kDepthWrite, 0);
    AlphaTestForFrame();
    DrawFrameQuad(width, height);
    // Popped before restoring, so that back() is the enclosing clip and not the one just ended.
    g_ClipSnapshots.pop_back();
    StencilSnapshot_Apply(g_ClipSnapshots.empty() ? g_SavedStencil : g_ClipSnapshots.back());
}

} // namespace

void DrawTextTrack(const SequenceEvalNode* node, SequenceTrack* track, float head, const Sequence* sequence,
                   uint32_t colour, float alpha)
{
    const SequenceKeyframeStore* store = track->GetKeyframeStore();
    if (!store) return;
    const int32_t keyIndex = store->FindKeyframe(head, sequence->length);
    if (keyIndex < 0) return;
    const SequenceKeyframeData* data = store->keyframes[static_cast<size_t>(keyIndex)]->FirstChannel();
    if (!data || data->text.empty()) return;

    // Saved only after the early returns above, which therefore have nothing to restore.
    const uint32_t savedColour = g_DrawColour;
    const int32_t savedAlpha = g_DrawAlpha;
    const int32_t savedFont = GR_Text_GetFont();
    GR_SetColour(colour);
    // NodeColour can hand over a negative alpha, as it limits only the upper end.
    GR_SetAlpha(std::clamp(alpha, 0.0f, 1.0f));
    GR_Text_SetFont(data->fontIndex);

    // Metrics count only when their flag is set: without one the frame size is passed as -1 and a
    // spacing as 0.
    const bool frameSet = (node->paramFlags & PARAM_FRAME_SIZE) != 0;
    const float frameWidth = frameSet ? node->textMetrics[0] : -1.0f;
    const float frameHeight = frameSet ? node->textMetrics[1] : -1.0f;
    const float characterSpacing = (node->paramFlags & PARAM_CHARACTER_SPACING) ? node->textMetrics[2] : 0.0f;
    const float lineSpacing = (node->paramFlags & PARAM_LINE_SPACING) ? node->textMetrics[3] : 0.0f;
    const float paragraphSpacing = (node->paramFlags & PARAM_PARAGRAPH_SPACING) ? node->textMetrics[4] : 0.0f;

    const DebugTimeBarText bar;
    CFont* font = GR_Text_SelectCurrentFont();
    const TextLayout layout = GR_Text_Layout(font, data->text.c_str(), frameWidth, frameHeight, data->alignment,
                                             data->wrap, characterSpacing, lineSpacing, paragraphSpacing);
    // Two units of overflow are tolerated before paying for a clip: in a frame 100 wide, a layout
    // of 102 is drawn plainly and one of 103 is clipped. Text without wrap is never clipped.
    const bool clipped =
        data->wrap && (layout.width > frameWidth + 2.0f || layout.height > frameHeight + 2.0f);
    if (clipped) BeginClip(frameWidth, frameHeight);
    GR_Text_DrawLayout(font, 0.0f, 0.0f, layout, characterSpacing);
    if (clipped) EndClip(frameWidth, frameHeight);

    GR_Text_SetFont(savedFont);
    // The saved values are already in the globals' own form (g_DrawAlpha is an integer, while
    // GR_SetAlpha takes a float), so they are written back directly.
    g_DrawColour = savedColour;
    g_DrawAlpha = savedAlpha;
}
