/*
 * Draws one frame of the running room. DrawRoom settles the application surface, runs the pre-draw
 * pass on the window, draws the room onto the surface through its views or as a whole, then
 * returns to the window for post-draw, the surface itself, the GUI and the cursor. Both room paths
 * end in DrawTheRoom, which clears, runs the begin pass, walks the layers or merges a layerless
 * room by depth, and runs the end pass. The steps share globals: the view bounds, the current
 * view, the port scales and the surface's id and size. Order matters, since the port scales derive
 * from the surface size and queued vertices must be flushed before the states they need are
 * changed back.
 */
#include "room/room_draw.h"

#include <algorithm>
#include <cstring>

#include "asset/background.h"
#include "asset/particle_draw.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/profiler.h"
#include "input/view_port_table.h"
#include "input/window_geometry.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "render/d3d_display.h"
#include "render/d3d_functions.h"
#include "render/d3d_state_block.h"
#include "render/d3d_targets.h"
#include "render/d3d_texture.h"
#include "render/draw_state.h"
#include "render/graphics_device.h"
#include "render/shader_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "render/render_state_manager.h"
#include "render/surface.h"
#include "room/camera.h"
#include "room/camera_manager.h"
#include "room/gui_layer.h"
#include "room/layer_draw_support.h"
#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "room/sequence_draw.h"
#include "room/tilemap_draw.h"
#include "room/view_camera.h"
#include "value/runtime_error.h"

namespace {

constexpr int32_t kClearAll = kClearColour | kClearDepth | kClearStencil;
// Render state indices.
constexpr int32_t kStateDepthTest = 1, kStateDepthWrite = 4, kStateAlphaTest = 5, kStateCull = 8, kStateBlend = 12,
                  kStateFog = 13, kStateLighting = 21, kStateStencil = 25;

// What is remembered about the application surface from one frame to the next, so that switching
// it off and on again can bring back its former size.
struct ApplicationSurfaceSizes {
    // Starts true so that the first frame does not count as a switch from off to on, which is the
    // only case that restores the saved size.
    bool wasInUse = true;
    // -1 means no size was saved. Only the width is tested before both are used, so the two must
    // be set together.
    int32_t savedWidth = -1, savedHeight = -1;
    // The size the surface was made with, which the room start compares.
    int32_t renderWidth = -1, renderHeight = -1;
};
ApplicationSurfaceSizes g_AppSurface;

// The window passes measure in back buffer pixels. The display's separate windowWidth and
// windowHeight serve only the screen limit of the view mapping below.
int32_t WindowWidth()
{
    return g_D3DDisplay.backBufferWidth;
}

int32_t WindowHeight()
{
    return g_D3DDisplay.backBufferHeight;
}

// The clears that use this colour set the top byte to 0xFF themselves, so the alpha of the window
// colour plays no part.
uint32_t WindowClearColour()
{
    return Window_GetColour();
}

// Returns a copy, so the bounds handed to DrawTheRoom for a view stay fixed while the passes write
// to the global.
ViewBounds CurrentViewBounds()
{
    return g_ViewBounds;
}

// The visible flag alone is not enough: a single bit of the skip mask also keeps the instance from
// drawing.
bool Drawable(const CInstance* inst)
{
    return (inst->m_Instflags & INSTANCE_VISIBLE) && !(inst->m_Instflags & INSTANCE_SKIP_MASK);
}

bool HasDrawEvent(const CInstance* inst, int32_t subtype)
{
    return inst->i_object && inst->i_object->HasEvent(EVENT_DRAW, subtype);
}

} // namespace

// A Draw event replaces the default drawing entirely. Without one the instance's sprite is drawn
// from its image variables, and an instance without an object draws nothing even if it has a
// sprite.
void DrawInstance(CInstance* inst)
{
    if (!inst->i_object) return;
    if (HasDrawEvent(inst, DRAW_NORMAL)) {
        // Names the instance only while its Draw event runs. It goes back to null rather than to
        // an earlier value.
        g_DrawingInstance = inst;
        DispatchEvent(inst, inst, EVENT_DRAW, DRAW_NORMAL);
        g_DrawingInstance = nullptr;
        return;
    }
    // Tested after the event, so an instance with a Draw event needs no valid sprite.
    if (!Sprite_Exists(inst->i_spriteindex)) return;
    CSprite* sprite = Sprite_Get(inst->i_spriteindex);
    const SpritePlacement at{inst->GetImageIndex(), inst->i_x,           inst->i_y,
                             inst->i_imagescalex,   inst->i_imagescaley, inst->i_imageangle,
                             inst->i_imageblend,    inst->i_imagealpha};
    if (inst->m_Instflags & INSTANCE_SIMPLE_DRAW) sprite->DrawInstanceSimple(inst, at);
    else sprite->DrawInstance(inst, at);
}

