/*
 * Ties a built-in variable to the global font texture page size: reading gives a 64-bit integer,
 * writing stores the value converted to 32 bits.
 */
#include "asset/font_variables.h"

#include "asset/font.h"
#include "value/arg_fetchers.h"
#include "vm/builtin_variables.h"

namespace {

bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* result)
{
    InitInt64(*result, g_FontTexturePageSize);
    return true;
}

bool SV_FontTexturePageSize(CInstance*, int32_t, RValue* value)
{
    g_FontTexturePageSize = HVGetInt32(value, 0);
    return true;
}

} // namespace

void RegisterFontVariables()
{
    AddBuiltinVariable("font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize);
}
