/*
 * Advances the sequence elements of the current room and turns their tracks into evaluated nodes,
 * driven instances, sounds and queued messages. An update moves the head, applies the loop mode
 * and walks the track tree depth first. A track's node takes its values from the parameter tracks
 * below it, then combines them with those of its parent node. One world matrix is multiplied on
 * the way down and put back on the way up. The walk also pushes what it passes onto a shared
 * evaluation stack, whose path finds the instance and voice records, so pushes and pops must
 * balance.
 */
#include "room/sequence_update.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "asset/sprite.h"
#include "audio/audio_emitter.h"
#include "audio/audio_properties.h"
#include "audio/audio_voice.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "core/math3d.h"
#include "core/main_loop_state.h"
#include "object/instance.h"
#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/run_commands.h"
#include "sequence/animcurve.h"
#include "sequence/sequence.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_events.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_keyframe.h"
#include "sequence/sequence_path.h"
#include "sequence/sequence_services.h"
#include "sequence/sequence_track.h"
#include "sequence/sprite_sequence.h"
#include "value/gc_barrier.h"

namespace {

// ---- parameter tracks ----

SequenceKeyframeStore* EvaluatedStore(SequenceTrack* track)
{
    // A linked track is read through GetKeyframeStore(), an unlinked one from its own field. The
    // result may be null, so callers test it.
    return track->GetLinkedTrack() ? track->GetKeyframeStore() : track->keyframeStore;
}

void AddPoint(ChannelRow& row, float time, float value)
{
    // Points go in as they come. SampleChannel() searches by halving and the integration walks
    // neighbours, so a row has to end up in ascending time.
    row.points.push_back({time, value});
}

// The component of a packed colour a colour-track row holds: 0 alpha, 1 red, 2 green, 3 blue.
float ColourComponent(uint32_t colour, int32_t row)
{
    // Masking with 3 keeps the index inside the table. For 0x80FF0000, row 0 gives 0x80 / 255,
    // about 0.502, and row 3 gives 0xFF / 255 = 1.
    static constexpr int kShifts[4] = {24, 0, 8, 16};
    return static_cast<float>((colour >> kShifts[row & 3]) & 0xFF) / 255.0f;
}

// Turns the keyframes into a list of (time, value) points for channel c. A constant keyframe gives
// one or two points, a curve keyframe one per curve sample. The row is cleared first, so it ends
// up empty when no keyframe has anything for this channel.
void RebuildRow(SequenceTrack* track, int32_t c, float end)
{
    const bool colour = track->type == TRACK_COLOUR;
    // A stretched last keyframe runs to one frame past the end: with an end of 60 its closing
    // point is at 61.
    const float endPlus = end + 1.0f;
    ChannelRow& row = track->channelPoints[static_cast<size_t>(c)];
    row.built = true;
    row.points.clear();
    const std::vector<SequenceKeyframe*>& keyframes = track->keyframeStore->keyframes;
    for (size_t i = 0; i < keyframes.size(); ++i) {
        const SequenceKeyframe* k = keyframes[i];
        const bool last = i + 1 == keyframes.size();
        const float nextKey = last ? 0.0f : keyframes[i + 1]->key;
        const auto* slot = k->channels.Find(static_cast<uint32_t>(c));
        // A keyframe without this channel lends its first one. That is accepted below for a
        // colour, since one packed value holds all four rows, and for a curve, which has channels
        // of its own; a plain number is not copied to another channel.
        const SequenceKeyframeData* d = slot ? slot->value : k->FirstChannel();
        if (!d) continue;
        const bool hasCurve = (d->curveIsObject && d->curveObject) || d->curveIndex != -1;
        if (!slot && !colour && !hasCurve) continue;
        if (!hasCurve) {
            const float v = colour ? ColourComponent(d->colour, c) : d->value;
            const float tail = colour ? 1.0f : 0.0f;  // colour rows hold the value to the frame before the end
            AddPoint(row, k->key, v);
            // A second point holds the value flat up to the end of the keyframe. With keys at 10
            // and 20 and stretching, a number gets points at 10 and 20, a colour at 10 and 19, so
            // an interpolated colour blends over the last frame. A keyframe one frame long or
            // shorter keeps its single point.
            if (!k->stretch && k->length > 1) AddPoint(row, k->key + k->length - tail, v);
            else if (k->stretch && last && endPlus - k->key > 1) AddPoint(row, endPlus, v);
            else if (k->stretch && !last && nextKey > k->key + 1) AddPoint(row, nextKey - tail, v);
            continue;
        }
        AnimationCurve* curve = d->Curve();
        if (!curve) {
            OutputConsole->Output("Could not find anim curve.\n");
            continue;
        }
        // Curve sample positions are multiplied by this span, in whole frames. A stretched
        // keyframe measures it to the next key or to the end; if the next key is not later, the
        // keyframe's own length stays.
        float span = std::trunc(k->length);
        if (k->stretch) {
            if (last) {
                if (endPlus <= 0) continue;
                span = std::trunc(endPlus - k->key);
            } else if (nextKey > k->key) {
                span = std::trunc(nextKey - k->key);
            }
        }
        if (curve->channels.empty()) continue;
        // A curve with too few channels repeats its last one: row 3 of a two-channel curve reads
        // channel 1.
        AnimationCurveChannel* channel =
            curve->channels[std::min(static_cast<size_t>(c), curve->channels.size() - 1)];
        if (!channel) continue;
        // Colour curve samples are divided by 255, which brings them to the 0 to 1 scale that
        // ColourComponent() gives constant keyframes.
        const float scale = colour ? 1.0f / 255.0f : 1.0f;
        for (const CurveSample& s : channel->GetSamples()) AddPoint(row, k->key + s.x * span, s.y * scale);
    }
}

// The cached row of channel c, rebuilt first when missing or stale.
const ChannelRow& Row(SequenceTrack* track, int32_t c, float end)
{
    const auto rows = static_cast<int32_t>(track->channelPoints.size());
    // An empty row counts as missing, so a channel that yields no points is tried again at the
    // next read.
    bool rebuild = c >= rows || track->channelPoints[static_cast<size_t>(c)].points.empty();
    // The stamp limits the staleness check to one per value of the global serial, so repeated
    // reads between changes go straight to the cache.
    if (!rebuild && track->refreshStamp < SequenceSerial_Current()) {
        rebuild = track->keyframeStore->IsNewerThan(track->serial);
        track->refreshStamp = SequenceSerial_Current();
    }
    if (rebuild) {
        track->channelPoints.resize(static_cast<size_t>(std::max(rows, c + 1)));
        // Once one row is stale, the others built from the same keyframes are too, so they are
        // redone together. Rows added by the resize are built as well; existing rows not marked as
        // built keep the points they hold.
        for (int32_t i = 0; i < static_cast<int32_t>(track->channelPoints.size()); ++i)
            if (i >= rows || track->channelPoints[static_cast<size_t>(i)].built) RebuildRow(track, i, end);
        track->serial = std::max(track->serial, track->keyframeStore->serial);
    }
    // The reference points into the track's own cache and holds until a later call resizes
    // channelPoints.
    return track->channelPoints[static_cast<size_t>(c)];
}

// Reads a row at time t. Before the first point the first value holds, after the last point the
// last one. With no points it returns false and leaves *out alone.
bool SampleChannel(SequenceTrack* track, int32_t c, float t, float end, float* out)
{
    const std::vector<ChannelPoint>& p = Row(track, c, end).points;
    const auto n = static_cast<int32_t>(p.size());
    if (n < 1) return false;
    if (t < p[0].time) {
        *out = p[0].value;
        return true;
    }
    if (t > p[static_cast<size_t>(n) - 1].time) {
        *out = p[static_cast<size_t>(n) - 1].value;
        return true;
    }
    // Halving search for the last point at or before t: lo stays at or before t, while hi is after
    // t or equal to n. For times 0, 10, 20, 30 and t = 12, mid goes 2, then 1, and the search
    // stops at lo = 1. Of two points at the same time the later one wins, so a new keyframe takes
    // over exactly at its key.
    int32_t lo = 0, hi = n, mid = n / 2;
    while (lo != mid) {
        if (!(t < p[static_cast<size_t>(mid)].time)) lo = mid;
        else hi = mid;
        mid = (lo + hi) / 2;
    }
    const ChannelPoint& a = p[static_cast<size_t>(lo)];
    // Interpolation 1 is linear, anything else holds the earlier value. Between (10, 2) and (20,
    // 4) at t = 12, g is 0.2 and the result 2.4. The span test keeps the division away from zero.
    if (track->interpolation == 1 && lo + 1 < n) {
        const ChannelPoint& b = p[static_cast<size_t>(lo) + 1];
        const float span = b.time - a.time;
        const float g = span <= 0 ? 0.0f : (t - a.time) / span;
        *out = (1 - g) * a.value + g * b.value;
    } else {
        *out = a.value;
    }
    return true;
}

bool Evaluable(const SequenceTrack* track)
{
    // This looks at the track's own store, not through a link. It guards the callers from Row(),
    // which uses keyframeStore without a null test.
    return !track->HasTag(TRACK_TAG_DISABLED) && track->keyframeStore && track->keyframeStore->GetNumKeyframes() > 0;
}

} // namespace

