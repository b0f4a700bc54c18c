// CSkeletonInstance: one instance's posed skeleton over a skeleton sprite's
// shared data: the skeleton, its animation state with tracks and mix table,
// the bounding-box polygons of the last pose, the instance's skin (a skin of
// the data or a script skin object) and its custom attachments made from
// sprite frames.
//
// Animation is frame-driven: UpdatePose turns the change of frame since the
// last pose into a time step (frames wrap around the length of track 0's
// animation, and a step across the loop end counts forwards), applies the
// tracks, runs the owner's "Animation Update" event, then computes world
// transforms with the instance's angle, scale and mirroring carried by the
// root bone for that computation only. A pose with nothing changed and no
// instance given is skipped.
//
// Skeleton animation events reach CurrentSkeletonOwner as its Other event 59
// with `event_data` naming a map {"name", "track", "integer", "float",
// "string"} that is destroyed afterwards.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CSprite;
class CSkeletonSprite;
class SkeletonSkinObject;
struct spAnimation;
struct spAnimationState;
struct spAnimationStateData;
struct spAtlas;
struct spAttachment;
struct spColor;
struct spSkeleton;
struct spSkeletonBounds;
struct spSkeletonData;
struct spSlot;

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    CSkeletonInstance(const CSkeletonInstance& other);
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    ~CSkeletonInstance();

    void Init(spSkeletonData* data);

    // ---- Animation tracks ----
    // Sets an animation on a track (a null name on track 0: the data's first
    // animation). True only on track 0 when a mix into it is running.
    bool SetAnimation(const char* name, int32_t track, bool loop, CInstance* instance);
    void SetMix(const char* from, const char* to, float duration);
    void ClearTrack(int32_t track);
    const char* GetAnimationName(int32_t track) const;
    bool IsLooping(int32_t track) const;
    bool IsFinished(int32_t track) const;
    float GetFrame(int32_t track) const;
    void SetFrame(int32_t track, float frame);
    float GetTrackFrameCount(int32_t track, const CSprite* sprite) const;
    int32_t TrackCount() const;
    // The animation duration and track time of a track's entry; false when
    // the track has no entry with an animation.
    bool GetTrackTimes(int32_t track, float* duration, float* trackTime) const;

    // ---- Posing ----
    void UpdatePose(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance,
                    const CSprite* sprite);
    void UpdatePoseAtTime(double time, float x, float y, float xscale, float yscale, float angle);

    // ---- Bone, slot and animation data for scripts ----
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);
    void ListSlotState(class DsList* list) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    uint32_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    double GetAnimationDuration(const char* animation) const;
    uint32_t GetAnimationFrames(const char* animation) const;
    // Frames at which the named event fires in the animation's first event
    // timeline; empty (with a console warning) when there are none.
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;

    // ---- Skins and attachments ----
    void SetSkin(const char* name);
    void SetCustomSkin(SkeletonSkinObject* skin);
    const char* GetSkinName() const;
    SkeletonSkinObject* CreateSkin(const char* name, const char* const* names, int32_t count) const;
    void SetAttachment(const char* slot, const char* attachment, bool customOnly);
    const char* GetAttachmentName(const char* slot) const;
    bool AttachmentExists(const char* slot, const char* attachment, bool customOnly) const;
    // Adds (or with replace, replaces) a custom region attachment showing a
    // rectangle of an engine texture.
    void AddCustomAttachment(const char* name, const char* pageName, int16_t textureId, int32_t width,
                             int32_t height, float u, float v, float u2, float v2, float x, float y, float sx,
                             float sy, float rotation, const spColor& colour, bool replace);
    // Adds a custom attachment from a frame of a bitmap sprite.
    void AddSpriteAttachment(const char* name, const CSprite* sprite, int32_t frame, float xorigin, float yorigin,
                             float sx, float sy, float rotation, uint32_t colour, float alpha, bool replace);
    bool RemoveCustomAttachment(const char* name);
    bool HasCustomAttachment(const char* name) const;

    // ---- Bounds and collisions ----
    bool GetBounds(float box[4], float frame, float x, float y, float xscale, float yscale, float angle);
    bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetNumBounds();
    bool GetBoundsPolygon(int32_t index, const char** name, int32_t* pointCount, std::vector<float>* values);
    bool ContainsPoint(float frame, float x, float y, float xscale, float yscale, float angle, float px, float py);
    bool IntersectsSegment(float frame, float x, float y, float xscale, float yscale, float angle, float x1,
                           float y1, float x2, float y2);
    bool IntersectsRectangle(float frame, float x, float y, float xscale, float yscale, float angle, float x1,
                             float y1, float x2, float y2);
    bool BoundsOverlap(float frame, float x, float y, float xscale, float yscale, float angle,
                       CSkeletonInstance& other, float oframe, float ox, float oy, float oxscale, float oyscale,
                       float oangle);
    bool CollidesWithMask(float frame, float x, float y, float xscale, float yscale, float angle,
                          const CSprite* sprite, const float box[4], int32_t oframe, float ox, float oy,
                          float oxscale, float oyscale, float oangle);
    bool CollidesWithEllipse(float frame, float x, float y, float xscale, float yscale, float angle,
                             const float box[4]);

    spSkeleton* Skeleton() const { return m_skeleton; }
    spSkeletonBounds* Bounds() const { return m_bounds; }
    spAnimationState* State() const { return m_state; }
    spSkeletonData* Data() const { return m_data; }
    spAnimation* CurrentAnimation() const { return m_currentAnimation; }
    float LastFrame() const { return m_lastFrame; }
    int32_t Direction() const { return m_direction; }
    void MarkDirty() { m_dirty = true; }
    // Rescales the frame of the last pose (the frame count changed).
    void ScaleLastFrame(float factor) { m_lastFrame *= factor; }
    bool drawCollisionBounds = false;

private:
    spSlot* FindSlot(const char* name) const;
    void CopyCustomAttachment(spAttachment* attachment, const spAtlas* atlas);
    void ReleaseCustomSkin();
    void DisposeCustomAttachments();
    void AdvanceState(float seconds);
    void RecomputeBounds();

    float m_lastFrame = 0;
    int32_t m_direction = 0;
    bool m_dirty = false;
    float m_lastAngle = 0;
    std::vector<spAttachment*> m_customAttachments;
    std::vector<spAtlas*> m_customAtlases;
    spSkeleton* m_skeleton = nullptr;
    spSkeletonBounds* m_bounds = nullptr;
    spAnimation* m_currentAnimation = nullptr;
    spAnimationState* m_state = nullptr;
    spAnimationStateData* m_stateData = nullptr;
    spSkeletonData* m_data = nullptr;
    SkeletonSkinObject* m_customSkin = nullptr;
};

// Listener of every skeleton instance's animation state: delivers timeline
// events to CurrentSkeletonOwner.
struct spAnimationState;
struct spTrackEntry;
struct spEvent;
void SkeletonAnimationListener(spAnimationState* state, int type, spTrackEntry* entry, spEvent* event);
