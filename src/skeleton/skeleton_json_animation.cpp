/*
 * Turns one animation object of a skeleton document into an animation made of timelines. Read runs
 * one reader per block (slots, bones, constraints, deform, draw order, events), and an absent
 * block is passed over. The readers resolve names against the skeleton data, create a timeline,
 * register it through Keep in a shared list and then fill its frames. Slot colours, bones and
 * constraints go through ReadKeys, which calls ReadCurve between neighbouring keys. The first
 * failure sets the error text and ends the run, and Read then disposes the timelines kept so far.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/json.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"

namespace {

// Names and string values from the document may be null, which matches nothing here. `other` must
// not be null; callers pass literals.
bool Equals(const char* text, const char* other)
{
    return text && strcmp(text, other) == 0;
}

// Gives 0 where no item is found, so a curve list with too few numbers reads as if it were padded
// with zeros.
float ItemFloat(Json* array, int index)
{
    Json* item = Json_getItemAt(array, index);
    return item ? item->valueFloat : 0;
}

// Reads the curve of one value of a key into the timeline; returns the next
// bezier index. A curve that is neither "stepped" nor an array leaves the
// frame linear.
int ReadCurve(Json* curve, spCurveTimeline* timeline, int bezier, int frame, int value, float time1, float time2,
              float value1, float value2, float scale)
{
    if (curve->type == Json_String) {
        if (Equals(curve->valueString, "stepped")) spCurveTimeline_setStepped(timeline, frame);
        return bezier;
    }
    if (curve->type != Json_Array) return bezier;
    // Each value owns four consecutive numbers, cx1, cy1, cx2 and cy2. Value 1 therefore starts at
    // 1 << 2 = 4 and uses items 4 to 7.
    int i = value << 2;
    // The cx numbers are times and stay as they are. The cy numbers are in the document's units,
    // so they need the scale that value1 and value2 already carry: with a scale of 0.5, a cy1 of
    // 20 becomes 10.
    float cx1 = ItemFloat(curve, i), cy1 = ItemFloat(curve, i + 1) * scale;
    float cx2 = ItemFloat(curve, i + 2), cy2 = ItemFloat(curve, i + 3) * scale;
    spTimeline_setBezier(&timeline->super, bezier, frame, static_cast<float>(value), time1, value1, cx1, cy1, cx2, cy2,
                         time2, value2);
    // Only an array uses up a bezier, so the index advances here alone; stepped and linear frames
    // leave it free for the next curve.
    return bezier + 1;
}

// Reads the keys of a timeline whose frames hold `count` values taken from
// each key by `read`; curves of value k use scales[k].
template <typename ReadValues>
void ReadKeys(Json* key, spCurveTimeline* timeline, int count, const float* scales, ReadValues read)
{
    // A frame may be wider than count + 1. An IK frame has 6 entries, of which this function
    // writes the first 3 and ReadIk the rest, so the stride must come from the timeline and not
    // from count.
    int entries = timeline->super.frameEntries;
    float* frames = timeline->super.frames->items;
    // Seven is the largest count in use (rgba2). A timeline with more values needs both arrays
    // enlarged, as well as the scales in ReadColors.
    float values[7], next[7];
    // The first key is used without a null check, so there must be at least one; callers skip
    // empty key lists beforehand.
    float time = Json_getFloat(key, "time", 0);
    read(key, values);
    for (int frame = 0, bezier = 0;; ++frame) {
        frames[frame * entries] = time;
        for (int k = 0; k < count; ++k) frames[frame * entries + 1 + k] = values[k];
        Json* nextKey = key->next;
        // A curve joins a key to its successor, so the last key gets its frame but its "curve" is
        // not looked at.
        if (!nextKey) break;
        float time2 = Json_getFloat(nextKey, "time", 0);
        // The next key is read before the curve because a bezier needs the time and value at both
        // of its ends.
        read(nextKey, next);
        Json* curve = Json_getItem(key, "curve");
        if (curve) {
            for (int k = 0; k < count; ++k)
                bezier = ReadCurve(curve, timeline, bezier, frame, k, time, time2, values[k], next[k], scales[k]);
        }
        time = time2;
        // The next key's time and values become the current ones, so each key is parsed only once.
        memcpy(values, next, sizeof(values));
        key = nextKey;
    }
}

// The scale is applied twice on purpose: to the key values in the lambda and, through `scales`, to
// the curve's cy numbers. The two must agree or the curve would not fit its end points.
spTimeline* ReadTimeline(Json* key, spCurveTimeline* timeline, float defaultValue, float scale)
{
    const float scales[1] = {scale};
    ReadKeys(key, timeline, 1, scales,
             [&](Json* map, float* out) { out[0] = Json_getFloat(map, "value", defaultValue) * scale; });
    return &timeline->super;
}

// Two-value form of ReadTimeline. Both values share one default and one scale, and the curve list
// holds eight numbers, the first four for name1 and the last four for name2.
spTimeline* ReadTimeline2(Json* key, spCurveTimeline* timeline, const char* name1, const char* name2,
                          float defaultValue, float scale)
{
    const float scales[2] = {scale, scale};
    ReadKeys(key, timeline, 2, scales, [&](Json* map, float* out) {
        out[0] = Json_getFloat(map, name1, defaultValue) * scale;
        out[1] = Json_getFloat(map, name2, defaultValue) * scale;
    });
    return &timeline->super;
}

// `count` picks how many leading components are taken: "ff8000" with a count of 3 gives 1, about
// 0.5 and 0, and no alpha is asked for.
void ReadColor(Json* map, const char* name, int count, float* out)
{
    const char* text = Json_getString(map, name, nullptr);
    for (int i = 0; i < count; ++i) out[i] = spSkeletonJson_toColor(text, i);
}

// Holds the state for reading a single animation. Read gives up the timeline list whether it
// succeeds or fails, so an object serves for one call only.
class AnimationReader {
public:
    AnimationReader(spSkeletonJson* json, const spSkeletonData* data)
        : json_(json), data_(data), scale_(json->scale), timelines_(spArray_create<spTimeline*>(8))
    {
    }

    spAnimation* Read(Json* root)
    {
        // The || chain stops at the first reader that returns false, so the error text of that
        // failure is not overwritten by later blocks.
        if (!ReadSlots(root) || !ReadBones(root) || !ReadIk(root) || !ReadTransform(root) || !ReadPath(root) ||
            !ReadDeform(root) || !ReadDrawOrder(root) || !ReadEvents(root)) {
            // The timelines are disposed before the list, as the list holds the only pointers to
            // them.
            for (int i = 0; i < timelines_->size; ++i) spTimeline_dispose(timelines_->items[i]);
            spArray_dispose(timelines_);
            return nullptr;
        }
        // The animation lasts as long as its longest timeline, and 0 when it has none.
        float duration = 0;
        for (int i = 0; i < timelines_->size; ++i) {
            float last = spTimeline_getDuration(timelines_->items[i]);
            if (last > duration) duration = last;
        }
        return spAnimation_create(root->name ? root->name : "", timelines_, duration);
    }

private:
    // Returns false in every case so that a reader can write `return Fail(...)`. The null document
    // means the tree is not disposed here; the readers and their callers may still be using it.
    bool Fail(const char* text1, const char* text2)
    {
        spSkeletonJson_setError(json_, nullptr, text1, text2);
        return false;
    }

    // Call this as soon as a timeline is created: a reader that fails later can then just return,
    // since Read disposes whatever is in the list. The cast relies on timeline structs beginning
    // with their spTimeline part. The typed pointer is handed back so that creation and use fit in
    // one expression.
    template <typename T>
    T* Keep(T* timeline)
    {
        spArray_add(timelines_, reinterpret_cast<spTimeline*>(timeline));
        return timeline;
    }

    // On -1 the error is already set, so callers return false without calling Fail again.
    int FindSlotIndex(const char* name)
    {
        const spSlotData* slot = name ? spSkeletonData_findSlot(data_, name) : nullptr;
        if (!slot) {
            Fail("Slot not found: ", name);
            return -1;
        }
        return slot->index;
    }

    bool ReadSlots(Json* root)
    {
        Json* slots = Json_getItem(root, "slots");
        if (!slots) return true;
        for (Json* slotMap = slots->child; slotMap; slotMap = slotMap->next) {
            int slotIndex = FindSlotIndex(slotMap->name);
            if (slotIndex < 0) return false;
            for (Json* timelineMap = slotMap->child; timelineMap; timelineMap = timelineMap->next) {
                int n = timelineMap->size;
                // Timelines without keys are skipped before their name is examined, which also
                // keeps an empty list away from ReadKeys.
                if (n == 0) continue;
                const char* name = timelineMap->name;
                Json* key = timelineMap->child;
                if (Equals(name, "attachment")) {
                    spAttachmentTimeline* timeline = Keep(spAttachmentTimeline_create(n, slotIndex));
                    for (int frame = 0; key; key = key->next, ++frame)
                        spAttachmentTimeline_setFrame(timeline, frame, Json_getFloat(key, "time", 0),
                                                      Json_getString(key, "name", nullptr));
                } else if (Equals(name, "rgba")) {
                    // The second argument reserves beziers for the fullest case, one per value per
                    // key: 5 keys of rgba give 5 * 4 = 20. The other create calls below follow the
                    // same rule with their own value counts.
                    ReadColors(key, Keep(spRGBATimeline_create(n, n * 4, slotIndex)), 4, [](Json* map, float* out) {
                        ReadColor(map, "color", 4, out);
                    });
                } else if (Equals(name, "rgb")) {
                    ReadColors(key, Keep(spRGBTimeline_create(n, n * 3, slotIndex)), 3, [](Json* map, float* out) {
                        ReadColor(map, "color", 3, out);
                    });
                } else if (Equals(name, "alpha")) {
                    ReadTimeline(key, &Keep(spAlphaTimeline_create(n, n, slotIndex))->super, 0, 1);
                } else if (Equals(name, "rgba2")) {
                    // The frame holds the four light components followed by three dark ones, so
                    // dark starts at out + 4. Dark has no alpha.
                    ReadColors(key, Keep(spRGBA2Timeline_create(n, n * 7, slotIndex)), 7, [](Json* map, float* out) {
                        ReadColor(map, "light", 4, out);
                        ReadColor(map, "dark", 3, out + 4);
                    });
                } else if (Equals(name, "rgb2")) {
                    ReadColors(key, Keep(spRGB2Timeline_create(n, n * 6, slotIndex)), 6, [](Json* map, float* out) {
                        ReadColor(map, "light", 3, out);
                        ReadColor(map, "dark", 3, out + 3);
                    });
                } else {
                    return Fail("Invalid timeline type for a slot: ", name);
                }
            }
        }
        return true;
    }

    template <typename ReadValues>
    void ReadColors(Json* key, spSlotCurveTimeline* timeline, int count, ReadValues read)
    {
        const float scales[7] = {1, 1, 1, 1, 1, 1, 1};
        ReadKeys(key, &timeline->super, count, scales, read);
    }

    bool ReadBones(Json* root)
    {
        Json* bones = Json_getItem(root, "bones");
        if (!bones) return true;
        for (Json* boneMap = bones->child; boneMap; boneMap = boneMap->next) {
            const spBoneData* bone = boneMap->name ? spSkeletonData_findBone(data_, boneMap->name) : nullptr;
            if (!bone) return Fail("Bone not found: ", boneMap->name);
            int boneIndex = bone->index;
            for (Json* timelineMap = boneMap->child; timelineMap; timelineMap = timelineMap->next) {
                int n = timelineMap->size;
                if (n == 0) continue;
                const char* name = timelineMap->name;
                Json* key = timelineMap->child;
                // Describes one kind of bone timeline: its name in the document, the type to
                // create, the value assumed when a key omits it, and whether the value is a
                // length. Both tables below use it.
                struct OneValue {
                    const char* name;
                    int type;
                    float defaultValue;
                    bool scaled;
                };
                // Only translations are lengths and take the reader's scale. Scale kinds default
                // to 1, which leaves a bone's size unchanged, while the others default to 0.
                static const OneValue oneValue[] = {
                    {"rotate", SP_TIMELINE_ROTATE, 0, false},        {"translatex", SP_TIMELINE_TRANSLATEX, 0, true},
                    {"translatey", SP_TIMELINE_TRANSLATEY, 0, true}, {"scalex", SP_TIMELINE_SCALEX, 1, false},
                    {"scaley", SP_TIMELINE_SCALEY, 1, false},        {"shearx", SP_TIMELINE_SHEARX, 0, false},
                    {"sheary", SP_TIMELINE_SHEARY, 0, false},
                };
                static const OneValue twoValues[] = {
                    {"translate", SP_TIMELINE_TRANSLATE, 0, true},
                    {"scale", SP_TIMELINE_SCALE, 1, false},
                    {"shear", SP_TIMELINE_SHEAR, 0, false},
                };
                bool found = false;
                for (const OneValue& kind : oneValue) {
                    if (!Equals(name, kind.name)) continue;
                    spBoneTimeline* timeline = Keep(spBoneTimeline_create(kind.type, n, n, boneIndex));
                    ReadTimeline(key, &timeline->super, kind.defaultValue, kind.scaled ? scale_ : 1);
                    found = true;
                }
                for (const OneValue& kind : twoValues) {
                    if (!Equals(name, kind.name)) continue;
                    spBoneTimeline* timeline = Keep(spBoneTimeline_create(kind.type, n, n * 2, boneIndex));
                    ReadTimeline2(key, &timeline->super, "x", "y", kind.defaultValue, kind.scaled ? scale_ : 1);
                    found = true;
                }
                if (!found) return Fail("Invalid timeline type for a bone: ", name);
            }
        }
        return true;
    }

    // Finds an entry by pointer identity, not by name. Callers pass a pointer that a lookup in the
    // same skeleton data has just returned, because the timelines want an index.
    template <typename T>
    static int IndexOf(T* const* items, int count, const T* item)
    {
        for (int i = 0; i < count; ++i)
            if (items[i] == item) return i;
        return -1;
    }

    bool ReadIk(Json* root)
    {
        Json* ik = Json_getItem(root, "ik");
        if (!ik) return true;
        for (Json* map = ik->child; map; map = map->next) {
            int n = map->size;
            if (n == 0) continue;
            const spIkConstraintData* constraint =
                map->name ? spSkeletonData_findIkConstraint(data_, map->name) : nullptr;
            if (!constraint) return Fail("IK constraint not found: ", map->name);
            int index = IndexOf(data_->ikConstraints, data_->ikConstraintsCount, constraint);
            spIkConstraintTimeline* timeline = Keep(spIkConstraintTimeline_create(n, n * 2, index));
            // Mix is a ratio and stays unscaled; softness is a length, so its curve takes the same
            // scale as its values.
            const float scales[2] = {1, scale_};
            float* frames = timeline->super.super.frames->items;
            ReadKeys(map->child, &timeline->super, 2, scales, [&](Json* key, float* out) {
                out[0] = Json_getFloat(key, "mix", 1);
                out[1] = Json_getFloat(key, "softness", 0) * scale_;
            });
            // Bend direction, compress and stretch have no curves, so a second pass over the keys
            // writes them into entries 3 to 5. ReadKeys has filled entries 0 to 2 with time, mix
            // and softness. The stride of 6 must match the timeline's frameEntries.
            int frame = 0;
            for (Json* key = map->child; key; key = key->next, ++frame) {
                frames[frame * 6 + 3] = Json_getInt(key, "bendPositive", 1) ? 1.0f : -1.0f;
                frames[frame * 6 + 4] = Json_getInt(key, "compress", 0) ? 1.0f : 0.0f;
                frames[frame * 6 + 5] = Json_getInt(key, "stretch", 0) ? 1.0f : 0.0f;
            }
        }
        return true;
    }

    bool ReadTransform(Json* root)
    {
        Json* transform = Json_getItem(root, "transform");
        if (!transform) return true;
        for (Json* map = transform->child; map; map = map->next) {
            int n = map->size;
            if (n == 0) continue;
            const spTransformConstraintData* constraint =
                map->name ? spSkeletonData_findTransformConstraint(data_, map->name) : nullptr;
            if (!constraint) return Fail("Transform constraint not found: ", map->name);
            int index = IndexOf(data_->transformConstraints, data_->transformConstraintsCount, constraint);
            spTransformConstraintTimeline* timeline = Keep(spTransformConstraintTimeline_create(n, n * 6, index));
            const float scales[6] = {1, 1, 1, 1, 1, 1};
            ReadKeys(map->child, &timeline->super, 6, scales, [](Json* key, float* out) {
                out[0] = Json_getFloat(key, "mixRotate", 1);
                out[1] = Json_getFloat(key, "mixX", 1);
                // mixY falls back to the mixX just stored, so out[1] must be set first: a key with
                // only mixX 0.5 gets 0.5 for both. mixScaleY follows mixScaleX in the same way.
                out[2] = Json_getFloat(key, "mixY", out[1]);
                out[3] = Json_getFloat(key, "mixScaleX", 1);
                out[4] = Json_getFloat(key, "mixScaleY", out[3]);
                out[5] = Json_getFloat(key, "mixShearY", 1);
            });
        }
        return true;
    }

    bool ReadPath(Json* root)
    {
        Json* paths = Json_getItem(root, "path");
        if (!paths) return true;
        for (Json* constraintMap = paths->child; constraintMap; constraintMap = constraintMap->next) {
            const spPathConstraintData* constraint =
                constraintMap->name ? spSkeletonData_findPathConstraint(data_, constraintMap->name) : nullptr;
            if (!constraint) return Fail("Path constraint not found: ", constraintMap->name);
            int index = IndexOf(data_->pathConstraints, data_->pathConstraintsCount, constraint);
            for (Json* timelineMap = constraintMap->child; timelineMap; timelineMap = timelineMap->next) {
                int n = timelineMap->size;
                if (n == 0) continue;
                const char* name = timelineMap->name;
                Json* key = timelineMap->child;
                if (Equals(name, "position")) {
                    // A position is a length only in fixed mode. With a scale of 0.5, a fixed
                    // position of 100 becomes 50, while in other modes the number is kept as
                    // written.
                    float scale = constraint->positionMode == SP_POSITION_MODE_FIXED ? scale_ : 1;
                    ReadTimeline(key, &Keep(spPathConstraintPositionTimeline_create(n, n, index))->super, 0, scale);
                } else if (Equals(name, "spacing")) {
                    // Spacing is a length in two of its modes, length and fixed, and only these
                    // are scaled.
                    bool scaled = constraint->spacingMode == SP_SPACING_MODE_LENGTH ||
                                  constraint->spacingMode == SP_SPACING_MODE_FIXED;
                    ReadTimeline(key, &Keep(spPathConstraintSpacingTimeline_create(n, n, index))->super, 0,
                                 scaled ? scale_ : 1);
                } else if (Equals(name, "mix")) {
                    spPathConstraintMixTimeline* timeline = Keep(spPathConstraintMixTimeline_create(n, n * 3, index));
                    const float scales[3] = {1, 1, 1};
                    ReadKeys(key, &timeline->super, 3, scales, [](Json* map, float* out) {
                        out[0] = Json_getFloat(map, "mixRotate", 1);
                        out[1] = Json_getFloat(map, "mixX", 1);
                        out[2] = Json_getFloat(map, "mixY", out[1]);
                    });
                }
            }
        }
        return true;
    }

    bool ReadDeform(Json* root)
    {
        Json* deform = Json_getItem(root, "deform");
        if (!deform) return true;
        for (Json* skinMap = deform->child; skinMap; skinMap = skinMap->next) {
            // An unknown skin is not reported at this point. The null skin leads to a failed
            // attachment lookup in ReadDeformTimeline, once a non-empty attachment is reached.
            const spSkin* skin = skinMap->name ? spSkeletonData_findSkin(data_, skinMap->name) : nullptr;
            for (Json* slotMap = skinMap->child; slotMap; slotMap = slotMap->next) {
                int slotIndex = FindSlotIndex(slotMap->name);
                if (slotIndex < 0) return false;
                for (Json* attachmentMap = slotMap->child; attachmentMap; attachmentMap = attachmentMap->next) {
                    if (attachmentMap->size == 0) continue;
                    if (!ReadDeformTimeline(skin, slotIndex, attachmentMap)) return false;
                }
            }
        }
        return true;
    }

    bool ReadDeformTimeline(const spSkin* skin, int slotIndex, Json* attachmentMap)
    {
        const char* name = attachmentMap->name;
        spAttachment* found = skin && name ? spSkin_getAttachment(skin, slotIndex, name) : nullptr;
        if (!spAttachment_isVertex(found)) return Fail("Attachment not found: ", name);
        spVertexAttachment* attachment = reinterpret_cast<spVertexAttachment*>(found);
        bool weighted = attachment->bones != nullptr;
        // Weighted vertices are stored as x, y and weight, but a deform holds only x and y. For
        // example, 12 stored floats are 4 entries and need 12 / 3 * 2 = 8 deform values.
        int length = weighted ? attachment->verticesCount / 3 * 2 : attachment->verticesCount;
        int n = attachmentMap->size;
        spDeformTimeline* timeline = Keep(spDeformTimeline_create(n, length, n, slotIndex, attachment));
        std::vector<float> vertices(static_cast<size_t>(length));
        int frame = 0, bezier = 0;
        for (Json* key = attachmentMap->child; key; key = key->next, ++frame) {
            // The buffer is shared by all keys, so it is cleared first; values outside a key's
            // offset range must be 0, not left over from the previous key.
            std::fill(vertices.begin(), vertices.end(), 0.0f);
            Json* values = Json_getItem(key, "vertices");
            if (values) {
                int start = Json_getInt(key, "offset", 0);
                // Comparing with length - start avoids an overflowing sum. With a length of 8 and
                // an offset of 6, at most 2 values fit; an offset beyond the length makes the
                // difference negative, so even an empty list fails.
                if (start < 0 || values->size > length - start) return Fail("Invalid deform vertices: ", name);
                int i = start;
                for (Json* value = values->child; value; value = value->next) vertices[i++] = value->valueFloat * scale_;
            }
            // Unweighted frames hold absolute positions, so the attachment's own vertices are
            // added to the offsets. A key without "vertices" then gives the undeformed shape.
            // Weighted frames stay as offsets.
            if (!weighted)
                for (int i = 0; i < length; ++i) vertices[i] += attachment->vertices[i];
            float time = Json_getFloat(key, "time", 0);
            spDeformTimeline_setFrame(timeline, frame, time, vertices.data());
            // A frame has many vertices but a single curve, so the curve runs from 0 to 1 as
            // progress between two keys instead of between two values. The last key has no
            // successor and gets none.
            Json* curve = key->next ? Json_getItem(key, "curve") : nullptr;
            if (curve)
                bezier = ReadCurve(curve, &timeline->super, bezier, frame, 0, time,
                                   Json_getFloat(key->next, "time", 0), 0, 1, 1);
        }
        return true;
    }

    bool ReadDrawOrder(Json* root)
    {
        Json* drawOrder = Json_getItem(root, "drawOrder");
        if (!drawOrder || drawOrder->size == 0) return true;
        int slotsCount = data_->slotsCount;
        spDrawOrderTimeline* timeline = Keep(spDrawOrderTimeline_create(drawOrder->size, slotsCount));
        int frame = 0;
        for (Json* key = drawOrder->child; key; key = key->next, ++frame) {
            Json* offsets = Json_getItem(key, "offsets");
            float time = Json_getFloat(key, "time", 0);
            // Missing "offsets" passes a null order. An empty list is different: it builds the
            // explicit order 0, 1, 2 and so on.
            if (!offsets) {
                spDrawOrderTimeline_setFrame(timeline, frame, time, nullptr);
                continue;
            }
            // -1 marks a free place. Each key starts from a fresh order, so offsets do not build
            // on the previous key.
            std::vector<int> order(static_cast<size_t>(slotsCount), -1);
            if (!ReadDrawOrderOffsets(offsets, order)) return false;
            spDrawOrderTimeline_setFrame(timeline, frame, time, order.data());
        }
        return true;
    }

    // Builds one draw order from offsets naming slots once each, in
    // increasing slot order, with every target inside the order.
    bool ReadDrawOrderOffsets(Json* offsets, std::vector<int>& order)
    {
        int slotsCount = data_->slotsCount;
        // Collects, in increasing order, the slots that no offset names. `slot` is the next slot
        // not yet dealt with.
        std::vector<int> unchanged;
        int slot = 0;
        for (Json* offsetMap = offsets->child; offsetMap; offsetMap = offsetMap->next) {
            const char* slotName = Json_getString(offsetMap, "slot", nullptr);
            int slotIndex = FindSlotIndex(slotName);
            if (slotIndex < 0) return false;
            // After a slot is placed, `slot` is one past it, so a repeated or backward slot is
            // caught here.
            if (slotIndex < slot) return Fail("Invalid draw order offset: ", slotName);
            while (slot != slotIndex) unchanged.push_back(slot++);
            // The sum is made in 64 bits because an offset near the int limit would overflow
            // before the range check.
            long long target = static_cast<long long>(slot) + Json_getInt(offsetMap, "offset", 0);
            if (target < 0 || target >= slotsCount || order[static_cast<size_t>(target)] != -1)
                return Fail("Invalid draw order offset: ", slotName);
            order[static_cast<size_t>(target)] = slot++;
        }
        while (slot < slotsCount) unchanged.push_back(slot++);
        // Fills the free places from the end with the unnamed slots, keeping their relative order.
        // With 4 slots and slot 0 moved by 2, order[2] is 0 and the unnamed slots are 1, 2, 3; the
        // result is 1, 2, 0, 3. Each named slot takes exactly one place, so free places and
        // unnamed slots are equal in number and back() is not called on an empty list.
        for (int i = slotsCount - 1; i >= 0; --i) {
            if (order[static_cast<size_t>(i)] != -1) continue;
            order[static_cast<size_t>(i)] = unchanged.back();
            unchanged.pop_back();
        }
        return true;
    }

    bool ReadEvents(Json* root)
    {
        Json* events = Json_getItem(root, "events");
        if (!events || events->size == 0) return true;
        spEventTimeline* timeline = Keep(spEventTimeline_create(events->size));
        int frame = 0;
        for (Json* key = events->child; key; key = key->next, ++frame) {
            const char* name = Json_getString(key, "name", nullptr);
            spEventData* eventData = nullptr;
            // The search ends at the first match, so the earlier of two events with the same name
            // is used. A null name skips the loop and fails below.
            for (int i = 0; name && i < data_->eventsCount && !eventData; ++i)
                if (strcmp(data_->events[i]->name, name) == 0) eventData = data_->events[i];
            if (!eventData) return Fail("Event not found: ", name);
            spEvent* event = spEvent_create(Json_getFloat(key, "time", 0), eventData);
            // Values missing from the key fall back to those of the event's data. The string is
            // duplicated so that the event does not point into the document or the shared data.
            event->intValue = Json_getInt(key, "int", eventData->intValue);
            event->floatValue = Json_getFloat(key, "float", eventData->floatValue);
            event->stringValue = spStrdup(Json_getString(key, "string", eventData->stringValue));
            // Volume and balance are read only for events that have audio; for others the key's
            // values are ignored.
            if (eventData->audioPath) {
                event->volume = Json_getFloat(key, "volume", 1);
                event->balance = Json_getFloat(key, "balance", 0);
            }
            spEventTimeline_setFrame(timeline, frame, event);
        }
        return true;
    }

    // Receives the error text through Fail.
    spSkeletonJson* json_;
    const spSkeletonData* data_;
    // Taken from the reader at construction; applied to lengths only.
    float scale_;
    // Every timeline created so far. Read either passes the list to the animation or disposes it
    // with its contents.
    spTimelineArray* timelines_;
};

}  // namespace

// The reader needs no cleanup here: by the time Read returns, the timelines have been handed to
// the animation or disposed.
spAnimation* spSkeletonJson_readAnimation(spSkeletonJson* self, Json* root, const spSkeletonData* skeletonData)
{
    AnimationReader reader(self, skeletonData);
    return reader.Read(root);
}
