// The animation part of the binary skeleton reader: slot, bone, constraint,
// deform, draw-order and event timelines with their frames and curves. Every
// index is checked against the tables of the skeleton data read so far.
#include <vector>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton_binary.h"
#include "skeleton/skeleton_binary_input.h"
#include "skeleton/skeleton_data.h"

namespace {

// Values of the curve byte that ReadCurve acts on; any other value consumes nothing further and
// leaves the frame's curve untouched.
constexpr int kCurveStepped = 1;
constexpr int kCurveBezier = 2;

// Parses one animation from the shared input. Read runs the section readers in file order, and
// each of them adds the timelines it creates to timelines_. A section stops either through Fail,
// which records a specific message, or through in_.failed, which the bounded input raises itself;
// Read turns both into one failure. The skeleton data must already hold its slots, bones,
// constraints, skins and events, because every index read here is checked against those tables.
class AnimationReader {
public:
    // The input is kept by reference, so the cursor the caller holds has moved past this animation
    // when Read succeeds.
    AnimationReader(spSkeletonBinary* reader, SkeletonBinaryInput* in, spSkeletonData* data)
        : reader_(reader), in_(*in), data_(data), scale_(reader->scale)
    {
    }

    spAnimation* Read(const char* name)
    {
        // The 18 is only the starting argument of the array; the number of timelines is not known
        // at this point.
        timelines_ = spArray_create<spTimeline*>(18);
        // The value is dropped, but its bytes must be consumed or the slot section would start at
        // the wrong position.
        in_.Varint(true);
        // The sections follow each other in the data without markers, so this order is fixed. The
        // && chain stops at the first failure, and the last term catches a read past the end that
        // a section left unreported.
        const bool read = ReadSlots() && ReadBones() && ReadIk() && ReadTransform() && ReadPaths() &&
                          ReadDeforms() && ReadDrawOrder() && ReadEvents() && !in_.failed;
        if (!read) {
            // Timelines are added before their frames are read, so this also releases the
            // half-filled one that was being read when the failure came.
            for (int i = 0; i < timelines_->size; ++i)
                spTimeline_dispose(timelines_->items[i]);
            spArray_dispose(timelines_);
            // A message set by Fail is more precise and is kept; the general one is used only when
            // the input itself failed and nothing has been reported.
            if (in_.failed && !reader_->error)
                spSkeletonBinary_setError(reader_, "Damaged animation: ", name);
            // Fail does not touch the input, so the flag is raised here to let the caller see the
            // failure in the shared input as well.
            in_.failed = true;
            return nullptr;
        }
        // The animation lasts as long as its longest timeline: durations of 0.5, 2 and 1.25 give
        // 2. With no timelines it stays 0.
        float duration = 0;
        for (int i = 0; i < timelines_->size; ++i) {
            const float last = spTimeline_getDuration(timelines_->items[i]);
            if (last > duration)
                duration = last;
        }
        // On success the array goes to the animation and is not disposed here.
        return spAnimation_create(name, timelines_, duration);
    }

private:
    // Always returns false, so a section can record the message and stop in one return statement.
    bool Fail(const char* text, const char* name)
    {
        spSkeletonBinary_setError(reader_, text, name);
        return false;
    }

    // A frame count of at least one; more than the bytes left fails.
    int FrameCount()
    {
        const int n = in_.Count();
        // The frame loops read frame 0 before testing for the last one, and end at frame == frames
        // - 1. A count of 0 would make that -1, which no frame reaches.
        if (n < 1)
            in_.failed = true;
        return in_.failed ? 0 : n;
    }

    // Called right after a timeline is created and before its frames are read, so that Read can
    // dispose it when a later byte fails.
    void Add(spTimeline* timeline) { spArray_add(timelines_, timeline); }

    // Reads four floats and hands one Bezier of a frame's value to the timeline.
    void SetBezier(spTimeline* timeline, int* bezier, int frame, int value, float time1, float time2,
                   float value1, float value2, float scale)
    {
        // Separate initialisers fix the reading order; as call arguments the four reads could
        // happen in any order. Only the y control points are scaled, since the x ones are times:
        // with a scale of 0.5, a cy1 of 40 becomes 20. The caller's bezier counter moves on by one
        // per curve, across all frames of the timeline.
        const float cx1 = in_.Float(), cy1 = in_.Float(), cx2 = in_.Float(), cy2 = in_.Float();
        spTimeline_setBezier(timeline, (*bezier)++, frame, static_cast<float>(value), time1, value1, cx1,
                             cy1 * scale, cx2, cy2 * scale, time2, value2);
    }

