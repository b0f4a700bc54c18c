// The built-in font that text is drawn in when the game has selected no
// valid font: made once on first need, the monospaced default font for
// layer-format games, the legacy "debug" font for older ones.
#pragma once

class CFont;

CFont* GR_Text_EnsureDefaultFont(bool layerFormat);
// Destroys the built-in font (and its texture) at shutdown.
void GR_Text_FreeDefaultFont();