// Gives the value as 32 raw bits: the bit pattern of a float for a number track, a packed colour
// for a colour track. The channel is ignored for colours, as all four rows are needed. On failure
// *out is left untouched, which lets callers preset a default.
bool SequenceParameterTrack_EvaluateChannel(SequenceTrack* track, int32_t channel, float time, float length,
                                            uint32_t* out)
{
    if (!Evaluable(track)) return false;
    if (track->type == TRACK_REAL) {
        float v;
        if (!SampleChannel(track, channel, time, length, &v)) return false;
        // The float travels through the integer by its bits; ReadNumber() copies them back the
        // same way.
        std::memcpy(out, &v, 4);
        return true;
    }
    if (track->type != TRACK_COLOUR) return false;
    float v[4] = {1, 1, 1, 1};
    // Rows come in the order alpha, red, green, blue, while the packed result has red in the low
    // byte and alpha in the top one. One row without points fails the whole colour.
    for (int32_t c = 0; c < 4; ++c)
        if (!SampleChannel(track, c, time, length, &v[c])) return false;
    // A component above 1 saturates instead of running into the next byte: 1.2 gives 306 and is
    // stored as 255.
    const auto byte = [](float f) {
        const auto i = static_cast<uint32_t>(static_cast<int32_t>(f * 255));
        return i > 255 ? 255u : i;
    };
    *out = byte(v[1]) | byte(v[2]) << 8 | byte(v[3]) << 16 | byte(v[0]) << 24;
    return true;
}

// Area under row 0 between two times, used to turn an image speed into a number of frames played.
// It works on the row as cached and does not build it, so it returns false until a read has filled
// the track's own row.
bool SequenceParameterTrack_IntegrateChannel(SequenceTrack* track, float from, float to, float* out)
{
    if (!Evaluable(track) || track->channelPoints.empty()) return false;
    const std::vector<ChannelPoint>& p = track->channelPoints[0].points;
    if (p.empty()) return false;
    // An empty or backward interval succeeds with 0, unlike the missing data above.
    if (to <= from) {
        *out = 0;
        return true;
    }
    if (p.size() == 1) {
        *out = std::max(0.0f, (to - from) * p[0].value);
        return true;
    }
    double sum = 0;
    // Outside the points the end values hold, as in SampleChannel(). This adds the part before the
    // first point; the part after the last is added below the loop.
    if (from < p[0].time) sum += (std::min(to, p[0].time) - from) * static_cast<double>(p[0].value);
    // Each segment is clipped to the interval and added as a trapezoid when linear, as a rectangle
    // when held. With points (0, 1) and (10, 3) and the interval 0 to 5, linear gives 5 * (1 + 2)
    // / 2 = 7.5 and held gives 5. The final total is not allowed below 0.
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const ChannelPoint& a = p[i];
        const ChannelPoint& b = p[i + 1];
        const float lo = std::max(from, a.time);
        const float hi = std::min(to, b.time);
        if (!(lo < hi)) continue;
        const float span = b.time - a.time;
        if (track->interpolation == 1 && span > 0) {
            const double at = a.value + (lo - a.time) / span * (b.value - a.value);
            const double bt = a.value + (hi - a.time) / span * (b.value - a.value);
            sum += (hi - lo) * (at + bt) / 2;
        } else {
            sum += (hi - lo) * static_cast<double>(a.value);
        }
    }
    if (to > p.back().time) sum += (to - std::max(from, p.back().time)) * static_cast<double>(p.back().value);
    *out = static_cast<float>(std::max(0.0, sum));
    return true;
}

