// Steps of the calling instance towards a goal point: straight steps that
// stop at obstacles, potential-field steps that turn around them, and whole
// routes planned into a path by repeating such steps from the instance's
// position (the instance is put back afterwards). Obstacles: object -3
// means every instance (check-all) or only solid ones; any other target is
// met through place_meeting. Directions are degrees, 0 right,
// counter-clockwise on screen. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

struct PotentialSettings {
    float maxTurn = 30;
    float turnStep = 10;
    float lookAhead = 3;
    bool onSpot = true;
};

// The settings of every potential step; they last for the whole run.
extern PotentialSettings g_PotentialSettings;

// Stores the settings, each number raised to at least 1.
void PotentialSettings_Set(float maxTurn, float turnStep, float lookAhead, bool onSpot);

// The unsigned angle between two directions, 0 to 180.
float AngleDifference(float a, float b);

// Whether the instance could stand at (x, y) against the obstacles.
bool Instance_IsStepFree(CInstance* instance, float x, float y, int32_t object, bool checkAll);
// One step towards the goal; true when the goal lies within the step (even
// when it is occupied and the instance stayed).
bool Instance_LinearStep(CInstance* instance, float xgoal, float ygoal, float stepSize, int32_t object,
                         bool checkAll);
// Turns and moves one step in direction d when the turn is allowed and the
// step and look-ahead points are free.
bool Instance_TryPotentialDirection(CInstance* instance, float d, float stepSize, int32_t object, bool checkAll);
bool Instance_PotentialStep(CInstance* instance, float xgoal, float ygoal, float stepSize, int32_t object,
                            bool checkAll);
// Plans a route into the path; true when it reaches the goal. A failed plan
// leaves the route explored so far in the path.
bool LinearPath(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepSize, int32_t object,
                bool checkAll);
bool PotentialPath(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                   int32_t object, bool checkAll);
