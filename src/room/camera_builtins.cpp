// Camera and view built-ins. The camera ones start with the result -1,
// check their argument count ("<name>() - wrong number of arguments") and do
// nothing for an id that names no camera. The view ones act on the current
// room's views (an index outside 0..7 selects view 0), check no count and
// raise no error; an argument they need but were not given leaves them
// doing nothing.
#include "room/camera_builtins.h"

#include "object/instance_ref.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/room.h"
#include "room/view_camera.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/value_conversions.h"
#include "vm/builtin_var_util.h"

namespace {

// The error call may return, so the false result is what stops the caller from reading arguments
// that were not passed.
bool CheckCount(const char* name, int argc, int expected)
{
    if (argc == expected) return true;
    RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

// The camera named by argument 0 after the count check; null when either fails.
CCamera* CameraArg(const char* name, int argc, int expected, RValue* args)
{
    // The count is settled before argument 0 is read. Every caller expects at least one argument,
    // so the read stays inside the array.
    if (!CheckCount(name, argc, expected)) return nullptr;
    return g_CameraManager.GetCamera(HVGetInt32(args, 0));
}

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    InitReal(result, -1.0);
    if (argc != 0) {
        RaiseRuntimeError("camera_create() - doesn't take any arguments");
        return;
    }
    // The script receives the camera's id, never a pointer; the other built-ins look the camera up
    // again from that number on each call.
    InitReal(result, g_CameraManager.CreateCamera()->id);
}

// Creates a camera and fills its rectangle and follow settings in one call. Only the first four
// arguments are required; the remaining six are optional from the left, so passing a border means
// also passing angle, target and both speeds. Arguments after the tenth are not read.
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (argc < 4) {
        RaiseRuntimeError("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CCamera* camera = g_CameraManager.CreateCamera();
    InitReal(result, camera->id);
    camera->viewX = HVGetFloat(args, 0);
    camera->viewY = HVGetFloat(args, 1);
    camera->viewWidth = HVGetFloat(args, 2);
    camera->viewHeight = HVGetFloat(args, 3);
    camera->angle = argc > 4 ? HVGetFloat(args, 4) : 0.0f;
    camera->target = argc > 5 ? HVGetInt32(args, 5) : -1;
    // A missing speed becomes -1, which Update treats as unlimited. This differs from the CCamera
    // field default of 0, which holds a following camera in place.
    camera->speedX = argc > 6 ? HVGetFloat(args, 6) : -1.0f;
    camera->speedY = argc > 7 ? HVGetFloat(args, 7) : -1.0f;
    camera->borderX = argc > 8 ? HVGetFloat(args, 8) : 0.0f;
    camera->borderY = argc > 9 ? HVGetFloat(args, 9) : 0.0f;
    // The builders take the centre, not the corner: x 100 with width 640 gives 420. The matrices
    // are built at once, so they match the rectangle before the first Apply or Update.
    const float cx = camera->viewX + camera->viewWidth * 0.5f;
    const float cy = camera->viewY + camera->viewHeight * 0.5f;
    if (camera->IsOrthographic())
        camera->BuildOrthoView(cx, cy);
    else
        camera->BuildPerspectiveView(cx, cy);
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    CCamera* camera = CameraArg("camera_destroy", argc, 1, args);
    if (!camera) return;
    // The manager keeps the active camera as a pointer, so it has to be replaced before the camera
    // is destroyed, or it would be left pointing at freed memory.
    if (camera == g_CameraManager.GetActiveCamera()) g_CameraManager.activeCamera = g_CameraManager.GetCamera(-1);
    g_CameraManager.DestroyCamera(camera->id);
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    CCamera* camera = CameraArg("camera_apply", argc, 1, args);
    if (!camera) return;
    // The camera becomes the active one as well as being sent to the renderer, so
    // camera_get_active reports it from here on.
    g_CameraManager.activeCamera = camera;
    ApplyCameraToRenderer(camera);
}

void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const CCamera* camera = g_CameraManager.GetActiveCamera();
    InitReal(result, camera ? camera->id : -1);
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The stored id is looked up instead of being returned directly, so a default whose camera can
    // no longer be found reads as -1.
    const CCamera* camera = g_CameraManager.GetCamera(DefaultCameraId);
    InitReal(result, camera ? camera->id : -1);
}

// Checks the id before storing it: one that names no camera leaves the previous default in place,
// without an error. The result is not written here, unlike in the camera setters that start with
// -1.
void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const int32_t id = HVGetInt32(args, 0);
    if (g_CameraManager.GetCamera(id)) DefaultCameraId = id;
}