namespace {

// A channel of a parameter track, read through its link chain.
bool ReadChannel(SequenceTrack* track, int32_t channel, float time, float length, uint32_t* out)
{
    SequenceTrack* source = track;
    if (track->GetLinkedTrack()) {
        // The step limit, taken from the number of registered tracks, ends the walk when links
        // form a loop. A track that still has a link afterwards counts as unreadable.
        for (int32_t steps = 0; steps <= TrackRegistry_Count() && source->GetLinkedTrack(); ++steps)
            source = source->GetLinkedTrack();
        if (source->GetLinkedTrack()) return false;
    }
    return SequenceParameterTrack_EvaluateChannel(source, channel, time, length, out);
}

void ReadNumber(SequenceTrack* track, int32_t channel, float time, float length, float* field)
{
    uint32_t bits;
    // A failed read leaves the field with the value it had, so a node keeps its last number.
    if (ReadChannel(track, channel, time, length, &bits)) std::memcpy(field, &bits, 4);
}

void ReadColour(SequenceTrack* track, float time, float length, uint32_t fallback, float* rgba)
{
    uint32_t packed = fallback;
    // The result is not tested: on failure packed still holds the fallback. The loop then spreads
    // it with red first, so 0x80FF0000 becomes 0, 0, 1 and about 0.502.
    ReadChannel(track, 0, time, length, &packed);
    for (int i = 0; i < 4; ++i) rgba[i] = static_cast<float>(((packed >> (8 * i)) & 0xFF) / 255.0);
}

// Whether a parameter track of `type` can drive parameter `subType`.
bool Accepts(int32_t subType, int32_t type)
{
    switch (subType) {
    case 8: case 9: case 10: case 14: case 15: case 16:
        return type == TRACK_REAL || type == TRACK_COLOUR;
    case 5: case 6: case 7: case 17: case 18: case 20: case 21: case 22: case 23:
        return type == TRACK_REAL;
    default:
        return false;
    }
}

// Fills the node from the parameter tracks directly below the track, in sibling order, so a later
// track for the same parameter overwrites an earlier one. paramFlags collects what was driven in
// this pass. The mask inherited holds the parameters whose once bits may survive.
void EvaluateParameters(SequenceTrack* track, float h, float length, SequenceEvalNode* n, uint32_t inherited)
{
    // The origin starts from zero because Graphic() and Nested() add the origin of the asset on
    // top of it. The other values are not reset here.
    n->xorigin = n->yorigin = 0;
    n->paramFlags = 0;
    n->overrideBits = 0;
    uint32_t once = n->onceFlags & inherited & ~PARAM_ORIGIN;
    n->onceFlags = once;
    for (SequenceTrack* p = track->firstChild; p; p = p->nextSibling) {
        if (p->type < TRACK_REAL || p->type > TRACK_STRING || p->HasTag(TRACK_TAG_DISABLED)) continue;
        // One bit per parameter number: subType 14, the position, is 1 << 14 = 0x4000.
        const uint32_t bit = 1u << (p->subType & 31);
        // A track that applies once is skipped if its bit was kept from an earlier evaluation or
        // the parameter is already set in this one. As paramFlags starts from 0 each time, the
        // parameter then counts as not driven and Instances() can leave the target's own value
        // alone. An ordinary track clears the bit again.
        if (p->appliesOnce) {
            if ((once & bit) || (n->paramFlags & bit)) continue;
            once |= bit;
        } else {
            once &= ~bit;
        }
        if (!Accepts(p->subType, p->type)) continue;
        switch (p->subType) {
        case 14: ReadNumber(p, 0, h, length, &n->posx); ReadNumber(p, 1, h, length, &n->posy); break;
        case 15: ReadNumber(p, 0, h, length, &n->scalex); ReadNumber(p, 1, h, length, &n->scaley); break;
        case 5: ReadNumber(p, 0, h, length, &n->gain); break;
        case 6: ReadNumber(p, 0, h, length, &n->pitch); break;
        case 7: ReadNumber(p, 0, h, length, &n->falloff); break;
        case 8: ReadNumber(p, 0, h, length, &n->rotation); break;
        // The fallbacks are the neutral colours: 0 adds nothing, and white multiplies by 1.
        case 9: ReadColour(p, h, length, 0, n->colourAdd); break;
        case 10: ReadColour(p, h, length, 0xFFFFFFFFu, n->colourMultiply); break;
        case 16: ReadNumber(p, 0, h, length, &n->xorigin); ReadNumber(p, 1, h, length, &n->yorigin); break;
        case 17: {
            ReadNumber(p, 0, h, length, &n->imagespeed);
            n->overrideBits |= OVERRIDE_IMAGE_SPEED;
            // The frame position is the image speed summed from the start of the keyframe under
            // the head: a steady 0.5 with the head 20 frames in gives 10. It stays at -1, meaning
            // none, for other track types, without a keyframe, or when the integration fails.
            n->framePosition = -1;
            if (track->type == TRACK_GRAPHIC || track->type == TRACK_INSTANCE)
                if (SequenceKeyframeStore* store = EvaluatedStore(track))
                    if (const SequenceKeyframe* k = store->GetKeyframeAtTime(h, length))
                        SequenceParameterTrack_IntegrateChannel(p, k->key, h, &n->framePosition);
            break;
        }
        // The override bit makes Graphic() stop before it queues messages for a sprite built on a
        // sequence, as a fixed image has no moving head.
        case 18: ReadNumber(p, 0, h, length, &n->imageindex); n->overrideBits |= OVERRIDE_IMAGE_INDEX; break;
        case 20: ReadNumber(p, 0, h, length, &n->textMetrics[0]); ReadNumber(p, 1, h, length, &n->textMetrics[1]); break;
        case 21: ReadNumber(p, 0, h, length, &n->textMetrics[2]); break;
        case 22: ReadNumber(p, 0, h, length, &n->textMetrics[3]); break;
        case 23: ReadNumber(p, 0, h, length, &n->textMetrics[4]); break;
        default: break;
        }
        n->paramFlags |= bit;
    }
    // Masked again because the loop may have set new bits. The origin is kept out: it is zeroed at
    // each evaluation, so it has to be read each time.
    n->onceFlags = inherited & once & ~PARAM_ORIGIN;
}

// Parameters a child takes from its parent: what it lacks is copied, what
// it has is combined.
void Inherit(SequenceEvalNode* n, const SequenceEvalNode* parent)
{
    // Saved before the merge, since combine has to tell the node's own parameters from those just
    // taken over.
    const uint32_t own = n->paramFlags;
    // All bits are merged, also position, rotation and scale, whose values reach the child through
    // the matrix and not through combine. That way Instances() moves a child whose parent alone is
    // animated.
    n->paramFlags = own | parent->paramFlags;
    // With a parent gain of 0.8, a child without its own gets 0.8 and a child with 0.5 gets 0.4.
    // Sums work alike: image indices 2 and 3 give 5.
    const auto combine = [&](uint32_t bit, float& field, float value, bool product) {
        if (!(n->paramFlags & bit)) return;
        if (!(own & bit)) field = value;
        else if (product) field *= value;
        else field += value;
    };
    for (int i = 0; i < 4; ++i) {
        combine(PARAM_COLOUR_MULTIPLY, n->colourMultiply[i], parent->colourMultiply[i], true);
        combine(PARAM_COLOUR_ADD, n->colourAdd[i], parent->colourAdd[i], false);
    }
    combine(PARAM_GAIN, n->gain, parent->gain, true);
    combine(PARAM_PITCH, n->pitch, parent->pitch, true);
    combine(PARAM_FALLOFF, n->falloff, parent->falloff, true);
    combine(PARAM_IMAGE_SPEED, n->imagespeed, parent->imagespeed, true);
    combine(PARAM_IMAGE_INDEX, n->imageindex, parent->imageindex, false);
}

// ---- the walk ----

struct Walk {
    // Fixed for one update of one element. What changes with nesting, such as the sequence, heads,
    // direction and matrix, is passed as arguments.
    CLayerSequenceElement* element;
    SequenceInstance* instance;
    double fps;

