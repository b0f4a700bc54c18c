// Drawing the text track of a sequence: the text of the keyframe at the
// head, laid out in the track's frame (frame size and the character, line
// and paragraph spacings come from the track's evaluated parameters when
// set) in the keyframe's font, with its wrapping and alignment, in the
// colour and alpha given, under the world matrix of the track. Wrapped text
// whose block runs more than 2 pixels past its frame is clipped to the
// frame through the stencil buffer. The font, draw colour and draw alpha
// are restored afterwards. Main thread only.
#pragma once

#include <cstdint>

class Sequence;
class SequenceTrack;
class SequenceEvalNode;

void DrawTextTrack(const SequenceEvalNode* node, SequenceTrack* track, float head, const Sequence* sequence,
                   uint32_t colour, float alpha);
