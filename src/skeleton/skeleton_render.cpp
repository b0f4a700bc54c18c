/*
 * Turns a skeleton into textured triangles, outlines or a list of slots under a point. The entry
 * points switch bones to y-down, pick a CSkeletonInstance (the owner's, the passed one's or a
 * temporary), pose it, and hand the result to Skeleton_Render, the bounds outline or the hit
 * tests. Posing has to come first, since these read the bone and slot state it leaves behind.
 * World vertices go through one shared scratch buffer, and the tint last sent to a shader is
 * remembered between draws.
 */
#include "skeleton/skeleton_render.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/memory_manager.h"
#include "data/ds_list.h"
#include "object/instance.h"
#include "render/draw_state.h"
#include "render/primitive_draw.h"
#include "render/render_state_manager.h"
#include "render/shader_program.h"
#include "render/texture_table.h"
#include "render/vertex_batch.h"
#include "render/view_state.h"
#include "skeleton/animation.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_bounds.h"
#include "skeleton/skeleton_clipping.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_sprite.h"

bool SkeletonBlendModesEnabled = false;

namespace {

// Blend factor codes of the blend render states.
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendInvSrcColour = 4;
constexpr uint32_t kBlendSrcAlpha = 5;
constexpr uint32_t kBlendInvSrcAlpha = 6;
constexpr uint32_t kBlendDestColour = 9;
// Colour and alpha source / destination blend states.
constexpr int32_t kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;

struct TintState {
    const ShaderRecord* shader = nullptr;
    int32_t uniform = -1;
    float last[4] = {0, 0, 0, 0};
};
TintState g_Tint;

// Growing buffer with capacity counted in x, y pairs of 8 bytes. The next attachment computed
// overwrites it, so its content has to be used up before then.
struct VertexScratch {
    float* pairs = nullptr;
    uint32_t capacity = 0;
};
VertexScratch g_Scratch;

// Returns room for at least the given number of pairs. Capacity is rounded up to a power of two: 5
// pairs allocate 8, or 64 bytes. Growing frees the old block without copying it, so earlier
// pointers die here. Asking for 0 before any allocation returns null.
float* ReserveScratch(uint32_t pairs)
{
    if (g_Scratch.capacity < pairs) {
        uint32_t capacity = 1;
        while (capacity < pairs)
            capacity <<= 1;
        if (g_Scratch.pairs)
            MemoryManager::Free(g_Scratch.pairs);
        g_Scratch.pairs = static_cast<float*>(MemoryManager::AllocAligned(static_cast<uint64_t>(capacity) * 8));
        std::memset(g_Scratch.pairs, 0, static_cast<size_t>(capacity) * 8);
        g_Scratch.capacity = capacity;
    }
    return g_Scratch.pairs;
}

// Truncates and keeps the low 8 bits without clamping: 127.5 gives 127, and 256 wraps to 0.
uint32_t ColourByte(float value)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFF;
}

// Follows an attachment's renderer object to its atlas region, the page and the page's texture
// record. A missing link gives -1, for which Skeleton_Render emits nothing.
int32_t RegionTexture(const void* rendererObject)
{
    const auto* region = static_cast<const spAtlasRegion*>(rendererObject);
    if (!region || !region->page)
        return -1;
    return AtlasPageTexture_Id(static_cast<const AtlasPageTexture*>(region->page->rendererObject));
}

// Sends draw colour times the slot's dark colour, plus the draw alpha; a slot without a dark
// colour sends black. Equal values are not sent again, because a send flushes the batch. After a
// shader change the remembered values belong to another shader, so the first send is forced.
void SendTint(const spSlot* slot, float r, float g, float b, float alpha, bool* shaderChanged)
{
    if (!g_Tint.shader || g_Tint.uniform == -1)
        return;
    const spColor* dark = slot->darkColor;
    const float tint[4] = {dark ? r * dark->r : 0.0f, dark ? g * dark->g : 0.0f, dark ? b * dark->b : 0.0f, alpha};
    if (!*shaderChanged && std::memcmp(tint, g_Tint.last, sizeof tint) == 0)
        return;
    // Triangles already queued were built for the old tint, so they have to go out before the
    // uniform changes.
    BatchFlush();
    std::memcpy(g_Tint.last, tint, sizeof tint);
    ShaderProgram* program = g_CurrentShader ? ShaderProgram_Get(g_CurrentShader->program) : nullptr;
    if (g_Tint.uniform >= 0 && program && static_cast<int32_t>(program->uniforms.size()) > g_Tint.uniform)
        Shader_SetUniformData(program, g_Tint.uniform, tint, sizeof tint);
    *shaderChanged = false;
}

