// The running room's legacy display settings as global built-in variables:
// the background colour and its show flag, the eight background slots, the
// views-enabled flag and the eight view slots. A slot variable's array index
// selects the slot (0..7, anything else slot 0). Without a room the getters
// read -1 (0 for background_width, background_height and view_camera) and the
// setters change nothing.
#include "room/room_display_variables.h"

#include <type_traits>

#include "asset/background.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"

namespace {

// Has to match the length of the backgrounds and views arrays in CRoom, as it is the bound handed
// to VarSlot before indexing them.
constexpr int32_t kSlots = 8;

// Widens a field to the double that scripts read. Flags become exactly 1 or 0, and 32-bit integers
// are held without loss: the default colour 0xC0C0C0 reads as 12632256.
template <typename T>
double AsNumber(T v)
{
    if constexpr (std::is_same_v<T, bool>) return v ? 1.0 : 0.0;
    else return static_cast<double>(v);
}

// Converts by the type of the field, so one setter template serves flags, floats and integers.
// Writing 7.6 to view_xview keeps the fraction in a float, while view_xport, an integer, goes
// through VarRoundInt.
template <typename T>
void Store(T& field, double number)
{
    if constexpr (std::is_same_v<T, bool>) {
        field = VarFlag(number);
    } else if constexpr (std::is_floating_point_v<T>) {
        field = static_cast<T>(number);
    } else {
        // For the unsigned blend field a negative number wraps: -1 is stored as 0xFFFFFFFF.
        field = static_cast<T>(VarRoundInt(number));
    }
}

// The field is a template argument, so each variable gets a function of its own with the plain
// getter signature the registration takes.
template <auto Field>
bool GetBackground(CInstance*, int32_t arrayIndex, RValue* result)
{
    CRoom* room = CurrentRoom;
    if (!room) return VarSetReal(result, -1);
    return VarSetReal(result, AsNumber(room->backgrounds[VarSlot(arrayIndex, kSlots)].*Field));
}

template <auto Field>
bool SetBackground(CInstance*, int32_t arrayIndex, RValue* value)
{
    // The value is converted before the room is looked at, so the conversion takes place even when
    // the write is then dropped.
    const double number = VarNumber(value);
    CRoom* room = CurrentRoom;
    if (room) Store(room->backgrounds[VarSlot(arrayIndex, kSlots)].*Field, number);
    return true;
}

// NoRoom is the answer without a room. For view_camera it is 0, while a running room whose view
// has no camera gives the stored -1, so the two cases read differently.
template <auto Field, int32_t NoRoom = -1>
bool GetView(CInstance*, int32_t arrayIndex, RValue* result)
{
    CRoom* room = CurrentRoom;
    if (!room) return VarSetReal(result, NoRoom);
    return VarSetReal(result, AsNumber(room->views[VarSlot(arrayIndex, kSlots)].*Field));
}

// Stores the number and does nothing else: an object, surface or camera id is not checked here for
// naming something that exists.
template <auto Field>
bool SetView(CInstance*, int32_t arrayIndex, RValue* value)
{
    const double number = VarNumber(value);
    CRoom* room = CurrentRoom;
    if (room) Store(room->views[VarSlot(arrayIndex, kSlots)].*Field, number);
    return true;
}

// For settings the room has only once; the array index is ignored.
template <auto Field>
bool GetRoom(CInstance*, int32_t, RValue* result)
{
    CRoom* room = CurrentRoom;
    // The flags read 0 or 1 in a room, so -1 also tells a script that there is no room.
    return VarSetReal(result, room ? AsNumber(room->*Field) : -1.0);
}

// Used for the two flags only. The colour has its own setter, because Store would pass it through
// a rounded int32.
template <auto Field>
bool SetRoom(CInstance*, int32_t, RValue* value)
{
    const double number = VarNumber(value);
    CRoom* room = CurrentRoom;
    if (room) Store(room->*Field, number);
    return true;
}

// A colour keeps all 32 bits, past what a rounded int32 holds.
bool SV_BackgroundColor(CInstance*, int32_t, RValue* value)
{
    const double number = VarNumber(value);
    CRoom* room = CurrentRoom;
    // Going through 64 bits lets 4294967295 arrive as 0xFFFFFFFF; a number beyond that keeps its
    // low 32 bits.
    if (room) room->colour = static_cast<uint32_t>(DoubleToInt64Trunc(VarRound(number)));
    return true;
}

// The view number is kept outside the room, so the room is tested only to answer -1 when none is
// running.
bool GV_ViewCurrent(CInstance*, int32_t, RValue* result)
{
    CRoom* room = CurrentRoom;
    return VarSetReal(result, room ? g_ViewCurrent : -1);
}

// Width (or height) of the background resource a slot names; 0 when none.
template <bool Height>
bool GetBackgroundSize(CInstance*, int32_t arrayIndex, RValue* result)
{
    CRoom* room = CurrentRoom;
    // A missing room and a slot whose index names no background both end as null here and read 0.
    // The size is that of the resource itself, without the slot's xscale or yscale.
    const CBackground* background = room ? Background_Get(room->backgrounds[VarSlot(arrayIndex, kSlots)].index) : nullptr;
    if (!background) return VarSetReal(result, 0);
    return VarSetReal(result, Height ? background->height : background->width);
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_CursorSprite);
}

bool SV_CursorSprite(CInstance*, int32_t, RValue* value)
{
    // The number is rounded and stored without a check that it names a sprite. No room is needed,
    // so the value can be set before one runs.
    g_CursorSprite = VarRoundInt(VarNumber(value));
    return true;
}

