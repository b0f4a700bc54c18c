/*
 * Moves and turns a chain of bones so that they follow a Bezier path attached to a slot. An update
 * first works out the gaps between the points the bones sit on, then has the path sampled into x,
 * y, angle triples, and last walks the bones over those triples, blending by the mix values.
 * Sampling either uses the lengths stored with the path or, for constant speed, measures the
 * curves in world space. Gaps and points are handed over through buffers held by the constraint,
 * so the gaps must be filled before sampling starts.
 */
#include <cmath>

#include "skeleton/attachment.h"
#include "skeleton/constraints.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

// A bone whose setup length is below this counts as having no length, which keeps the spacing code
// from dividing by a value near zero.
constexpr float EPSILON = 0.00001f;
// Markers for what the world buffer holds. They are negative so that they cannot equal a curve
// index, which starts at 0.
constexpr int NONE = -1, BEFORE = -2, AFTER = -3;

// Resizes a cached work list when the needed count differs.
float* Resize(float** list, int* count, int needed)
{
    // An equal count keeps the old buffer and its old values. Otherwise the old contents are
    // dropped rather than copied, so callers must write entries before relying on them.
    if (*count != needed) {
        SP_FREE(*list);
        *list = SP_MALLOC(float, needed);
        *count = needed;
    }
    return *list;
}

// Extends the path in a straight line in front of its start. p is negative here, so the point lies
// behind temp[i] on the line towards the next point: with points (0, 0) and (10, 0), p = -5 gives
// (-5, 0) at angle 0.
void AddBeforePosition(float p, const float* temp, int i, float* output, int o)
{
    float x1 = temp[i], y1 = temp[i + 1], dx = temp[i + 2] - x1, dy = temp[i + 3] - y1, r = atan2f(dy, dx);
    output[o] = x1 + p * cosf(r);
    output[o + 1] = y1 + p * sinf(r);
    output[o + 2] = r;
}

// Extends the path beyond its end, with p as the distance past it. The line runs through the last
// two points: (0, 0) and (10, 0) with p = 5 give (15, 0).
void AddAfterPosition(float p, const float* temp, int i, float* output, int o)
{
    float x1 = temp[i + 2], y1 = temp[i + 3], dx = x1 - temp[i], dy = y1 - temp[i + 1], r = atan2f(dy, dx);
    output[o] = x1 + p * cosf(r);
    output[o + 1] = y1 + p * sinf(r);
    output[o + 2] = r;
}

// Evaluates one cubic Bezier at p, a fraction from 0 to 1. The angle is written when tangents is
// set or when p is 0 or NaN; otherwise output[o + 2] keeps its old value and must not be read.
void AddCurvePosition(float p, float x1, float y1, float cx1, float cy1, float cx2, float cy2, float x2, float y2,
                      float* output, int o, bool tangents)
{
    // FindSpan yields NaN for 0 / 0, which happens on a span of zero length. The start point is
    // used then, so the NaN does not spread into the bones.
    if (p == 0 || std::isnan(p)) {
        output[o] = x1;
        output[o + 1] = y1;
        output[o + 2] = atan2f(cy1 - y1, cx1 - x1);
        return;
    }
    // These are the Bernstein weights. At p = 0.5 they come to 0.125, 0.375, 0.375 and 0.125,
    // which add up to 1.
    float tt = p * p, ttt = tt * p, u = 1 - p, uu = u * u, uuu = uu * u;
    float ut = u * p, ut3 = ut * 3, uut3 = u * ut3, utt3 = ut3 * p;
    float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt, y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
    output[o] = x;
    output[o + 1] = y;
    if (tangents) {
        // The general formula below subtracts a point on the quadratic through the first three
        // control points. That difference shrinks with p, so near the start the direction to the
        // first handle is used instead.
        if (p < 0.001f)
            output[o + 2] = atan2f(cy1 - y1, cx1 - x1);
        else
            output[o + 2] = atan2f(y - (y1 * uu + cy1 * ut * 2 + cy2 * tt), x - (x1 * uu + cx1 * ut * 2 + cx2 * tt));
    }
}

// A path is usable when its vertices hold at least one Bezier segment and
// its lengths cover every segment the position search can reach.
bool PathIsUsable(const spPathAttachment* path)
{
    // A knot takes six floats: handle in, point, handle out. An open path of 18 floats has three
    // knots but two segments, while a closed one has a third segment back to the start.
    int curveCount = path->super.worldVerticesLength / 6;
    int segments = path->closed ? curveCount : curveCount - 1;
    return segments >= 1 && path->lengthsLength >= segments && path->lengths;
}

