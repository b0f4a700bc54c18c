/*
 * Defines the shared header facts, which hold defaults until filled.
 */
#include "core/game_header_info.h"

GameHeaderInfo g_GameHeader;
bool UseLayerModel = false;