    // The curve byte after frame `frame` of a timeline whose frames hold
    // `count` values (old values in a, new in b).
    void ReadCurve(spCurveTimeline* timeline, int* bezier, int frame, float time, float time2, const float* a,
                   const float* b, const float* scales, int count)
    {
        // One byte covers all values of the frame, but a Bezier carries four floats for each
        // value. With count 2 that is 8 floats, or 32 bytes, after the kind byte.
        const int kind = in_.Byte();
        if (kind == kCurveStepped) {
            spCurveTimeline_setStepped(timeline, frame);
        } else if (kind == kCurveBezier) {
            for (int v = 0; v < count; ++v)
                SetBezier(&timeline->super, bezier, frame, v, time, time2, a[v], b[v], scales[v]);
        }
    }

    // A curve timeline of `count` values per frame; `store` writes one frame.
    template <typename Store>
    void ReadFrames(spCurveTimeline* timeline, int count, const float* scales, Store store)
    {
        // The curve byte comes after the following frame's values, because a Bezier needs both end
        // points. Two frames are therefore stored as time 0, values 0, time 1, values 1, curve 0,
        // and the last frame has no curve byte.
        const int frames = timeline->super.frameCount;
        // The count must not exceed 8; the calls in this class pass 1, 2, 3 or 6.
        float values[8], next[8];
        float time = in_.Float();
        for (int v = 0; v < count; ++v)
            values[v] = in_.Float() * scales[v];
        int bezier = 0;
        // A failed input ends the loop early, leaving later frames unset; Read then discards the
        // timeline.
        for (int frame = 0; !in_.failed; ++frame) {
            store(frame, time, values);
            if (frame == frames - 1)
                break;
            const float time2 = in_.Float();
            for (int v = 0; v < count; ++v)
                next[v] = in_.Float() * scales[v];
            ReadCurve(timeline, &bezier, frame, time, time2, values, next, scales, count);
            // The frame just read becomes the start of the next segment, so each time and value is
            // read from the data once.
            time = time2;
            for (int v = 0; v < count; ++v)
                values[v] = next[v];
        }
    }

    void ReadCurveValues(spCurveTimeline* timeline, int count, float scale)
    {
        // Both values of a frame share one scale, and the count is either 1 or 2, which picks the
        // matching frame setter.
        const float scales[2] = {scale, scale};
        if (count == 1)
            ReadFrames(timeline, 1, scales, [&](int frame, float time, const float* v) {
                spCurveTimeline1_setFrame(timeline, frame, time, v[0]);
            });
        else
            ReadFrames(timeline, 2, scales, [&](int frame, float time, const float* v) {
                spCurveTimeline2_setFrame(timeline, frame, time, v[0], v[1]);
            });
    }

    bool ReadSlots()
    {
        const int slots = in_.Count();
        for (int s = 0; s < slots && !in_.failed; ++s) {
            // On a bad index this yields 0 and marks the input failed; the timeline loop below
            // then does not run, so the 0 is not used.
            const int slotIndex = in_.Index(data_->slotsCount);
            const int count = in_.Count();
            for (int t = 0; t < count && !in_.failed; ++t) {
                const int kind = in_.Byte();
                const int frames = FrameCount();
                if (in_.failed)
                    return false;
                // Attachment frames have no interpolation, so neither a Bezier count nor curve
                // bytes are stored. The branch has to leave before the count below is read.
                if (kind == 0) {
                    spAttachmentTimeline* timeline = spAttachmentTimeline_create(frames, slotIndex);
                    Add(&timeline->super);
                    for (int f = 0; f < frames && !in_.failed; ++f) {
                        // The time is read into a local first, because the order of two reads
                        // inside one argument list is not fixed. A null name is a valid frame
                        // value here.
                        const float time = in_.Float();
                        spAttachmentTimeline_setFrame(timeline, f, time, in_.StringRef(data_));
                    }
                    continue;
                }
                // The kind is an unsigned byte, so checking the upper limit is enough, and only 5
                // can reach the default case below.
                if (kind > 5)
                    return Fail("Invalid timeline type for a slot: ", data_->slots[slotIndex]->name);
                const int beziers = in_.Count();
                // values is the number of channel bytes per frame and also the number of curves
                // per Bezier segment. For kind 3 that is 7 bytes per frame, and 7 * 16 = 112 bytes
                // of control points.
                spSlotCurveTimeline* timeline = nullptr;
                int values = 0;
                switch (kind) {
                case 1: timeline = spRGBATimeline_create(frames, beziers, slotIndex); values = 4; break;
                case 2: timeline = spRGBTimeline_create(frames, beziers, slotIndex); values = 3; break;
                case 3: timeline = spRGBA2Timeline_create(frames, beziers, slotIndex); values = 7; break;
                case 4: timeline = spRGB2Timeline_create(frames, beziers, slotIndex); values = 6; break;
                default: timeline = spAlphaTimeline_create(frames, beziers, slotIndex); values = 1; break;
                }
                Add(&timeline->super.super);
                ReadColourFrames(timeline, values);
            }
        }
        return !in_.failed;
    }

