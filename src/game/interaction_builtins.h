// The interaction built-ins and RegisterInteractionFunctions (run in the
// "Interaction.." group of the built-in registration): the highscore table,
// the direct keyboard and mouse queries and controls on the frame half of the
// input state, the key map and the unsupported info calls.
#pragma once

void RegisterInteractionFunctions();
