// The host of a filter: a built-in struct (class "FilterHost") that runs its
// type's shader over pixels already drawn. Full-target mode passes everything
// drawn so far into the current target surface through the shader at the end
// of the layer; single-layer mode ("zkAffectsSingleLayerOnly" true) draws the
// layer into a temporary surface of its own and composites that through the
// shader with premultiplied alpha. Parameter values are the host's members of
// the parameters' names and reach the shader as uniforms.
#pragma once

#include <cstdint>
#include <vector>

#include "render/effect_types.h"
#include "render/shader_table.h"
#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_FILTER_HOST = 21;

class FilterHost : public ScriptObject {
public:
    FilterHost(GameShader* shader, const EffectTypeInfo* type);
    ~FilterHost() override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;

    GameShader* shader;
    const EffectTypeInfo* type;
    int32_t tempSurface = -1;
    int64_t startTime = -1;
    int64_t elapsed = 0;
    // "zk_vTime", "zk_pTime", "zk_pSurfaceDimensions", "zk_pSurfaceTexelSize",
    // "zk_pCamOffset", "zk_pPreMultiplyAlpha".
    int32_t builtIn[6] = {-1, -1, -1, -1, -1, -1};
    // Per parameter: uniform handle (sampler stage for samplers), and the
    // "%sDimensions" and "%sTexelSize" handles of sampler parameters.
    std::vector<int32_t> parameterHandles, dimensionHandles, texelSizeHandles;
};

// What the filter passes need of rooms and sprites; room drawing installs it.
struct FilterServices {
    // The active camera's view rectangle (x, y, width, height) and angle.
    bool (*activeCameraView)(float rect[4], float* angle) = nullptr;
    // Draws with a camera pointed at that view (used on a temporary surface).
    void (*applyViewCamera)(const float rect[4], float angle) = nullptr;
    // The first frame's texture and the size of a sprite that is neither a
    // vector nor a skeleton sprite; -1 as texture for a sprite without frames.
    bool (*spriteTexture)(int32_t sprite, int32_t* texture, float* width, float* height) = nullptr;
    // True while the Draw event (type 8, number 0) runs.
    bool (*plainDrawEvent)() = nullptr;
};
void FilterHost_SetServices(const FilterServices& services);

// Adds the native event members ("cleanup", "step", "layer_begin",
// "layer_end", "room_start", "room_end", "@@Dispose@@") to a host.
void FilterHost_AddMembers(FilterHost* host);

// The "step" member: the first call starts the clock, later ones measure it.
void FilterHost_Step(FilterHost* host);
// "cleanup" and "@@Dispose@@": forget the temporary surface.
void FilterHost_Cleanup(FilterHost* host);
// "room_end": frees the temporary surface (never the application surface).
void FilterHost_RoomEnd(FilterHost* host);
// "layer_begin" and "layer_end"; plainDraw: the Draw event (type 8, number 0)
// is running. Outside it both do nothing.
void FilterHost_LayerBegin(FilterHost* host, bool plainDraw);
void FilterHost_LayerEnd(FilterHost* host, bool plainDraw);
