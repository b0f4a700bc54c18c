#include <cmath>

#include "object/instance.h"

// An instance's velocity is kept twice, as direction and speed and as
// horizontal and vertical speed; setting one pair recomputes the other.
// Directions are degrees counter-clockwise with y growing downwards.

namespace {

constexpr float kPi = 3.1415927f;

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
        direction = a <= 0.0f ? -a : 360.0f - a;
    } else if (v > 0.0f) {
        direction = 270.0f;
    } else if (v < 0.0f) {
        direction = 90.0f;
    }
    i_direction = std::fmod(Snap(direction), 360.0f);
    i_speed = Snap(std::sqrt(h * h + v * v));
    m_Instflags |= INSTANCE_BBOX_DIRTY;
}

void CInstance::ComputeHVSpeed()
{
    const float radians = Radians(i_direction);
    i_hspeed = Snap(std::cos(radians) * i_speed);
    i_vspeed = Snap(-std::sin(radians) * i_speed);
    m_Instflags |= INSTANCE_BBOX_DIRTY;
}

void CInstance::SetDirection(float degrees)
{
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    i_direction = d;
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float speed)
{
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
    const float radians = Radians(degrees);
    i_hspeed += std::cos(radians) * length;
    i_vspeed -= std::sin(radians) * length;
    ComputeDirectionAndSpeed();
}

void CInstance::ApplyFrictionAndGravity()
{
    if (i_friction != 0.0f) {
        const float s = i_speed > 0.0f ? i_speed - i_friction : i_speed + i_friction;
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
