// The fonts' global built-in variable: font_texture_page_size.
#pragma once

void RegisterFontVariables();
