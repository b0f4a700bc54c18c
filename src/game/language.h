#pragma once
// Language tables (LANG): entry names and, per language, a name, a region
// and one text per entry. The texts stay in the image.

#include "game/game_file.h"

void LoadLanguages(const GameChunk& chunk);
void Language_Free();
// Selects the language with this name and region (see language.cpp for the fallbacks).
void Language_Select(const char* name, const char* region);
// New copies of the current language's name and region (StrDup), or two nulls.
void Language_GetCurrent(char** name, char** region);

