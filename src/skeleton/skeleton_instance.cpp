/*
 * Poses one instance's skeleton from frame numbers and reports its animation events. Init builds
 * the skeleton, mix table, animation state and bounds over shared data; track calls then change
 * the state, and UpdatePose turns a frame change into a time step, applies it and computes world
 * transforms. A dirty flag links the two halves: changes that the frame number alone would not
 * reveal set it, and the next UpdatePose clears it. The last frame, angle and direction are
 * remembered between poses to detect changes and to resolve steps across the loop end.
 */
#include "skeleton/skeleton_instance.h"

#include <cmath>

#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "data/ds_async_maps.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "skeleton/animation_state.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_bounds.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_skin_object.h"
#include "skeleton/skeleton_sprite.h"

namespace {

constexpr int32_t kAnimationUpdateSubtype = 58;

// Remainder that is never negative: -5 with length 45 gives 40, where plain fmod gives -5. The
// length must be above zero, which callers check first.
double PositiveFMod(double value, double length)
{
    return std::fmod(std::fmod(value, length) + length, length);
}

// Null both for a track outside the range and for a track in range that has nothing on it, so
// callers need a single test.
spTrackEntry* TrackEntry(const spAnimationState* state, int32_t track)
{
    if (!state || track < 0 || track >= state->tracksCount)
        return nullptr;
    return state->tracks[track];
}

} // namespace

void SkeletonAnimationListener(spAnimationState*, int type, spTrackEntry* entry, spEvent* event)
{
    // The state reports other changes through the same callback; only timeline events go on, and
    // only while some instance is the current owner.
    if (type != SP_ANIMATION_EVENT || !event || !event->data || !CurrentSkeletonOwner)
        return;
    const char* text = event->stringValue ? event->stringValue : event->data->stringValue;
    // Each entry is a key, a number and a text; a null text marks a numeric value. The leading 5
    // must match the number of entries that follow.
    const int32_t map = DsMap_CreateFromTriples(
        5, "name", 0.0, event->data->name ? event->data->name : "", "track", static_cast<double>(entry->trackIndex),
        nullptr, "integer", static_cast<double>(event->intValue), nullptr, "float",
        static_cast<double>(event->floatValue), nullptr, "string", 0.0, text ? text : "");
    Skeleton_RunAnimationEvent(CurrentSkeletonOwner, map);
}

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite)
{
    if (sprite && sprite->Data())
        Init(sprite->Data());
}

// Builds in dependency order and stops at the first failure, leaving later members null. That is
// why the other methods test the skeleton and the state before use.
void CSkeletonInstance::Init(spSkeletonData* data)
{
    m_data = data;
    m_skeleton = spSkeleton_create(data);
    if (!m_skeleton)
        return;
    m_stateData = spAnimationStateData_create(m_skeleton->data);
    m_state = spAnimationState_create(m_stateData);
    if (!m_state)
        return;
    m_state->rendererObject = this;
    m_state->listener = SkeletonAnimationListener;
    if (data->animationsCount > 0)
        SetAnimation(nullptr, 0, true, nullptr);
    SetSkin(nullptr);
    m_bounds = spSkeletonBounds_create();
}

