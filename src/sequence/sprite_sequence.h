// Sprites built on a sequence: the sequence is read with the sprite record
// (outside the sequence table, pinned while the sprite holds it) and gives
// the sprite its origin; its frames track (a first track of sprite frames)
// times the frames. An instance showing such a sprite plays the sequence with
// a head of its own: it follows scripts' changes of image_index, applies the
// loop mode, takes its image index from the frames track and queues the
// broadcast messages the head crossed (room sprite elements do the same with
// their sequence position, room/room_animation.cpp). Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CSprite;
class Sequence;
class SequenceTrack;

// Installs the sprites' sequence hooks.
void SpriteSequence_Install();

// The sequence of a sprite, or null.
Sequence* Sprite_GetSequence(const CSprite* sprite);
// The frames track of a sequence: its first track when that is a sprite
// frames track; null otherwise.
SequenceTrack* Sequence_GetFramesTrack(const Sequence* sequence);
// How many frames of a sprite's sequence `own` pass in one frame of the
// sequence `shown` that shows the sprite (1 when `shown` stands still).
float SpriteSequence_Ratio(const Sequence* own, const Sequence* shown);

// One animation step of an instance whose sprite is built on a sequence;
// false (nothing done) for any other instance.
bool Instance_AdvanceSpriteSequence(CInstance* instance);
// Moves the instance's head to `position` under the loop mode and takes the
// image index from the frames track; a head not `following` a script's
// change of image_index queues the crossed broadcast messages. A head that
// wrapped or finished raises Animation End.
void Instance_SetSequenceHead(CInstance* instance, float position, bool following);
