/*
 * Turns a camera's view rectangle, angle and follow settings into matrices, and hands the result
 * to the renderer through g_CameraRenderView. Update moves the rectangle, by the update script or
 * towards the target, and Apply publishes what the matrices show. Both first rebuild matrices
 * marked stale by viewDirty. Either matrix setter refreshes the product, its inverse and the 2D
 * flag, so those four matrices and the flag follow from the last projection and view set. Saving
 * and loading must go through the fields in the same order.
 */
#include "room/camera.h"

#include <algorithm>
#include <cmath>

#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_variables.h"
#include "object/object.h"
#include "object/object_table.h"
#include "room/camera_manager.h"
#include "room/room.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/runtime_error.h"
#include "value/typed_items.h"
#include "value/value_conversions.h"
#include "vm/script.h"
#include "vm/script_run.h"

CameraRenderView g_CameraRenderView;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr uint32_t kUnfollowable = INSTANCE_DEAD | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY;

// The projection as the renderer receives it: its y axis flipped.
Matrix44 FlipY(const Matrix44& projection)
{
    Matrix44 flip;
    Matrix_Identity(flip);
    flip.m[1][1] = -1.0f;
    Matrix44 out;
    Matrix_Multiply(out, projection, flip);
    return out;
}

// A point (x, y, 0, 1) through M, x and y and z of the result.
Vec3 Transform(const Matrix44& m, float x, float y)
{
    // The fourth component is neither computed nor divided by, so this fits only affine matrices;
    // Apply uses it for orthographic cameras alone.
    return Vec3{x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1],
                x * m.m[0][2] + y * m.m[1][2] + m.m[3][2]};
}

float Length(const Vec3& v)
{
    const float squared = Vec3::Dot(v, v);
    return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}

bool Followable(const CInstance* instance)
{
    return instance != nullptr && !(instance->m_Instflags & kUnfollowable);
}

CInstance* FindFollowed(int32_t target)
{
    if (target < 0) return nullptr;
    // Ids from 100000 up name one instance; smaller ones name an object, whose first followable
    // instance is taken. An instance that is dead, deactivated or about to be destroyed is passed
    // over, so target 5 can move on to another instance of object 5.
    if (target >= 100000) {
        CInstance* instance = InstanceIdMap_Find(target);
        return Followable(instance) ? instance : nullptr;
    }
    CObject* object = ObjectTable_Find(target);
    if (!object) return nullptr;
    for (auto* node = object->m_instances.first; node && node->item; node = node->next)
        if (Followable(node->item)) return node->item;
    return nullptr;
}

// Where the view's edge goes so that point t keeps border b inside a view
// of size w whose edge is at x0.
float FollowAxis(float x0, float w, float b, float t)
{
    // When the two borders fill the view, no position satisfies both, so the point is centred.
    // Otherwise the view moves just enough: with x0 0, w 100, b 20 and t 90, 90 + 20 exceeds 100
    // and the edge goes to 10.
    if (2.0f * b >= w) return t - w / 2.0f;
    if (x0 > t - b) return t - b;
    if (t + b > x0 + w) return t + b - w;
    return x0;
}

float ClampToRoom(float n, float w, int32_t roomSize)
{
    n = std::max(0.0f, n);
    // The far edge is tested last and wins: a view 200 wide in a room 100 wide gets its edge at
    // -100.
    if (CurrentRoom && n + w > static_cast<float>(roomSize)) n = static_cast<float>(roomSize) - w;
    return n;
}

float LimitSpeed(float x0, float n, float speed)
{
    // A negative speed means no limit, while 0 holds the view still. With x0 0, n 10 and speed 4
    // the result is 4.
    if (speed < 0.0f) return n;
    if (x0 > n && x0 - n > speed) n = x0 - speed;
    if (n > x0 && n - x0 > speed) n = x0 + speed;
    return n;
}

int32_t ScriptIndexForSave(const RValue& v)
{
    // The save record has room only for an integer, so a method is written as -1 and the loaded
    // camera has no script there.
    return KindOf(v) == VALUE_OBJECT ? -1 : RValueToInt32(&v);
}

} // namespace

void GCProxy_MarkHeld(const CCamera* camera)
{
    for (const RValue* v : {&camera->beginScript, &camera->endScript, &camera->updateScript}) GCProxy_MarkValue(v);
}

CCamera::CCamera()
{
    // Identity has [2][3] equal to 0, so a new camera counts as orthographic.
    for (Matrix44* m : {&projection, &view, &viewProjection, &invProjection, &invView, &invViewProjection})
        Matrix_Identity(*m);
}

CCamera::~CCamera()
{
    if (gcProxy) {
        // Detached before the values are released, so the proxy no longer leads to a camera that
        // is going away.
        gcProxy->Detach();
        gcProxy = nullptr;
    }
    FreeRValue(&beginScript);
    FreeRValue(&endScript);
    FreeRValue(&updateScript);
}