// Shared body of the two matrix setters; the flag picks the matrix and the name used in errors.
// The camera is looked up before the array is examined, so an unknown id returns -1 without
// complaint even when the array is bad.
template <bool View>
void SetMatrix(RValue& result, int argc, RValue* args)
{
    const char* name = View ? "camera_set_view_mat" : "camera_set_proj_mat";
    InitReal(result, -1.0);
    CCamera* camera = CameraArg(name, argc, 2, args);
    if (!camera) return;
    const RefArray* array = KindOf(args[1]) == VALUE_ARRAY ? args[1].pRefArray : nullptr;
    if (!array) {
        RaiseRuntimeError("%s() - array invalid (has it been created properly?)", name);
        return;
    }
    if (array->length != 16) {
        RaiseRuntimeError("%s() - must be 16 entries in array", name);
        return;
    }
    Matrix44 m;
    // The array is read row by row: entry 7 lands in [1][3], and entries 12 to 15 form the last
    // row, which holds the translation.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = static_cast<float>(RValueToReal(&array->items[i]));
    // A pending rebuild has to happen before the new matrix goes in. Otherwise viewDirty would
    // still be set, and the next Apply or Update would rebuild both matrices from the rectangle
    // and wipe out the one just given. A later change of position, size or angle does replace it.
    if (camera->viewDirty) camera->RebuildViewMatrix();
    if (View)
        camera->SetViewMatrix(m);
    else
        camera->SetProjectionMatrix(m);
}

void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetMatrix<true>(result, argc, args);
}

void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetMatrix<false>(result, argc, args);
}

// Returns a matrix as a new array of 16 numbers in the row order SetMatrix reads. A pending
// rebuild is done first, so a script that has just moved the view sees the matrix for the new
// position.
template <bool View>
void GetMatrix(RValue& result, int argc, RValue* args)
{
    InitReal(result, -1.0);
    CCamera* camera = CameraArg(View ? "camera_get_view_mat" : "camera_get_proj_mat", argc, 1, args);
    if (!camera) return;
    if (camera->viewDirty) camera->RebuildViewMatrix();
    Matrix44 m = camera->view;
    if (!View) {
        Matrix44 flip;
        Matrix_Identity(flip);
        flip.m[1][1] = -1.0f;
        // Multiplying by the flip on the right negates column 1, that is entries 1, 5, 9 and 13.
        // This gives the projection in the form Apply puts into g_CameraRenderView; the camera's
        // own matrix stays unchanged.
        Matrix_Multiply(m, camera->projection, flip);
    }
    RefArray* array = CreateRefArray();
    for (int i = 0; i < 16; ++i) {
        RValue v;
        InitReal(v, m.m[i / 4][i % 4]);
        array->Push(&v);
    }
    CreateArrayRValue(&result, array);
}

void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetMatrix<true>(result, argc, args);
}

void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetMatrix<false>(result, argc, args);
}

using ScriptSetter = void (CCamera::*)(const RValue*);

// The setter is a template argument, so the three script built-ins differ only in that and in
// their name. Checking the value is left to CCamera::SetScript, which raises the error for a bad
// reference; the result is -1 even after success.
template <ScriptSetter Setter>
void SetScriptField(const char* name, RValue& result, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (CCamera* camera = CameraArg(name, argc, 2, args)) (camera->*Setter)(&args[1]);
}

void F_CameraSetUpdateScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetScriptField<&CCamera::SetUpdateScript>("camera_set_update_script", result, argc, args);
}

void F_CameraSetBeginScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetScriptField<&CCamera::SetBeginScript>("camera_set_begin_script", result, argc, args);
}

void F_CameraSetEndScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetScriptField<&CCamera::SetEndScript>("camera_set_end_script", result, argc, args);
}

// Hands back whatever the field holds, a number or a method. A camera without that script holds
// -1, so the result looks the same as for an unknown id. The result is a plain number before the
// copy, so there is nothing to release first.
template <RValue CCamera::*Field>
void GetScriptField(const char* name, RValue& result, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (const CCamera* camera = CameraArg(name, argc, 1, args)) CopyRValueWhole(&result, &(camera->*Field));
}

void F_CameraGetUpdateScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetScriptField<&CCamera::updateScript>("camera_get_update_script", result, argc, args);
}

void F_CameraGetBeginScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetScriptField<&CCamera::beginScript>("camera_get_begin_script", result, argc, args);
}

void F_CameraGetEndScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetScriptField<&CCamera::endScript>("camera_get_end_script", result, argc, args);
}