// Builds a new skeleton and state over the same data and replays the source's settings by name.
// Copying the pointers would not do, since each instance disposes its own objects in its
// destructor.
CSkeletonInstance::CSkeletonInstance(const CSkeletonInstance& other)
{
    Init(other.m_data);
    if (other.m_state && other.m_state->tracksCount > 0)
        SetAnimation(other.GetAnimationName(0), 0, true, nullptr);
    if (other.m_customSkin) {
        SetCustomSkin(other.m_customSkin);
    } else {
        SetSkin(other.GetSkinName());
    }
    // The two vectors run in parallel: atlas i belongs to attachment i. Custom attachments are
    // copied before the slots are set, because SetAttachment looks them up by name.
    for (size_t i = 0; i < other.m_customAttachments.size(); ++i)
        CopyCustomAttachment(other.m_customAttachments[i], other.m_customAtlases[i]);
    if (m_data && other.m_skeleton) {
        for (int32_t i = 0; i < m_data->slotsCount && i < other.m_skeleton->slotsCount; ++i) {
            const spSlot* slot = other.m_skeleton->slots[i];
            if (slot->attachment)
                SetAttachment(m_data->slots[i]->name, slot->attachment->name, false);
        }
    }
    if (other.m_stateData) {
        for (const spAnimationStateMixFrom* from = other.m_stateData->entries; from; from = from->next) {
            for (const spAnimationStateMixTo* to = from->toEntries; to; to = to->next)
                SetMix(from->animation->name, to->animation->name, to->duration);
        }
    }
    drawCollisionBounds = other.drawCollisionBounds;
    if (m_skeleton && other.m_skeleton) {
        // UpdatePose skips a pose that matches the stored one. Storing the negated x makes the
        // real x count as a change: with 12 in the source, -12 is stored and 12 is passed.
        m_skeleton->x = -other.m_skeleton->x;
        UpdatePose(other.m_lastFrame, other.m_skeleton->x, other.m_skeleton->y, other.m_skeleton->root->scaleX,
                   other.m_skeleton->root->scaleY, other.m_lastAngle, nullptr, nullptr);
    }
    m_direction = 0;
    m_dirty = false;
}

// Users go before what they use: the state before its mix table, the bounds before the skeleton.
// Custom attachments go last, since slots of the skeleton may still point to them.
CSkeletonInstance::~CSkeletonInstance()
{
    ReleaseCustomSkin();
    if (m_state)
        spAnimationState_dispose(m_state);
    if (m_stateData)
        spAnimationStateData_dispose(m_stateData);
    if (m_skeleton) {
        if (m_bounds)
            spSkeletonBounds_dispose(m_bounds);
        spSkeleton_dispose(m_skeleton);
    }
    DisposeCustomAttachments();
}

bool CSkeletonInstance::SetAnimation(const char* name, int32_t track, bool loop, CInstance* instance)
{
    if (!m_data || !m_state)
        return false;
    spAnimation* animation = nullptr;
    if (!name && track == 0)
        animation = m_data->animationsCount > 0 ? m_data->animations[0] : nullptr;
    else if (name)
        animation = spSkeletonData_findAnimation(m_data, name);
    if (!animation || track < 0)
        return false;
    spTrackEntry* current = TrackEntry(m_state, track);
    // With a mix time of exactly zero, an empty animation without mixing is put on the track
    // first. The new animation then follows that empty entry instead of the old animation, which
    // gives a clean cut.
    if (m_state->data && current && current->animation &&
        spAnimationStateData_getMix(m_state->data, current->animation, animation) == 0.0f) {
        spTrackEntry* empty = spAnimationState_setAnimation(m_state, track, spAnimationState_getEmptyAnimation(), 0);
        if (empty) {
            empty->mixDuration = 0;
            empty->trackEnd = 0;
        }
        if (instance && instance->i_imagespeed == 0.0f)
            spAnimationState_update(m_state, 0.001f);
    }
    spTrackEntry* entry = spAnimationState_setAnimation(m_state, track, animation, loop ? 1 : 0);
    // False does not mean failure here: on tracks above 0 the animation has been set, but the
    // frame bookkeeping below belongs to track 0 alone.
    if (track != 0 || !entry)
        return false;
    m_currentAnimation = animation;
    // While a mix runs, the last frame is kept and the pose is not marked dirty, so time continues
    // from the present frame. Without a mix, counting restarts at 0, and the dirty flag forces the
    // next pose even if the frame number is unchanged.
    if (entry->mixDuration != 0.0f)
        return true;
    m_lastFrame = 0;
    m_dirty = true;
    return false;
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    if (!m_stateData || !from || !to)
        return;
    spAnimation* a = spSkeletonData_findAnimation(m_stateData->skeletonData, from);
    spAnimation* b = spSkeletonData_findAnimation(m_stateData->skeletonData, to);
    // A mix applies in one direction only; blending back needs a second call with the names
    // swapped.
    if (a && b)
        spAnimationStateData_setMix(m_stateData, a, b, duration);
}

void CSkeletonInstance::ClearTrack(int32_t track)
{
    if (m_state && track >= 0 && track < m_state->tracksCount)
        spAnimationState_clearTrack(m_state, track);
}

int32_t CSkeletonInstance::TrackCount() const
{
    return m_state ? m_state->tracksCount : 0;
}