// Walks on from span `index` of the running lengths to the first one that
// reaches p (or to `last`), and turns p into the fraction of that span covered.
int FindSpan(const float* lengths, int index, int last, float& p)
{
    // With lengths {10, 30} and p = 15, span 0 is passed, span 1 is returned and p becomes (15 -
    // 10) / (30 - 10) = 0.25.
    for (;; ++index) {
        float length = lengths[index];
        if (p > length && index < last) continue;
        if (index == 0) {
            p /= length;
        } else {
            float prev = lengths[index - 1];
            p = (p - prev) / (length - prev);
        }
        return index;
    }
}

// What a space is multiplied by to become a distance along a path of
// pathLength: percent spaces are fractions of the path, proportional ones
// share it out among spacesCount spaces, the others are distances already.
float SpacingMultiplier(int spacingMode, float pathLength, int spacesCount)
{
    switch (spacingMode) {
    case SP_SPACING_MODE_PERCENT: return pathLength;
    case SP_SPACING_MODE_PROPORTIONAL: return pathLength / static_cast<float>(spacesCount);
    default: return 1;
    }
}

}  // namespace

// Resolves bones and target by name in the given skeleton, so its bones and slots must exist
// already. Names without a match are left out, which can make bonesCount smaller than the count in
// the data, and the target may end up null.
spPathConstraint* spPathConstraint_create(spPathConstraintData* data, const spSkeleton* skeleton)
{
    spPathConstraint* self = SP_NEW(spPathConstraint);
    self->data = data;
    self->bones = spSkeleton_findBones(skeleton, data->bones, data->bonesCount, &self->bonesCount);
    self->target = spSkeleton_findSlot(skeleton, data->target->name);
    self->position = data->position;
    self->spacing = data->spacing;
    self->mixRotate = data->mixRotate;
    self->mixX = data->mixX;
    self->mixY = data->mixY;
    return self;
}

// Frees the bone pointer array and the work buffers. The bones, the target slot and the data are
// left alone, as they are merely referenced here.
void spPathConstraint_dispose(spPathConstraint* self)
{
    SP_FREE(self->bones);
    SP_FREE(self->spaces);
    SP_FREE(self->positions);
    SP_FREE(self->world);
    SP_FREE(self->curves);
    SP_FREE(self->lengths);
    SP_FREE(self);
}