    // Colour frames: channels as bytes over 255, one Bezier per channel.
    void ReadColourFrames(spSlotCurveTimeline* timeline, int count)
    {
        // Has the same layout and loop as ReadFrames, except that values are single bytes instead
        // of floats: a byte of 51 becomes 0.2.
        const int frames = timeline->super.super.frameCount;
        // Control points are stored as floats and passed on unchanged, so their scale is 1 for
        // each channel.
        const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        float values[8], next[8];
        float time = in_.Float();
        for (int v = 0; v < count; ++v)
            values[v] = in_.Byte() / 255.0f;
        int bezier = 0;
        for (int frame = 0; !in_.failed; ++frame) {
            spSlotCurveTimeline_setFrame(timeline, frame, time, values);
            if (frame == frames - 1)
                break;
            const float time2 = in_.Float();
            for (int v = 0; v < count; ++v)
                next[v] = in_.Byte() / 255.0f;
            ReadCurve(&timeline->super, &bezier, frame, time, time2, values, next, ones, count);
            time = time2;
            for (int v = 0; v < count; ++v)
                values[v] = next[v];
        }
    }

    bool ReadBones()
    {
        // Indexed by the kind byte, so the order belongs to the data format and the size must
        // agree with the kind > 9 check below.
        static const int kTypes[10] = {SP_TIMELINE_ROTATE, SP_TIMELINE_TRANSLATE, SP_TIMELINE_TRANSLATEX,
                                       SP_TIMELINE_TRANSLATEY, SP_TIMELINE_SCALE, SP_TIMELINE_SCALEX,
                                       SP_TIMELINE_SCALEY, SP_TIMELINE_SHEAR, SP_TIMELINE_SHEARX,
                                       SP_TIMELINE_SHEARY};
        const int bones = in_.Count();
        for (int b = 0; b < bones && !in_.failed; ++b) {
            const int boneIndex = in_.Index(data_->bonesCount);
            const int count = in_.Count();
            if (in_.failed)
                return false;
            for (int t = 0; t < count && !in_.failed; ++t) {
                const int kind = in_.Byte();
                const int frames = FrameCount();
                const int beziers = in_.Count();
                if (in_.failed)
                    return false;
                // Checked before kTypes is indexed; boneIndex is already known to be valid, so its
                // name can go into the message.
                if (kind > 9)
                    return Fail("Invalid timeline type for a bone: ", data_->bones[boneIndex]->name);
                spBoneTimeline* timeline = spBoneTimeline_create(kTypes[kind], frames, beziers, boneIndex);
                Add(&timeline->super.super);
                // Only the translate kinds hold lengths. With a scale of 0.01, a value of 250
                // becomes 2.5 for kind 2 but stays 250 for kind 5.
                const bool translate = kind >= 1 && kind <= 3;
                // Kinds 1, 4 and 7 carry two values per frame; the rest carry one.
                const bool two = kind == 1 || kind == 4 || kind == 7;
                ReadCurveValues(&timeline->super, two ? 2 : 1, translate ? scale_ : 1.0f);
            }
        }
        return !in_.failed;
    }

