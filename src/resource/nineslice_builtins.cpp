/*
 * Lets scripts create nine-slice objects, fetch the one of a sprite, and attach or detach them. A
 * wrong argument count raises a script error, while an unknown sprite or an unsuitable value only
 * prints to the console and leaves the result at -1.
 */
#include "resource/nineslice_builtins.h"

#include "asset/nine_slice_object.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"

namespace {

// Whether a value is a number (or bool) equal to -1, the request to detach.
bool IsMinusOne(const RValue& value)
{
    // Kinds are tested before the conversion, so a string "-1" or an undefined value is refused
    // and does not detach anything.
    switch (KindOf(value)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        return RValueToInt64(&value) == -1;
    default:
        return false;
    }
}

void SetObjectResult(RValue& result, ScriptObject* object)
{
    // Releases the -1 that the caller may have stored before the object takes its place.
    FreeRValue(&result);
    result.pObj = object;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

} // namespace

void F_sprite_get_nineslice(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, -1);
    if (argc != 1) {
        RaiseRuntimeError("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
        return;
    }
    const int32_t index = HVGetInt32(args, 0);
    NineSlice* slice = NineSlice_ForSprite(index);
    if (slice == nullptr) {
        OutputConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    SetObjectResult(result, slice);
}

void F_sprite_set_nineslice(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetResultReal(result, -1);
    if (argc != 2) {
        RaiseRuntimeError("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
        return;
    }
    const int32_t index = HVGetInt32(args, 0);
    if (!Sprite_Exists(index)) {
        OutputConsole->Output("Sprite id %d not found\n", index);
        return;
    }
    const RValue& value = args[1];
    // Every struct has the kind VALUE_OBJECT, so objectKind must confirm the type before the
    // static_cast.
    if (KindOf(value) == VALUE_OBJECT && value.pObj != nullptr && value.pObj->objectKind == OBJECT_KIND_NINESLICE) {
        // The result stays -1 on success too, so scripts cannot tell from it whether the slice was
        // attached.
        NineSlice_Attach(index, static_cast<NineSlice*>(value.pObj));
        return;
    }
    if (IsMinusOne(value)) {
        NineSlice_Detach(index);
        return;
    }
    OutputConsole->Output("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

void F_sprite_nineslice_create(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The new object belongs to no sprite until sprite_set_nineslice attaches it.
    SetObjectResult(result, new NineSlice());
}