    // h is the head, hp the head before this update and d the direction, in the time of s. slot is
    // where the nodes of these siblings hang, a the world matrix of their parent, and force asks
    // for evaluation even if the head has not moved.
    void Tracks(Sequence* s, SequenceEvalNode** slot, ScriptObject* parentObject, Matrix44& a, SequenceTrack* parentTrack,
                SequenceTrack* first, float h, float hp, float d, bool force);
    void Graphic(Sequence* s, SequenceEvalNode* n, SequenceTrack* t, float h, float hp, float d) const;
    void Nested(Sequence* s, SequenceEvalNode* n, Matrix44& a, SequenceTrack* t, float h, float hp, float d, int pass,
                bool evaluated);
    void Instances(Sequence* s, SequenceEvalNode* n, const Matrix44& a, SequenceTrack* t, float h) const;
    void Audio(Sequence* s, SequenceEvalNode* n, const Matrix44& a, SequenceTrack* t, float h, float hp, float d) const;
};

// Handles a list of siblings and recurses into their children. The order within a track matters:
// sprite and sequence origins must be added before the matrix is recomposed, while nested tracks,
// sounds and instances need the finished world matrix.
void Walk::Tracks(Sequence* s, SequenceEvalNode** slot, ScriptObject* parentObject, Matrix44& a,
                  SequenceTrack* parentTrack, SequenceTrack* first, float h, float hp, float d, bool force)
{
    for (SequenceTrack* t = first; t; t = t->nextSibling) {
        if ((t->type >= TRACK_REAL && t->type <= TRACK_STRING) || t->HasTag(TRACK_TAG_DISABLED)) continue;
        SequenceEvalStack_Push(t);
        SequenceEvalNode* n = SequenceEvalNode_Acquire(parentObject, slot);
        n->track = t;
        bool evaluated = false;
        // A node already evaluated at this head keeps its values and matrix. The parent's
        // evaluation forces that of its children, because they combine their values with the
        // parent's.
        if (force || n->lastTime != h) {
            // A once bit survives where the parent does not drive the parameter, or where the
            // parent's own is marked once. A node without a parent keeps them all.
            const uint32_t inherited = n->parent ? (~n->parent->paramFlags | n->parent->onceFlags) : ~0u;
            EvaluateParameters(t, h, s->length, n, inherited);
            n->lastTime = h;
            evaluated = true;
        }
        if (t->type == TRACK_GRAPHIC) Graphic(s, n, t, h, hp, d);
        if (t->type == TRACK_SEQUENCE) Nested(s, n, a, t, h, hp, d, 0, evaluated);
        if (evaluated) {
            n->RecomposeMatrix();
            if (n->parent) {
                // The child is moved by its parent's origin, except when bit 0 of the parent
                // track's traits is set.
                if (!(parentTrack && (parentTrack->traits & 1))) {
                    Matrix_Multiply(n->matrix, n->matrix, Matrix_Translation(n->parent->xorigin, n->parent->yorigin));
                }
                // Runs after the parent has itself inherited, so one step up covers the values of
                // all levels above.
                Inherit(n, n->parent);
            }
        }
        // Siblings share this matrix by reference. Without the copy, a track would also carry the
        // ones after it.
        const Matrix44 saved = a;
        Matrix_Multiply(a, n->matrix, a);
        if (t->type == TRACK_SEQUENCE) Nested(s, n, a, t, h, hp, d, 1, evaluated);
        if (t->type == TRACK_AUDIO) Audio(s, n, a, t, h, hp, d);
        if (t->type == TRACK_INSTANCE) Instances(s, n, a, t, h);
        if (t->firstChild) Tracks(s, &n->firstChild, n, a, t, t->firstChild, h, hp, d, evaluated);
        a = saved;
        SequenceEvalStack_Pop();
    }
}

// Finds the sprite under the head, adds its origin to the node and queues the messages of a sprite
// that is itself a sequence. Without a keyframe or sprite the node is left with spriteIndex -1.
void Walk::Graphic(Sequence* s, SequenceEvalNode* n, SequenceTrack* t, float h, float hp, float d) const
{
    n->spriteIndex = -1;
    SequenceKeyframeStore* store = EvaluatedStore(t);
    const SequenceKeyframe* k = store ? store->GetKeyframeAtTime(h, s->length) : nullptr;
    const SequenceKeyframeData* data = k ? k->FirstChannel() : nullptr;
    const CSprite* sprite = data ? Sprite_Get(data->spriteIndex) : nullptr;
    if (!sprite) return;
    n->spriteIndex = data->spriteIndex;
    if (!(n->overrideBits & OVERRIDE_XORIGIN)) n->xorigin += static_cast<float>(sprite->xoffset);
    if (!(n->overrideBits & OVERRIDE_YORIGIN)) n->yorigin += static_cast<float>(sprite->yoffset);
    // A sprite built on a sequence plays it inside the keyframe: its
    // broadcast messages are queued as its head crosses them.
    const Sequence* own = Sprite_GetSequence(sprite);
    if (!own || (n->overrideBits & OVERRIDE_IMAGE_INDEX) || sprite->num_subimages <= 1) return;
    const int32_t ownKey = store->FindKeyframe(h, own->length);
    if (ownKey < 0) return;
    const float length = store->GetKeyframeLength(ownKey, own->length);
    const float ratio = SpriteSequence_Ratio(own, s);
    // The head in the sprite's sequence for a head of this one; the previous
    // head is taken the same way from the previous head here.
    const auto local = [&](float head, bool current) {
        // The head is clamped to the keyframe, then scaled to the sprite's own time. For a key at
        // 10, length 20 and ratio 0.5, head 50 is clamped to 30 and gives 10, and head 4 gives 0.
        float v = (std::min(std::max(head, k->key), k->key + length) - k->key) * ratio;
        if (current && (n->overrideBits & OVERRIDE_IMAGE_SPEED) && n->framePosition >= 0) v = n->framePosition * ratio;
        float direction = hp > h ? -1.0f : 1.0f;
        // These locals take what the loop mode reports and are dropped, so the playing instance's
        // direction and flags do not change.
        bool finished = false, wrapped = false;
        Sequence_ApplyLoopMode(own, &v, &direction, &finished, &wrapped);
        return v;
    };
    // A head that has not moved crosses nothing, so nothing is queued.
    if (!Sequence_GetFramesTrack(own) || hp == h) return;
    Sequence_QueueSpriteMessages(own, instance->index, fps, own->playbackSpeed, d, local(hp, false), local(h, true));
}

// A nested sequence's local head: clamped, wrapped or reflected by its loop mode.
float NestedHead(const Sequence* q, float u, float* direction)
{
    const float length = q->length;
    // For length 60, mode 0 turns 75 into 60. Mode 1 turns 75 into 15 and -5 into 55. Mode 2
    // reflects on odd passes: 75 is in pass 1, so it becomes 45 with direction -1, while 130 is in
    // pass 2 and becomes 10 with direction 1. The direction is left as it came in the other cases.
    switch (q->loopmode) {
    case 0: return u <= 0 ? 0.0f : std::min(u, length);
    case 1:
        // fmod keeps the sign of its first argument; adding the length and taking it again brings
        // a negative head into range. The length test avoids a division by zero.
        if ((u < 0 || u >= length) && length > 0) u = std::fmod(std::fmod(u, length) + length, length);
        return u;
    case 2: {
        if (u >= 0 && u < length) return u;
        u = std::fabs(u);
        const bool odd = length > 0 && std::fmod(std::trunc(u / length), 2.0f) != 0;
        if (length > 0) u = std::fmod(std::fmod(u, length) + length, length);
        if (odd) u = length - u;
        *direction = odd ? -1.0f : 1.0f;
        return u;
    }
    default: return u;
    }
}

// Called twice per track. Pass 0 adds the origin of the nested sequence before the node's matrix
// is composed; pass 1 descends into its tracks once a holds the world matrix.
void Walk::Nested(Sequence* s, SequenceEvalNode* n, Matrix44& a, SequenceTrack* t, float h, float hp, float d, int pass,
                  bool evaluated)
{
    n->sequence = nullptr;
    n->sequenceID = -1;
    SequenceKeyframeStore* store = EvaluatedStore(t);
    if (!store) return;
    const float speed = s->playbackSpeed;
    const float dir = speed < 0 ? -d : d;
    int32_t firsts[2], lasts[2];
    if (!store->FindKeyframesCrossed(s->loopmode, std::fabs(speed), s->length, hp, h, dir, firsts, lasts, false, false))
        return;
    const float ht = std::trunc(h);
    // The search fills up to two index ranges, and a first index of -1 marks an unused one. The
    // bounds skip such a range on either side, and with both unused the loop does not run.
    for (int r = firsts[0] == -1 ? 1 : 0; r <= (firsts[1] == -1 ? 0 : 1); ++r) {
        for (int32_t i = firsts[r]; i >= 0 && i <= lasts[r]; ++i) {
            SequenceKeyframe* k = store->keyframes[static_cast<size_t>(i)];
            SequenceKeyframeData* data = k->FirstChannel();
            Sequence* q = data ? Sequence_Get(data->sequence) : nullptr;
            // A sequence already on the stack is being played further up. Skipping it stops a
            // sequence that contains itself from recursing without end.
            if (!q || SequenceEvalStack_Contains(q)) continue;
            // Keyframe, data and sequence all become part of the path, so the same sequence used
            // in two keyframes has separate instance and voice records.
            SequenceEvalStack_Push(k);
            SequenceEvalStack_Push(data);
            SequenceEvalStack_Push(q);
            float len = k->length;
            // Stretching runs to the next key, or to the end for the last keyframe: keys at 10 and
            // 40 in a length of 100 give 30 and 60.
            if (k->stretch)
                len = static_cast<size_t>(i) + 1 < store->keyframes.size() ? store->keyframes[static_cast<size_t>(i) + 1]->key - k->key
                                                                           : s->length - k->key;
            // The end is exclusive, so the next keyframe takes over at its own key. Crossed
            // keyframes that the head has already left do nothing.
            if (k->key <= ht && ht < k->key + len) {
                if (pass == 0) {
                    if (!(n->overrideBits & OVERRIDE_XORIGIN)) n->xorigin += q->xorigin;
                    if (!(n->overrideBits & OVERRIDE_YORIGIN)) n->yorigin += q->yorigin;
                } else {
                    n->sequenceID = q->index;
                    n->sequence = q;
                    GCWriteBarrier(n, q);
                    float u = std::min(std::max(h, k->key), k->key + len) - k->key;
                    float up = std::min(std::max(hp, k->key), k->key + len) - k->key;
                    float ratio = 1.0f;
                    // Converts a distance in frames here to one in the nested sequence. In speed
                    // type 0, a parent at 60 and a child at 30 give 0.5, so head 40 over a key at
                    // 10 becomes 15. A parent speed of 0 keeps the ratio 1 and avoids the
                    // division.
                    if (speed != 0) ratio = s->playbackSpeedType == 0 ? q->playbackSpeed / speed : q->playbackSpeed;
                    u *= ratio;
                    up *= ratio;
                    float dir2 = hp > h ? -1.0f : 1.0f;
                    u = NestedHead(q, u, &dir2);
                    // The nested tracks hang their nodes below this track's node and so inherit
                    // its parameters and matrix.
                    Tracks(q, &n->firstChild, n, a, t, q->firstTrack, u, up, dir2, evaluated);
                }
            }
            SequenceEvalStack_Pop();
            SequenceEvalStack_Pop();
            SequenceEvalStack_Pop();
        }
    }
}

// An instance whose sprite is built on a sequence shows the frame of that
// sequence at the node's integrated image speed.
void ImageFromOwnSequence(CInstance* target, const Sequence* s, const SequenceEvalNode* n)
{
    const Sequence* own = Sprite_GetSequence(Sprite_Get(target->i_spriteindex));
    // A negative frame position means that none was integrated; the target then keeps its image.
    if (!own || n->framePosition < 0) return;
    float direction = 1.0f;
    // The frame position is scaled to the time of the sprite's sequence and looped there. The
    // direction it returns is not needed.
    const float v = NestedHead(own, n->framePosition * SpriteSequence_Ratio(own, s), &direction);
    SequenceTrack* frames = Sequence_GetFramesTrack(own);
    if (!frames) return;
    const SequenceKeyframeStore* store = frames->GetKeyframeStore();
    const SequenceKeyframe* k = store ? store->GetKeyframeAtTime(v, own->length) : nullptr;
    const SequenceKeyframeData* d = k ? k->FirstChannel() : nullptr;
    target->SetImageIndex(d ? static_cast<float>(d->imageIndex) : -1.0f);
}

// Writes the node's evaluated state into the instances made for this track. The world matrix is
// taken apart into position, angle and scale, as an instance stores these separately. instanceID
// stays at -4 if no instance is under the head.
void Walk::Instances(Sequence* s, SequenceEvalNode* n, const Matrix44& a, SequenceTrack* t, float h) const
{
    n->instanceID = -4;
    SequenceKeyframeStore* store = EvaluatedStore(t);
    if (!store) return;
    const float* m = &a.m[0][0];
    // Degrees, with the sign turned round: a first row of (0, -2) has atan2 = -90 degrees, so the
    // angle is 90 and sx is 2.
    float angle = std::atan2(m[1], m[0]) * -57.295776f;
    float sx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    float sy = std::sqrt(m[4] * m[4] + m[5] * m[5]);
    const float x = m[12], y = m[13];
    // A negative determinant means one axis is mirrored, but the matrix does not say which. If the
    // angle matches the node's rotation it was y. Otherwise x is flipped and the angle turned back
    // by 180: with rotation 0 and an x scale of -1, the angle -180 becomes -360, the same heading
    // as 0, and sx becomes -1.
    if (m[0] * m[5] - m[4] * m[1] < 0) {
        if (std::fabs(angle - n->rotation) > 0.0001f) {
            angle -= 180;
            sx = -sx;
        } else {
            sy = -sy;
        }
    }
    const int32_t current = store->FindKeyframe(h, s->length);
    const uint32_t changed = element->changeFlags;
    // An offset layer shifts the instances without any parameter track or element change, so it
    // counts as a reason to write the position.
    const bool layerOffset = element->layer && (element->layer->x != 0 || element->layer->y != 0);
    // The keyframes away from the head are visited too, because their instances have to be hidden.
    for (size_t i = 0; i < store->keyframes.size(); ++i) {
        SequenceKeyframe* k = store->keyframes[i];
        SequenceEvalStack_Push(k);
        for (SequenceKeyframeData* data : k->Channels()) {
            SequenceEvalStack_Push(data);
            // The path must be taken while keyframe and data are both on the stack; it is the key
            // of the record.
            const TrackInstanceRecord* r = instance->trackInstances.Find(SequencePath::FromEvalStack());
            CInstance* target = r && r->instanceId >= 0 ? InstanceIdMap_Find(r->instanceId) : nullptr;
            SequenceEvalStack_Pop();
            if (!target) continue;
            target->m_Instflags |= INSTANCE_IN_SEQUENCE | INSTANCE_SEQUENCE_TAKEN;
            target->i_sequenceinstance = instance;
            GCWriteBarrier(AsObject(target), instance);
            // When no keyframe is under the head, current matches none of them and every instance
            // of the track is hidden.
            if (static_cast<int32_t>(i) != current) {
                target->m_Instflags &= ~INSTANCE_VISIBLE;
                continue;
            }
            n->instanceID = target->i_id;
            target->m_Instflags |= INSTANCE_VISIBLE;
            // Anything that moves or reshapes the instance must call this, or its bounding box and
            // place in the collision tree stay those of the old pose.
            const auto moved = [&] {
                target->m_Instflags |= INSTANCE_BBOX_DIRTY;
                target->QueueTreeUpdate();
            };
            // A value is written when a track drives it or the element's own value has changed.
            // Otherwise whatever the instance set for itself is kept.
            if (((n->paramFlags | changed) & PARAM_POSITION) || layerOffset) {
                // A skeleton is posed from the position: it is set again every time.
                if (target->GetSkeletonInstance() || target->i_x != x || target->i_y != y) {
                    target->i_x = x;
                    target->i_y = y;
                    moved();
                }
            }
            if (((n->paramFlags | changed) & PARAM_ROTATION) && target->i_imageangle != angle) {
                target->i_imageangle = angle;
                target->UpdateDrawSimpleFlag();
                moved();
            }
            if ((n->paramFlags | changed) & PARAM_SCALE) {
                if (target->i_imagescalex != sx) {
                    target->i_imagescalex = sx;
                    target->UpdateDrawSimpleFlag();
                    moved();
                }
                if (target->i_imagescaley != sy) {
                    target->i_imagescaley = sy;
                    target->UpdateDrawSimpleFlag();
                    moved();
                }
            }
            const bool tinted = (element->blend & 0xFFFFFF) != 0xFFFFFF;
            // Colour and alpha are written together once any of the three sources matters. The
            // element's tint multiplies the node's colour, and its alpha the node's alpha.
            if ((n->paramFlags & PARAM_COLOUR_MULTIPLY) || tinted || element->alpha != 1.0f) {
                float rgb[3] = {n->colourMultiply[0], n->colourMultiply[1], n->colourMultiply[2]};
                if (tinted)
                    for (int c = 0; c < 3; ++c) rgb[c] *= static_cast<float>((element->blend >> (8 * c)) & 0xFF) / 255.0f;
                const auto byte = [](float f) { return static_cast<uint32_t>(static_cast<int32_t>(f * 255)) & 0xFF; };
                target->i_imageblend = byte(rgb[2]) << 16 | byte(rgb[1]) << 8 | byte(rgb[0]);
                target->UpdateDrawSimpleFlag();
                target->i_imagealpha = element->alpha * n->colourMultiply[3];
                target->UpdateDrawSimpleFlag();
            }
            if (n->paramFlags & PARAM_IMAGE_SPEED) {
                target->i_imagespeed = n->imagespeed;
                // An explicit image index wins over the position worked out from the image speed.
                if (n->paramFlags & PARAM_IMAGE_INDEX)
                    target->SetImageIndex(n->imageindex);
                else
                    ImageFromOwnSequence(target, s, n);
            } else if (n->paramFlags & PARAM_IMAGE_INDEX) {
                target->SetImageIndex(n->imageindex);
            }
        }
        SequenceEvalStack_Pop();
    }
}

// At most one keyframe of an audio track sounds: the one under the head,
// whose voice starts when the head enters it, keeps playing while the head
// moves on in the direction it started in, follows the node's place, gain
// and pitch, and stops when the head leaves it, turns back or stands still
// (or the instance pauses or finishes, or the track is hidden).
void Walk::Audio(Sequence* s, SequenceEvalNode* n, const Matrix44& a, SequenceTrack* t, float h, float hp,
                 float d) const
{
    n->emitterIndex = n->soundIndex = -1;
    SequenceKeyframeStore* store = EvaluatedStore(t);
    if (!store) return;
    const float x = a.m[3][0], y = a.m[3][1];
    // Three factors: an instance volume of 0.5, a node gain of 0.8 and a sequence volume of 1 give
    // 0.4.
    const float gain = instance->volume * n->gain * s->volume;
    int32_t current = store->FindKeyframe(h, s->length);
    // With no current keyframe, each record takes the branch below that stops its voice.
    if (instance->finished || instance->paused || t->HasTag(TRACK_TAG_HIDDEN)) current = -1;
    for (size_t i = 0; i < store->keyframes.size(); ++i) {
        SequenceKeyframe* k = store->keyframes[i];
        SequenceEvalStack_Push(k);
        for (SequenceKeyframeData* data : k->Channels()) {
            SequenceEvalStack_Push(data);
            TrackVoiceRecord* r = instance->trackVoices.Find(SequencePath::FromEvalStack());
            SequenceEvalStack_Pop();
            if (!r) continue;
            if (static_cast<int32_t>(i) != current) {
                if (r->voice != -1) {
                    Audio_StopSound(r->voice);
                    r->voice = -1;
                }
                continue;
            }
            // Both the direction and the actual step must agree with the way the voice began. A
            // head that plays forward and wraps from 59 to 2 inside one keyframe steps by -57, so
            // the voice is stopped here and started afresh below.
            if (r->voice != -1 && (static_cast<float>(r->startDirection) * d <= 0 ||
                                   (h - hp) * static_cast<float>(r->startDirection) <= 0)) {
                Audio_StopSound(r->voice);
                r->voice = -1;
            }
            if (r->voice == -1) {
                r->startDirection = static_cast<int32_t>(d);
                r->voice = Audio_PlaySound(
                    SoundPlayParams_OnEmitter(data->soundIndex, r->emitter, 1.0, data->playbackMode == 0));
                // The voice stays at -1, so the next update with the head still here tries again.
                if (r->voice == -1) {
                    n->emitterIndex = r->emitter;
                    continue;
                }
                // Start offset for a head that enters partway. With a key at 10, length 20 and
                // head 25, forward play begins 15 frames in and backward play at 20 - 1 + 10 - 25
                // = 4. Divided by a rate of 60, the 15 becomes 0.25.
                const float p = r->startDirection > 0 ? h - k->key : std::max(0.0f, k->length - 1 + k->key - h);
                const float rate = s->playbackSpeed * instance->speedScale;
                Audio_SetTrackPos(r->voice, rate > 0 ? p / rate : p);
            }
            // Set on the emitter at each update and not just at the start, so a voice already
            // playing follows the node.
            Audio_EmitterGain(r->emitter, gain);
            Audio_EmitterPitch(r->emitter, n->pitch);
            Audio_EmitterPosition(r->emitter, x, y, 0);
            n->emitterIndex = r->emitter;
            n->soundIndex = r->voice;
        }
        SequenceEvalStack_Pop();
    }
}

} // namespace