void CCamera::UpdateDerived()
{
    Matrix_Multiply(viewProjection, view, projection);
    invViewProjection = viewProjection;
    Matrix_Invert(invViewProjection);
    // Seen as flat arrays, entry 4 * row + column: p[11] is [2][3]. The test demands that the
    // projection mixes no axis into another and has no perspective term, and that view x and y add
    // nothing to depth.
    const float* p = &projection.m[0][0];
    const float* v = &view.m[0][0];
    // NaN compares unequal to 0 and so counts as non-zero.
    is2D = p[11] == 0.0f && p[4] == 0.0f && p[8] == 0.0f && p[1] == 0.0f && p[9] == 0.0f && p[2] == 0.0f &&
           p[6] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
}

void CCamera::SetProjectionMatrix(const Matrix44& m)
{
    projection = m;
    invProjection = m;
    Matrix_Invert(invProjection);
    UpdateDerived();
}

void CCamera::SetViewMatrix(const Matrix44& m)
{
    view = m;
    invView = m;
    Matrix_Invert(invView);
    UpdateDerived();
}

void CCamera::BuildOrthoView(float cx, float cy)
{
    const float a = -angle * kDegToRad;
    Matrix44 v;
    // The eye stands 16000 before the z = 0 plane and the depth range is 32000, so that plane lies
    // in the middle of it. The angle only turns the up vector; at 0 it is (0, 1, 0).
    Matrix_LookAt(v, Vec3{cx, cy, -16000.0f}, Vec3{cx, cy, 0.0f}, Vec3{std::sin(a), std::cos(a), 0.0f});
    Matrix44 p;
    Matrix_Orthographic(p, viewWidth, viewHeight, 0.0f, 32000.0f);
    SetViewMatrix(v);
    SetProjectionMatrix(p);
    viewDirty = false;
}

void CCamera::BuildPerspectiveView(float cx, float cy)
{
    const float a = -angle * kDegToRad;
    Matrix44 v;
    Matrix_LookAt(v, Vec3{cx, cy, -viewWidth}, Vec3{cx, cy, 0.0f}, Vec3{std::sin(a), std::cos(a), 0.0f});
    Matrix44 p;
    const float e = -viewHeight / viewWidth;
    // A height of 0 would make 2 / e a division by zero. The identity used instead has [2][3] 0,
    // so the camera counts as orthographic afterwards.
    if (e == 0.0f) {
        Matrix_Identity(p);
    } else {
        p = Matrix44{};
        // The eye is viewWidth away from z = 0, so the rectangle just fills the screen there. For
        // 800 x 400, e is -0.5 and [1][1] is -4: y 200 at depth 800 gives -800 / 800 = -1. Depths
        // 1 to 32000 map to 0 to 1.
        p.m[0][0] = 2.0f;
        p.m[1][1] = 2.0f / e;
        p.m[2][2] = 32000.0f / 31999.0f;
        p.m[2][3] = 1.0f;
        p.m[3][2] = -32000.0f / 31999.0f;
    }
    SetViewMatrix(v);
    SetProjectionMatrix(p);
    viewDirty = false;
}

void CCamera::RebuildViewMatrix()
{
    const float cx = viewX + viewWidth * 0.5f;
    const float cy = viewY + viewHeight * 0.5f;
    if (IsOrthographic())
        BuildOrthoView(cx, cy);
    else
        BuildPerspectiveView(cx, cy);
}

void CCamera::Apply()
{
    if (viewDirty) RebuildViewMatrix();
    CameraRenderView& out = g_CameraRenderView;
    if (IsOrthographic()) {
        // The rectangle is measured from the matrices, not copied from viewX and its companions,
        // so matrices set directly are reflected too. Opposite clip edges are carried back to the
        // room; the distance between them is the full width or height.
        const Matrix44& m = invViewProjection;
        const Vec3 px = Transform(m, 1.0f, 0.0f), nx = Transform(m, -1.0f, 0.0f);
        const Vec3 py = Transform(m, 0.0f, 1.0f), ny = Transform(m, 0.0f, -1.0f);
        const Vec3 dx{px.x - nx.x, px.y - nx.y, px.z - nx.z};
        const Vec3 dy{py.x - ny.x, py.y - ny.y, py.z - ny.z};
        out.width = Length(dx);
        out.height = Length(dy);
        out.x = invView.m[3][0] - out.width / 2.0f;
        out.y = invView.m[3][1] - out.height / 2.0f;
        float radians = 0.0f;
        if (out.height > 0.0f) {
            // The clamp keeps rounding from pushing acos out of its domain. Acos covers only half
            // a turn, so a negative x selects the other half: dy along -x gives 270 degrees.
            radians = std::acos(std::clamp(dy.y / out.height, -1.0f, 1.0f));
            if (dy.x / out.height < 0.0f) radians = 6.2831855f - radians;
        }
        out.angle = radians / 6.2831855f * 360.0f;
    } else {
        out.x = out.y = 0.0f;
        out.width = CurrentRoom ? static_cast<float>(CurrentRoom->width) : 1.0f;
        out.height = CurrentRoom ? static_cast<float>(CurrentRoom->height) : 1.0f;
        out.angle = 0.0f;
    }
    out.view = view;
    out.projection = FlipY(projection);
}