// Setters of two f32 fields (position, size, speed, border); those of the
// rectangle mark the view for rebuilding.
template <float CCamera::*First, float CCamera::*Second, bool Dirty>
void SetPair(const char* name, RValue& result, int argc, RValue* args)
{
    InitReal(result, -1.0);
    CCamera* camera = CameraArg(name, argc, 3, args);
    if (!camera) return;
    // The count check has already required three arguments, so 1 and 2 are present. Both fields
    // are written together; there is no way here to change just one of them.
    camera->*First = HVGetFloat(args, 1);
    camera->*Second = HVGetFloat(args, 2);
    // Only values that enter the matrices set the flag. Speeds and borders are read by Update
    // alone and need no rebuild. Because the rebuild waits, setting position, size and angle in a
    // row costs one rebuild instead of three.
    if (Dirty) camera->viewDirty = true;
}

void F_CameraSetViewPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetPair<&CCamera::viewX, &CCamera::viewY, true>("camera_set_view_pos", result, argc, args);
}

void F_CameraSetViewSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetPair<&CCamera::viewWidth, &CCamera::viewHeight, true>("camera_set_view_size", result, argc, args);
}

void F_CameraSetViewSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetPair<&CCamera::speedX, &CCamera::speedY, false>("camera_set_view_speed", result, argc, args);
}

void F_CameraSetViewBorder(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetPair<&CCamera::borderX, &CCamera::borderY, false>("camera_set_view_border", result, argc, args);
}

// The angle is in degrees and is stored as given, without wrapping into 0 to 360. It turns the
// view about the centre of the rectangle at the next rebuild.
void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    CCamera* camera = CameraArg("camera_set_view_angle", argc, 2, args);
    if (!camera) return;
    camera->angle = HVGetFloat(args, 1);
    camera->viewDirty = true;
}

// Stores the number without checking that anything answers to it. Update resolves it anew each
// time, so the target may be created later, and while none is found the view stays where it is. A
// negative number ends the following.
void F_CameraSetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (CCamera* camera = CameraArg("camera_set_view_target", argc, 2, args)) camera->target = HVGetInt32(args, 1);
}

// Reads the stored field, not the matrices, so after camera_set_view_mat the position and size are
// still those of the rectangle. A result of -1 can be a real value, such as an unlimited speed,
// and does not prove that the camera is unknown.
template <float CCamera::*Field>
void GetFloat(const char* name, RValue& result, int argc, RValue* args)
{
    InitReal(result, -1.0);
    if (const CCamera* camera = CameraArg(name, argc, 1, args)) InitReal(result, camera->*Field);
}

// The field has to be a template argument fixed at compile time, so each getter needs its own
// function; the macro writes them from a function name, a script name and a field.
#define CAMERA_GETTER(Function, name, field)                                      \
    void Function(RValue& result, CInstance*, CInstance*, int argc, RValue* args) \
    {                                                                             \
        GetFloat<&CCamera::field>(name, result, argc, args);                      \
    }

CAMERA_GETTER(F_CameraGetViewX, "camera_get_view_x", viewX)
CAMERA_GETTER(F_CameraGetViewY, "camera_get_view_y", viewY)
CAMERA_GETTER(F_CameraGetViewWidth, "camera_get_view_width", viewWidth)
CAMERA_GETTER(F_CameraGetViewHeight, "camera_get_view_height", viewHeight)
CAMERA_GETTER(F_CameraGetViewSpeedX, "camera_get_view_speed_x", speedX)
CAMERA_GETTER(F_CameraGetViewSpeedY, "camera_get_view_speed_y", speedY)
CAMERA_GETTER(F_CameraGetViewBorderX, "camera_get_view_border_x", borderX)
CAMERA_GETTER(F_CameraGetViewBorderY, "camera_get_view_border_y", borderY)
CAMERA_GETTER(F_CameraGetViewAngle, "camera_get_view_angle", angle)

#undef CAMERA_GETTER

void F_CameraGetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    const CCamera* camera = CameraArg("camera_get_view_target", argc, 1, args);
    if (!camera) return;
    // A negative target names nothing and goes back as a plain number, so scripts can still
    // compare it with -1. Other targets are returned as an instance reference, whether or not such
    // an instance exists.
    if (camera->target < 0)
        InitReal(result, camera->target);
    else
        InitInstanceRef(result, camera->target);
}

// The view named by argument 0 of the current room; null without a room or
// without the argument.
RoomView* ViewArg(int argc, RValue* args)
{
    if (!CurrentRoom || argc < 1) return nullptr;
    // The 8 is the number of views in a room; the slot is brought into range before indexing, so
    // the pointer is always to an existing view.
    return &CurrentRoom->views[VarSlot(HVGetInt32(args, 0), 8)];
}

