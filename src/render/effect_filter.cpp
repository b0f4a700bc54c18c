/*
 * Runs a filter's shader at the end of a layer, either over the whole target or over the layer
 * alone. The FilterHost constructor looks up the shader handles, FilterHost_Step keeps the clock,
 * FilterHost_LayerBegin may redirect drawing to a temporary surface and FilterHost_LayerEnd draws
 * through the shader. tempSurface carries the mode between the last two: when it is 0 or more,
 * render states were pushed that the end must pop. Scripts reach these functions through the
 * Member wrappers, and room data comes through the installed services.
 */
#include "render/effect_filter.h"

#include <cstring>

#include "core/timing.h"
#include "render/d3d_display.h"
#include "render/d3d_functions.h"
#include "render/d3d_targets.h"
#include "render/effect_temp_surfaces.h"
#include "render/graphics_device.h"
#include "render/render_state_manager.h"
#include "render/surface.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"

namespace {

using RS = RenderStateManager;

// The callbacks stay null until FilterHost_SetServices runs, so each use tests its pointer first.
FilterServices services;

// The enumerators index both kBuiltInNames and FilterHost::builtIn, so the order of names and
// enumerators must agree.
enum BuiltInUniform { kVTime, kPTime, kSurfaceDimensions, kSurfaceTexelSize, kCamOffset, kPreMultiplyAlpha };
constexpr const char* kBuiltInNames[6] = {"zk_vTime",           "zk_pTime",      "zk_pSurfaceDimensions",
                                          "zk_pSurfaceTexelSize", "zk_pCamOffset", "zk_pPreMultiplyAlpha"};

// A member of the host, without creating it; null when absent.
const RValue* Member(const FilterHost* host, const char* name)
{
    VariableNameEntry entry;
    const int32_t id = Variable_FindName(name, &entry) ? entry.id : Variable_FindId(name, 0);
    return id < 0 ? nullptr : host->FindOwnProperty(id);
}

// An absent or unset member counts as false. The member is read afresh at each layer begin, so a
// script can switch modes between layers.
bool SingleLayer(const FilterHost* host)
{
    const RValue* v = Member(host, "zkAffectsSingleLayerOnly");
    return v && KindOf(*v) != VALUE_UNSET && RValueToBool(v);
}

// Writes to whichever shader is current, so the host's shader must be applied beforehand. Handles
// that are negative or past the uniform list are dropped, which lets callers pass the -1 of a
// uniform the shader lacks.
void Upload(int32_t handle, const void* data, uint32_t bytes)
{
    ShaderProgram* p = g_CurrentShader ? ShaderProgram_Get(g_CurrentShader->program) : nullptr;
    if (handle < 0 || !p || handle >= static_cast<int32_t>(p->uniforms.size())) return;
    Shader_SetUniformData(p, handle, data, bytes);
}

void UploadPair(int32_t handle, float a, float b)
{
    const float v[2] = {a, b};
    Upload(handle, v, sizeof v);
}

// A size of 256 gives 0.00390625; a size of 0 gives 0 rather than infinity.
float Inverse(float size)
{
    return size > 0 ? 1.0f / size : 0.0f;
}

void SetIdentityMatrices()
{
    Matrix44 identity;
    Matrix_Identity(identity);
    for (int32_t slot : {kMatrixWorld, kMatrixView, kMatrixProjection}) GR_D3D_SetMatrix(slot, identity);
}

// Binds a sampler parameter's sprite with the texture-stage rules of scripts.
void BindSampler(const EffectParameterInfo& p, int32_t stage, int32_t dimensions, int32_t texelSize, int32_t sprite)
{
    int32_t texture = -1;
    float width = 0, height = 0;
    // An unavailable sprite leaves the stage's texture and states as they are.
    if (!services.spriteTexture || !services.spriteTexture(sprite, &texture, &width, &height)) return;
    // Vertices already queued must be drawn before the texture and sampler states of the stage
    // change.
    BatchFlush();
    if (texture >= 0 && GR_Texture_Entry(texture))
        GR_D3D_SetTexture(stage, GR_Texture_GetD3DTexture(texture), false);
    else
        GR_D3D_SetTexture(stage, nullptr, false);
    UploadPair(dimensions, width, height);
    UploadPair(texelSize, Inverse(width), Inverse(height));
    RS::SetSamplerState(stage, 2, p.repeat ? 0 : 1);
    RS::SetSamplerState(stage, 3, p.repeat ? 0 : 1);
    RS::SetSamplerState(stage, 0, p.filter ? 1 : 0);
    RS::SetSamplerState(stage, 1, p.filter ? 1 : 0);
}

// Reads the host's members at each pass, so a value changed by a script takes effect at the next
// layer end. Absent and unset members are skipped, and their uniforms are not written.
void UploadParameters(FilterHost* host)
{
    if (!host->type) return;
    const std::vector<EffectParameterInfo>& params = host->type->parameters;
    // Handles run parallel to the type's parameters and stay empty when the host was built without
    // a shader; this test prevents indexing past their end.
    if (host->parameterHandles.size() < params.size()) return;
    for (size_t i = 0; i < params.size(); ++i) {
        const EffectParameterInfo& p = params[i];
        const RValue* v = p.name.empty() ? nullptr : Member(host, p.name.c_str());
        if (!v || KindOf(*v) == VALUE_UNSET) continue;
        const int32_t handle = host->parameterHandles[i];
        const bool floats = p.type == kParamFloat;
        const bool ints = p.type == kParamInt || p.type == kParamBool;
        if (KindOf(*v) == VALUE_ARRAY) {
            const RefArray* a = v->pRefArray;
            // Arrays are uploaded for number parameters; an array given to a sampler is ignored.
            if (!a || !(floats || ints)) continue;
            std::vector<uint32_t> words(static_cast<size_t>(a->length));
            for (int32_t k = 0; k < a->length; ++k) {
                if (floats) {
                    // Values are converted to the parameter's type and kept as raw 32-bit
                    // patterns, so one buffer serves floats and integers. Three elements make an
                    // upload of 12 bytes.
                    const float f = static_cast<float>(RValueToReal(&a->items[k]));
                    std::memcpy(&words[static_cast<size_t>(k)], &f, 4);
                } else {
                    const int32_t n = RValueToInt32(&a->items[k]);
                    std::memcpy(&words[static_cast<size_t>(k)], &n, 4);
                }
            }
            if (!words.empty()) Upload(handle, words.data(), static_cast<uint32_t>(words.size() * 4));
        } else if (floats) {
            const float f = static_cast<float>(RValueToReal(v));
            Upload(handle, &f, 4);
        } else if (ints) {
            const int32_t n = RValueToInt32(v);
            Upload(handle, &n, 4);
        } else if (p.type == kParamSampler && handle >= 0) {
            // For a sampler the stored handle is the texture stage, not a uniform.
            BindSampler(p, handle, host->dimensionHandles[i], host->texelSizeHandles[i], RValueToInt32(v));
        }
    }
}

// Draws a surface over the whole target under identity matrices.
void DrawFullTarget(int32_t surface, int32_t width, int32_t height)
{
    // Overwrites the global depth; FilterHost_LayerEnd saves it beforehand and restores it.
    g_CurrentDepth = 0;
    // Under identity matrices the target spans -1 to 1 with y pointing up. A 400 by 200 surface
    // starts at (-1, 1) and is scaled by 0.005 and -0.01, so it ends at (1, -1). Width and height
    // must therefore be those of the drawn surface.
    GR_Surface_DrawExt(surface, -1, 1, 2.0f / static_cast<float>(width), -2.0f / static_cast<float>(height), 0,
                       0xFFFFFF, 1);
    // Flushing here makes the quad use the present shader, states and target before the caller
    // changes them.
    BatchFlush();
}

// The kind test protects the static_cast: a member function called on some other object gets null
// and does nothing.
FilterHost* HostOf(CInstance* self)
{
    ScriptObject* o = AsObject(self);
    return o && o->objectKind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(o) : nullptr;
}

// Without the service this is false, and the layer events then leave drawing alone.
bool PlainDraw()
{
    return services.plainDrawEvent && services.plainDrawEvent();
}

void MemberCleanup(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) FilterHost_Cleanup(h);
}