namespace {

void DrawLayerInstanceElement(CLayerElement* element)
{
    CInstance* inst = static_cast<CLayerInstanceElement*>(element)->instance;
    if (!inst || !Drawable(inst)) return;
    const uint32_t sequenceBoth = INSTANCE_SEQUENCE_TAKEN | INSTANCE_DRAWN_BY_SEQUENCE;
    // Only both flags together leave the instance out of the layer's own drawing; with just one of
    // them set it is still drawn here.
    if ((inst->m_Instflags & sequenceBoth) == sequenceBoth) return;
    DrawInstance(inst);
}

void DrawLayerSpriteElement(const CLayer* layer, CLayerElement* element)
{
    const auto* e = static_cast<CLayerSpriteElement*>(element);
    if (!Sprite_Exists(e->spriteIndex)) return;
    // Element positions are relative to the layer: an element at x 10 on a layer at x 100 is drawn
    // at 110.
    Sprite_Get(e->spriteIndex)
        ->Draw(e->imageIndex, e->x + layer->x, e->y + layer->y, e->xscale, e->yscale, e->angle, e->blend, e->alpha);
}

// A background element without a sprite covers the whole target with its
// colour (blended like any drawing): a quad at the clip-space corners drawn
// with identity matrices, no culling and no fog.
void FillWithColour(uint32_t colour)
{
    // All five matrices are copied so that the array can be indexed by slot number, although only
    // three are replaced and put back.
    Matrix44 saved[5];
    std::copy(g_D3DMatrices, g_D3DMatrices + 5, saved);
    Matrix44 identity;
    Matrix_Identity(identity);
    if (GR_D3D_HasDevice())
        for (const int32_t slot : {kMatrixView, kMatrixProjection, kMatrixWorld}) GR_D3D_SetMatrix(slot, identity);
    RenderStateManager::PushStates();
    RenderStateManager::SetRenderState(kStateCull, 0);
    RenderStateManager::SetRenderState(kStateFog, 0);
    // With a shader active the quad gets the white texture, if there is one, so a shader that
    // samples its texture leaves the colour unchanged. Otherwise -1 draws it untextured.
    const int32_t texture = g_CurrentShader && g_WhiteTextureId >= 0 ? g_WhiteTextureId : -1;
    // If no vertices can be had the quad is left out, but the matrices and states below are still
    // restored.
    if (SVertex* v = BatchAllocVertices(kPrimitiveTriangleStrip, texture, 4)) {
        // The corners zigzag as a triangle strip needs: the first three make one triangle and the
        // last three the other. A z of 1 is the far end of Direct3D's depth range.
        v[0] = SVertex(-1, -1, 1, colour, 0, 0);
        v[1] = SVertex(-1, 1, 1, colour, 0, 1);
        v[2] = SVertex(1, -1, 1, colour, 1, 0);
        v[3] = SVertex(1, 1, 1, colour, 1, 1);
    }
    // The quad must be submitted before the matrices return, or its corners at -1 and 1 would be
    // taken as room coordinates and cover about two pixels.
    BatchFlush();
    if (GR_D3D_HasDevice())
        for (const int32_t slot : {kMatrixView, kMatrixProjection, kMatrixWorld}) GR_D3D_SetMatrix(slot, saved[slot]);
    RenderStateManager::PopStates();
}

// A valid sprite is tiled from the layer's position over the view; without one the element is a
// plain colour fill.
void DrawLayerBackgroundElement(const ViewBounds& bounds, const CLayer* layer, CLayerElement* element)
{
    const LayerBackgroundData* d = static_cast<CLayerBackgroundElement*>(element)->data;
    if (!d || !d->visible) return;
    if (Sprite_Exists(d->spriteIndex)) {
        CSprite* sprite = Sprite_Get(d->spriteIndex);
        if (sprite->HasNineSlice()) {
            RaiseRuntimeError("Background can't draw sprites that have nine-slice drawing enabled\n");
            return;
        }
        float xscale = d->xscale, yscale = d->yscale;
        // Stretching replaces the element's own scale so that one tile spans the room: a room 1280
        // wide and a sprite 320 wide give an xscale of 4. A sprite with a zero side keeps its own
        // scale, which avoids dividing by zero.
        if (d->stretch && CurrentRoom && sprite->width > 0 && sprite->height > 0) {
            xscale = static_cast<float>(CurrentRoom->width) / static_cast<float>(sprite->width);
            yscale = static_cast<float>(CurrentRoom->height) / static_cast<float>(sprite->height);
        }
        const int32_t ox = sprite->xoffset, oy = sprite->yoffset;
        // With the origin at zero the layer position is the tile's top left corner. The sprite is
        // shared with other drawing, so both offsets must be put back before leaving; do not add a
        // return in between.
        sprite->xoffset = sprite->yoffset = 0;
        sprite->DrawTiled(static_cast<int32_t>(d->imageIndex), layer->x, layer->y, xscale, yscale, d->htiled,
                          d->vtiled, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                          d->blend, d->alpha);
        sprite->xoffset = ox;
        sprite->yoffset = oy;
        return;
    }
    FillWithColour(MakeColourAlpha(d->blend, d->alpha));
}

// Whether the tile rectangle x .. x + w, y .. y + h (either way round)
// meets the view bounds.
bool TileVisible(const ViewBounds& bounds, float x, float y, float w, float h)
{
    // A negative scale gives a negative size: x 100 with w -32 spans 68 to 100, which the min and
    // max sort out. Edges that merely touch the bounds count as visible.
    const float x2 = x + w, y2 = y + h;
    return std::min(x, x2) <= bounds.right && std::min(y, y2) <= bounds.bottom && std::max(x, x2) >= bounds.left &&
           std::max(y, y2) >= bounds.top;
}

// The source rectangle is in pixels of the sprite's image 0, before scaling; the scales enter both
// the visibility test and the drawing.
void DrawTilePart(const ViewBounds& bounds, const CLayer* layer, int32_t spriteIndex, int32_t left, int32_t top,
                  int32_t width, int32_t height, float x, float y, float xscale, float yscale, uint32_t blend,
                  float alpha)
{
    if (!Sprite_Exists(spriteIndex)) return;
    if (!TileVisible(bounds, x, y, static_cast<float>(width) * xscale, static_cast<float>(height) * yscale)) return;
    Sprite_Get(spriteIndex)
        ->DrawPart(0, static_cast<float>(left), static_cast<float>(top), static_cast<float>(width),
                   static_cast<float>(height), x + layer->x, y + layer->y, xscale, yscale, blend, alpha);
}

void DrawLayerTileElement(const ViewBounds& bounds, const CLayer* layer, CLayerElement* element)
{
    const auto* t = static_cast<CLayerTileElement*>(element);
    if (!t->visible) return;
    DrawTilePart(bounds, layer, t->spriteIndex, t->left, t->top, t->width, t->height, t->x, t->y, t->xscale,
                 t->yscale, t->blend, t->alpha);
}

void DrawLayerTileBlocks(const ViewBounds& bounds, const CLayer* layer, CLayerElement* element)
{
    const auto* e = static_cast<CLayerLegacyTilesElement*>(element);
    for (const LegacyTileBlock* block = e->blocks.first; block; block = block->next) {
        // The clamp keeps a count that is negative or larger than the block from reading outside
        // its slots.
        const int32_t count = std::clamp(block->count, 0, LegacyTileBlock::kSlots);
        for (int32_t i = 0; i < count; ++i) {
            const LegacyTile& t = block->slots[i];
            if (!t.visible) continue;
            DrawTilePart(bounds, layer, t.index, t.left, t.top, t.width, t.height, t.x, t.y, t.xscale, t.yscale,
                         t.blend, t.alpha);
        }
    }
}

// Draws the elements in list order, so later ones come out over earlier ones where depth testing
// does not decide otherwise.
void DrawLayerElements(const ViewBounds& bounds, const CLayer* layer)
{
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        switch (e->kind) {
        case ELEMENT_BACKGROUND:
            DrawLayerBackgroundElement(bounds, layer, e);
            break;
        case ELEMENT_INSTANCE: {
            const CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
            // A deactivated instance ends the walk, so the elements behind it are not drawn
            // whatever their kind. DrawEvents stops at the same instance.
            if (inst && (inst->m_Instflags & INSTANCE_DEACTIVATED)) return;
            DrawLayerInstanceElement(e);
            break;
        }
        case ELEMENT_LEGACY_TILES:
            DrawLayerTileBlocks(bounds, layer, e);
            break;
        case ELEMENT_SPRITE:
            DrawLayerSpriteElement(layer, e);
            break;
        case ELEMENT_TILE:
            DrawLayerTileElement(bounds, layer, e);
            break;
        case ELEMENT_PARTICLES:
            ParticleSystem_DrawIfAutomatic(static_cast<CLayerParticleElement*>(e)->systemId);
            break;
        case ELEMENT_TILEMAP: {
            const auto* map = static_cast<CLayerTilemapElement*>(e);
            DrawTilemap(bounds, layer, *map, map->x + layer->x, map->y + layer->y, g_CurrentDepth);
            break;
        }
        case ELEMENT_SEQUENCE:
            DrawSequenceElement(bounds, layer, static_cast<CLayerSequenceElement*>(e));
            break;
        default:
            break;
        }
    }
}