// E(V, W) for the point P: the side of P relative to the edge V -> W.
float Edge(const float* v, const float* w, float px, float py)
{
    // Zero on the edge line itself. For V (0, 0), W (10, 0) and P (5, 5) it is 0 * 5 - 10 * 5 =
    // -50, so with y down a point below a rightward edge is negative.
    return (w[1] - v[1]) * (px - v[0]) - (w[0] - v[0]) * (py - v[1]);
}

// Requires the point to be on the negative side of all four edges between the world corners. The
// comparisons are strict, so a point exactly on the border misses.
bool RegionHit(const spRegionAttachment* region, const spBone* bone, float px, float py)
{
    float c[8];
    spRegionAttachment_computeWorldVertices(region, bone, c);
    return Edge(c, c + 2, px, py) < 0 && Edge(c + 4, c + 6, px, py) < 0 && Edge(c + 2, c + 4, px, py) < 0 &&
           Edge(c + 6, c, px, py) < 0;
}

// Treats the box as a convex polygon wound the opposite way to RegionHit's corners, so its edges
// must give positive values. One or two vertices can never hit: a single point gives 0, and two
// points give one edge in both directions with opposite signs.
bool BoxHit(spVertexAttachment* box, spSlot* slot, float px, float py)
{
    const int32_t length = box->worldVerticesLength;
    const int32_t n = length / 2;
    if (n < 1)
        return false;
    float* p = ReserveScratch(static_cast<uint32_t>(n));
    spVertexAttachment_computeWorldVertices(box, slot, 0, n * 2, p, 0, 2);
    for (int32_t k = 0; k + 1 < n; ++k) {
        if (!(Edge(p + 2 * k, p + 2 * k + 2, px, py) > 0))
            return false;
    }
    return Edge(p + 2 * (n - 1), p, px, py) > 0;
}

// Computes the vertices once, then walks the triangle list in threes until one triangle has the
// point strictly inside. A trailing incomplete triple is ignored.
bool MeshHit(spMeshAttachment* mesh, spSlot* slot, float px, float py)
{
    const int32_t n = mesh->super.worldVerticesLength / 2;
    if (n < 1)
        return false;
    float* p = ReserveScratch(static_cast<uint32_t>(n));
    spVertexAttachment_computeWorldVertices(&mesh->super, slot, 0, n * 2, p, 0, 2);
    for (int32_t t = 0; t + 2 < mesh->trianglesCount; t += 3) {
        const int32_t a = mesh->triangles[t], b = mesh->triangles[t + 1], c = mesh->triangles[t + 2];
        // Such an index would read scratch data that was not computed for this mesh, so the
        // triangle is left out.
        if (a >= n || b >= n || c >= n)
            continue;
        if (Edge(p + 2 * a, p + 2 * b, px, py) < 0 && Edge(p + 2 * b, p + 2 * c, px, py) < 0 &&
            Edge(p + 2 * c, p + 2 * a, px, py) < 0)
            return true;
    }
    return false;
}

// The first animation on track 0, looping, as the drawing helpers set it.
void SetFirstAnimation(CSkeletonInstance& si)
{
    if (si.Data() && si.Data()->animationsCount > 0)
        si.SetAnimation(nullptr, 0, true, nullptr);
}

} // namespace

// Premultiplied alpha matters only for normal and additive, where the source colour already
// carries its alpha and is taken whole. Screen adds the source to the destination times (1 -
// source): 0.5 over 0.5 gives 0.5 + 0.25 = 0.75. An unknown mode blends like normal without
// premultiplication.
void GetSpineBlendFactors(int32_t blendMode, bool premultiplied, uint32_t* source, uint32_t* destination)
{
    switch (blendMode) {
    case SP_BLEND_MODE_NORMAL:
        *source = premultiplied ? kBlendOne : kBlendSrcAlpha;
        *destination = kBlendInvSrcAlpha;
        return;
    case SP_BLEND_MODE_ADDITIVE:
        *source = premultiplied ? kBlendOne : kBlendSrcAlpha;
        *destination = kBlendOne;
        return;
    case SP_BLEND_MODE_MULTIPLY:
        *source = kBlendDestColour;
        *destination = kBlendInvSrcAlpha;
        return;
    case SP_BLEND_MODE_SCREEN:
        *source = kBlendOne;
        *destination = kBlendInvSrcColour;
        return;
    default:
        *source = kBlendSrcAlpha;
        *destination = kBlendInvSrcAlpha;
        return;
    }
}

