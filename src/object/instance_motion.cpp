/*
 * Keeps an instance's two forms of velocity in step, applies friction and gravity, and moves
 * instances along paths. The setters store one value and then recompute the other pair, which also
 * marks the bounding box dirty and queues a tree update. StartPath fills in the path state that
 * each AdvancePath call then steps forward, placing the instance itself and leaving its speed at
 * zero.
 */
#include <cmath>

#include "object/instance.h"
#include "object/path.h"
#include "object/path_table.h"

// An instance's velocity is kept twice, as direction and speed and as
// horizontal and vertical speed; setting one pair recomputes the other.
// Directions are degrees counter-clockwise with y growing downwards.

namespace {

constexpr float kPi = 3.1415927f;

// What an instance does at the end of its path.
enum : int32_t {
    kPathEndStop = 0,
    kPathEndRestart = 1,
    kPathEndContinue = 2,
    kPathEndReverse = 3,
};

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// A value within 0.0001 of a whole number becomes that number (halves to even).
float Snap(float v)
{
    const float whole = std::nearbyint(v);
    return std::fabs(v - whole) < 0.0001f ? whole : v;
}

} // namespace

void CInstance::ComputeDirectionAndSpeed()
{
    const float h = i_hspeed;
    const float v = i_vspeed;
    float direction = 0.0f;
    if (h != 0.0f) {
        const float a = std::atan2(v, h) * 180.0f / kPi;
        // atan2 measures clockwise here since y points down, so the sign is flipped: h 1, v 1
        // gives 45 and becomes 315, while h 1, v -1 gives -45 and becomes 45. With both speeds
        // zero the direction falls back to 0.
        direction = a <= 0.0f ? -a : 360.0f - a;
    } else if (v > 0.0f) {
        direction = 270.0f;
    } else if (v < 0.0f) {
        direction = 90.0f;
    }
    // Snapping comes before fmod so that a value just under 360 becomes 360 and then 0.
    i_direction = std::fmod(Snap(direction), 360.0f);
    i_speed = Snap(std::sqrt(h * h + v * v));
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::ComputeHVSpeed()
{
    const float radians = Radians(i_direction);
    // Snap removes rounding residue: at direction 90 and speed 4 the cosine term is tiny but not
    // zero, and hspeed becomes 0 while vspeed becomes -4. A speed of zero leaves i_direction as it
    // was.
    i_hspeed = Snap(std::cos(radians) * i_speed);
    i_vspeed = Snap(-std::sin(radians) * i_speed);
    m_Instflags |= INSTANCE_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetDirection(float degrees)
{
    // fmod keeps the sign of its input, so -90 stays -90 and needs the 360 added to become 270.
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    i_direction = d;
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float speed)
{
    // An unchanged speed skips the recompute and the tree update. A negative speed is kept as
    // given and moves the instance against its direction.
    if (speed == i_speed) return;
    i_speed = speed;
    ComputeHVSpeed();
}

void CInstance::SetHSpeed(float speed)
{
    if (speed == i_hspeed) return;
    i_hspeed = speed;
    ComputeDirectionAndSpeed();
}

void CInstance::SetVSpeed(float speed)
{
    if (speed == i_vspeed) return;
    i_vspeed = speed;
    ComputeDirectionAndSpeed();
}

void CInstance::AddMotion(float degrees, float length)
{
    // Adds a vector to the current motion: hspeed 3 plus length 4 at 270 degrees gives vspeed 4
    // and a speed of 5.
    const float radians = Radians(degrees);
    i_hspeed += std::cos(radians) * length;
    i_vspeed -= std::sin(radians) * length;
    ComputeDirectionAndSpeed();
}

void CInstance::ApplyFrictionAndGravity()
{
    if (i_friction != 0.0f) {
        const float s = i_speed > 0.0f ? i_speed - i_friction : i_speed + i_friction;
        // Friction that would carry the speed past zero stops the instance instead: 0.3 with
        // friction 0.5 would give -0.2 and becomes 0. An instance at rest is not set moving by
        // friction.
        if ((i_speed > 0.0f && s < 0.0f) || (i_speed < 0.0f && s > 0.0f)) {
            i_speed = 0.0f;
            ComputeHVSpeed();
        } else if (i_speed != 0.0f && s != i_speed) {
            i_speed = s;
            ComputeHVSpeed();
        }
    }
    if (i_gravity != 0.0f) AddMotion(i_gravitydir, i_gravity);
}

void CInstance::StartPath(int32_t index, float speed, float scale, float orientation, bool relative, int32_t endAction)
{
    SetPathIndex(index);
    if (index < 0) return;
    const CPath* path = Path_Get(index);
    // A missing path or one without length detaches the instance again, as a negative scale does
    // below.
    if (!path || !(path->GetLength() > 0.0f)) {
        SetPathIndex(-1);
        return;
    }
    PathTimelineState* p = GetPathState();
    p->i_pathspeed = speed;
    p->i_pathposition = speed < 0.0f ? 1.0f : 0.0f;
    p->i_pathpositionprevious = p->i_pathposition;
    p->i_pathscale = scale;
    if (scale < 0.0f) {
        SetPathIndex(-1);
        return;
    }
    p->i_pathorientation = orientation;
    p->i_pathend = endAction;
    // A relative path is anchored where the instance stands, so nothing moves yet.
    if (relative) {
        p->i_pathxstart = i_x;
        p->i_pathystart = i_y;
        return;
    }
    float x, y, pathSpeed;
    path->GetPosition(speed >= 0.0f ? 0.0f : 1.0f, &x, &y, &pathSpeed);
    SetPosition(x, y);
    // The anchor is the point at position 0 even when playing backwards, since AdvancePath
    // measures its offsets from there.
    path->GetPosition(0.0f, &p->i_pathxstart, &p->i_pathystart, &pathSpeed);
}

bool CInstance::AdvancePath()
{
    if (!pPath) return false;
    PathTimelineState& p = *pPath;
    const CPath* path = Path_Get(p.i_pathindex);
    if (!path) return false;
    const float length = path->GetLength();
    if (!(length > 0.0f)) return false;

    const float theta = Radians(p.i_pathorientation);
    const float c = std::cos(theta), s = std::sin(theta);
    float px, py, pointSpeed;
    path->GetPosition(p.i_pathposition, &px, &py, &pointSpeed);
    // The step is a fraction of the path's length. Point speed 100, scale 1, path speed 5 and
    // length 200 advance the position by 0.025; scale 2 halves that, as the drawn-out path is
    // twice as long.
    SetPathPosition(pointSpeed / (p.i_pathscale * 100.0f) * p.i_pathspeed / length + p.i_pathposition);

    bool ended = false;
    float& position = p.i_pathposition;
    if (!(position > 0.0f && position < 1.0f)) {
        ended = p.i_pathspeed != 0.0f;
        // Exactly 0 or 1 counts as an end only when the path speed points outwards.
        const bool atStart = position < 0.0f || (position == 0.0f && p.i_pathspeed < 0.0f);
        const bool atFinish = position > 1.0f || (position == 1.0f && p.i_pathspeed > 0.0f);
        switch (p.i_pathend) {
        case kPathEndStop:
            if (atStart) {
                position = 0.0f;
                SetPathIndex(-1);
            } else if (atFinish) {
                position = 1.0f;
                SetPathIndex(-1);
            }
            break;
        case kPathEndRestart:
            // The overshoot is carried into the next lap: 1.02 becomes 0.02.
            if (atStart) position += 1.0f;
            else if (atFinish) position -= 1.0f;
            break;
        case kPathEndContinue: {
            // The anchor shifts by the scaled and turned offset from start to finish, so the next
            // lap begins where this one ended. A path ending 100 to the right moves it 100 per
            // lap.
            const float dx = path->GetX(1.0f) - path->GetX(0.0f);
            const float dy = path->GetY(1.0f) - path->GetY(0.0f);
            const float ddx = (c * dx + s * dy) * p.i_pathscale;
            const float ddy = (c * dy - s * dx) * p.i_pathscale;
            if (atStart) {
                p.i_pathxstart -= ddx;
                p.i_pathystart -= ddy;
                position += 1.0f;
            } else if (atFinish) {
                p.i_pathxstart += ddx;
                p.i_pathystart += ddy;
                position -= 1.0f;
            }
            break;
        }
        case kPathEndReverse:
            if (atStart) {
                position = -position;
                p.i_pathspeed = std::fabs(p.i_pathspeed);
            } else if (atFinish) {
                // The overshoot is reflected, 1.03 becoming 0.97, and the sign of the speed is set
                // by which end was reached.
                position = 2.0f - position;
                p.i_pathspeed = -std::fabs(p.i_pathspeed);
            }
            break;
        default:
            position = 1.0f;
            SetPathIndex(-1);
            break;
        }
    }

    float qx, qy, x0, y0, unused;
    path->GetPosition(position, &qx, &qy, &unused);
    path->GetPosition(0.0f, &x0, &y0, &unused);
    const float dx = qx - x0, dy = qy - y0;
    const float nx = (c * dx + s * dy) * p.i_pathscale + p.i_pathxstart;
    const float ny = (c * dy - s * dx) * p.i_pathscale + p.i_pathystart;
    // The step just made is briefly stored as velocity so that i_direction follows the path.
    if (nx - i_x != i_hspeed) {
        i_hspeed = nx - i_x;
        ComputeDirectionAndSpeed();
    }
    if (ny - i_y != i_vspeed) {
        i_vspeed = ny - i_y;
        ComputeDirectionAndSpeed();
    }
    // Zeroing the speed keeps that direction but clears hspeed and vspeed, so the step is not left
    // behind as velocity.
    if (i_speed != 0.0f) {
        i_speed = 0.0f;
        ComputeHVSpeed();
    }
    SetPosition(nx, ny);
    return ended;
}