// Updates one element, either as a step or, with fromDraw, as a refresh that does not advance the
// head or queue messages and moments of the instance.
void UpdateSequenceElement(CLayerSequenceElement* element, bool fromDraw)
{
    SequenceInstance* instance = SequenceInstance_Get(element->instanceSlot);
    if (!instance) return;
    // Pending changes force an update in any state. Without them a draw call, a paused instance
    // that has started and a finished one have nothing to do. A paused instance that has not
    // started still passes, so that its track instances get created.
    if (element->changeFlags == 0 &&
        (fromDraw || (instance->paused && instance->started) || instance->finished))
        return;
    const double fps = GetCurrentFrameRate();
    instance->wrapped = false;
    Sequence* s = Sequence_Get(instance->sequenceIndex);
    if (!instance->started) {
        if (s) {
            // The sequence is the root of each path. It is pushed here just as for the walk below,
            // so the records made now are found under the same paths later.
            SequenceEvalStack_Push(s);
            instance->CreateTrackInstances(s->firstTrack, -1, -1, element->layer ? element->layer->id : -1);
            instance->CreateTrackEmitters(s->firstTrack);
            SequenceEvalStack_Pop();
        }
        instance->started = true;
    }
    if (!s) return;
    SequenceEvalStack_Push(s);
    // Taken before the step, so a paused or draw-time update sees equal heads unless the loop mode
    // moves the head.
    instance->previousHeadPosition = instance->headPosition;
    // Remembered now, because the update that reaches the end must still queue its messages and
    // moments.
    const bool wasRunning = !instance->paused && !instance->finished;
    if (!fromDraw && wasRunning) {
        // Type 0 is a speed per second: 30 at 60 frames per second moves the head 0.5. Other types
        // move it by the full speed at each update.
        const float step =
            s->playbackSpeedType == 0 ? static_cast<float>(s->playbackSpeed / fps) : s->playbackSpeed;
        instance->headPosition = instance->speedScale * instance->headDirection * step + instance->headPosition;
    }
    bool finishedNow = false, wrappedNow = false;
    Sequence_ApplyLoopMode(s, &instance->headPosition, &instance->headDirection, &finishedNow, &wrappedNow);
    instance->wrapped = wrappedNow;

    const float layerX = element->layer ? element->layer->x : 0.0f;
    const float layerY = element->layer ? element->layer->y : 0.0f;
    Matrix44 m;
    Matrix_Identity(m);
    // With everything at its default the matrix stays the identity and the composition is skipped.
    if (!(s->xorigin == 0 && s->yorigin == 0 && element->x == 0 && element->y == 0 && element->angle == 0 &&
          element->xscale == 1 && element->yscale == 1 && layerX == 0 && layerY == 0)) {
        // The sequence's origin goes to zero first, so that scaling and rotation turn about it
        // before the element is put in its place on the layer.
        Matrix44 t = Matrix_Translation(-s->xorigin, -s->yorigin);
        Sequence_ComposeLocalMatrix(t, element->x + layerX, element->y + layerY, element->xscale, element->yscale,
                                    element->angle, 0, 0);
        m = t;
    }
    Walk{element, instance, fps}.Tracks(s, &instance->activeTracks, instance, m, nullptr, s->firstTrack,
                                   instance->headPosition, instance->previousHeadPosition, instance->headDirection,
                                   false);
    if (!fromDraw && wasRunning) {
        Sequence_QueueMessages(instance, s, element->id, fps);
        Sequence_QueueMoments(instance, s, fps);
    }
    // Comes after the walk, which can still have started voices, since finished is not set on the
    // instance until below.
    if (finishedNow) {
        instance->ReleaseTrackInstances();
        instance->StopVoices();
    }
    instance->finished = finishedNow;
    // Cleared last, as Instances() reads the flags during the walk to see what to rewrite.
    element->changeFlags = 0;
    SequenceEvalStack_Pop();
}