// Reads a global and needs no room, unlike the view and background getters.
bool GV_ApplicationSurface(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_ApplicationSurfaceShown);
}

} // namespace

void RegisterRoomDisplayVariables()
{
    // Both spellings of the colour names are registered with the same functions, so they read and
    // write one field. A change to one entry has to be made to its twin as well.
    AddBuiltinVariable("background_color", GetRoom<&CRoom::colour>, SV_BackgroundColor);
    AddBuiltinVariable("background_showcolor", GetRoom<&CRoom::showColour>, SetRoom<&CRoom::showColour>);
    AddBuiltinVariable("background_colour", GetRoom<&CRoom::colour>, SV_BackgroundColor);
    AddBuiltinVariable("background_showcolour", GetRoom<&CRoom::showColour>, SetRoom<&CRoom::showColour>);
    AddBuiltinVariable("background_visible", GetBackground<&RoomBackground::visible>, SetBackground<&RoomBackground::visible>);
    AddBuiltinVariable("background_foreground", GetBackground<&RoomBackground::foreground>,
                       SetBackground<&RoomBackground::foreground>);
    AddBuiltinVariable("background_index", GetBackground<&RoomBackground::index>, SetBackground<&RoomBackground::index>);
    AddBuiltinVariable("background_x", GetBackground<&RoomBackground::x>, SetBackground<&RoomBackground::x>);
    AddBuiltinVariable("background_y", GetBackground<&RoomBackground::y>, SetBackground<&RoomBackground::y>);
    // The size belongs to the background resource and not to the slot, so these two are registered
    // without a setter.
    AddBuiltinVariable("background_width", GetBackgroundSize<false>, nullptr);
    AddBuiltinVariable("background_height", GetBackgroundSize<true>, nullptr);
    AddBuiltinVariable("background_htiled", GetBackground<&RoomBackground::tileH>, SetBackground<&RoomBackground::tileH>);
    AddBuiltinVariable("background_vtiled", GetBackground<&RoomBackground::tileV>, SetBackground<&RoomBackground::tileV>);
    AddBuiltinVariable("background_xscale", GetBackground<&RoomBackground::xscale>, SetBackground<&RoomBackground::xscale>);
    AddBuiltinVariable("background_yscale", GetBackground<&RoomBackground::yscale>, SetBackground<&RoomBackground::yscale>);
    AddBuiltinVariable("background_hspeed", GetBackground<&RoomBackground::hspeed>, SetBackground<&RoomBackground::hspeed>);
    AddBuiltinVariable("background_vspeed", GetBackground<&RoomBackground::vspeed>, SetBackground<&RoomBackground::vspeed>);
    AddBuiltinVariable("background_blend", GetBackground<&RoomBackground::blend>, SetBackground<&RoomBackground::blend>);
    AddBuiltinVariable("background_alpha", GetBackground<&RoomBackground::alpha>, SetBackground<&RoomBackground::alpha>);
    AddBuiltinVariable("view_enabled", GetRoom<&CRoom::viewsEnabled>, SetRoom<&CRoom::viewsEnabled>);
    // Registered without a setter: scripts can read which view is current but do not choose it
    // through this variable.
    AddBuiltinVariable("view_current", GV_ViewCurrent, nullptr);
    AddBuiltinVariable("view_visible", GetView<&RoomView::visible>, SetView<&RoomView::visible>);
    AddBuiltinVariable("view_xview", GetView<&RoomView::viewX>, SetView<&RoomView::viewX>);
    AddBuiltinVariable("view_yview", GetView<&RoomView::viewY>, SetView<&RoomView::viewY>);
    AddBuiltinVariable("view_wview", GetView<&RoomView::viewWidth>, SetView<&RoomView::viewWidth>);
    AddBuiltinVariable("view_hview", GetView<&RoomView::viewHeight>, SetView<&RoomView::viewHeight>);
    AddBuiltinVariable("view_xport", GetView<&RoomView::portX>, SetView<&RoomView::portX>);
    AddBuiltinVariable("view_yport", GetView<&RoomView::portY>, SetView<&RoomView::portY>);
    AddBuiltinVariable("view_wport", GetView<&RoomView::portWidth>, SetView<&RoomView::portWidth>);
    AddBuiltinVariable("view_hport", GetView<&RoomView::portHeight>, SetView<&RoomView::portHeight>);
    AddBuiltinVariable("view_angle", GetView<&RoomView::angle>, SetView<&RoomView::angle>);
    AddBuiltinVariable("view_hborder", GetView<&RoomView::borderH>, SetView<&RoomView::borderH>);
    AddBuiltinVariable("view_vborder", GetView<&RoomView::borderV>, SetView<&RoomView::borderV>);
    AddBuiltinVariable("view_hspeed", GetView<&RoomView::speedH>, SetView<&RoomView::speedH>);
    AddBuiltinVariable("view_vspeed", GetView<&RoomView::speedV>, SetView<&RoomView::speedV>);
    AddBuiltinVariable("view_object", GetView<&RoomView::object>, SetView<&RoomView::object>);
    AddBuiltinVariable("view_surface_id", GetView<&RoomView::surfaceId>, SetView<&RoomView::surfaceId>);
    AddBuiltinVariable("view_camera", GetView<&RoomView::cameraId, 0>, SetView<&RoomView::cameraId>);
}

// RegisterRoomDisplayVariables does not include this variable, so it needs this call of its own.
void RegisterCursorSpriteVariable()
{
    AddBuiltinVariable("cursor_sprite", GV_CursorSprite, SV_CursorSprite);
}

void RegisterApplicationSurfaceVariable()
{
    AddBuiltinVariable("application_surface", GV_ApplicationSurface, nullptr);
}