// Walks the draw order back to front and appends each slot's vertices to the batch as an unindexed
// triangle list. The skeleton has to be posed already. The first clipping attachment creates the
// clipper, which the sprite then keeps for later draws.
void Skeleton_Render(CSkeletonSprite* sprite, spSkeleton* skeleton, uint32_t colour, float alpha)
{
    uint32_t saved[4] = {};
    const int32_t blendStates[4] = {kSrcBlend, kDestBlend, kSrcBlendAlpha, kDestBlendAlpha};
    if (SkeletonBlendModesEnabled) {
        for (int32_t i = 0; i < 4; ++i)
            saved[i] = RenderStateManager::GetRenderState(blendStates[i]);
    }
    const float r = static_cast<float>(colour & 0xFF) / 255.0f;
    const float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    bool shaderChanged = false;
    // The handle is looked up only when the shader differs from the last draw's. With no shader
    // the old handle stays, but SendTint stops at the null shader.
    if (g_CurrentShader != g_Tint.shader) {
        g_Tint.shader = g_CurrentShader;
        shaderChanged = true;
        if (g_CurrentShader)
            g_Tint.uniform = Shader_GetUniformHandle(g_CurrentShader, "zk_SpineTintBlackColour");
    }
    spSkeletonClipping* clipper = sprite->clipper;

    for (int32_t s = 0; s < skeleton->slotsCount; ++s) {
        spSlot* slot = skeleton->drawOrder[s];
        spAttachment* attachment = slot->attachment;
        if (!attachment)
            continue;
        if (SkeletonBlendModesEnabled) {
            uint32_t source, destination;
            GetSpineBlendFactors(slot->data->blendMode, sprite->GetPremultipliedAlpha(), &source, &destination);
            RenderStateManager::SetRenderState(kSrcBlend, source);
            RenderStateManager::SetRenderState(kSrcBlendAlpha, source);
            RenderStateManager::SetRenderState(kDestBlend, destination);
            RenderStateManager::SetRenderState(kDestBlendAlpha, destination);
        }
        spColor attachmentColour{1, 1, 1, 1};
        if (attachment->type == SP_ATTACHMENT_REGION)
            attachmentColour = reinterpret_cast<spRegionAttachment*>(attachment)->color;
        else if (attachment->type == SP_ATTACHMENT_MESH || attachment->type == SP_ATTACHMENT_LINKED_MESH)
            attachmentColour = reinterpret_cast<spMeshAttachment*>(attachment)->color;
        // Each channel multiplies slot, skeleton, attachment and draw colour, packed as
        // 0xAABBGGRR. With an attachment red of 0.5 and the rest 1, 127.5 becomes 127, or 0x7F in
        // the low byte.
        const uint32_t vertexColour =
            ColourByte(slot->color.r * skeleton->color.r * attachmentColour.r * r * 255.0f) |
            ColourByte(slot->color.g * skeleton->color.g * attachmentColour.g * g * 255.0f) << 8 |
            ColourByte(slot->color.b * skeleton->color.b * attachmentColour.b * b * 255.0f) << 16 |
            ColourByte(slot->color.a * skeleton->color.a * attachmentColour.a * alpha * 255.0f) << 24;
        SendTint(slot, r, g, b, alpha, &shaderChanged);

        const float* vertices = nullptr;
        const float* uvs = nullptr;
        const unsigned short* indices = nullptr;
        int32_t indexCount = 0, vertexFloats = 0, texture = -1;
        static const unsigned short kQuad[6] = {0, 1, 2, 2, 3, 0};
        if (attachment->type == SP_ATTACHMENT_REGION) {
            auto* region = reinterpret_cast<spRegionAttachment*>(attachment);
            float* scratch = ReserveScratch(4);
            spRegionAttachment_computeWorldVertices(region, slot->bone, scratch);
            vertices = scratch;
            vertexFloats = 8;
            uvs = region->uvs;
            indices = kQuad;
            indexCount = 6;
            texture = RegionTexture(region->rendererObject);
        } else if (attachment->type == SP_ATTACHMENT_MESH || attachment->type == SP_ATTACHMENT_LINKED_MESH) {
            auto* mesh = reinterpret_cast<spMeshAttachment*>(attachment);
            const int32_t length = mesh->super.worldVerticesLength;
            float* scratch = ReserveScratch(static_cast<uint32_t>(length > 0 ? length : 0));
            spVertexAttachment_computeWorldVertices(&mesh->super, slot, 0, length, scratch, 0, 2);
            vertices = scratch;
            vertexFloats = length;
            uvs = mesh->uvs;
            indices = mesh->triangles;
            indexCount = mesh->trianglesCount;
            texture = RegionTexture(mesh->rendererObject);
        } else if (attachment->type == SP_ATTACHMENT_CLIPPING) {
            if (!sprite->clipper)
                sprite->clipper = spSkeletonClipping_create();
            clipper = sprite->clipper;
            // The continue below also skips clipEnd, so the clip stays active for the slots drawn
            // after this one.
            spSkeletonClipping_clipStart(clipper, slot, reinterpret_cast<spClippingAttachment*>(attachment));
            continue;
        }
        if (vertices && uvs) {
            // The clipper writes the cut triangles to its own arrays, and the pointers and counts
            // switch to those. It may leave no triangles at all, which the index count test below
            // catches.
            if (clipper && spSkeletonClipping_isClipping(clipper)) {
                spSkeletonClipping_clipTriangles(clipper, vertices, vertexFloats, indices, indexCount, uvs);
                vertices = clipper->clippedVertices->items;
                vertexFloats = clipper->clippedVertices->size;
                uvs = clipper->clippedUVs->items;
                indices = clipper->clippedTriangles->items;
                indexCount = clipper->clippedTriangles->size;
            }
            D3DTexture* gpuTexture = texture >= 0 ? GR_Texture_GetD3DTexture(texture) : nullptr;
            if (vertexFloats >= 2 && gpuTexture && indexCount > 0) {
                auto* out = static_cast<TexturedVertex*>(
                    BatchAllocVertices(kPrimitiveTriangleList, gpuTexture, sizeof(TexturedVertex), indexCount));
                const int32_t pairs = vertexFloats / 2;
                // One vertex is written per index, so an unclipped region fills 6. A null block
                // from the batch skips the loop.
                for (int32_t i = 0; out && i < indexCount; ++i) {
                    // An index beyond the vertices falls back to vertex 0 rather than reading past
                    // the array.
                    const int32_t k = indices[i] < pairs ? indices[i] : 0;
                    out[i] = {uvs[2 * k], uvs[2 * k + 1], vertexColour, vertices[2 * k], vertices[2 * k + 1],
                              g_CurrentDepth};
                }
            }
        }
        // Ends the clip only if this slot is the one the clipping attachment names as its last.
        if (clipper)
            spSkeletonClipping_clipEnd(clipper, slot);
    }
    // Ends a clip whose last slot never came up, so that it cannot carry over into the next draw
    // with this clipper.
    if (clipper)
        spSkeletonClipping_clipEnd2(clipper);
    if (SkeletonBlendModesEnabled) {
        for (int32_t i = 0; i < 4; ++i)
            RenderStateManager::SetRenderState(blendStates[i], saved[i]);
    }
}