void MemberStep(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) FilterHost_Step(h);
}

void MemberLayerBegin(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) FilterHost_LayerBegin(h, PlainDraw());
}

void MemberLayerEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) FilterHost_LayerEnd(h, PlainDraw());
}

void MemberRoomStart(RValue&, CInstance*, CInstance*, int, RValue*) {}

void MemberRoomEnd(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    if (FilterHost* h = HostOf(self)) FilterHost_RoomEnd(h);
}

} // namespace

void FilterHost_AddMembers(FilterHost* host)
{
    const struct {
        const char* name;
        TRoutine routine;
        int32_t args;
    } members[] = {
        {"cleanup", MemberCleanup, 0},      {"step", MemberStep, 0},         {"layer_begin", MemberLayerBegin, 1},
        {"layer_end", MemberLayerEnd, 1},   {"room_start", MemberRoomStart, 0}, {"room_end", MemberRoomEnd, 0},
        {"@@Dispose@@", MemberCleanup, 0},
    };
    for (const auto& m : members) host->AddObject(m.name, CreateFunctionObject(m.routine, m.args), RVF_CONFIGURABLE | RVF_WRITABLE);
}

FilterHost::FilterHost(GameShader* shaderIn, const EffectTypeInfo* typeIn) : shader(shaderIn), type(typeIn)
{
    // HostOf recognises a host by this value.
    objectKind = OBJECT_KIND_FILTER_HOST;
    className = "FilterHost";
    // Without a shader the built-in handles keep their -1 and the parameter vectors stay empty.
    if (!shader) return;
    for (int i = 0; i < 6; ++i) builtIn[i] = Shader_GetUniformHandle(shader, kBuiltInNames[i]);
    if (!type) return;
    for (const EffectParameterInfo& p : type->parameters) {
        if (p.type == kParamSampler) {
            parameterHandles.push_back(Shader_GetSamplerSlot(shader, p.name.c_str()));
            dimensionHandles.push_back(Shader_GetUniformHandle(shader, (p.name + "Dimensions").c_str()));
            texelSizeHandles.push_back(Shader_GetUniformHandle(shader, (p.name + "TexelSize").c_str()));
        } else {
            parameterHandles.push_back(Shader_GetUniformHandle(shader, p.name.c_str()));
            // The -1 placeholders keep the three vectors at equal length, so one parameter index
            // works for each of them.
            dimensionHandles.push_back(-1);
            texelSizeHandles.push_back(-1);
        }
    }
}

