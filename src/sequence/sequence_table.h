// The sequences of the game and their preparation after loading. This build
// reads no sequences yet, so there is nothing to prepare and preparing
// always succeeds.
#pragma once

bool Sequence_Prepare();