const char* CSkeletonInstance::GetAnimationName(int32_t track) const
{
    const spTrackEntry* entry = TrackEntry(m_state, track);
    return entry && entry->animation ? entry->animation->name : "";
}

bool CSkeletonInstance::IsLooping(int32_t track) const
{
    const spTrackEntry* entry = TrackEntry(m_state, track);
    return entry && entry->loop;
}

bool CSkeletonInstance::IsFinished(int32_t track) const
{
    const spTrackEntry* entry = TrackEntry(m_state, track);
    // A looping entry never counts as finished, since its track time may pass the duration on
    // every round.
    return entry && entry->animation && !entry->loop && entry->trackTime >= entry->animation->duration;
}

bool CSkeletonInstance::GetTrackTimes(int32_t track, float* duration, float* trackTime) const
{
    const spTrackEntry* entry = TrackEntry(m_state, track);
    if (!entry || !entry->animation)
        return false;
    *duration = entry->animation->duration;
    *trackTime = entry->trackTime;
    return true;
}

float CSkeletonInstance::GetFrame(int32_t track) const
{
    float duration = 0, time = 0;
    const int32_t fps = Skeleton_FrameAccessFps();
    if (!GetTrackTimes(track, &duration, &time) || fps <= 0 || duration <= 0)
        return 0;
    // Track time keeps growing over loops, so it is wrapped. At 30 frames per second and 1.5
    // seconds, a time of 2 seconds is frame 60, which wraps at 45 to 15.
    return static_cast<float>(PositiveFMod(static_cast<double>(fps) * time, static_cast<double>(fps) * duration));
}

void CSkeletonInstance::SetFrame(int32_t track, float frame)
{
    spTrackEntry* entry = TrackEntry(m_state, track);
    const int32_t fps = Skeleton_FrameAccessFps();
    if (!entry || !entry->animation || fps <= 0 || entry->animation->duration <= 0)
        return;
    const double length = static_cast<double>(fps) * entry->animation->duration;
    // The reverse of GetFrame: frame -5 of 45 wraps to 40, and at 30 frames per second the track
    // time becomes 1.333 seconds. Marked dirty because the frame passed to UpdatePose may not
    // change.
    entry->trackTime = static_cast<float>(PositiveFMod(frame, length) / fps);
    m_dirty = true;
}

float CSkeletonInstance::GetTrackFrameCount(int32_t track, const CSprite* sprite) const
{
    float duration = 0, time = 0;
    if (!GetTrackTimes(track, &duration, &time))
        return 0;
    return static_cast<float>(Skeleton_PosingFps(sprite) * duration);
}

void CSkeletonInstance::AdvanceState(float seconds)
{
    spAnimationState_update(m_state, seconds);
}