FilterHost::~FilterHost() = default;

void FilterHost::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

// Unlike Free, this skips PreFree and passes decrefList on to FreeProperties. The object deletes
// itself in both, so the caller's pointer is dead afterwards.
void FilterHost::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

void FilterHost_SetServices(const FilterServices& s)
{
    services = s;
}

void FilterHost_Step(FilterHost* host)
{
    const int64_t now = Timing_Time();
    // The first call leaves elapsed at 0. Later calls store the whole time since that first one
    // rather than adding steps, so missed steps lose no time.
    if (host->startTime < 0)
        host->startTime = now;
    else
        host->elapsed = now - host->startTime;
}

void FilterHost_Cleanup(FilterHost* host)
{
    host->tempSurface = -1;
}

void FilterHost_RoomEnd(FilterHost* host)
{
    if (host->tempSurface >= 0 && host->tempSurface != g_ApplicationSurfaceId) {
        // Queued vertices may still refer to the surface, so they are drawn before it is freed.
        BatchFlush();
        GR_Surface_Free(host->tempSurface, false);
    }
    host->tempSurface = -1;
}

void FilterHost_LayerBegin(FilterHost* host, bool plainDraw)
{
    if (!plainDraw || !SingleLayer(host)) return;
    // A negative target means the back buffer, whose size comes from the display settings.
    const int32_t target = GR_Surface_GetTarget();
    const int32_t width = target >= 0 ? GR_Surface_GetWidth(target) : g_D3DDisplay.backBufferWidth;
    const int32_t height = target >= 0 ? GR_Surface_GetHeight(target) : g_D3DDisplay.backBufferHeight;
    host->tempSurface = EffectsManager::AcquireTempSurface(width, height);
    // On failure tempSurface stays negative: the layer is drawn into the ordinary target and
    // FilterHost_LayerEnd takes the full-target path.
    if (host->tempSurface < 0) return;
    float rect[4];
    float angle = 0;
    // The view is read before the target changes and applied again after it, so the layer lands in
    // the temporary surface as the camera would show it.
    const bool camera = services.activeCameraView && services.activeCameraView(rect, &angle);
    GR_Surface_SetTarget(0, host->tempSurface);
    // Starts from zero colour and alpha, so the surface holds nothing but this layer's drawing.
    GR_Draw_ClearAlpha(0, 0.0f);
    if (camera && services.applyViewCamera) services.applyViewCamera(rect, angle);
    // Paired with the PopStates in the single-layer branch of FilterHost_LayerEnd, which also
    // undoes the changes below.
    RS::PushStates();
    // Just this combination of states is adjusted; others stay as found.
    if (RS::GetRenderState(33) == 0 && RS::GetRenderState(6) == 5 && RS::GetRenderState(7) == 6) {
        RS::SetRenderState(33, 1);
        RS::SetRenderState(34, 8);
        RS::SetRenderState(35, 2);
    }
}