// Walks from the last layer to the first, so the last one lies undermost. The layer's shader is
// set before its begin script and reset after its end script, so it covers both scripts and the
// elements, while the layer_begin and layer_end effect calls fall outside it.
void Room_DrawLayers(const ViewBounds& bounds)
{
    for (CLayer* layer = CurrentRoom->layers.last; layer; layer = layer->prev) {
        if (!layer->visible) continue;
        Layer_SetDrawDepth(layer);
        Layer_CallEffectEvent(layer, "layer_begin", DRAW_NORMAL);
        Layer_SetShader(layer->shader);
        Layer_RunScript(layer->id, layer->beginScript, DRAW_NORMAL);
        DrawLayerElements(bounds, layer);
        Layer_RunScript(layer->id, layer->endScript, DRAW_NORMAL);
        // A layer without a shader has -1 here and nothing to undo.
        if (layer->shader != -1) Layer_ResetShader(layer->shader);
        Layer_CallEffectEvent(layer, "layer_end", DRAW_NORMAL);
    }
    // Sends out what is still queued, so that it is drawn with this view and target before the
    // caller changes them.
    BatchFlush();
}

void SetLegacyDepth(float depth)
{
    // Only the depth used for rendering is limited; the merge still orders by the unclamped
    // values. An instance at depth 50000 renders at 11000, in front of the backgrounds at 12000,
    // while the lower limit lies beyond the foregrounds' -12000.
    GR_SetDepth(std::clamp(depth, -16000.0f, 11000.0f));
}

void DrawLegacyTile(const ViewBounds& bounds, const RoomTile& t)
{
    CBackground* background = Background_Get(t.background);
    if (!background) return;
    if (!TileVisible(bounds, t.x, t.y, static_cast<float>(t.width) * t.xscale, static_cast<float>(t.height) * t.yscale))
        return;
    background->DrawGeneral(static_cast<float>(t.left), static_cast<float>(t.top), static_cast<float>(t.width),
                            static_cast<float>(t.height), t.x, t.y, t.xscale, t.yscale, 0.0f, t.blend, t.blend,
                            t.blend, t.blend, t.alpha);
}

// Rooms without layers: instances (deepest, i.e. last, first), the visible
// legacy tiles (kept in descending depth) and the automatically drawn
// particle systems, deepest first; on equal depth an instance goes first,
// then particles, then a tile.
void Room_DrawDepthMerged(const ViewBounds& bounds)
{
    // A particle depth at or below this means that no system is left to draw, so the merge ends
    // only if the particle functions report such a value when they run out.
    constexpr float kNoParticles = -1e8f;
    CInstance* inst = CurrentRoom->activeInstances.last;
    const std::vector<RoomTile>& tiles = CurrentRoom->tiles;
    size_t tile = 0;
    float particles = ParticleSystem_GetMaxDepth();
    enum { kNone, kInstance, kParticles, kTile };
    for (;;) {
        while (inst && !Drawable(inst)) inst = inst->i_roomprev;
        while (tile < tiles.size() && !tiles[tile].visible) ++tile;
        // Picks the deepest of three sorted sources. The strict comparisons give ties to the
        // source tested first: with an instance and particles at 100 and a tile at 200, the tile
        // goes first, then the instance, then the particles.
        int next = kNone;
        float depth = 0;
        if (inst) next = kInstance, depth = inst->i_depth;
        if (particles > kNoParticles && (next == kNone || particles > depth)) next = kParticles, depth = particles;
        if (tile < tiles.size() && (next == kNone || tiles[tile].depth > depth)) next = kTile, depth = tiles[tile].depth;
        if (next == kNone) break;
        SetLegacyDepth(depth);
        if (next == kInstance) {
            DrawInstance(inst);
            // The predecessor is read after the draw event has run, so the instance must still be
            // valid and linked when its own event returns.
            inst = inst->i_roomprev;
        } else if (next == kParticles) {
            ParticleSystem_DrawAtDepth(particles);
            // Moves on to the next system depth below the one just drawn; without this step the
            // same systems would win again and the loop would not end.
            particles = ParticleSystem_GetNextDepth(particles);
        } else {
            DrawLegacyTile(bounds, tiles[tile]);
            ++tile;
        }
    }
    BatchFlush();
}

void DrawLegacyBackgrounds(const ViewBounds& bounds, bool foreground)
{
    // One slot list serves both calls: the flag selects the slots drawn behind the room or those
    // drawn in front, each in slot order.
    for (const RoomBackground& b : CurrentRoom->backgrounds) {
        if (!b.visible || b.foreground != foreground) continue;
        CBackground* background = Background_Get(b.index);
        if (!background) continue;
        background->DrawTiled(b.x, b.y, b.xscale, b.yscale, b.tileH, b.tileV, bounds.left, bounds.top,
                              bounds.right - bounds.left, bounds.bottom - bounds.top, b.blend, b.alpha);
    }
}

void Room_DrawLegacy(const ViewBounds& bounds)
{
    // Larger depths lie further back: backgrounds at 12000, the clamped room contents next,
    // foregrounds at -12000. The final -13000 lets drawing in the end pass come in front of the
    // foregrounds unless it sets its own depth.
    GR_SetDepth(12000.0f);
    DrawLegacyBackgrounds(bounds, false);
    Room_DrawDepthMerged(bounds);
    GR_SetDepth(-12000.0f);
    DrawLegacyBackgrounds(bounds, true);
    GR_SetDepth(-13000.0f);
}

