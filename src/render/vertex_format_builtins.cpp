// The vertex-format built-ins: vertex_format_begin, the element adds,
// vertex_format_end and vertex_format_delete.
#include "render/vertex_format_builtins.h"

#include "render/vertex_batch.h"
#include "render/vertex_format.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// The old value is freed before InitReal overwrites the result, so whatever the result held, such
// as a string, is released first. Built-ins that return nothing to the script don't call this and
// leave the result as the caller passed it.
void ResultReal(RValue& result, double d)
{
    FreeRValue(&result);
    InitReal(result, d);
}

void vertex_format_begin(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // The -1 is stored before either check, so a script gets -1 on the error paths and on success
    // alike. The identifier of the finished format comes from vertex_format_end, not from here.
    ResultReal(result, -1);
    if (argc != 0) {
        RaiseRuntimeError("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (!VertexFormat_Begin()) RaiseRuntimeError("vertex_format_begin(): Can't start a new format, still creating another one.");
}

// One fixed add: its built-in name (for the messages), type and usage.
template <const char* Name, int32_t Type, int32_t Usage>
void AddFixed(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // This test comes first so that an add outside begin and end is reported as such, and not as a
    // full format.
    if (VertexFormat_Building() == nullptr) {
        RaiseRuntimeError("%s(): haven't started a new format.", Name);
        return;
    }
    // A next bit of 0 is taken to mean that the format has no room for another element. The add
    // then stops before the format is changed.
    if (VertexFormat_NextBit() == 0) {
        RaiseRuntimeError("%s(): Too many elements", Name);
        return;
    }
    VertexFormat_AddElement(Type, Usage);
}

// The names are named arrays because a string literal can't be a template argument. Each array
// serves every spelling bound to its instantiation, so an error raised through
// vertex_format_add_color names vertex_format_add_colour.
constexpr char kPosition[] = "vertex_format_add_position";
constexpr char kPosition3d[] = "vertex_format_add_position_3d";
constexpr char kColour[] = "vertex_format_add_colour";
constexpr char kNormal[] = "vertex_format_add_normal";
constexpr char kTexcoord[] = "vertex_format_add_textcoord";

// The arguments are checked before the building state, so a bad type is reported even when no
// format has been started. A bad type also hides a bad usage, since the first failure returns.
void vertex_format_add_custom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t type = HVGetInt32(args, 0);
    // Both range tests accept everything between their end constants, so the type and usage codes
    // must stay contiguous for a new one to be covered.
    if (type < kVertexTypeFloat1 || type > kVertexTypeUByte4) {
        RaiseRuntimeError("vertex_format_add_custom(): illegal types");
        return;
    }
    int32_t usage = HVGetInt32(args, 1);
    if (usage < kVertexUsagePosition || usage > kVertexUsageLast) {
        RaiseRuntimeError("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Without a format under construction there is nothing to add to.
    if (VertexFormat_Building() == nullptr) {
        RaiseRuntimeError("vertex_format_add_custom(): haven't started a new format.");
        return;
    }
    // Blend weights and blend indices are passed on as texture coordinates. The swap follows the
    // range check, so the check sees the usage that the script gave.
    if (usage == kVertexUsageBlendWeight || usage == kVertexUsageBlendIndices) usage = kVertexUsageTexcoord;
    VertexFormat_AddElement(type, usage);
}

void vertex_format_end(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (VertexFormat_Building() == nullptr) {
        RaiseRuntimeError("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    // VertexFormat_End closes the format and its return value becomes the script's identifier for
    // it. On the error path above, the result is left untouched.
    ResultReal(result, VertexFormat_End());
}

void vertex_format_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Pending vertices are flushed first, so the batch is not left holding vertices across the
    // removal of a format.
    BatchFlush();
    VertexFormat_Delete(HVGetUint32(args, 0));
}

} // namespace

void RegisterVertexFormatFunctions()
{
    AddBuiltinFunction("vertex_format_begin", vertex_format_begin, 0);
    AddBuiltinFunction("vertex_format_delete", vertex_format_delete, 1);
    AddBuiltinFunction("vertex_format_end", vertex_format_end, 0);
    AddBuiltinFunction("vertex_format_add_position", AddFixed<kPosition, kVertexTypeFloat2, kVertexUsagePosition>, 0);
    AddBuiltinFunction("vertex_format_add_position_3d", AddFixed<kPosition3d, kVertexTypeFloat3, kVertexUsagePosition>, 0);
    AddBuiltinFunction("vertex_format_add_colour", AddFixed<kColour, kVertexTypeColour, kVertexUsageColour>, 0);
    AddBuiltinFunction("vertex_format_add_color", AddFixed<kColour, kVertexTypeColour, kVertexUsageColour>, 0);
    AddBuiltinFunction("vertex_format_add_normal", AddFixed<kNormal, kVertexTypeFloat3, kVertexUsageNormal>, 0);
    AddBuiltinFunction("vertex_format_add_textcoord", AddFixed<kTexcoord, kVertexTypeFloat2, kVertexUsageTexcoord>, 0);
    AddBuiltinFunction("vertex_format_add_texcoord", AddFixed<kTexcoord, kVertexTypeFloat2, kVertexUsageTexcoord>, 0);
    AddBuiltinFunction("vertex_format_add_custom", vertex_format_add_custom, 2);
}
