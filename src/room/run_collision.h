// Run commands that ask which instances of a target touch a point, a
// rectangle, an ellipse or a segment, or would meet the calling instance if
// it stood elsewhere. Targets: -3 every instance of the current room,
// 100000 or more an instance id, 0 to 99999 an object with its descendants;
// other values name nothing. Dead, deactivated and deferred-destroy
// instances never count; with notMe the calling instance (self) never does.
// Given a list, a query appends every instance found and returns null;
// otherwise it returns the first one found. Without a current room every
// query finds nothing.
//
// The rectangle, segment and placement queries search the collision tree
// once the target's instances are in it: the first query on an object marks
// it and puts its instances into the tree, the first on -3 does so for every
// object. Ids, and objects with fewer instances than the tree is high, are
// tested directly, as are the point and ellipse queries. Instances found
// through the tree come in the tree's order.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CObject;

// The error of a command that needs self when self is not an instance.
inline constexpr const char* kSelfNotInstanceText = "current self is not an instance";

// Results of Run_PrepareCollisionTree.
inline constexpr int32_t kTreeHoldsTarget = 1;
inline constexpr int32_t kTestTargetDirectly = 2;
inline constexpr int32_t kNoTarget = -1;

// Makes the tree hold every instance the target denotes when that is worth
// it; *object receives the target's object (null when none).
int32_t Run_PrepareCollisionTree(int32_t target, CObject** object);

CInstance* Run_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                  bool notMe, std::vector<CInstance*>* list);
CInstance* Run_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                             bool notMe, std::vector<CInstance*>* list);
CInstance* Run_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                              std::vector<CInstance*>* list);
// The ellipse is given by its bounding rectangle.
CInstance* Run_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                bool notMe, std::vector<CInstance*>* list);

// Instances of the target whose mask contains the point (always precise).
CInstance* Run_InstancePosition(float x, float y, int32_t target, std::vector<CInstance*>* list);
bool Run_PositionMeeting(float x, float y, int32_t target);
// Instances of the target that self would meet if it stood at (x, y); self
// is put back afterwards. A self that is not an instance is a script error.
CInstance* Run_PlaceMeeting(CInstance* self, float x, float y, int32_t target, std::vector<CInstance*>* list);