    bool ReadIk()
    {
        const int count = in_.Count();
        for (int i = 0; i < count && !in_.failed; ++i) {
            const int index = in_.Index(data_->ikConstraintsCount);
            const int frames = FrameCount();
            const int beziers = in_.Count();
            if (in_.failed)
                return false;
            spIkConstraintTimeline* timeline = spIkConstraintTimeline_create(frames, beziers, index);
            Add(&timeline->super.super);
            // ReadFrames does not fit here, because three bytes that are not interpolated follow
            // the time, mix and softness of each frame. The loop keeps the same rhythm otherwise:
            // the next frame's floats, then the curve byte.
            float time = in_.Float(), mix = in_.Float(), softness = in_.Float() * scale_;
            int bezier = 0;
            for (int frame = 0; !in_.failed; ++frame) {
                // Read as a signed byte, so 0xFF gives a bend of -1.
                const int bend = in_.SByte();
                const int compress = in_.Bool();
                const int stretch = in_.Bool();
                spIkConstraintTimeline_setFrame(timeline, frame, time, mix, softness, bend, compress, stretch);
                if (frame == frames - 1)
                    break;
                const float time2 = in_.Float(), mix2 = in_.Float(), softness2 = in_.Float() * scale_;
                // mix and softness already have their final units; scales applies to the control
                // points alone, where only softness is a length.
                const float a[2] = {mix, softness}, b[2] = {mix2, softness2}, scales[2] = {1, scale_};
                ReadCurve(&timeline->super, &bezier, frame, time, time2, a, b, scales, 2);
                time = time2;
                mix = mix2;
                softness = softness2;
            }
        }
        return !in_.failed;
    }

    bool ReadTransform()
    {
        const int count = in_.Count();
        for (int i = 0; i < count && !in_.failed; ++i) {
            const int index = in_.Index(data_->transformConstraintsCount);
            const int frames = FrameCount();
            const int beziers = in_.Count();
            if (in_.failed)
                return false;
            spTransformConstraintTimeline* timeline = spTransformConstraintTimeline_create(frames, beziers, index);
            Add(&timeline->super.super);
            // None of the six values is a length, so neither they nor their control points are
            // scaled.
            const float scales[6] = {1, 1, 1, 1, 1, 1};
            ReadFrames(&timeline->super, 6, scales, [&](int frame, float time, const float* v) {
                spTransformConstraintTimeline_setFrame(timeline, frame, time, v[0], v[1], v[2], v[3], v[4], v[5]);
            });
        }
        return !in_.failed;
    }

    bool ReadPaths()
    {
        const int count = in_.Count();
        for (int i = 0; i < count && !in_.failed; ++i) {
            const int index = in_.Index(data_->pathConstraintsCount);
            // The index has to be valid before the constraint is looked up, since its modes decide
            // how the frames are scaled.
            if (in_.failed)
                return false;
            const spPathConstraintData* data = data_->pathConstraints[index];
            const int timelines = in_.Count();
            for (int t = 0; t < timelines && !in_.failed; ++t) {
                const int kind = in_.Byte();
                const int frames = FrameCount();
                const int beziers = in_.Count();
                if (in_.failed)
                    return false;
                if (kind == 0 || kind == 1) {
                    // Position is a length only in fixed mode, and spacing only in length or fixed
                    // mode. In the other modes the number is relative and must stay as stored.
                    const bool scaled = kind == 0 ? data->positionMode == SP_POSITION_MODE_FIXED
                                                  : (data->spacingMode == SP_SPACING_MODE_LENGTH ||
                                                     data->spacingMode == SP_SPACING_MODE_FIXED);
                    spConstraintTimeline* timeline =
                        kind == 0 ? spPathConstraintPositionTimeline_create(frames, beziers, index)
                                  : spPathConstraintSpacingTimeline_create(frames, beziers, index);
                    Add(&timeline->super.super);
                    ReadCurveValues(&timeline->super, 1, scaled ? scale_ : 1.0f);
                } else if (kind == 2) {
                    spPathConstraintMixTimeline* timeline =
                        spPathConstraintMixTimeline_create(frames, beziers, index);
                    Add(&timeline->super.super);
                    const float scales[3] = {1, 1, 1};
                    ReadFrames(&timeline->super, 3, scales, [&](int frame, float time, const float* v) {
                        spPathConstraintMixTimeline_setFrame(timeline, frame, time, v[0], v[1], v[2]);
                    });
                }
            }
        }
        return !in_.failed;
    }

