// The current font of text drawing.
#include "asset/font_builtin.h"
#include "asset/font_table.h"
#include "asset/text_layer.h"
#include "core/game_header_info.h"
#include "render/draw_state.h"

namespace {

// Index into the font table, or -1 for the built-in font.
int32_t currentFont = -1;

} // namespace

void GR_Text_SetFont(int32_t font)
{
    if (Font_Exists(font)) {
        currentFont = font;
        return;
    }
    currentFont = -1;
    GR_Text_EnsureDefaultFont(UseLayerModel);
}

int32_t GR_Text_GetFont()
{
    return currentFont;
}

void GR_Text_ResetState(uint32_t defaultColour)
{
    currentFont = -1;
    g_TextHAlign = 0;
    g_TextVAlign = 0;
    GR_SetColour(defaultColour);
    GR_SetAlpha(1.0);
}

CFont* GR_Text_SelectCurrentFont()
{
    // The index is looked up on every call, so one whose font is gone falls back to the built-in
    // font while currentFont keeps its value.
    if (CFont* font = Font_Get(currentFont)) return font;
    return GR_Text_EnsureDefaultFont(UseLayerModel);
}
