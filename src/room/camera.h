// CCamera: the object through which a room is looked at. It owns a
// projection and a view matrix with their product and the three inverses
// (kept in step by the two matrix setters, so no caller ever inverts), a view
// rectangle in room units with an angle, follow settings (target, speed
// limits, borders) and three optional scripts (begin, end, update).
//
// Matrices are row-major, points are row vectors (p x M), and "A x B" applies
// A first. A camera is orthographic while projection [2][3] is 0; the view
// rectangle and angle are rebuilt into the matrices when `viewDirty` is set
// (the built-ins that change them set it) at the next Apply or Update.
//
// Cameras live in the camera manager's table and are addressed by their id,
// their slot there.
#pragma once

#include <cstdint>

#include "core/math3d.h"
#include "value/gc_proxy.h"
#include "value/rvalue.h"

class CCamera;
class ITypedBuffer;

// Keeps the method objects stored in a camera's script fields alive for the
// collector; created at the first method stored, detached when the camera
// is destroyed (the collector then frees it).
void GCProxy_MarkHeld(const CCamera* camera);
class CameraGCProxy : public OwnerGCProxy<CCamera, GCProxy_MarkHeld> {
public:
    using OwnerGCProxy::OwnerGCProxy;
};

// What the last applied camera handed the renderer: the 2D view rectangle
// and angle (for culling and window mapping), the view matrix and the
// projection with its y axis flipped.
struct CameraRenderView {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, angle = 0.0f;
    Matrix44 view{};
    Matrix44 projection{};
};
extern CameraRenderView g_CameraRenderView;

class CCamera {
public:
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    void SetProjectionMatrix(const Matrix44& m);
    void SetViewMatrix(const Matrix44& m);
    void BuildOrthoView(float cx, float cy);
    void BuildPerspectiveView(float cx, float cy);
    // Rebuilds around the rectangle's centre, orthographic or perspective by
    // projection [2][3].
    void RebuildViewMatrix();
    bool IsOrthographic() const { return projection.m[2][3] == 0.0f; }

    // Makes the camera the renderer's current view (g_CameraRenderView).
    void Apply();
    // The per-frame update: the update script, or following the target.
    void Update();
    // Runs a script field with the manager's script instance as self and
    // other and this camera's id as the event object; false when there was
    // nothing to run (-1).
    bool RunScript(const RValue* script);
    bool RunBeginScript() { return RunScript(&beginScript); }
    bool RunEndScript() { return RunScript(&endScript); }

    // Script setters: numbers, bools and methods are accepted; anything
    // else raises "<name> :: invalid script reference" and is stored all
    // the same when the error returns.
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    void SetUpdateScript(const RValue* value);

    // Copies the six matrices, the rectangle and the angle.
    void CopyViewFrom(const CCamera& other);

    // The game-save record (448 bytes in a buffer of alignment 1).
    void Serialise(ITypedBuffer* buffer) const;
    // False when the buffer ends before the record does.
    bool Deserialise(ITypedBuffer* buffer);

    CameraGCProxy* gcProxy = nullptr;
    Matrix44 projection;
    Matrix44 view;
    Matrix44 viewProjection;
    Matrix44 invProjection;
    Matrix44 invView;
    Matrix44 invViewProjection;
    float viewX = 0.0f, viewY = 0.0f;
    float viewWidth = 0.0f, viewHeight = 0.0f;
    float speedX = 0.0f, speedY = 0.0f;
    float borderX = 0.0f, borderY = 0.0f;
    float angle = 0.0f;
    int32_t target = -1;
    int32_t id = -1;
    RValue beginScript{{-1.0}, 0, VALUE_REAL};
    RValue endScript{{-1.0}, 0, VALUE_REAL};
    RValue updateScript{{-1.0}, 0, VALUE_REAL};
    bool is2D = true;
    bool viewDirty = false;
    bool isRoomClone = false;
    bool keepWithRoom = false;

private:
    void UpdateDerived();
    void SetScript(RValue* field, const RValue* value, const char* builtinName);
};
