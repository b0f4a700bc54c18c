// Cameras: the matrices a camera builds and hands the renderer, target
// following with borders, room clamping and speed limits, the camera table's
// slots and caches, the camera block of game saves, and the camera and view
// built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object_table.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/room.h"
#include "room/room_table.h"
#include "render/view_state.h"
#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "builtin_call.h"
#include "room_fixture.h"
#include "value_buffer.h"

namespace {

Matrix44 Identity()
{
    Matrix44 m;
    Matrix_Identity(m);
    return m;
}

// Compares element by element and names the one that differs. A tolerance of 0 demands equal
// values, which suits matrices that are set or copied and not computed.
void ExpectMatrixNear(const Matrix44& a, const Matrix44& b, float tolerance = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "[" << r << "][" << c << "]";
}

// Makes a camera in the manager's table, which owns it from then on. A speed of -1 means no limit,
// so following jumps straight to its goal. The matrices are rebuilt last because they are derived
// from the rectangle set above.
CCamera* ViewCamera(float x, float y, float w, float h)
{
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = w;
    camera->viewHeight = h;
    camera->speedX = camera->speedY = -1;
    camera->RebuildViewMatrix();
    return camera;
}

class CameraTest : public RoomGameTest {};

TEST_F(CameraTest, FreshCameraIsIdentityTwoDimensionalWithoutScripts)
{
    CCamera camera;
    for (const Matrix44* m : {&camera.projection, &camera.view, &camera.viewProjection, &camera.invProjection,
                              &camera.invView, &camera.invViewProjection})
        ExpectMatrixNear(*m, Identity(), 0.0f);
    EXPECT_TRUE(camera.is2D);
    EXPECT_EQ(camera.id, -1);
    EXPECT_EQ(camera.target, -1);
    // A script slot without a script holds the real number -1, not undefined.
    for (const RValue* s : {&camera.beginScript, &camera.endScript, &camera.updateScript}) {
        EXPECT_EQ(KindOf(*s), VALUE_REAL);
        EXPECT_EQ(s->val, -1.0);
    }
}

TEST_F(CameraTest, MatrixSettersKeepInversesAndProductInStep)
{
    CCamera camera;
    camera.viewWidth = 640;
    camera.viewHeight = 360;
    // A slanted view fills the rotation elements too, so a wrong inverse cannot hide behind a
    // matrix that only moves or scales.
    camera.angle = 30;
    // The arguments are the centre of the 640 x 360 rectangle whose corner is at the origin.
    camera.BuildOrthoView(320, 180);
    Matrix44 product;
    Matrix_Multiply(product, camera.view, camera.invView);
    ExpectMatrixNear(product, Identity());
    Matrix_Multiply(product, camera.viewProjection, camera.invViewProjection);
    ExpectMatrixNear(product, Identity());
    // The order matters: the combined matrix is view times projection, with view on the left, as
    // for row vectors.
    Matrix_Multiply(product, camera.view, camera.projection);
    ExpectMatrixNear(product, camera.viewProjection);

    // A singular matrix stands for its own inverse.
    Matrix44 zero{};
    camera.SetViewMatrix(zero);
    ExpectMatrixNear(camera.invView, zero, 0.0f);
}

TEST_F(CameraTest, TwoDimensionalFlagFollowsEveryTestedElement)
{
    struct Case {
        bool inProjection;
        int index;
    };
    // Indices count through the matrix row by row, so 11 is m[2][3] and 6 is m[1][2]. Each listed
    // element is set alone on an identity matrix, which proves that it is tested by itself.
    for (const Case c : {Case{true, 11}, Case{true, 4}, Case{true, 8}, Case{true, 1}, Case{true, 9}, Case{true, 2},
                         Case{true, 6}, Case{false, 2}, Case{false, 6}}) {
        // NaN is included because comparisons such as "greater than a tolerance" are false for it;
        // it still has to count as not two-dimensional.
        for (float value : {0.5f, NAN}) {
            CCamera camera;
            Matrix44 m = Identity();
            (&m.m[0][0])[c.index] = value;
            if (c.inProjection)
                camera.SetProjectionMatrix(m);
            else
                camera.SetViewMatrix(m);
            EXPECT_FALSE(camera.is2D) << (c.inProjection ? "projection " : "view ") << c.index << " = " << value;
        }
    }
    CCamera camera;
    Matrix44 m = Identity();
    m.m[3][0] = 5.0f;   // a translation keeps the camera two-dimensional
    camera.SetViewMatrix(m);
    EXPECT_TRUE(camera.is2D);
}

TEST_F(CameraTest, ApplyHandsTheRendererTheViewRectangleAndFlippedProjection)
{
    struct Case {
        float angle;
        float reportedAngle;
    };
    // The reported angle comes from the inverse matrices, not from `angle`.
    for (const Case c : {Case{0, 0}, Case{90, 270}, Case{270, 90}, Case{45, 315}}) {
        CCamera camera;
        camera.viewX = 100;
        camera.viewY = 50;
        camera.viewWidth = 640;
        camera.viewHeight = 360;
        camera.angle = c.angle;
        // Marks the matrices as out of date, so Apply has to rebuild them from the fields above
        // before it fills the render view.
        camera.viewDirty = true;
        camera.Apply();
        EXPECT_FALSE(camera.viewDirty);
        const CameraRenderView& v = g_CameraRenderView;
        EXPECT_NEAR(v.width, 640, 1e-2) << c.angle;
        EXPECT_NEAR(v.height, 360, 1e-2) << c.angle;
        EXPECT_NEAR(v.x, 100, 1e-2) << c.angle;
        EXPECT_NEAR(v.y, 50, 1e-2) << c.angle;
        // The reported angle runs the other way, 360 - angle, so 45 becomes 315. Adding 360 before
        // the remainder brings a negative result such as -45 into the same range.
        EXPECT_NEAR(std::fmod(v.angle + 360.0f, 360.0f), c.reportedAngle, 1e-2) << c.angle;
        // Only the renderer's copy has its y axis flipped; the camera keeps its own projection as
        // it was.
        EXPECT_FLOAT_EQ(v.projection.m[1][1], -camera.projection.m[1][1]);
        EXPECT_FLOAT_EQ(v.projection.m[0][0], 2.0f / 640.0f);
    }
}

TEST_F(CameraTest, PerspectiveCameraRebuildsWithTheFixedMatrixAndReportsTheWholeRoom)
{
    CCamera camera;
    camera.viewWidth = 400;
    camera.viewHeight = 200;
    Matrix44 p = Identity();
    // This element alone makes the camera count as perspective, and so decides which way
    // RebuildViewMatrix and Apply go.
    p.m[2][3] = 1.0f;
    // A marker value: the rebuild has to overwrite it, so 2 below shows that the projection that
    // was set is not kept.
    p.m[0][0] = 7.0f;
    camera.SetProjectionMatrix(p);
    camera.RebuildViewMatrix();
    EXPECT_FLOAT_EQ(camera.projection.m[0][0], 2.0f);
    // The y scale depends on the shape of the view: -2 * 400 / 200 = -4.
    EXPECT_FLOAT_EQ(camera.projection.m[1][1], -4.0f);
    // This and the next value fit the usual perspective depth terms for a near plane at 1 and a
    // far plane at 32000.
    EXPECT_FLOAT_EQ(camera.projection.m[2][2], 32000.0f / 31999.0f);
    EXPECT_FLOAT_EQ(camera.projection.m[3][2], -32000.0f / 31999.0f);
    EXPECT_FLOAT_EQ(camera.projection.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(camera.view.m[3][2], 400.0f);   // eye at z = -viewWidth
    camera.Apply();
    EXPECT_EQ(g_CameraRenderView.x, 0);
    EXPECT_EQ(g_CameraRenderView.width, 1);   // no current room
    EXPECT_EQ(g_CameraRenderView.angle, 0);
}

// A game whose room is 1000 x 800 with one placed instance of object 0.
void LoadFollowGame(RoomGameTest& test)
{
    GameBuilder b;
    RoomGameTest::AddTracedObject(b, "obj", {});
    RoomDesc r;
    r.name = "rm";
    r.width = 1000;
    r.height = 800;
    RoomInstanceDesc placed;
    placed.object = 0;
    // Lies above 100000, so a camera target with this number means this one instance and not an
    // object index.
    placed.id = 100001;
    r.instances.push_back(placed);
    b.rooms.push_back(r);
    test.LoadOrFail(b);
    test.Start();
}

TEST_F(CameraTest, FollowingKeepsTheBorderClampsToTheRoomAndLimitsTheSpeed)
{
    LoadFollowGame(*this);
    CInstance* followed = InstanceIdMap_Find(100001);
    ASSERT_NE(followed, nullptr);
    struct Case {
        const char* what;
        float viewX, width, border, speed;
        float targetX;
        float expectedX;
    };
    // Past the right border the x is 700 + 32 - 640 = 92, with the fraction of 700.6 dropped. At
    // 990 the same sum gives 382, which the room cuts to 1000 - 640 = 360. The view of 1200 ends
    // at 1000 - 1200 = -200, so the right edge has the last word over the clamp to 0. The speed
    // limit comes after these: the goal of the last case is 360, but one update moves only 7.
    const Case cases[] = {
        {"inside the border: no move", 0, 640, 32, -1, 300, 0},
        {"past the right border", 0, 640, 32, -1, 700.6f, 92},
        {"past the left border", 300, 640, 32, -1, 320, 288},
        {"border of half the width centres", 0, 640, 320, -1, 600, 280},
        {"left of the room clamps to 0", 200, 640, 32, -1, 10, 0},
        {"right of the room ends at the room's edge", 300, 640, 32, -1, 990, 360},
        {"a view wider than the room ends at a negative x", 0, 1200, 32, -1, 990, -200},
        {"speed limit", 0, 640, 32, 5, 700, 5},
        {"speed limit moving left", 300, 640, 32, 5, 10, 295},
        {"speed 0 freezes", 0, 640, 32, 0, 700, 0},
        {"centred, then speed limited", 0, 640, 320, 7, 700, 7},
    };
    for (const Case& c : cases) {
        // A fresh camera for each case, so no position or target carries over from the one before.
        CCamera* camera = ViewCamera(c.viewX, 0, c.width, 480);
        camera->borderX = c.border;
        camera->borderY = 0;
        camera->speedX = c.speed;
        camera->speedY = -1;
        camera->target = 100001;
        followed->i_x = c.targetX;
        // Within the view's height, so nothing moves vertically and only x is under test.
        followed->i_y = 10;
        camera->Update();
        EXPECT_FLOAT_EQ(camera->viewX, c.expectedX) << c.what;
        // Shows that Update also rebuilt the matrices and did not just move the rectangle: for x =
        // 92 the centre is 92 + 320 = 412.
        EXPECT_FLOAT_EQ(camera->invView.m[3][0], c.expectedX + c.width / 2) << c.what;
        g_CameraManager.DestroyCamera(camera->id);
    }
}

TEST_F(CameraTest, TargetIsAnObjectIndexBelow100000AndSkipsUnfollowableInstances)
{
    LoadFollowGame(*this);
    CInstance* followed = InstanceIdMap_Find(100001);
    followed->i_x = 900;
    CCamera* camera = ViewCamera(0, 0, 640, 480);
    camera->borderX = 32;
    // Below 100000 the number is an object index, and the camera finds an instance of that object:
    // 900 + 32 - 640 = 292.
    camera->target = 0;   // object 0
    camera->Update();
    EXPECT_FLOAT_EQ(camera->viewX, 292);

    for (uint32_t flag : {INSTANCE_DEAD, INSTANCE_DEACTIVATED, INSTANCE_PENDING_DESTROY}) {
        // The update above left the view at 292. Starting from 0 again means any following would
        // be visible as a move.
        camera->viewX = 0;
        camera->viewDirty = true;
        followed->m_Instflags |= flag;
        camera->Update();
        EXPECT_FLOAT_EQ(camera->viewX, 0) << flag;
        EXPECT_FALSE(camera->viewDirty) << "a pending rebuild still happens";
        // Cleared so that the next round tests its flag alone, and so that the instance can be
        // followed again after the loop.
        followed->m_Instflags &= ~flag;
    }
    // The largest number still read as an object index. The instance is valid again here, so a
    // view that stays at 0 shows that nothing was found by this index.
    camera->target = 99999;   // an object index that names no object
    camera->Update();
    EXPECT_FLOAT_EQ(camera->viewX, 0);
}

TEST_F(CameraTest, AnUpdateScriptThatIsAnObjectTurnsFollowingOff)
{
    LoadFollowGame(*this);
    InstanceIdMap_Find(100001)->i_x = 900;
    CCamera* camera = ViewCamera(0, 0, 640, 480);
    camera->target = 100001;
    // A plain struct has the value kind that a method also has, but it cannot be called.
    ScriptObject* notAMethod = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    RValue value;
    value.pObj = notAMethod;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    // With errors suppressed, the bad script shows up as RuntimeErrorRaised and the test can go
    // on. Both flags are global, so they are reset before anything else runs.
    RuntimeErrorsSuppressed = true;
    camera->SetUpdateScript(&value);
    RuntimeErrorsSuppressed = false;
    EXPECT_TRUE(RuntimeErrorRaised);
    RuntimeErrorRaised = false;
    // The value was stored in spite of the error, which is what matters for the update below.
    ASSERT_NE(camera->gcProxy, nullptr);
    camera->Update();
    // The instance at 900 is well past the view's right edge at 640, so following would have moved
    // the view.
    EXPECT_FLOAT_EQ(camera->viewX, 0);
}

struct ScriptCall {
    CInstance* self;
    int32_t eventObject;
};
// Global because RecordScriptCall is handed over as a plain function and has no other place to
// leave its records. The test empties it before use.
std::vector<ScriptCall> g_ScriptCalls;

// Notes the self and the event object at the moment of the call, since the event object is put
// back once the script ends.
void RecordScriptCall(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    InitUndefined(result);
    g_ScriptCalls.push_back({self, Current_Event_Object});
}

TEST_F(CameraTest, ScriptsRunAsTheScriptInstanceWithTheCameraAsEventObject)
{
    g_ScriptCalls.clear();
    CCamera* camera = ViewCamera(0, 0, 640, 480);
    RValue method;
    method.pObj = CreateFunctionObject(RecordScriptCall, 0);
    method.flags = 0;
    method.kind = VALUE_OBJECT;
    camera->SetBeginScript(&method);
    ASSERT_NE(camera->gcProxy, nullptr);
    // True although nothing was called: the return value tells that a script is set, not that it
    // ran.
    EXPECT_TRUE(camera->RunBeginScript());
    EXPECT_TRUE(g_ScriptCalls.empty()) << "no script instance before a room starts";

    // Creates the script instance without loading or starting a room.
    g_CameraManager.PrepareRoomCameras();
    ASSERT_NE(g_CameraManager.scriptInstance, nullptr);
    // An arbitrary value that differs from the camera's id, to show both the switch during the
    // call and the return to the old value.
    Current_Event_Object = 42;
    EXPECT_TRUE(camera->RunBeginScript());
    ASSERT_EQ(g_ScriptCalls.size(), 1u);
    EXPECT_EQ(g_ScriptCalls[0].self, g_CameraManager.scriptInstance);
    EXPECT_EQ(g_ScriptCalls[0].eventObject, camera->id);
    EXPECT_EQ(Current_Event_Object, 42) << "restored";
    EXPECT_FALSE(camera->RunEndScript()) << "-1 runs nothing";
    g_CameraManager.ReleaseRoomCameras();
    EXPECT_EQ(g_CameraManager.scriptInstance, nullptr);
}

TEST_F(CameraTest, ManagerSlotsGrowthAndCaches)
{
    CameraManager& m = g_CameraManager;
    // Game data cameras in slots 0 and 1; run-time ones never go below them.
    m.CreateCamera();
    m.CreateCamera();
    // Fixes the lower bound for run-time cameras at 2, so the slot freed on the next line is not
    // used again.
    m.SealLoadedCameras();
    m.DestroyCamera(0);
    EXPECT_EQ(m.CreateCamera()->id, 2);
    // The two cameras filled the table, so adding the third doubled it from 2 to 4.
    EXPECT_EQ(m.Capacity(), 4);
    EXPECT_EQ(m.CreateCamera()->id, 3);
    EXPECT_EQ(m.CreateCamera()->id, 4) << "a full table doubles";
    EXPECT_EQ(m.Capacity(), 8);

    struct Growth {
        int32_t capacity, slot, expected;
    };
    // Slot 20 fits once 16 is doubled to 32. Slot 40 does not, so the table grows by the slot
    // number instead: 16 + 40 = 56.
    for (const Growth g : {Growth{16, 40, 56}, Growth{16, 20, 32}}) {
        m.Clear();
        // Sets the starting capacity directly, which is possible because Clear has just emptied
        // the table.
        m.cameras.assign(static_cast<size_t>(g.capacity), nullptr);
        m.AddCamera(new CCamera, g.slot);
        EXPECT_EQ(m.Capacity(), g.expected) << g.slot;
        EXPECT_EQ(m.GetCamera(g.slot)->id, g.slot);
    }
    CCamera* dropped = new CCamera;
    m.AddCamera(dropped, -5);
    EXPECT_EQ(dropped->id, -1) << "a negative slot stores nothing";
    // The manager did not take this camera, so it still belongs to the test.
    delete dropped;

    CCamera* replaced = m.GetCamera(20);
    // The new camera is allocated while the old one still exists, so the two addresses must
    // differ. The old pointer is only compared afterwards, not followed.
    m.AddCamera(new CCamera, 20);
    EXPECT_NE(m.GetCamera(20), replaced);

    CCamera* active = m.SetActiveCamera(20);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(m.cachedIndex, 20);
    // Destroying the active camera has to empty the cached pointer and index as well, or
    // GetActiveCamera would return a dead object.
    m.DestroyCamera(20);
    EXPECT_EQ(m.GetActiveCamera(), nullptr);
    EXPECT_EQ(m.cachedIndex, -1);
    EXPECT_EQ(m.GetCamera(20), nullptr);
    EXPECT_EQ(m.GetCamera(-1), nullptr);

    // A view camera destroyed between rooms leaves its view slot.
    CCamera* view = m.CreateCamera();
    // Placed by hand, since no room is running to fill the view slots.
    m.viewCameras[1] = view;
    m.DestroyCamera(view->id);
    EXPECT_EQ(m.viewCameras[1], nullptr);
    EXPECT_EQ(m.GetCamera(123), nullptr);
}

TEST_F(CameraTest, SavedCameraBlockReplacesTheTable)
{
    CameraManager& m = g_CameraManager;
    CCamera* a = ViewCamera(10, 20, 320, 240);
    a->target = 100005;
    RValue script;
    InitReal(script, 3);
    a->SetBeginScript(&script);
    // Leaves slots 1 to 4 empty, so the save has to record gaps and the load has to bring each
    // camera back to its own id.
    m.AddCamera(new CCamera, 5);
    ValueBuffer save;
    m.SaveAll(&save);
    const int32_t capacity = m.Capacity();
    // One leading value, one for each slot of the table, and 112 for each of the two cameras.
    EXPECT_EQ(save.items.size(), 1u + static_cast<size_t>(capacity) + 2u * 112u);

    m.CreateCamera();   // made after the save
    // Saving left the position at the end of the buffer; loading reads from the start.
    save.at = 0;
    ASSERT_TRUE(m.LoadAll(&save));
    for (int32_t id = 0; id < m.Capacity(); ++id)
        EXPECT_EQ(m.GetCamera(id) != nullptr, id == 0 || id == 5) << id;
    const CCamera* loaded = m.GetCamera(0);
    EXPECT_EQ(loaded->target, 100005);
    EXPECT_FLOAT_EQ(loaded->viewWidth, 320);
    EXPECT_EQ(loaded->beginScript.val, 3);
    // The matrices come back too: the centre is 10 + 320 / 2 = 170.
    EXPECT_FLOAT_EQ(loaded->invView.m[3][0], 170);

    // A saved id outside the saved table is a damaged save: it never sizes the table.
    ValueBuffer damaged;
    // Takes over only the values, not the reading position that the load above has moved.
    damaged.items = save.items;
    damaged.items[2].number = 100000000;
    EXPECT_FALSE(m.LoadAll(&damaged));
    // The table kept its size, so the huge id was refused before any memory was set aside for it.
    EXPECT_EQ(m.Capacity(), capacity);
    damaged.items.resize(20);
    damaged.at = 0;
    EXPECT_FALSE(m.LoadAll(&damaged)) << "a block cut short";
}

// Fills the array with first, first + 1 and so on. Different entries let a test tell which element
// of a matrix it is reading.
RValue Array(int n, double first)
{
    RefArray* array = CreateRefArray();
    for (int i = 0; i < n; ++i) {
        RValue v = Num(first + i);
        array->Push(&v);
    }
    RValue v;
    CreateArrayRValue(&v, array);
    return v;
}

TEST_F(CameraTest, CameraBuiltinsCreateReadAndReport)
{
    const double cam = Call("camera_create_view", {Num(0), Num(0), Num(640), Num(360)}).Real();
    ASSERT_GE(cam, 0);
    struct Read {
        const char* name;
        double expected;
    };
    for (const Read r : {Read{"camera_get_view_target", -1}, Read{"camera_get_view_speed_x", -1},
                         Read{"camera_get_view_speed_y", -1}, Read{"camera_get_view_border_x", 0},
                         Read{"camera_get_view_border_y", 0}, Read{"camera_get_view_angle", 0},
                         Read{"camera_get_view_width", 640}, Read{"camera_get_view_height", 360}})
        EXPECT_EQ(Call(r.name, {Num(cam)}).Real(), r.expected) << r.name;
    {
        // Kept as a named object because its destructor frees the result, and the array inside is
        // still needed for the checks.
        Call view("camera_get_view_mat", {Num(cam)});
        ASSERT_EQ(KindOf(view.result), VALUE_ARRAY);
        ASSERT_EQ(view.result.pRefArray->length, 16);
        // Entry 12 is m[3][0], the shift that moves the view's centre to the origin: -(0 + 640 /
        // 2) = -320.
        EXPECT_FLOAT_EQ(view.result.pRefArray->items[12].val, -320);
        EXPECT_FLOAT_EQ(view.result.pRefArray->items[13].val, -180);
    }

    struct Failure {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    const int32_t capacity = g_CameraManager.Capacity();
    Failure failures[] = {
        {"camera_create_view", {Num(0), Num(0), Num(640)}, "camera_create_view() - must have at least 4 arguments"},
        {"camera_create", {Num(1)}, "camera_create() - doesn't take any arguments"},
        {"camera_get_view_x", {}, "camera_get_view_x() - wrong number of arguments"},
        {"camera_set_view_pos", {Num(cam), Num(1)}, "camera_set_view_pos() - wrong number of arguments"},
        {"camera_set_view_mat", {Num(cam), Array(15, 0)}, "camera_set_view_mat() - must be 16 entries in array"},
        {"camera_set_proj_mat", {Num(cam), Num(3)},
         "camera_set_proj_mat() - array invalid (has it been created properly?)"},
    };
    for (Failure& f : failures) {
        Call call(f.name, f.args);
        // Call has already freed the values it was given, arrays among them, so the copies left
        // here are dropped without being used again.
        f.args.clear();
        EXPECT_EQ(call.error, f.message) << f.name;
        // Real gives -999 for anything but a real, so -1 proves that the built-in set a result of
        // its own besides raising the error.
        EXPECT_EQ(call.Real(), -1) << f.name;
    }
    EXPECT_EQ(g_CameraManager.Capacity(), capacity) << "no camera was created";
    EXPECT_EQ(Call("camera_get_view_x", {Num(cam)}).Real(), 0) << "the 15-entry array left it unchanged";
    EXPECT_EQ(Call("camera_get_view_x", {Num(77)}).Real(), -1) << "an unknown id is silent";
    EXPECT_EQ(Call("camera_get_view_x", {Num(77)}).error, "");

    RValue text;
    CreateStringRValue(&text, "scr");
    EXPECT_EQ(Call("camera_set_begin_script", {Num(cam), text}).error,
              "camera_set_begin_script :: invalid script reference");
}

TEST_F(CameraTest, CameraBuiltinsSetMatricesTargetsAndTheActiveAndDefaultCamera)
{
    const double cam = Call("camera_create").Real();
    // Entries run from 1 to 16, so flat index 5, which is m[1][1], holds 6.
    Call("camera_set_proj_mat", {Num(cam), Array(16, 1)});
    EXPECT_FLOAT_EQ(g_CameraManager.GetCamera(static_cast<int32_t>(cam))->projection.m[1][1], 6);
    {
        Call proj("camera_get_proj_mat", {Num(cam)});
        ASSERT_EQ(KindOf(proj.result), VALUE_ARRAY);
        // Reading negates column 1, so entries 1 and 5 change sign while 0 and 4 do not. The
        // stored matrix still holds 6, as checked above.
        EXPECT_EQ(proj.result.pRefArray->items[5].val, -6) << "the renderer's y flip";
        EXPECT_EQ(proj.result.pRefArray->items[1].val, -2);
        EXPECT_EQ(proj.result.pRefArray->items[4].val, 5);
        EXPECT_EQ(proj.result.pRefArray->items[0].val, 1);
    }

    // A negative target is no instance and comes back as a plain real.
    Call("camera_set_view_target", {Num(cam), Num(-5)});
    {
        Call target("camera_get_view_target", {Num(cam)});
        EXPECT_EQ(KindOf(target.result), VALUE_REAL);
        EXPECT_EQ(target.Real(), -5);
    }
    Call("camera_set_view_target", {Num(cam), Num(100001)});
    {
        Call target("camera_get_view_target", {Num(cam)});
        EXPECT_EQ(KindOf(target.result), VALUE_REF);
        // Compared as raw bits: the upper part is a NaN pattern, which as a double would not even
        // equal itself, and the low bits carry the instance id.
        EXPECT_EQ(static_cast<uint64_t>(target.result.v64), 0x7FF8000000000000ull | 100001u);
    }

    Call("camera_set_update_script", {Num(cam), Num(7)});
    EXPECT_EQ(Call("camera_get_update_script", {Num(cam)}).Real(), 7);

    Call("camera_set_view_pos", {Num(cam), Num(10), Num(20)});
    // Moving the view only marks the matrices as out of date; the rebuild waits until the camera
    // is applied below.
    EXPECT_TRUE(g_CameraManager.GetCamera(static_cast<int32_t>(cam))->viewDirty);

    EXPECT_EQ(Call("camera_get_default").Real(), -1);
    Call("camera_set_default", {Num(cam)});
    EXPECT_EQ(Call("camera_get_default").Real(), cam);
    Call("camera_set_default", {Num(55)});
    EXPECT_EQ(DefaultCameraId, cam) << "an id naming no camera is refused";

    Call("camera_apply", {Num(cam)});
    EXPECT_EQ(Call("camera_get_active").Real(), cam);
    EXPECT_FALSE(g_CameraManager.GetCamera(static_cast<int32_t>(cam))->viewDirty);
    // An applied camera is the renderer's view from then on.
    const double plain = Call("camera_create_view", {Num(10), Num(20), Num(64), Num(32)}).Real();
    Call("camera_apply", {Num(plain)});
    EXPECT_NEAR(g_CurrentView.x, 10, 1e-3);
    EXPECT_NEAR(g_CurrentView.y, 20, 1e-3);
    EXPECT_NEAR(g_CurrentView.width, 64, 1e-3);
    EXPECT_NEAR(g_CurrentView.height, 32, 1e-3);
    Call("camera_destroy", {Num(plain)});
    // Makes the first camera active again. It is also the default, so destroying it has to clear
    // both.
    Call("camera_apply", {Num(cam)});
    Call("camera_destroy", {Num(cam)});
    EXPECT_EQ(Call("camera_get_active").Real(), -1);
    EXPECT_EQ(Call("camera_get_default").Real(), -1);
}

TEST_F(CameraTest, ViewBuiltinsActOnTheCurrentRoomsViews)
{
    EXPECT_EQ(Call("view_get_xport", {Num(0)}).Real(), -1) << "no room";
    EXPECT_EQ(Call("view_get_camera", {Num(0)}).Real(), 0) << "no room";
    EXPECT_EQ(Call("view_get_surface_id", {Num(0)}).Real(), -1) << "no room";

    CRoom room;
    // Points the global at a local room. No room is started, so the view built-ins have just this
    // one to work on.
    CurrentRoom = &room;
    room.views[0].portX = 12;
    // An index outside 0 to 7 falls back to view 0 and raises no error.
    EXPECT_EQ(Call("view_get_xport", {Num(9)}).Real(), 12) << "index 9 reads view 0";
    EXPECT_EQ(Call("view_get_xport", {Num(-1)}).Real(), 12);
    // Only values above 0.5 count as true, so 0.5 itself hides the view.
    Call("view_set_visible", {Num(0), Num(0.5)});
    EXPECT_FALSE(room.views[0].visible);
    Call("view_set_visible", {Num(0), Num(0.6)});
    EXPECT_TRUE(room.views[0].visible);
    EXPECT_EQ(Call("view_get_visible", {Num(0)}).Real(), 1);
    Call("view_set_wport", {Num(3), Num(2.5)});
    EXPECT_EQ(room.views[3].portWidth, 2) << "halves round to even";
    // Rounds half to even like the port sizes: 2.5 gave 2, and 3.5 gives 4.
    Call("view_set_camera", {Num(2), Num(3.5)});
    EXPECT_EQ(room.views[2].cameraId, 4);
    EXPECT_EQ(Call("view_get_camera", {Num(2)}).Real(), 4);
    Call("view_set_surface_id", {Num(1), Num(7)});
    EXPECT_EQ(Call("view_get_surface_id", {Num(1)}).Real(), 7);
    Call("view_set_xport", {Num(0)});   // no value given: nothing happens
    EXPECT_EQ(room.views[0].portX, 12);
    // The room is destroyed when the test ends, so the global must not keep pointing at it. The
    // checks above do not stop the test when they fail, so this line is still reached.
    CurrentRoom = nullptr;
}

} // namespace