bool CCamera::RunScript(const RValue* script)
{
    if (!script) return false;
    const int32_t savedObject = Current_Event_Object;
    Current_Event_Object = id;
    // The destructor puts the event object back on every way out of the function, exceptions
    // included.
    struct Restore {
        int32_t object;
        ~Restore() { Current_Event_Object = object; }
    } restore{savedObject};
    CInstance* self = g_CameraManager.scriptInstance;
    RValue result;
    InitUndefined(result);
    bool ran = true;
    if (KindOf(*script) == VALUE_OBJECT) {
        // Like scripts, methods run only once the script instance exists.
        if (self && script->pObj && script->pObj->objectKind == OBJECT_KIND_METHOD)
            CallMethod(self, self, &result, script->pObj, 0, nullptr);
    } else {
        const int32_t index = RValueToInt32(script);
        if (index == -1)
            ran = false;
        else if (self)
            Script_Run(index, self, self, 0, &result, nullptr);
    }
    FreeRValue(&result);
    return ran;
}

void CCamera::Update()
{
    if (!RunScript(&updateScript)) {
        if (CInstance* followed = FindFollowed(target)) {
            if (followed->m_Instflags & INSTANCE_BBOX_DIRTY) {
                const InstanceVariableHost& host = InstanceVariableHost_Get();
                if (host.computeBoundingBox) host.computeBoundingBox(followed);
            }
            const float tx = std::floor(followed->i_x);
            const float ty = std::floor(followed->i_y);
            const float w = viewWidth, h = viewHeight;
            float nx = FollowAxis(viewX, w, borderX, tx);
            float ny = FollowAxis(viewY, h, borderY, ty);
            nx = ClampToRoom(nx, w, CurrentRoom ? CurrentRoom->width : 0);
            ny = ClampToRoom(ny, h, CurrentRoom ? CurrentRoom->height : 0);
            // The speed limit comes after the room clamp and so has the last word: a view that
            // starts outside the room returns at the given speed instead of jumping.
            nx = LimitSpeed(viewX, nx, speedX);
            ny = LimitSpeed(viewY, ny, speedY);
            viewX = nx;
            viewY = ny;
            if (IsOrthographic())
                BuildOrthoView(nx + w / 2.0f, ny + h / 2.0f);
            else
                BuildPerspectiveView(nx + w / 2.0f, ny + h / 2.0f);
        }
    }
    if (viewDirty) RebuildViewMatrix();
}

void CCamera::SetScript(RValue* field, const RValue* value, const char* builtinName)
{
    if (!IsScriptReference(value)) RaiseRuntimeError("%s :: invalid script reference", builtinName);
    // The proxy is made only when a method is first stored and is kept when a number later
    // replaces it. A camera that has held only numbers passes null to the scope.
    if (KindOf(*value) == VALUE_OBJECT && !gcProxy) gcProxy = new CameraGCProxy(this);
    GCOwnerScope owner(gcProxy);
    FreeRValue(field);
    CopyRValueWhole(field, value);
}

void CCamera::SetBeginScript(const RValue* value) { SetScript(&beginScript, value, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue* value) { SetScript(&endScript, value, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue* value) { SetScript(&updateScript, value, "camera_set_update_script"); }

void CCamera::CopyViewFrom(const CCamera& other)
{
    projection = other.projection;
    view = other.view;
    viewProjection = other.viewProjection;
    invProjection = other.invProjection;
    invView = other.invView;
    invViewProjection = other.invViewProjection;
    viewX = other.viewX;
    viewY = other.viewY;
    viewWidth = other.viewWidth;
    viewHeight = other.viewHeight;
    angle = other.angle;
}

void CCamera::Serialise(ITypedBuffer* buffer) const
{
    // The sizes add up to 448: 4 for the id, 6 * 64 for the matrices, 9 * 4 for the floats, 4 for
    // the target, 3 * 4 for scripts and 2 * 4 for the flags.
    TypedWriter w{buffer};
    w.I32(id);
    for (const Matrix44* m : {&projection, &view, &viewProjection, &invProjection, &invView, &invViewProjection})
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) w.F32(m->m[r][c]);
    for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle}) w.F32(f);
    w.I32(target);
    for (const RValue* s : {&beginScript, &endScript, &updateScript}) w.I32(ScriptIndexForSave(*s));
    w.Bool(is2D);
    w.Bool(viewDirty);
}

bool CCamera::Deserialise(ITypedBuffer* buffer)
{
    TypedReader r{buffer};
    id = r.I32();
    for (Matrix44* m : {&projection, &view, &viewProjection, &invProjection, &invView, &invViewProjection})
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) m->m[row][c] = r.F32();
    for (float* f : {&viewX, &viewY, &viewWidth, &viewHeight, &speedX, &speedY, &borderX, &borderY, &angle})
        *f = r.F32();
    target = r.I32();
    for (RValue* s : {&beginScript, &endScript, &updateScript}) {
        FreeRValue(s);
        InitReal(*s, r.I32());
    }
    is2D = r.I32() > 0;
    viewDirty = r.I32() > 0;
    // The failure is looked at only here, so after false the fields have already been overwritten.
    return !r.failed;
}