    bool ReadDeforms()
    {
        const int skins = in_.Count();
        for (int s = 0; s < skins && !in_.failed; ++s) {
            const int skinIndex = in_.Index(data_->skinsCount);
            if (in_.failed)
                return false;
            // Deforms are found by skin, slot and attachment name, so skins and their attachments
            // must have been read before any animation.
            spSkin* skin = data_->skins[skinIndex];
            const int slots = in_.Count();
            for (int sl = 0; sl < slots && !in_.failed; ++sl) {
                const int slotIndex = in_.Index(data_->slotsCount);
                const int attachments = in_.Count();
                for (int a = 0; a < attachments && !in_.failed; ++a) {
                    const char* name = in_.StringRef(data_);
                    if (in_.failed)
                        return false;
                    spAttachment* attachment = name ? spSkin_getAttachment(skin, slotIndex, name) : nullptr;
                    // Only vertex attachments have the vertex and bone arrays ReadDeform works on,
                    // and the cast below relies on this test.
                    if (!attachment || !spAttachment_isVertex(attachment))
                        return Fail("Attachment not found: ", name);
                    if (!ReadDeform(reinterpret_cast<spVertexAttachment*>(attachment), slotIndex))
                        return false;
                }
            }
        }
        return !in_.failed;
    }

    bool ReadDeform(spVertexAttachment* attachment, int slotIndex)
    {
        const bool weighted = attachment->bones != nullptr;
        // Weighted vertices are stored as x, y and weight per bone influence, and a deform moves
        // only x and y. So 30 floats are 10 influences and 20 deform values; unweighted vertices
        // are plain x, y pairs and use their full length.
        const int deformLength = weighted ? attachment->verticesCount / 3 * 2 : attachment->verticesCount;
        const int frames = FrameCount();
        const int beziers = in_.Count();
        if (in_.failed)
            return false;
        spDeformTimeline* timeline = spDeformTimeline_create(frames, deformLength, beziers, slotIndex, attachment);
        Add(&timeline->super.super);
        // One buffer serves all frames and is released on return, so spDeformTimeline_setFrame has
        // to take its own copy.
        std::vector<float> deform(static_cast<size_t>(deformLength));
        float time = in_.Float();
        int bezier = 0;
        for (int frame = 0; !in_.failed; ++frame) {
            // First holds the number of stored floats, and becomes the exclusive end of the range
            // once start is added. Zero means that the frame has no offsets and that no start
            // follows.
            int end = in_.Varint(true);
            // Clears what the previous frame left, as only the changed range is stored.
            std::fill(deform.begin(), deform.end(), 0.0f);
            if (end == 0) {
                // Unweighted frames hold complete vertex positions, so no change means a copy of
                // the setup vertices. Weighted frames hold offsets and stay zero.
                if (!weighted)
                    std::copy(attachment->vertices, attachment->vertices + deformLength, deform.begin());
            } else {
                const int start = in_.Varint(true);
                end += start;
                // The loop below writes through this range, so it has to lie within deform. A
                // count of 4 with start 6 fills entries 6 to 9 and needs a deformLength of at
                // least 10.
                if (start < 0 || end < start || end > deformLength)
                    return Fail("Invalid deform vertices: ", attachment->super.name);
                for (int v = start; v < end; ++v)
                    deform[static_cast<size_t>(v)] = in_.Float() * scale_;
                if (!weighted) {
                    // The attachment's vertices were scaled when the skin was read, so the offsets
                    // must be scaled before the two are added.
                    for (int v = 0; v < deformLength; ++v)
                        deform[static_cast<size_t>(v)] += attachment->vertices[v];
                }
            }
            spDeformTimeline_setFrame(timeline, frame, time, deform.data());
            if (frame == frames - 1)
                break;
            const float time2 = in_.Float();
            // The curve does not describe vertices but the progress from one frame to the next,
            // from 0 to 1. One Bezier is therefore enough for any number of vertices.
            const float a = 0, b = 1, one = 1;
            ReadCurve(&timeline->super, &bezier, frame, time, time2, &a, &b, &one, 1);
            time = time2;
        }
        return !in_.failed;
    }