// Field is declared auto so that members of different types share one body, each widened to a
// double. NoRoom is the answer when there is no view to read.
template <auto Field, int NoRoom>
void GetViewField(RValue& result, int argc, RValue* args)
{
    const RoomView* view = ViewArg(argc, args);
    InitReal(result, view ? static_cast<double>(view->*Field) : NoRoom);
}

// Without a room or an argument this answers 0, where the other view getters answer -1. A caller
// cannot tell that 0 from a view that really uses camera 0.
void F_ViewGetCamera(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetViewField<&RoomView::cameraId, 0>(result, argc, args);
}

void F_ViewGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetViewField<&RoomView::visible, -1>(result, argc, args);
}

void F_ViewGetXPort(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetViewField<&RoomView::portX, -1>(result, argc, args);
}

void F_ViewGetYPort(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetViewField<&RoomView::portY, -1>(result, argc, args);
}

void F_ViewGetWPort(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetViewField<&RoomView::portWidth, -1>(result, argc, args);
}

void F_ViewGetHPort(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetViewField<&RoomView::portHeight, -1>(result, argc, args);
}

void F_ViewGetSurfaceId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetViewField<&RoomView::surfaceId, -1>(result, argc, args);
}

// Setters store the value rounded to the nearest integer (halves to even).
template <int32_t RoomView::*Field>
void SetViewInt(RValue& result, int argc, RValue* args)
{
    InitReal(result, -1.0);
    RoomView* view = ViewArg(argc, args);
    // ViewArg vouches only for argument 0, so the second is checked here before it is read.
    // Rounding takes 2.5 to 2 and 3.5 to 4. The result stays -1 whether or not anything was
    // stored.
    if (view && argc >= 2) view->*Field = VarRoundInt(HVGetReal(args, 1));
}

// The id is stored without asking the camera manager, so a view can hold an id that names no
// camera; code that uses cameraId has to allow for that.
void F_ViewSetCamera(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetViewInt<&RoomView::cameraId>(result, argc, args);
}

void F_ViewSetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitReal(result, -1.0);
    RoomView* view = ViewArg(argc, args);
    // Visibility goes through VarFlag and not through the rounding of SetViewInt, because it is an
    // on or off value and not a count.
    if (view && argc >= 2) view->visible = VarFlag(HVGetReal(args, 1));
}

void F_ViewSetXPort(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetViewInt<&RoomView::portX>(result, argc, args);
}

void F_ViewSetYPort(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetViewInt<&RoomView::portY>(result, argc, args);
}

void F_ViewSetWPort(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetViewInt<&RoomView::portWidth>(result, argc, args);
}

void F_ViewSetHPort(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetViewInt<&RoomView::portHeight>(result, argc, args);
}

void F_ViewSetSurfaceId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetViewInt<&RoomView::surfaceId>(result, argc, args);
}

// The third column is the number of arguments a function needs. For camera_create_view that is the
// minimum of 4, although it reads up to 10. The camera functions repeat their script name in their
// error messages, so a renamed entry has to be changed in both places.
const BuiltinEntry kCameraBuiltins[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2},
    {"camera_set_end_script", F_CameraSetEndScript, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1},
    {"camera_get_end_script", F_CameraGetEndScript, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"view_get_camera", F_ViewGetCamera, 1},
    {"view_get_visible", F_ViewGetVisible, 1},
    {"view_get_xport", F_ViewGetXPort, 1},
    {"view_get_yport", F_ViewGetYPort, 1},
    {"view_get_wport", F_ViewGetWPort, 1},
    {"view_get_hport", F_ViewGetHPort, 1},
    {"view_get_surface_id", F_ViewGetSurfaceId, 1},
    {"view_set_camera", F_ViewSetCamera, 2},
    {"view_set_visible", F_ViewSetVisible, 2},
    {"view_set_xport", F_ViewSetXPort, 2},
    {"view_set_yport", F_ViewSetYPort, 2},
    {"view_set_wport", F_ViewSetWPort, 2},
    {"view_set_hport", F_ViewSetHPort, 2},
    {"view_set_surface_id", F_ViewSetSurfaceId, 2},
};

} // namespace

void RegisterCameraFunctions()
{
    // A new built-in needs only a function and a row in the table; nothing has to change here. The
    // table has static storage, so its entries and names outlive this call.
    AddBuiltinFunctions(kCameraBuiltins);
}