// With a shader set, the line is sent as textured vertices in the same layout as the skeleton's
// triangles. If no room is given for them the line is dropped.
void DrawSkeletonLine(float x1, float y1, float x2, float y2)
{
    if (!g_CurrentShader) {
        GR_Draw_Line(x1, y1, x2, y2);
        return;
    }
    TexturedVertex* v = GR_ReserveWhiteTextured(kPrimitiveLineList, 2);
    if (!v)
        return;
    v[0] = {0, 0, g_DrawColour, x1, y1, g_CurrentDepth};
    v[1] = {0, 0, g_DrawColour, x2, y2, g_CurrentDepth};
}

void DrawSkeletonBounds(const spSkeletonBounds* bounds)
{
    if (!bounds)
        return;
    DrawSkeletonLine(bounds->minX, bounds->minY, bounds->minX, bounds->maxY);
    DrawSkeletonLine(bounds->minX, bounds->maxY, bounds->maxX, bounds->maxY);
    DrawSkeletonLine(bounds->maxX, bounds->maxY, bounds->maxX, bounds->minY);
    DrawSkeletonLine(bounds->maxX, bounds->minY, bounds->minX, bounds->minY);
    for (int32_t p = 0; p < bounds->count; ++p) {
        const spPolygon* polygon = bounds->polygons[p];
        // The count is in floats, so 8 means 4 points, and j wraps from 3 back to 0 to close the
        // outline. An empty polygon runs no iteration, so the modulo never sees zero.
        const int32_t n = polygon->count / 2;
        const float* v = polygon->vertices;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = (i + 1) % n;
            DrawSkeletonLine(v[2 * i], v[2 * i + 1], v[2 * j], v[2 * j + 1]);
        }
    }
}

