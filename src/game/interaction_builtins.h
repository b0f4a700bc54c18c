// The interaction built-ins and RegisterInteractionFunctions (run in the
// "Interaction.." group of the built-in registration): the highscore table,
// the direct keyboard and mouse queries and controls on the frame half of the
// input state, the key map, the message, question, text and file dialogs and
// the unsupported info calls. Registering first takes the game's name as the
// window caption that titles the dialogs.
#pragma once

void RegisterInteractionFunctions();