bool PassesDrawTest(const CInstance* inst, int32_t subtype)
{
    return Drawable(inst) && HasDrawEvent(inst, subtype);
}

// Whether any live instance of the room has the event; passes without one
// do nothing at all.
bool AnyInstanceWithEvent(int32_t subtype)
{
    // Visibility is not looked at, so the answer may be true although nothing will draw.
    for (const CInstance* inst = CurrentRoom->activeInstances.first; inst; inst = inst->i_roomnext) {
        if (inst->m_Instflags & (INSTANCE_DEAD | INSTANCE_PENDING_DESTROY)) continue;
        if (HasDrawEvent(inst, subtype)) return true;
    }
    return false;
}

// Whether a draw pass may run any code: an instance with the event, or a
// layer script of a layered room.
bool DrawPassMayRun(int32_t subtype)
{
    // The scripts cannot be judged beforehand, so a layered room with a script instance counts as
    // running code for every pass, whether or not a layer has a script.
    if (CurrentRoom->layers.first && LayerManager::GetScriptInstance()) return true;
    return AnyInstanceWithEvent(subtype);
}

// Runs one draw event over the room, deepest first, and reports whether it cleared the target.
// With clear set, the clear is held back until just before the first event, so a pass without
// events leaves the clear, and the choice of when to do it, to the caller.
bool DrawEvents(int32_t subtype, bool clear)
{
    bool cleared = false;
    const auto dispatch = [&](CInstance* inst) {
        if (clear && !cleared) {
            GR_D3D_Clear(WindowClearColour() | 0xFF000000u, 1.0f, kClearAll);
            cleared = true;
        }
        DispatchEvent(inst, inst, EVENT_DRAW, subtype);
    };
    // Without layers there are no scripts, shaders or effects to run, only the instances in
    // reverse list order.
    if (CurrentRoom->layers.first == nullptr) {
        for (CInstance* inst = CurrentRoom->activeInstances.last; inst; inst = inst->i_roomprev)
            if (PassesDrawTest(inst, subtype)) dispatch(inst);
        return cleared;
    }
    // Spares a walk through all the layers and their callbacks when the pass has nothing to do.
    if (!DrawPassMayRun(subtype)) return false;
    for (CLayer* layer = CurrentRoom->layers.last; layer; layer = layer->prev) {
        if (!layer->visible) continue;
        Layer_CallEffectEvent(layer, "layer_begin", subtype);
        Layer_SetShader(layer->shader);
        Layer_RunScript(layer->id, layer->beginScript, subtype);
        // Set after the begin callbacks, so a depth they leave behind does not carry into the
        // instances' events.
        Layer_SetDrawDepth(layer);
        // The leading run of instance elements, up to the first deactivated
        // instance.
        for (CLayerElement* e = layer->elements.first; e && e->kind == ELEMENT_INSTANCE; e = e->next) {
            CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
            if (!inst) continue;
            if (inst->m_Instflags & INSTANCE_DEACTIVATED) break;
            if (PassesDrawTest(inst, subtype)) dispatch(inst);
        }
        Layer_RunScript(layer->id, layer->endScript, subtype);
        if (layer->shader != -1) Layer_ResetShader(layer->shader);
        Layer_CallEffectEvent(layer, "layer_end", subtype);
    }
    return cleared;
}

void SetupDefaultView(float x, float y, float w, float h)
{
    // With cameras the default view goes through a camera; otherwise it is set directly on the
    // renderer, always without rotation.
    if (UseLayersAndCameras) SetupDefaultViewCamera(x, y, w, h, 0.0f);
    else GR_SetView(x, y, w, h, 0.0f);
}

// Brings the surface in line with the enabled flag. The size comes from the first source that has
// one: the saved size after a switch back on, the size already in force, the render size, then the
// window.
void PrepareApplicationSurface()
{
    ViewPortTable& table = g_ViewPortTable;
    if (table.applicationSurfaceEnabled) {
        // Holds only on the first frame after the surface was off. In the off state the size
        // globals were overwritten with the window's, so the old size has to come from the saved
        // copy.
        if (!g_AppSurface.wasInUse && g_AppSurface.savedWidth > 0) {
            g_ApplicationSurfaceWidth = g_AppSurface.savedWidth;
            g_ApplicationSurfaceHeight = g_AppSurface.savedHeight;
        }
        if (g_ApplicationSurfaceWidth <= 0 || g_ApplicationSurfaceHeight <= 0) {
            // The render size the room set, else the window.
            GR_GetScreenSize(&g_ApplicationSurfaceWidth, &g_ApplicationSurfaceHeight);
            if (g_ApplicationSurfaceWidth <= 0 || g_ApplicationSurfaceHeight <= 0) {
                g_ApplicationSurfaceWidth = WindowWidth();
                g_ApplicationSurfaceHeight = WindowHeight();
            }
        }
        // An existing surface is kept. The size noted on creation is what Room_UpdateRenderSize
        // later compares.
        if (!GR_Surface_Exists(g_ApplicationSurfaceId)) {
            g_ApplicationSurfaceId = GR_Surface_Create(g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight, -1);
            g_AppSurface.renderWidth = g_ApplicationSurfaceWidth;
            g_AppSurface.renderHeight = g_ApplicationSurfaceHeight;
        }
        ApplicationSurfaceResize& resize = g_ApplicationSurfaceResize;
        // Served after the creation above, so a request also reaches a surface made in this very
        // frame. The flag is cleared first, and each request is carried out once.
        if (resize.pending) {
            resize.pending = false;
            GR_Surface_Resize(g_ApplicationSurfaceId, resize.width, resize.height);
        }
    } else {
        // With the surface off the size globals follow the window, because the viewports and port
        // scales are derived from them in either case.
        g_ApplicationSurfaceWidth = WindowWidth();
        g_ApplicationSurfaceHeight = WindowHeight();
        if (GR_Surface_Exists(g_ApplicationSurfaceId)) {
            // Queued vertices may still use the surface's texture, so they are drawn before it is
            // released.
            BatchFlush();
            GR_Surface_ReleaseTexture(g_ApplicationSurfaceId);
            GR_Surface_Remove(g_ApplicationSurfaceId);
        }
        g_ApplicationSurfaceId = kNoApplicationSurface;
    }
    // The enabled flag is taken over only here, so a change made while a frame is drawn takes
    // effect with the next one.
    table.applicationSurfaceInUse = table.applicationSurfaceEnabled;
    g_AppSurface.wasInUse = table.applicationSurfaceInUse;
    g_ApplicationSurfaceShown = g_ApplicationSurfaceId;
}