    bool ReadDrawOrder()
    {
        const int frames = in_.Count();
        // Without frames no timeline is created; a failed count also arrives here as 0 and returns
        // false.
        if (frames == 0)
            return !in_.failed;
        const int slots = data_->slotsCount;
        spDrawOrderTimeline* timeline = spDrawOrderTimeline_create(frames, slots);
        Add(&timeline->super);
        // order[position] is the slot drawn at that position, with -1 for a free one; unchanged
        // collects the slots that have no offset. Example with 4 slots, slot 0 moved by 2: order
        // starts as -1, -1, 0, -1, unchanged is 1, 2, 3, and the result is 1, 2, 0, 3.
        std::vector<int> order(static_cast<size_t>(slots)), unchanged;
        for (int f = 0; f < frames && !in_.failed; ++f) {
            const float time = in_.Float();
            const int offsets = in_.Count();
            if (offsets > slots)
                return Fail("Invalid draw order offset: ", "too many offsets");
            std::fill(order.begin(), order.end(), -1);
            unchanged.clear();
            int k = 0;
            for (int o = 0; o < offsets && !in_.failed; ++o) {
                const int slotIndex = in_.Index(slots);
                // Offsets must come in ascending slot order without repeats. k is the next slot
                // not yet handled, and a smaller index would keep the loop below from meeting its
                // end condition.
                if (slotIndex < k)
                    return Fail("Invalid draw order offset: ", data_->slots[slotIndex]->name);
                while (k != slotIndex)
                    unchanged.push_back(k++);
                // The shift is relative to the slot's own index and can be negative, stored as a
                // full 32-bit pattern without zig-zag: slot 3 with -2 goes to position 1.
                const int target = k + in_.Varint(true);
                // Two slots may not claim one position. This keeps the number of free positions
                // equal to the size of unchanged, on which the fill below depends.
                if (target < 0 || target >= slots || order[static_cast<size_t>(target)] != -1)
                    return Fail("Invalid draw order offset: ", data_->slots[slotIndex]->name);
                order[static_cast<size_t>(target)] = k++;
            }
            while (k < slots)
                unchanged.push_back(k++);
            // Filling from the back while popping from the back keeps the unmoved slots in their
            // original relative order. Each -1 has exactly one slot waiting, so unchanged is not
            // empty at back().
            for (int i = slots - 1; i >= 0; --i) {
                if (order[static_cast<size_t>(i)] == -1) {
                    order[static_cast<size_t>(i)] = unchanged.back();
                    unchanged.pop_back();
                }
            }
            spDrawOrderTimeline_setFrame(timeline, f, time, order.data());
        }
        return !in_.failed;
    }

    bool ReadEvents()
    {
        const int frames = in_.Count();
        if (frames == 0)
            return !in_.failed;
        spEventTimeline* timeline = spEventTimeline_create(frames);
        Add(&timeline->super);
        for (int f = 0; f < frames && !in_.failed; ++f) {
            const float time = in_.Float();
            const int eventIndex = in_.Index(data_->eventsCount);
            // The failed index is 0, which does not exist when the event table is empty, so it
            // must not be used.
            if (in_.failed)
                return false;
            spEventData* data = data_->events[eventIndex];
            spEvent* event = spEvent_create(time, data);
            // Zig-zag coded, so small negative numbers stay short: a raw 3 decodes to -2.
            event->intValue = in_.Varint(false);
            event->floatValue = in_.Float();
            // Both branches give the event a string of its own, either read from the data or
            // copied from the event's default.
            event->stringValue = in_.Bool() ? in_.String() : spStrdup(data->stringValue);
            // Volume and balance are stored only for events with an audio path; reading them for
            // others would shift everything after.
            if (data->audioPath) {
                event->volume = in_.Float();
                event->balance = in_.Float();
            }
            spEventTimeline_setFrame(timeline, f, event);
        }
        return !in_.failed;
    }

    spSkeletonBinary* reader_;
    SkeletonBinaryInput& in_;
    spSkeletonData* data_;
    float scale_;
    // Set by Read, so a reader object serves for one animation only.
    spTimelineArray* timelines_ = nullptr;
};

} // namespace

spAnimation* spSkeletonBinary_readAnimation(spSkeletonBinary* self, const char* name, SkeletonBinaryInput* input,
                                            spSkeletonData* skeletonData)
{
    // A fresh reader for each animation; the state that carries over to the next one is the
    // input's cursor and failed flag.
    AnimationReader reader(self, input, skeletonData);
    return reader.Read(name);
}