// Uses the state the current owner already holds, leaving its animation and skin as they are. The
// bounds are drawn after the skeleton, so they lie on top.
void Skeleton_Draw(CSkeletonSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                   uint32_t colour, float alpha)
{
    CSkeletonInstance* si = CurrentSkeletonOwner ? CurrentSkeletonOwner->GetSkeletonInstance() : nullptr;
    if (!si) {
        Skeleton_DrawWithAnimation(sprite, nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha,
                                   nullptr);
        return;
    }
    spBone_setYDown();
    if (!si->Skeleton())
        return;
    si->UpdatePose(frame, x, y, xscale, yscale, angle, CurrentSkeletonOwner, nullptr);
    Skeleton_Render(sprite, si->Skeleton(), colour, alpha);
    if (si->drawCollisionBounds)
        DrawSkeletonBounds(si->Bounds());
}

// Animation and skin set here stay on a passed instance after the draw; only a temporary is
// discarded. Names are compared first, so naming the animation or skin already in use does not set
// it again.
void Skeleton_DrawWithAnimation(CSkeletonSprite* sprite, const char* animation, const char* skin, float frame,
                                float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                float alpha, CInstance* instance)
{
    spBone_setYDown();
    CSkeletonInstance* si = instance ? instance->GetSkeletonInstance() : nullptr;
    std::unique_ptr<CSkeletonInstance> temporary;
    if (!si) {
        temporary = std::make_unique<CSkeletonInstance>(sprite);
        si = temporary.get();
    }
    const spAnimation* before = si->CurrentAnimation();
    if (animation) {
        if (std::strcmp(animation, si->GetAnimationName(0)) != 0)
            si->SetAnimation(animation, 0, true, nullptr);
    } else {
        SetFirstAnimation(*si);
    }
    if (skin) {
        if (std::strcmp(skin, si->GetSkinName()) != 0)
            si->SetSkin(skin);
    } else {
        si->SetSkin(nullptr);
    }
    if (si->CurrentAnimation() != before)
        si->MarkDirty();
    si->UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (si->Skeleton())
        Skeleton_Render(sprite, si->Skeleton(), colour, alpha);
}

// Poses a throwaway instance at a time rather than a frame, falling back to frame 0 when the data
// has no animations. The skin goes straight onto the skeleton.
void Skeleton_DrawAtTime(CSkeletonSprite* sprite, const char* animation, const char* skin, double time, float x,
                         float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    spBone_setYDown();
    CSkeletonInstance si(sprite);
    if (!si.Skeleton())
        return;
    si.SetAnimation(animation, 0, true, nullptr);
    const spSkeletonData* data = si.Data();
    const char* skinName = skin ? skin : (data->defaultSkin ? data->defaultSkin->name : nullptr);
    spSkeleton* skeleton = si.Skeleton();
    // Skipped when the skeleton already wears a skin of that name. Otherwise the slots return to
    // the setup pose so that they pick up the new skin's attachments; an unknown name keeps the
    // old skin but still resets the slots.
    if (skinName && (!skeleton->skin || std::strcmp(skeleton->skin->name, skinName) != 0)) {
        if (spSkin* found = spSkeletonData_findSkin(data, skinName))
            spSkeleton_setSkin(skeleton, found);
        spSkeleton_setSlotsToSetupPose(skeleton);
    }
    if (data->animationsCount > 0)
        si.UpdatePoseAtTime(time, x, y, xscale, yscale, angle);
    else
        si.UpdatePose(0, x, y, xscale, yscale, angle, nullptr, nullptr);
    Skeleton_Render(sprite, skeleton, colour, alpha);
}