void DrawViews()
{
    ViewPortTable& table = g_ViewPortTable;
    // Kept for the whole loop and written back after each view, so code run in one view cannot
    // shift the viewports of the next.
    const float scaleX = table.portScaleX, scaleY = table.portScaleY;
    // Done once for the whole target before the first view; inside the loop it would wipe the
    // views already drawn.
    if (CurrentRoom->clearViewBackground)
        GR_D3D_Clear(WindowClearColour() | 0xFF000000u, 1.0f, kClearAll);
    for (int32_t v = 0; v < kRoomViewCount; ++v) {
        g_ViewCurrent = v;
        const RoomView& view = CurrentRoom->views[v];
        if (!view.visible) continue;
        bool onSurface = false;
        // A view with a surface of its own fills that surface from its corner; its port position,
        // port size and the port scales are ignored.
        if (view.surfaceId != -1 && GR_Surface_Exists(view.surfaceId)) {
            BatchFlush();
            if (UseLayersAndCameras) g_CameraManager.SetActiveCamera(view.cameraId);
            // Remembers whether the target was really set, so that the reset below matches it.
            // DrawRoom stops the frame if the surface stack is not empty afterwards.
            onSurface = GR_Surface_SetTarget(0, view.surfaceId);
            GR_SetViewport(0, 0, GR_Surface_GetWidth(view.surfaceId), GR_Surface_GetHeight(view.surfaceId));
        } else {
            // Room_UpdateViews chose the scales to fit all ports onto the target: a port at x 640
            // and 640 wide with a scale of 0.5 goes to x 320 and is 320 wide. Fractions are cut
            // off.
            GR_SetViewport(static_cast<int32_t>(view.portX * scaleX), static_cast<int32_t>(view.portY * scaleY),
                           static_cast<int32_t>(view.portWidth * scaleX),
                           static_cast<int32_t>(view.portHeight * scaleY));
        }
        CCamera* camera = nullptr;
        if (UseLayersAndCameras) {
            camera = g_CameraManager.SetActiveCamera(view.cameraId);
            if (camera) {
                // The script runs before the camera is applied, so a camera it moves is already
                // drawn from its new place.
                camera->RunBeginScript();
                ApplyCameraToRenderer(camera);
            }
        } else {
            GR_SetView(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle);
        }
        DrawTheRoom(CurrentViewBounds());
        if (UseLayersAndCameras) {
            // Looked up again by id, since code run while drawing may have destroyed the camera or
            // given the view another one.
            camera = g_CameraManager.SetActiveCamera(view.cameraId);
            if (camera) camera->RunEndScript();
            g_CameraManager.SetActiveCamera(-1);
        }
        if (onSurface) GR_Surface_ResetTarget();
        table.portScaleX = scaleX;
        table.portScaleY = scaleY;
    }
    BatchFlush();
}

// Fits the whole room to the application surface, or to the window when that is off: a room of
// 1024 by 768 on a surface of 512 by 384 comes out at half size.
void DrawWholeRoom()
{
    g_ViewCurrent = 0;
    GR_SetViewport(0, 0, g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight);
    SetupDefaultView(0, 0, static_cast<float>(CurrentRoom->width), static_cast<float>(CurrentRoom->height));
    DrawTheRoom(CurrentViewBounds());
}

// The view and projection the window's own view set, kept to tell whether
// the post-draw pass left them as they were.
Matrix44 windowViewMatrices[2];

void FullWindowView()
{
    const int32_t w = WindowWidth(), h = WindowHeight();
    GR_SetViewport(0, 0, w, h);
    GR_SetView(0, 0, static_cast<float>(w), static_cast<float>(h), 0.0f);
    // Read back after the view is set, so that MapsOneToOne compares with exactly what the
    // renderer holds.
    windowViewMatrices[0] = g_D3DMatrices[kMatrixView];
    windowViewMatrices[1] = g_D3DMatrices[kMatrixProjection];
}