void spPathConstraint_update(spPathConstraint* self)
{
    if (self->mixRotate == 0 && self->mixX == 0 && self->mixY == 0) return;
    if (!self->target) return;
    spAttachment* attachment = self->target->attachment;
    if (!attachment || attachment->type != SP_ATTACHMENT_PATH) return;
    spPathAttachment* path = reinterpret_cast<spPathAttachment*>(attachment);
    // The sampler indexes the stored lengths without a check of its own, so a path that is too
    // short must be turned away here.
    if (!PathIsUsable(path)) return;

    const spPathConstraintData* data = self->data;
    float mixRotate = self->mixRotate, mixX = self->mixX, mixY = self->mixY;
    bool tangents = data->rotateMode == SP_ROTATE_MODE_TANGENT;
    bool scale = data->rotateMode == SP_ROTATE_MODE_CHAIN_SCALE;
    int boneCount = self->bonesCount;
    // Chain modes aim a bone from its own point to the next one, so three bones need four points.
    // Tangent mode takes the angle at the point itself and needs three.
    int spacesCount = tangents ? boneCount : boneCount + 1;
    float* spaces = Resize(&self->spaces, &self->spacesCount, spacesCount);
    float* lengths = scale ? Resize(&self->lengths, &self->lengthsCount, boneCount) : nullptr;
    float spacing = self->spacing;
    spaces[0] = 0;

    auto worldLength = [](const spBone* bone, float setupLength) {
        // The bone's x axis (a, c) carries its world scale, so this is the setup length as it
        // appears in the world.
        float x = setupLength * bone->a, y = setupLength * bone->c;
        return sqrtf(x * x + y * y);
    };
    switch (data->spacingMode) {
    case SP_SPACING_MODE_PERCENT:
        if (scale) {
            for (int i = 0; i < spacesCount - 1; ++i) {
                const spBone* bone = self->bones[i];
                float setupLength = bone->data->length;
                lengths[i] = setupLength < EPSILON ? 0 : worldLength(bone, setupLength);
            }
        }
        // The values are still fractions here. The sampler multiplies them by the path length, so
        // 0.25 on a path of 200 becomes a gap of 50.
        for (int i = 1; i < spacesCount; ++i) spaces[i] = spacing;
        break;
    case SP_SPACING_MODE_PROPORTIONAL: {
        float sum = 0;
        for (int i = 0; i < spacesCount - 1; ++i) {
            const spBone* bone = self->bones[i];
            float setupLength = bone->data->length;
            if (setupLength < EPSILON) {
                if (scale) lengths[i] = 0;
                spaces[i + 1] = spacing;
            } else {
                float length = worldLength(bone, setupLength);
                if (scale) lengths[i] = length;
                spaces[i + 1] = length;
                sum += length;
            }
        }
        if (sum > 0) {
            // The sampler later multiplies by pathLength / spacesCount, which cancels the
            // spacesCount here. Bones of 10 and 30 with spacing 1 and three points get 0.75 and
            // 2.25; on a path of 200 these turn into 50 and 150.
            sum = static_cast<float>(spacesCount) / sum * spacing;
            for (int i = 1; i < spacesCount; ++i) spaces[i] *= sum;
        }
        break;
    }
    default: {
        bool lengthSpacing = data->spacingMode == SP_SPACING_MODE_LENGTH;
        for (int i = 0; i < spacesCount - 1; ++i) {
            const spBone* bone = self->bones[i];
            float setupLength = bone->data->length;
            if (setupLength < EPSILON) {
                if (scale) lengths[i] = 0;
                spaces[i + 1] = spacing;
            } else {
                float length = worldLength(bone, setupLength);
                if (scale) lengths[i] = length;
                // Dividing by setupLength applies the bone's world scale to the spacing too. With
                // setup length 50, world length 100 and spacing 10, length mode gives 120 and the
                // other gives 20.
                spaces[i + 1] = (lengthSpacing ? setupLength + spacing : spacing) * length / setupLength;
            }
        }
        break;
    }
    }

    const float* positions = spPathConstraint_computeWorldPositions(self, path, spacesCount, tangents);
    float boneX = positions[0], boneY = positions[1], offsetRotation = data->offsetRotation;
    bool tip;
    if (offsetRotation == 0) {
        tip = data->rotateMode == SP_ROTATE_MODE_CHAIN;
    } else {
        tip = false;
        const spBone* p = self->target->bone;
        // A determinant that is not positive means the target bone is mirrored or flat, and the
        // offset then turns the other way.
        offsetRotation *= p->a * p->d - p->b * p->c > 0 ? SP_DEG_RAD : -SP_DEG_RAD;
    }
    for (int i = 0, p = 3; i < boneCount; ++i, p += 3) {
        spBone* bone = self->bones[i];
        bone->worldX += (boneX - bone->worldX) * mixX;
        bone->worldY += (boneY - bone->worldY) * mixY;
        float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
        if (scale) {
            float length = lengths[i];
            if (length != 0) {
                // Stretches the x axis until the bone reaches the next point, weighted by the mix.
                // A distance of 150 for a length of 100 at mix 0.5 gives a factor of 1.25.
                float s = (sqrtf(dx * dx + dy * dy) / length - 1) * mixRotate + 1;
                bone->a *= s;
                bone->c *= s;
            }
        }
        boneX = x;
        boneY = y;
        if (mixRotate > 0) {
            float a = bone->a, b = bone->b, c = bone->c, d = bone->d, r;
            // Slot p - 1 holds the angle of the bone's own point. With a zero gap both points
            // coincide and dx, dy give no direction, so the tangent stored for the next point is
            // used.
            if (tangents) r = positions[p - 1];
            else if (spaces[i + 1] == 0) r = positions[p + 2];
            else r = atan2f(dy, dx);
            // The offset, already in radians, is scaled by the degree factor
            // once more here and added on top of the full offset below.
            r -= atan2f(c, a) - offsetRotation * SP_DEG_RAD;
            if (tip) {
                float co = cosf(r), si = sinf(r);
                float length = bone->data->length;
                // Moves the start of the next bone from the sampled point towards where this
                // bone's tip really lands. At full mix the bones stay joined even if their lengths
                // differ from the gaps.
                boneX += (length * (co * a - si * c) - dx) * mixRotate;
                boneY += (length * (si * a + co * c) - dy) * mixRotate;
            } else {
                r += offsetRotation;
            }
            // Brings the turn back by one full circle so that the mix takes the short way: 270
            // degrees becomes -90, and half of it is -45 rather than 135.
            if (r > SP_PI) r -= SP_PI2;
            else if (r < -SP_PI) r += SP_PI2;
            r *= mixRotate;
            float co = cosf(r), si = sinf(r);
            bone->a = co * a - si * c;
            bone->b = co * b - si * d;
            bone->c = si * a + co * c;
            bone->d = si * b + co * d;
        }
        // Also needed when no rotation is mixed in, since the world position may have changed
        // above.
        spBone_updateAppliedTransform(bone);
    }
}

