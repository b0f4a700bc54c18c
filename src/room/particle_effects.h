// The simple effects: twelve ready-made particle effects put into one of two
// particle systems the effects own, one drawn below everything and one
// above. The systems (persistent, created at the first effect and again when
// they no longer exist) and the effects' 35 particle types (created together
// at the first effect, again after every type was deleted) live like any
// other system and type. Speeds, increments, gravity and lives are scaled by
// EffectTimeScale so that effects look the same at frame rates above 30.
#pragma once

#include <cstdint>

// Effect kinds 0..11; sizes 0 small, 2 large, anything else medium.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// Makes missing effect systems and the effect types.
void Effect_Prepare();
// Clears the particles of both effect systems.
void Effect_Clear();
float EffectTimeScale();

// The two systems' indices (-1 before the first effect).
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
// The type index of an effect kind's group entry (kind 0: 6 entries, the A
// and B types of small, medium and large in turn; kinds 1-9: 3 entries;
// kinds 10 and 11: 1 entry); -1 before the types exist.
int32_t Effect_TypeIndex(int32_t kind, int32_t entry);