void FilterHost_LayerEnd(FilterHost* host, bool plainDraw)
{
    if (!plainDraw) return;
    int32_t source = GR_Surface_GetTarget();
    if (source < 0) return;
    const int32_t width = GR_Surface_GetWidth(source), height = GR_Surface_GetHeight(source);
    // The mode follows what the layer begin did, not the script member, which may have changed in
    // between.
    const bool single = host->tempSurface >= 0;
    int32_t pass = -1;
    if (!single) {
        // The shader cannot read the surface it draws into, so full-target mode needs a second
        // surface of equal size.
        pass = EffectsManager::AcquireTempSurface(width, height);
        if (pass < 0) return;
    } else {
        // Undoes the push of FilterHost_LayerBegin before this function makes its own push;
        // swapping the order would unbalance the state stack.
        RS::PopStates();
        GR_Surface_ResetTarget();
        source = host->tempSurface;
    }
    // From here to the depth copy, the caller's shader, states, matrices and depth are saved; the
    // end of the function restores them.
    GameShader* remembered = Shader_Pending();
    RS::PushStates();
    Matrix44 saved[3];
    for (int32_t slot = 0; slot < 3; ++slot) saved[slot] = g_D3DMatrices[slot];
    const float depth = g_CurrentDepth;
    float rect[4] = {0, 0, 0, 0};
    float angle = 0;
    // Without a camera view the offset uploaded below is zero, whatever the callback left in rect.
    if (!services.activeCameraView || !services.activeCameraView(rect, &angle)) rect[0] = rect[1] = 0;

    if (!single) GR_Surface_SetTarget(0, pass);
    // The shader is applied before the uploads because Upload writes to the current shader.
    Shader_SetPending(host->shader);
    Shader_Apply();
    RS::SetRenderState(1, 0);
    RS::SetRenderState(4, 0);
    RS::SetRenderState(12, 0);
    RS::SetRenderState(24, 0xFFFFFFFFu);
    RS::SetRenderState(8, 0);
    SetIdentityMatrices();

    // elapsed is in microseconds: 2,500,000 becomes 2.5 seconds.
    const float seconds = static_cast<float>(host->elapsed) / 1000000.0f;
    Upload(host->builtIn[kVTime], &seconds, 4);
    Upload(host->builtIn[kPTime], &seconds, 4);
    UploadPair(host->builtIn[kSurfaceDimensions], static_cast<float>(width), static_cast<float>(height));
    UploadPair(host->builtIn[kSurfaceTexelSize], Inverse(static_cast<float>(width)), Inverse(static_cast<float>(height)));
    UploadPair(host->builtIn[kCamOffset], rect[0], rect[1]);
    const float premultiplied = single ? 1.0f : 0.0f;
    Upload(host->builtIn[kPreMultiplyAlpha], &premultiplied, 4);
    UploadParameters(host);

    // The states above serve both modes; these are added when the layer is composited over pixels
    // already in the target.
    if (single) {
        RS::SetRenderState(12, 1);
        RS::SetRenderState(33, 0);
        RS::SetRenderState(6, 2);
        RS::SetRenderState(7, 6);
    }
    // Single-layer mode draws the layer into the original target; full-target mode draws the
    // target into pass.
    DrawFullTarget(source, width, height);
    if (single) {
        EffectsManager::ReleaseTempSurface(host->tempSurface);
        // Left set, it would make the next layer end pop states that no begin had pushed.
        host->tempSurface = -1;
    } else {
        // Back on the original target, pass is copied over it without a shader. Identity matrices
        // are set again because DrawFullTarget depends on them, whatever the change of target did.
        GR_Surface_ResetTarget();
        SetIdentityMatrices();
        Shader_SetPending(nullptr);
        Shader_Apply();
        DrawFullTarget(pass, width, height);
        EffectsManager::ReleaseTempSurface(pass);
    }
    RS::PopStates();
    Shader_SetPending(remembered);
    Shader_Apply();
    g_CurrentDepth = depth;
    GR_D3D_SetMatrix(kMatrixWorld, saved[kMatrixWorld]);
    GR_D3D_SetMatrix(kMatrixView, saved[kMatrixView]);
    GR_D3D_SetMatrix(kMatrixProjection, saved[kMatrixProjection]);
}