// Returns a buffer owned by the constraint, which the next call may overwrite or free. The spaces
// list must hold spacesCount entries and the path must have passed PathIsUsable.
float* spPathConstraint_computeWorldPositions(spPathConstraint* self, spPathAttachment* path, int spacesCount,
                                              int tangents)
{
    spSlot* target = self->target;
    float position = self->position;
    const float* spaces = self->spaces;
    // In tangent mode the bone loop still reads x and y one point past the last, without using
    // them. The two extra floats keep that read inside the buffer.
    float* out = Resize(&self->positions, &self->positionsCount, spacesCount * 3 + 2);
    bool closed = path->closed != 0;
    int verticesLength = path->super.worldVerticesLength;
    int curveCount = verticesLength / 6, prevCurve = NONE;
    const spPathConstraintData* data = self->data;

    if (!path->constantSpeed) {
        const float* lengths = path->lengths;
        // From here on curveCount is the index of the last segment, not a count.
        curveCount -= closed ? 1 : 2;
        float pathLength = lengths[curveCount];
        if (data->positionMode == SP_POSITION_MODE_PERCENT) position *= pathLength;
        float multiplier = SpacingMultiplier(data->spacingMode, pathLength, spacesCount);
        float* world = Resize(&self->world, &self->worldCount, 8);
        for (int i = 0, o = 0, curve = 0; i < spacesCount; ++i, o += 3) {
            float space = spaces[i] * multiplier;
            position += space;
            float p = position;
            if (closed) {
                // fmodf keeps the sign of its input, so a negative remainder is lifted by one lap:
                // -30 on a path of 100 becomes 70. Wrapping can also land on an earlier curve,
                // hence the search from 0.
                p = fmodf(p, pathLength);
                if (p < 0) p += pathLength;
                curve = 0;
            } else if (p < 0) {
                if (prevCurve != BEFORE) {
                    prevCurve = BEFORE;
                    spVertexAttachment_computeWorldVertices(&path->super, target, 2, 4, world, 0, 2);
                }
                AddBeforePosition(p, world, 0, out, o);
                continue;
            } else if (p > pathLength) {
                if (prevCurve != AFTER) {
                    prevCurve = AFTER;
                    spVertexAttachment_computeWorldVertices(&path->super, target, verticesLength - 6, 4, world, 0, 2);
                }
                AddAfterPosition(p - pathLength, world, 0, out, o);
                continue;
            }
            curve = FindSpan(lengths, curve, curveCount, p);
            if (curve != prevCurve) {
                prevCurve = curve;
                if (closed && curve == curveCount) {
                    // The closing curve runs from the last knot and its outgoing handle to the
                    // incoming handle and point of the first knot, which lie at opposite ends of
                    // the vertex list.
                    spVertexAttachment_computeWorldVertices(&path->super, target, verticesLength - 4, 4, world, 0, 2);
                    spVertexAttachment_computeWorldVertices(&path->super, target, 0, 4, world, 4, 2);
                } else {
                    spVertexAttachment_computeWorldVertices(&path->super, target, curve * 6 + 2, 8, world, 0, 2);
                }
            }
            AddCurvePosition(p, world[0], world[1], world[2], world[3], world[4], world[5], world[6], world[7], out,
                             o, tangents || (i > 0 && space == 0));
        }
        return out;
    }

    float* world;
    if (closed) {
        // Loads the vertices from the first knot on, then appends its incoming handle and repeats
        // the knot. Three knots of 18 floats become 20: one start point plus three curves of six
        // floats.
        verticesLength += 2;
        world = Resize(&self->world, &self->worldCount, verticesLength);
        spVertexAttachment_computeWorldVertices(&path->super, target, 2, verticesLength - 4, world, 0, 2);
        spVertexAttachment_computeWorldVertices(&path->super, target, 0, 2, world, verticesLength - 4, 2);
        world[verticesLength - 2] = world[0];
        world[verticesLength - 1] = world[1];
    } else {
        curveCount--;
        verticesLength -= 4;
        world = Resize(&self->world, &self->worldCount, verticesLength);
        spVertexAttachment_computeWorldVertices(&path->super, target, 2, verticesLength, world, 0, 2);
    }

    float* curves = Resize(&self->curves, &self->curvesCount, curveCount);
    float pathLength = 0;
    float x1 = world[0], y1 = world[1];
    for (int i = 0, w = 2; i < curveCount; ++i, w += 6) {
        float cx1 = world[w], cy1 = world[w + 1], cx2 = world[w + 2], cy2 = world[w + 3];
        float x2 = world[w + 4], y2 = world[w + 5];
        // Forward differencing measures the curve as four chords at quarter steps, with additions
        // instead of a full evaluation per point. The sum approximates the true length.
        float tmpx = (x1 - cx1 * 2 + cx2) * 0.1875f, tmpy = (y1 - cy1 * 2 + cy2) * 0.1875f;
        float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.09375f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.09375f;
        float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
        float dfx = (cx1 - x1) * 0.75f + tmpx + dddfx * 0.16666667f;
        float dfy = (cy1 - y1) * 0.75f + tmpy + dddfy * 0.16666667f;
        pathLength += sqrtf(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        pathLength += sqrtf(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        pathLength += sqrtf(dfx * dfx + dfy * dfy);
        dfx += ddfx + dddfx;
        dfy += ddfy + dddfy;
        pathLength += sqrtf(dfx * dfx + dfy * dfy);
        // A running total over the whole path, as FindSpan expects, not the length of this curve
        // alone.
        curves[i] = pathLength;
        x1 = x2;
        y1 = y2;
    }

    if (data->positionMode == SP_POSITION_MODE_PERCENT) position *= pathLength;
    float multiplier = SpacingMultiplier(data->spacingMode, pathLength, spacesCount);

    float* segments = self->segments;
    float curveLength = 0;
    float cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0, x2 = 0, y2 = 0;
    for (int i = 0, o = 0, curve = 0, segment = 0; i < spacesCount; ++i, o += 3) {
        float space = spaces[i] * multiplier;
        position += space;
        float p = position;
        if (closed) {
            p = fmodf(p, pathLength);
            if (p < 0) p += pathLength;
            curve = 0;
        } else if (p < 0) {
            AddBeforePosition(p, world, 0, out, o);
            continue;
        } else if (p > pathLength) {
            AddAfterPosition(p - pathLength, world, verticesLength - 4, out, o);
            continue;
        }
        curve = FindSpan(curves, curve, curveCount - 1, p);
        if (curve != prevCurve) {
            prevCurve = curve;
            int ii = curve * 6;
            x1 = world[ii];
            y1 = world[ii + 1];
            cx1 = world[ii + 2];
            cy1 = world[ii + 3];
            cx2 = world[ii + 4];
            cy2 = world[ii + 5];
            x2 = world[ii + 6];
            y2 = world[ii + 7];
            // The same differencing with ten steps. The finer table is built just for curves that
            // a point falls on, and is reused while following points stay on the same curve.
            float tmpx = (x1 - cx1 * 2 + cx2) * 0.03f, tmpy = (y1 - cy1 * 2 + cy2) * 0.03f;
            float dddfx = ((cx1 - cx2) * 3 - x1 + x2) * 0.006f, dddfy = ((cy1 - cy2) * 3 - y1 + y2) * 0.006f;
            float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
            float dfx = (cx1 - x1) * 0.3f + tmpx + dddfx * 0.16666667f;
            float dfy = (cy1 - y1) * 0.3f + tmpy + dddfy * 0.16666667f;
            curveLength = sqrtf(dfx * dfx + dfy * dfy);
            segments[0] = curveLength;
            for (int k = 1; k < 8; ++k) {
                dfx += ddfx;
                dfy += ddfy;
                ddfx += dddfx;
                ddfy += dddfy;
                curveLength += sqrtf(dfx * dfx + dfy * dfy);
                segments[k] = curveLength;
            }
            dfx += ddfx;
            dfy += ddfy;
            curveLength += sqrtf(dfx * dfx + dfy * dfy);
            segments[8] = curveLength;
            // ddfx was not advanced after the ninth chord, so its missing increment dddfx is added
            // here.
            dfx += ddfx + dddfx;
            dfy += ddfy + dddfy;
            curveLength += sqrtf(dfx * dfx + dfy * dfy);
            segments[9] = curveLength;
            segment = 0;
        }
        // p goes from a fraction of the curve to a distance, then to a fraction of one chord.
        // Chord 3 covered by half gives 3.5, and times 0.1 the Bezier parameter 0.35.
        p *= curveLength;
        segment = FindSpan(segments, segment, 9, p);
        if (segment > 0) p += static_cast<float>(segment);
        AddCurvePosition(p * 0.1f, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents || (i > 0 && space == 0));
    }
    return out;
}