void CSkeletonInstance::UpdatePose(float frame, float x, float y, float xscale, float yscale, float angle,
                                   CInstance* instance, const CSprite* sprite)
{
    if (!m_skeleton)
        return;
    // Mirroring on exactly one axis reverses the sense of rotation, so 30 becomes -30; mirrored on
    // both axes it stays 30. The adjusted angle is the one stored and compared.
    const float effectiveAngle = ((xscale < 0) != (yscale < 0)) ? -angle : angle;
    const bool stale = m_dirty || frame != m_lastFrame || x != m_skeleton->x || y != m_skeleton->y ||
                       xscale != m_skeleton->scaleX || yscale != m_skeleton->scaleY || effectiveAngle != m_lastAngle;
    if (stale && m_state) {
        if (!sprite && instance)
            sprite = Sprite_Get(instance->i_spriteindex);
        const spTrackEntry* entry = TrackEntry(m_state, 0);
        if (entry) {
            const double fps = Skeleton_PosingFps(sprite);
            const double length = entry->animation ? fps * entry->animation->duration : 0.0;
            if (entry->animation && length > 0) {
                double next = PositiveFMod(frame, length);
                double old = PositiveFMod(m_lastFrame, length);
                if (m_dirty || old != next) {
                    int32_t direction = 0;
                    // Judged from the wrapped frames before any correction. A jump of half the
                    // length or more has no clear direction and is recorded as 0.
                    if (length * 0.5 > std::fabs(next - old))
                        direction = next > old ? 1 : (next < old ? -1 : 0);
                    // Playing forwards past the end: with length 45, going from 44 to 1 makes next
                    // 46, a step of 2 frames and not -43. The case below mirrors this for backward
                    // play.
                    if (m_direction > 0 && old > next)
                        next += length;
                    if (m_direction < 0 && next > old)
                        old += length;
                    // Catches a wrap when no direction is known yet: from 44.5 to 0.2 the drop of
                    // 44.3 is at least 44, so it counts as a forward step.
                    if (old - next >= length - 1)
                        next += length;
                    m_direction = direction;
                    const float duration = m_currentAnimation ? m_currentAnimation->duration : 0.0f;
                    // Converts frames to seconds as a share of the animation: 2 of 45 frames over
                    // 1.5 seconds is about 0.067 seconds.
                    AdvanceState(static_cast<float>((next - old) / length * duration));
                }
            } else if (m_dirty) {
                // There is no usable length to scale by, so a dirty pose advances the state by one
                // full second.
                AdvanceState(1.0f);
            }
        } else if (m_dirty) {
            AdvanceState(1.0f);
        }
        spAnimationState_apply(m_state, m_skeleton);
        m_lastFrame = frame;
        m_skeleton->x = x;
        m_skeleton->y = y;
        m_skeleton->scaleX = xscale;
        m_skeleton->scaleY = yscale;
        m_lastAngle = effectiveAngle;
        m_dirty = false;
    }
    // With an instance given, work goes on even for an unchanged pose, because the update event
    // below may alter bones.
    if (!stale && !instance)
        return;
    // Runs after the tracks are applied and before world transforms are computed, so bone changes
    // made by the event show in this pose and are not overwritten by the animation.
    if (instance)
        DispatchEvent(instance, instance, EVENT_OTHER, kAnimationUpdateSubtype);

    spBone* root = m_skeleton->root;
    const float skeletonScaleX = m_skeleton->scaleX, skeletonScaleY = m_skeleton->scaleY;
    const float rootScaleX = root->scaleX, rootScaleY = root->scaleY, rootRotation = root->rotation;
    root->rotation += effectiveAngle;
    if (m_skeleton->scaleX >= 0) {
        // The size moves to the root bone and only the sign stays on the skeleton. With scale -2
        // and root scale 0.5, the root gets 1 and the skeleton -1.
        root->scaleX = m_skeleton->scaleX * root->scaleX;
        m_skeleton->scaleX = 1;
    } else {
        root->scaleX = static_cast<float>(static_cast<double>(m_skeleton->scaleX) * -1.0 * root->scaleX);
        m_skeleton->scaleX = -1;
    }
    if (m_skeleton->scaleY >= 0) {
        root->scaleY = m_skeleton->scaleY * root->scaleY;
        m_skeleton->scaleY = 1;
    } else {
        root->scaleY = static_cast<float>(static_cast<double>(m_skeleton->scaleY) * -1.0 * root->scaleY);
        m_skeleton->scaleY = -1;
    }
    spSkeleton_updateWorldTransform(m_skeleton);
    // Needs the world transforms just computed, since the bounding polygons are placed by the
    // bones.
    if (m_bounds)
        spSkeletonBounds_update(m_bounds, m_skeleton);
    // Puts back the requested scales, which the next call compares against, and the root's local
    // values; otherwise angle and scale would pile up with each pose. The computed world
    // transforms remain.
    m_skeleton->scaleX = skeletonScaleX;
    m_skeleton->scaleY = skeletonScaleY;
    root->scaleX = rootScaleX;
    root->scaleY = rootScaleY;
    root->rotation = rootRotation;
}

void CSkeletonInstance::UpdatePoseAtTime(double time, float x, float y, float xscale, float yscale, float angle)
{
    float frame = 0;
    const spTrackEntry* entry = TrackEntry(m_state, 0);
    if (m_currentAnimation && m_currentAnimation->duration > 0 && entry && entry->animation)
        frame = static_cast<float>(
            std::floor(time / m_currentAnimation->duration * (Skeleton_TimeFps() * entry->animation->duration) + 0.5));
    // With neither instance nor sprite, no update event runs, and the posing rate inside
    // UpdatePose equals the Skeleton_TimeFps rate used above.
    UpdatePose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
}