void Sequence_UpdateElements()
{
    // Queues are emptied even without a room, so messages from an earlier update are not delivered
    // again.
    Sequence_ClearEventQueues();
    if (!CurrentRoom) return;
    // Copied: updates may create or destroy elements.
    const std::vector<int32_t> ids = CurrentRoom->activeSequenceElements;
    for (int32_t id : ids) {
        // Looked up by id each time, since an earlier update in this loop may have destroyed the
        // element.
        CLayerElement* e = LayerManager::GetElementFromID(CurrentRoom, id);
        if (e && e->kind == ELEMENT_SEQUENCE) UpdateSequenceElement(static_cast<CLayerSequenceElement*>(e), false);
    }
}

// Maps an event to the name of the sequence method that handles it and calls that method on each
// running instance of the room. Events outside the table are ignored, as are paused and finished
// instances.
void PerformSequenceEvents(int32_t type, int32_t subtype)
{
    const char* name = type == 3 && subtype == 0    ? "event_step"
                       : type == 3 && subtype == 1  ? "event_step_begin"
                       : type == 3 && subtype == 2  ? "event_step_end"
                       : type == 7 && subtype == 75 ? "event_async_system"
                       : type == 7 && subtype == 76 ? "event_broadcast_message"
                                                    : nullptr;
    if (!name || !CurrentRoom) return;
    // Copied: the methods may create or destroy elements.
    const std::vector<int32_t> ids = CurrentRoom->activeSequenceElements;
    for (int32_t id : ids) {
        CLayerElement* e = LayerManager::GetElementFromID(CurrentRoom, id);
        if (!e || e->kind != ELEMENT_SEQUENCE) continue;
        SequenceInstance* instance = SequenceInstance_Get(static_cast<CLayerSequenceElement*>(e)->instanceSlot);
        if (!instance || instance->paused || instance->finished) continue;
        instance->CallSequenceMethod(name);
    }
}