bool SameMatrix(const Matrix44& a, const Matrix44& b)
{
    // Compares bits, so 0 and -0 count as different. That can only turn down the direct copy, and
    // the surface is then drawn as a quad instead.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whether a quad at (0, 0) of this size would land on the target's pixels
// one for one: the window's view unchanged, no world transform, a viewport of
// that size at the corner and a depth well inside the view's depth range.
bool MapsOneToOne(float w, float h)
{
    Matrix44 identity;
    Matrix_Identity(identity);
    const D3DViewport& vp = g_D3DViewport;
    return vp.x == 0 && vp.y == 0 && static_cast<float>(vp.width) == w && static_cast<float>(vp.height) == h &&
           SameMatrix(g_D3DMatrices[kMatrixView], windowViewMatrices[0]) &&
           SameMatrix(g_D3DMatrices[kMatrixProjection], windowViewMatrices[1]) &&
           SameMatrix(g_D3DMatrices[kMatrixWorld], identity) && g_CurrentDepth > -15000.0f &&
           g_CurrentDepth < 15000.0f;
}

ViewBounds WindowBounds()
{
    return ViewBounds{0, 0, static_cast<float>(WindowWidth()), static_cast<float>(WindowHeight())};
}

void DrawGuiPasses()
{
    g_GuiSettings.passRunning = true;
    GUI_BeginPass();
    // The bounds are fetched anew for each pass, so a GUI size changed in one pass applies to the
    // next.
    for (const int32_t subtype : {DRAW_GUI_BEGIN, DRAW_GUI, DRAW_GUI_END}) Room_DrawEventPass(GUI_Bounds(), subtype);
    g_GuiSettings.passRunning = false;
}

// The cursor sprite at the mouse's window position, in window pixels.
void DrawCursorSprite()
{
    const int32_t index = g_CursorSprite;
    if (!Sprite_Exists(index)) return;
    if (GR_D3D_HasDevice()) {
        Matrix44 view;
        Matrix_Identity(view);
        // Moves the window's centre to the origin, so positions can be given in pixels: in a
        // window of 1280 by 720 the shift is -640 and -360, and pixel 640, 360 lands in the
        // middle. The projection is left as it is.
        view.m[3][0] = -static_cast<float>(WindowWidth()) / 2;
        view.m[3][1] = -static_cast<float>(WindowHeight()) / 2;
        view.m[3][2] = 16000.0f;
        GR_D3D_SetMatrix(kMatrixView, view);
    }
    const bool cullOff = g_CullOff;
    // Culling is off only for this sprite; the previous setting comes back right after.
    g_CullOff = true;
    // The frame counter serves as the image index, so the cursor advances by one image for each
    // count.
    Sprite_Get(index)->Draw(static_cast<float>(g_DrawFrameCounter), static_cast<float>(IO_GetMouseWindowX()),
                            static_cast<float>(IO_GetMouseWindowY()), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    g_CullOff = cullOff;
}

} // namespace

// When false the room is still drawn onto the surface, but DrawRoom does not put it on the window.
bool g_ApplicationSurfaceDrawEnabled = true;
int32_t g_DrawFrameCounter = 0;
// The view being drawn or updated. It keeps the last index after the view loop until DrawRoom sets
// it back to 0.
int32_t g_ViewCurrent = 0;
// -1 means no cursor sprite.
int32_t g_CursorSprite = -1;
// The surface id settled by the latest frame; it holds the unset value until a frame has been
// drawn.
int32_t g_ApplicationSurfaceShown = kApplicationSurfaceUnset;

// Puts the tiles in the descending order that the depth merge relies on. It is called each frame,
// so a single pass first checks whether there is anything to do.
void Room_SortLegacyTiles(std::vector<RoomTile>& tiles)
{
    bool sorted = true;
    for (size_t i = 1; i < tiles.size() && sorted; ++i) sorted = tiles[i].depth <= tiles[i - 1].depth;
    if (sorted) return;
    for (size_t i = 1; i < tiles.size(); ++i) {
        // Only a strictly greater depth moves forward, so tiles of equal depth keep their order:
        // 10, 30a, 30b, 20 becomes 30a, 30b, 20, 10.
        for (size_t j = i; j > 0 && tiles[j].depth > tiles[j - 1].depth; --j) std::swap(tiles[j], tiles[j - 1]);
    }
}

// Draws the room once for the view already set on the renderer, so it runs once for each visible
// view. It needs a current room and does not test for one.
void DrawTheRoom(const ViewBounds& bounds)
{
    const ProfileProbe probe(kProfileRegion, kRegionDrawTheRoom);
    g_ViewBounds = bounds;
    int32_t flags = 0;
    if (CurrentRoom->clearDisplayBuffer) flags = kClearDepth;
    if (CurrentRoom->showColour) flags |= kClearColour;
    // With neither setting on, nothing is cleared and the target keeps what was drawn before. The
    // room colour's top byte is replaced to make the clear opaque.
    if (flags != 0) GR_D3D_Clear((CurrentRoom->colour & 0xFFFFFFu) | 0xFF000000u, 1.0f, flags | 6);
    Room_DrawEventPass(bounds, DRAW_BEGIN);
    // Code in the begin pass may have changed the global bounds, so they are set again for the
    // main drawing.
    g_ViewBounds = bounds;
    if (CurrentRoom->layers.first) Room_DrawLayers(bounds);
    else Room_DrawLegacy(bounds);
    Room_DrawEventPass(bounds, DRAW_END);
}

void Room_DrawEventPass(const ViewBounds& bounds, int32_t subtype)
{
    if (!CurrentRoom) return;
    g_ViewBounds = bounds;
    DrawEvents(subtype, false);
}

// False means that nothing was cleared, either because it was not asked for or because no event
// ran; a caller that wanted a clear then has to do it.
bool Room_DrawPreDrawEvents(const ViewBounds& bounds, bool clear)
{
    if (!CurrentRoom) return false;
    g_ViewBounds = bounds;
    return DrawEvents(DRAW_PRE, clear);
}

namespace {

// Legacy views follow their object by the cameras' rules (border, room clamp,
// speed limit), applied through a scratch camera; no script runs.
void FollowWithView(RoomView& view)
{
    if (view.object == -1) return;
    // Reused for each view, so the fields below are written afresh on each call. If Update comes
    // to depend on another field, set it here too, or its value carries over from the view before.
    static CCamera scratch;
    scratch.viewX = view.viewX;
    scratch.viewY = view.viewY;
    scratch.viewWidth = view.viewWidth;
    scratch.viewHeight = view.viewHeight;
    scratch.angle = 0.0f;
    scratch.borderX = static_cast<float>(view.borderH);
    scratch.borderY = static_cast<float>(view.borderV);
    scratch.speedX = static_cast<float>(view.speedH);
    scratch.speedY = static_cast<float>(view.speedV);
    scratch.target = view.object;
    scratch.Update();
    // Only the position is taken back; the view's size and angle stay its own.
    view.viewX = scratch.viewX;
    view.viewY = scratch.viewY;
}

} // namespace

// Works in two rounds: the first moves the visible views or their cameras, the second publishes
// the results in the port table and derives the port scales. The surface size must be settled
// before the call.
void Room_UpdateViews()
{
    if (!CurrentRoom) return;
    ViewPortTable& table = g_ViewPortTable;
    if (!CurrentRoom->viewsEnabled) {
        // The port scales are left alone here and stay at the 1 that DrawRoom set.
        for (int32_t v = 0; v < kRoomViewCount; ++v) ViewPortTable_Clear(v);
        return;
    }
    for (int32_t v = 0; v < kRoomViewCount; ++v) {
        RoomView& view = CurrentRoom->views[v];
        if (!view.visible) continue;
        if (!UseLayersAndCameras) {
            FollowWithView(view);
            continue;
        }
        if (view.cameraId == -1) continue;
        // Set during the update so that camera code asking for the current view gets this one.
        g_ViewCurrent = v;
        if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->Update();
        g_ViewCurrent = 0;
    }
    float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
    for (int32_t v = 0; v < kRoomViewCount; ++v) {
        // Clearing comes first, so a view that has been hidden leaves no old entry behind.
        ViewPortTable_Clear(v);
        const RoomView& view = CurrentRoom->views[v];
        if (!view.visible) continue;
        float vx = view.viewX, vy = view.viewY, vw = view.viewWidth, vh = view.viewHeight, angle = view.angle;
        if (UseLayersAndCameras) {
            // The camera's values replace the view's own; if the camera does not exist, the room's
            // view settings stand in.
            if (const CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) {
                vx = camera->viewX, vy = camera->viewY, vw = camera->viewWidth, vh = camera->viewHeight;
                angle = camera->angle;
            }
        }
        const float px = static_cast<float>(view.portX), py = static_cast<float>(view.portY);
        const float pw = static_cast<float>(view.portWidth), ph = static_cast<float>(view.portHeight);
        ViewPortTable_Set(v, px, py, pw, ph, vx, vy, vw, vh, angle, view.surfaceId, view.cameraId);
        left = std::min(left, px);
        top = std::min(top, py);
        right = std::max(right, px + pw);
        bottom = std::max(bottom, py + ph);
    }
    // The scale fits the area spanned by all visible ports onto the surface. Ports from 0 to 640
    // and from 640 to 1280 on a surface 640 wide give 640 / 1280 = 0.5.
    table.portScaleX = static_cast<float>(g_ApplicationSurfaceWidth) / (right - left);
    table.portScaleY = static_cast<float>(g_ApplicationSurfaceHeight) / (bottom - top);
}

// Puts the surface into the given rectangle of the current target. With clearFirst the caller has
// left the colour clear undone, so each way out of this method must either clear or cover the
// target.
void DrawApplicationSurface(int32_t x, int32_t y, int32_t w, int32_t h, bool clearFirst)
{
    BatchFlush();
    if (!GR_Surface_Exists(g_ApplicationSurfaceId) || GR_Surface_GetTexture(g_ApplicationSurfaceId) < 0) {
        if (clearFirst) GR_D3D_Clear(WindowClearColour() | 0xFF000000u, 1.0f, kClearColour);
        return;
    }
    float dx = static_cast<float>(x), dy = static_cast<float>(y);
    float dw = static_cast<float>(w), dh = static_cast<float>(h);
    const float sw = static_cast<float>(g_ApplicationSurfaceWidth), sh = static_cast<float>(g_ApplicationSurfaceHeight);
    // Shrinks one side to keep the surface's shape and centres it. A 640 by 360 surface in 800 by
    // 600 is drawn 450 high at y 75; in 1000 by 450 it is drawn 800 wide at x 100.
    if (g_D3DDisplay.keepAspect && sw > 0 && sh > 0) {
        const float aspect = sw / sh;
        const float b = dw / aspect;
        if (dh > b) {
            const float drawn = (sh / sw) * dw;
            dy += (dh - drawn) / 2;
            dh = drawn;
        } else if (dh < b) {
            const float drawn = aspect * dh;
            dx += (dw - drawn) / 2;
            dw = drawn;
        }
    }
    // A plain copy: no culling, blending, depth test, alpha test, fog,
    // lighting or stencil (depth writes stay for layer-model games); the
    // game's states come back afterwards.
    RenderStateManager::PushStates();
    constexpr int32_t kOff[] = {kStateCull, kStateBlend, kStateDepthTest, kStateLighting, kStateFog,
                                kStateAlphaTest, kStateStencil};
    for (const int32_t state : kOff) RenderStateManager::SetRenderState(state, 0);
    if (!UseLayersAndCameras) RenderStateManager::SetRenderState(kStateDepthWrite, 0);
    BatchFlush();
    // Drawn unscaled at the corner it is copied as it is.
    const bool plain = dx == 0 && dy == 0 && dw == static_cast<float>(GR_Surface_GetWidth(g_ApplicationSurfaceId)) &&
                       dh == static_cast<float>(GR_Surface_GetHeight(g_ApplicationSurfaceId)) &&
                       MapsOneToOne(dw, dh) && GR_D3D_DrawsPlainCopy();
    // A plain draw that reaches every pixel of the target replaces the
    // window colour the target was to be cleared to.
    const D3DTexture* target = GR_D3D_TopRenderTargets().colour[0];
    // Only an unscaled draw qualifies, because bars beside a fitted image or a larger target would
    // keep old pixels. If the target is not known, the clear is done.
    const bool coversTarget = plain && target && dw >= static_cast<float>(target->width) &&
                              dh >= static_cast<float>(target->height);
    if (clearFirst && !coversTarget) GR_D3D_Clear(WindowClearColour() | 0xFF000000u, 1.0f, kClearColour);
    const bool copied = plain && GR_Surface_CopyToTarget(g_ApplicationSurfaceId);
    // Also the fallback when the direct copy fails. The clear may have been skipped by then, but
    // with blending and alpha test off the quad fills the same pixels.
    if (!copied) GR_Surface_DrawStretched(g_ApplicationSurfaceId, dx, dy, dw, dh, 0xFFFFFF, 1.0f);
    // The quad must be drawn before the states return, or it would be blended and tested under the
    // game's settings.
    BatchFlush();
    RenderStateManager::PopStates();
}

void DrawRoom()
{
    const ProfileProbe probe(kProfileRegion, kRegionDrawRoom);
    if (!CurrentRoom) return;
    ViewCache_NextFrame();
    PrepareApplicationSurface();
    // The surface may be wanted and yet not exist if its creation failed; the room is then drawn
    // straight to the window.
    const bool inUse = g_ViewPortTable.applicationSurfaceInUse && GR_Surface_Exists(g_ApplicationSurfaceId);
    const int32_t w = WindowWidth(), h = WindowHeight();

    GR_SetViewport(0, 0, w, h);
    SetupDefaultView(0, 0, static_cast<float>(w), static_cast<float>(h));
    // The window passes work in unscaled pixels. Room_UpdateViews replaces these values later if
    // views are on.
    g_ViewPortTable.portScaleX = g_ViewPortTable.portScaleY = 1.0f;

    bool deferredClear = false;
    const bool clear = CurrentRoom->clearDisplayBuffer;
    // The pass stands first in the condition so that it runs whether or not a clear is wanted. If
    // it did not clear and the room goes to the surface, the window's clear can wait until drawing
    // returns to it.
    if (!Room_DrawPreDrawEvents(WindowBounds(), clear) && clear) {
        if (inUse) deferredClear = true;
        else GR_D3D_Clear(WindowClearColour() | 0xFF000000u, 1.0f, kClearAll);
    }
    const bool onAppSurface = inUse && GR_Surface_SetTarget(0, g_ApplicationSurfaceId);
    // Comes after the pre-draw events, so changes they make to views or cameras count in this
    // frame.
    Room_UpdateViews();
    if (!CurrentRoom->layers.first) Room_SortLegacyTiles(CurrentRoom->tiles);
    if (CurrentRoom->viewsEnabled) DrawViews();
    else DrawWholeRoom();
    if (onAppSurface) GR_Surface_ResetTarget();

    FullWindowView();
    const float scaleX = g_ViewPortTable.portScaleX, scaleY = g_ViewPortTable.portScaleY;
    // Post-draw works in window pixels like pre-draw; the room's scales are set aside and come
    // back before the surface is drawn.
    g_ViewPortTable.portScaleX = g_ViewPortTable.portScaleY = 1.0f;
    // With no post-draw code to see it, the window colour is left to the
    // application surface's draw, which may cover it all.
    const bool drawsSurface = inUse && g_ApplicationSurfaceDrawEnabled;
    // All three must hold: a clear is still owed, the surface will be drawn, and no post-draw code
    // could see or draw on the uncleared colour. Depth and stencil are cleared now in either case.
    const bool colourToSurfaceDraw = deferredClear && drawsSurface && !DrawPassMayRun(DRAW_POST);
    const int32_t clearNow = colourToSurfaceDraw ? kClearDepth | kClearStencil : kClearAll;
    if (deferredClear) GR_D3D_Clear(WindowClearColour() | 0xFF000000u, 1.0f, clearNow);
    Room_DrawEventPass(WindowBounds(), DRAW_POST);

    if (GR_Surface_StackCount() != 0) {
        // The surface will not be drawn after this error, so the colour clear left to it has to be
        // done here.
        if (colourToSurfaceDraw) GR_D3D_Clear(WindowClearColour() | 0xFF000000u, 1.0f, kClearColour);
        RaiseRuntimeError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    g_ViewPortTable.portScaleX = scaleX;
    g_ViewPortTable.portScaleY = scaleY;
    // Draws the surface at depth 0 whatever the last layer left behind, which also lies inside the
    // range that MapsOneToOne accepts.
    if (UseLayersAndCameras) GR_SetDepth(0.0f);
    if (drawsSurface) DrawApplicationSurface(0, 0, w, h, colourToSurfaceDraw);
    // The GUI goes over the surface and the cursor over the GUI, so these calls must keep their
    // order.
    DrawGuiPasses();
    DrawCursorSprite();
    g_ViewCurrent = 0;
}

// Works out the size the room wants to be rendered at: the room itself, or with views on the
// furthest right and bottom port edges.
void Room_UpdateRenderSize()
{
    if (!CurrentRoom) return;
    int32_t width = CurrentRoom->width, height = CurrentRoom->height;
    if (CurrentRoom->viewsEnabled) {
        // The least size when no visible port reaches further. Unlike the port scales, the edges
        // are measured from 0, so a lone port at x 100 and 200 wide gives a width of 300.
        width = height = 8;
        for (const RoomView& view : CurrentRoom->views) {
            if (!view.visible) continue;
            width = std::max(width, view.portX + view.portWidth);
            height = std::max(height, view.portY + view.portHeight);
        }
    }
    // The surface was already made at this size, so the screen size is left alone.
    if (width == g_AppSurface.renderWidth && height == g_AppSurface.renderHeight) return;
    GR_D3D_SetScreenSize(width, height);
}

// Only records the size; it is used when the surface comes back on after a frame without it.
void RoomDraw_SaveApplicationSurfaceSize(int32_t width, int32_t height)
{
    g_AppSurface.savedWidth = width;
    g_AppSurface.savedHeight = height;
}

void RoomDraw_WindowToRoomF(int32_t x, int32_t y, float* roomX, float* roomY)
{
    // Starts from the window position, so the input itself is returned if the mapping writes
    // nothing. The result is in whole pixels.
    int32_t rx = x, ry = y;
    WindowToRoom(x, y, &rx, &ry);
    *roomX = static_cast<float>(rx);
    *roomY = static_cast<float>(ry);
}

// Packs the flat part of the matrix: x becomes m[0] * x + m[2] * y + m[4], and y becomes m[1] * x
// + m[3] * y + m[5]. With m[0] 0.5, m[2] 0 and m[4] 10, an x of 100 gives 60.
void RoomDraw_WindowToGui(float m[6])
{
    const Matrix44& g = g_WindowToGUIMatrix;
    m[0] = g.m[0][0];
    m[1] = g.m[0][1];
    m[2] = g.m[1][0];
    m[3] = g.m[1][1];
    m[4] = g.m[3][0];
    m[5] = g.m[3][1];
}

void RoomDraw_Install()
{
    RoomDraw_InstallViewMapping();
    ViewCamera_InstallSurfaceServices();
}

// The functions capture nothing and read the globals when called, so they stay valid when the room
// or the window size changes.
void RoomDraw_InstallViewMapping()
{
    ViewMappingSource s;
    s.hasRoom = [] { return CurrentRoom != nullptr; };
    // Uses the current room without a test, so hasRoom must be asked first.
    s.roomSize = [](float* w, float* h) {
        *w = static_cast<float>(CurrentRoom->width);
        *h = static_cast<float>(CurrentRoom->height);
    };
    // A view drawn onto its own surface has no place in the window and is left out. The index is
    // not checked and must be below kRoomViewCount.
    s.viewOnScreen = [](int32_t v) {
        return CurrentRoom && CurrentRoom->views[v].visible && CurrentRoom->views[v].surfaceId == -1;
    };
    s.layersAndCameras = [] { return UseLayersAndCameras; };
    s.cameraViewProjection = [](int32_t id, Matrix44* m) {
        const CCamera* camera = g_CameraManager.GetCamera(id);
        // On false the caller's matrix is left untouched.
        if (!camera) return false;
        *m = camera->viewProjection;
        return true;
    };
    s.cameraInverseViewProjection = [](int32_t id, Matrix44* m) {
        CCamera* camera = g_CameraManager.GetCamera(id);
        if (!camera) return false;
        // The inverse is brought up to date first if the view has changed since it was last built.
        if (camera->viewDirty) camera->RebuildViewMatrix();
        *m = camera->invViewProjection;
        return true;
    };
    s.windowSize = [](float* w, float* h) {
        *w = static_cast<float>(WindowWidth());
        *h = static_cast<float>(WindowHeight());
    };
    s.screenLimit = [](float* w, float* h) {
        *w = static_cast<float>(g_D3DDisplay.windowWidth);
        *h = static_cast<float>(g_D3DDisplay.windowHeight);
    };
    s.applicationSurfaceSize = [](float* w, float* h) {
        *w = static_cast<float>(g_ApplicationSurfaceWidth);
        *h = static_cast<float>(g_ApplicationSurfaceHeight);
    };
    s.keepAspect = [] { return g_D3DDisplay.keepAspect; };
    ViewMapping_SetSource(s);
}
