// The current font of text drawing.
#include "asset/font_builtin.h"
#include "asset/font_table.h"
#include "draw/text_layer.h"
#include "game/game_header.h"

namespace {

int32_t currentFont = -1;

} // namespace

void GR_Text_SetFont(int32_t font)
{
    if (Font_Exists(font)) {
        currentFont = font;
        return;
    }
    // An unknown id also drops the earlier choice, and the default font is prepared at once.
    currentFont = -1;
    GR_Text_EnsureDefaultFont(UseLayerModel);
}

int32_t GR_Text_GetFont()
{
    return currentFont;
}

CFont* GR_Text_SelectCurrentFont()
{
    // Looked up again at each use, so a font that has gone falls back to the default.
    if (CFont* font = Font_Get(currentFont)) return font;
    return GR_Text_EnsureDefaultFont(UseLayerModel);
}
