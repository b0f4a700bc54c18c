// Run commands that ask which instances of a target touch a point, or would
// meet the calling instance if it stood elsewhere. Targets: -3 every
// instance of the current room, 100000 or more an instance id, 0 to 99999
// an object with its descendants; other values name nothing. Dead,
// deactivated and deferred-destroy instances never count. Given a list, a
// query appends every instance found in walk order and returns null;
// otherwise it returns the first one found. Without a current room every
// query finds nothing.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// Instances of the target whose mask contains the point (always precise).
CInstance* Run_InstancePosition(float x, float y, int32_t target, std::vector<CInstance*>* list);
bool Run_PositionMeeting(float x, float y, int32_t target);
// Instances of the target that self would meet if it stood at (x, y); self
// is put back afterwards. A self that is not an instance is a script error.
CInstance* Run_PlaceMeeting(CInstance* self, float x, float y, int32_t target, std::vector<CInstance*>* list);
