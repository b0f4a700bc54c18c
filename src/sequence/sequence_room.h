// What sequences add to rooms and instances outside the sequence layer
// elements' update: the layer a room's plain sequence list becomes, and the
// image index that a sprite-frames track gives at a time.
#pragma once

#include <cstdint>
#include <vector>

class CRoom;
class SequenceTrack;

// Gives the room a layer "Sequence" at depth 0 with one sequence element per
// listed index that names a sequence (others are skipped); nothing for an
// empty list.
void Room_AddSequenceLayer(CRoom* room, const std::vector<int32_t>& sequenceIndices);

// The image index a sprite-frames track shows at `time`: the keyframe's
// image, moving towards the next keyframe's image (or one image on over the
// keyframe's length when there is no next); -1 outside every keyframe.
float SpriteFramesTrack_GetImageIndex(SequenceTrack* track, float time);