// The update has to come first: it clears the queues and fills them with what the dispatch then
// delivers.
void Sequence_DispatchBroadcasts()
{
    Sequence_UpdateElements();
    Sequence_DispatchMessages();
}

namespace {

// Accepts null, and tests the kind before the cast, because the slot exists in sequence elements
// alone.
bool PlaysInstance(const CLayerElement* element, int32_t instanceIndex)
{
    return element && element->kind == ELEMENT_SEQUENCE &&
           static_cast<const CLayerSequenceElement*>(element)->instanceSlot == instanceIndex;
}

// Tries the id found last time before it searches all layers. The cached id is checked against the
// instance, as its element may have gone or play another one by now. Returns -1 if no element
// plays it.
int32_t PlayingElementId(int32_t instanceIndex, int32_t cached)
{
    if (!CurrentRoom) return -1;
    if (cached != -1 && PlaysInstance(LayerManager::GetElementFromID(CurrentRoom, cached), instanceIndex))
        return cached;
    for (const CLayer* layer = CurrentRoom->layers.first; layer; layer = layer->next)
        for (const CLayerElement* e = layer->elements.first; e; e = e->next)
            if (PlaysInstance(e, instanceIndex)) return e->id;
    return -1;
}

int32_t InstanceElementId(const CInstance* instance)
{
    if (!CurrentRoom) return -1;
    const auto* slot = CurrentRoom->instanceElementById.Find(static_cast<uint32_t>(instance->i_id));
    // A slot can be present with a null element, so both are tested before the id is read.
    return slot && slot->value ? slot->value->id : -1;
}

// A layer id of -1 means no layer, and the instance is then created at depth 0. It starts at 0, 0,
// and Instances() moves it when a position applies.
CInstance* CreateTrackInstance(int32_t objectIndex, int32_t layerId, ScriptObject* owner)
{
    return layerId == -1 ? Run_InstanceCreateDepth(objectIndex, 0, 0, 0, owner, nullptr)
                         : Run_InstanceCreateLayer(objectIndex, 0, 0, layerId, owner, nullptr);
}

} // namespace

// Fills a table of callbacks through which the sequence code creates and destroys instances, finds
// elements and performs events in the current room.
void Room_InstallSequenceServices()
{
    SequenceServices services;
    services.createInstance = CreateTrackInstance;
    services.destroyInstance = Room_DestroyInstance;
    services.instanceElementId = InstanceElementId;
    services.playingElementId = PlayingElementId;
    services.performSequenceEvents = PerformSequenceEvents;
    SequenceServices_Set(services);
}