void Skeleton_DrawInstanceCopy(CSkeletonSprite* sprite, const CSkeletonInstance& source, const char* animation,
                               const char* skin, float frame, float x, float y, float xscale, float yscale,
                               float angle, uint32_t colour, float alpha)
{
    spBone_setYDown();
    CSkeletonInstance copy(source);
    copy.SetAnimation(animation, 0, true, nullptr);
    copy.SetSkin(skin);
    copy.UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    const spSkeleton* from = source.Skeleton();
    if (from && source.Data()) {
        // Runs after posing so that the source's attachments replace whatever the chosen skin and
        // animation put in the slots.
        for (int32_t i = 0; i < from->slotsCount; ++i) {
            const spSlot* slot = from->slots[i];
            copy.SetAttachment(slot->data->name, slot->attachment ? slot->attachment->name : nullptr, true);
        }
    }
    if (copy.Skeleton())
        Skeleton_Render(sprite, copy.Skeleton(), colour, alpha);
}

// Poses a temporary instance only to get its bounds; the skeleton itself is not drawn.
void Skeleton_DrawCollision(CSkeletonSprite* sprite, const char* animation, float frame, float x, float y,
                            float xscale, float yscale, float angle, const CSprite* spriteResource)
{
    spBone_setYDown();
    CSkeletonInstance si(sprite);
    if (animation)
        si.SetAnimation(animation, 0, true, nullptr);
    else
        SetFirstAnimation(si);
    si.UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, spriteResource);
    DrawSkeletonBounds(si.Bounds());
}

// Tests the attachments as posed, without consulting clipping; attachment types that have no case
// never hit. The list is cleared first, so it ends up empty when there is no skeleton or no hit.
void Skeleton_FindSlotsAt(CSkeletonSprite* sprite, CInstance* instance, float frame, float x, float y,
                          float xscale, float yscale, float angle, float px, float py, DsList* list)
{
    if (!list)
        return;
    list->Clear();
    spBone_setYDown();
    CSkeletonInstance* si = instance ? instance->GetSkeletonInstance() : nullptr;
    std::unique_ptr<CSkeletonInstance> temporary;
    if (!si) {
        temporary = std::make_unique<CSkeletonInstance>(sprite);
        si = temporary.get();
        SetFirstAnimation(*si);
        si->SetSkin(nullptr);
    }
    spSkeleton* skeleton = si->Skeleton();
    if (!skeleton)
        return;
    si->UpdatePose(frame, x, y, xscale, yscale, angle, instance, nullptr);
    // These point into the skeleton, so a temporary instance has to live until the names below
    // have been read.
    std::vector<const spSlot*> hits;
    for (int32_t s = 0; s < skeleton->slotsCount; ++s) {
        spSlot* slot = skeleton->drawOrder[s];
        spAttachment* attachment = slot->attachment;
        if (!attachment)
            continue;
        bool hit = false;
        switch (attachment->type) {
        case SP_ATTACHMENT_REGION:
            hit = RegionHit(reinterpret_cast<spRegionAttachment*>(attachment), slot->bone, px, py);
            break;
        case SP_ATTACHMENT_BOUNDING_BOX:
            hit = BoxHit(reinterpret_cast<spVertexAttachment*>(attachment), slot, px, py);
            break;
        case SP_ATTACHMENT_MESH:
        case SP_ATTACHMENT_LINKED_MESH:
            hit = MeshHit(reinterpret_cast<spMeshAttachment*>(attachment), slot, px, py);
            break;
        default:
            break;
        }
        if (hit)
            hits.push_back(slot);
    }
    // Hits were collected back to front, so reading them backwards puts the topmost first: body
    // then arm in draw order gives arm, body.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        RValue value;
        CreateStringRValue(&value, (*it)->data->name);
        list->Add(&value);
        FreeRValue(&value);
    }
}
