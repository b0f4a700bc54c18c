/*
 * Checks how bones get their world transforms: parent chains, transform modes, and the IK,
 * transform and path constraints. Skeletons come from HandSkeleton, built bone by bone, or from
 * JSON. A test fills in the data first, creates the skeleton from it, runs
 * spSkeleton_updateWorldTransform and compares bones with values worked out by hand. Changes to a
 * bone, a constraint or the skeleton show up only after the next update, and the data has to
 * outlive the skeleton.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "skeleton/attachment.h"
#include "skeleton/bone.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton_fixture.h"

namespace {

constexpr float kTolerance = 1e-3f;

// A skeleton data built by hand: bone i's parent is parents[i] (-1 for none).
struct HandSkeleton {
    spSkeletonData* data = spSkeletonData_create();
    spSkeleton* skeleton = nullptr;

    // Appends one bone and returns its data, which the test may go on editing until the first
    // Pose(). The array holds pointers, so growing it may move the array but leaves bone pointers
    // returned earlier valid.
    spBoneData* AddBone(const char* name, int parent, float x, float y, float rotation, float length = 0)
    {
        spBoneData** bones = SP_REALLOC(data->bones, spBoneData*, data->bonesCount + 1);
        data->bones = bones;
        // The parent has to be a bone added earlier, because the new slot at bonesCount is not
        // filled yet. The index given to the bone is the place it is stored at below.
        spBoneData* bone = spBoneData_create(data->bonesCount, name, parent >= 0 ? bones[parent] : nullptr);
        bone->x = x;
        bone->y = y;
        bone->rotation = rotation;
        bone->length = length;
        bones[data->bonesCount++] = bone;
        return bone;
    }
    // Creates the skeleton on the first call and reuses it afterwards, so bones and constraints
    // have to be in the data before that call.
    spSkeleton* Pose()
    {
        if (!skeleton) skeleton = spSkeleton_create(data);
        spSkeleton_updateWorldTransform(skeleton);
        return skeleton;
    }
    ~HandSkeleton()
    {
        // The skeleton refers to the data, so it is disposed first. It stays null when Pose() was
        // not called.
        if (skeleton) spSkeleton_dispose(skeleton);
        spSkeletonData_dispose(data);
    }
};

void ExpectMatrix(const spBone* bone, float a, float b, float c, float d, float x, float y)
{
    EXPECT_NEAR(bone->a, a, kTolerance) << bone->data->name;
    EXPECT_NEAR(bone->b, b, kTolerance) << bone->data->name;
    EXPECT_NEAR(bone->c, c, kTolerance) << bone->data->name;
    EXPECT_NEAR(bone->d, d, kTolerance) << bone->data->name;
    EXPECT_NEAR(bone->worldX, x, kTolerance) << bone->data->name;
    EXPECT_NEAR(bone->worldY, y, kTolerance) << bone->data->name;
}

TEST(SkeletonPose, ChainsWorldTransformsThroughParents)
{
    HandSkeleton hand;
    hand.AddBone("root", -1, 0, 0, 0);
    hand.AddBone("upper", 0, 10, 0, 90, 100);
    hand.AddBone("lower", 1, 100, 0, -90, 50);
    spSkeleton* skeleton = hand.Pose();
    // "upper" starts at (10, 0) and is turned by 90 degrees, so the 100 units to "lower" run
    // straight up to (10, 100). The -90 degrees of "lower" cancel the turn, which leaves it
    // unrotated.
    ExpectMatrix(skeleton->bones[1], 0, -1, 1, 0, 10, 0);
    ExpectMatrix(skeleton->bones[2], 1, 0, 0, 1, 10, 100);

    // Skeleton position and scale enter at the root only.
    skeleton->x = 5;
    skeleton->y = 7;
    skeleton->scaleX = 2;
    spSkeleton_updateWorldTransform(skeleton);
    ExpectMatrix(skeleton->bones[0], 2, 0, 0, 1, 5, 7);
    // The horizontal scale doubles the 10 units to "upper": 5 + 2 x 10 = 25. The step to "lower"
    // points up, where the scale is still 1, so it ends at 7 + 100 = 107.
    ExpectMatrix(skeleton->bones[1], 0, -2, 1, 0, 25, 7);
    ExpectMatrix(skeleton->bones[2], 2, 0, 0, 1, 25, 107);

    float wx, wy;
    spBone_localToWorld(skeleton->bones[2], 3, 4, &wx, &wy);
    // From the bone at (25, 107) with horizontal scale 2: 25 + 2 x 3 = 31 and 107 + 4 = 111. The
    // way back has to undo the scale as well.
    EXPECT_NEAR(wx, 31, kTolerance);
    EXPECT_NEAR(wy, 111, kTolerance);
    float lx, ly;
    spBone_worldToLocal(skeleton->bones[2], wx, wy, &lx, &ly);
    EXPECT_NEAR(lx, 3, kTolerance);
    EXPECT_NEAR(ly, 4, kTolerance);
    EXPECT_NEAR(spBone_getWorldRotationX(skeleton->bones[1]), 90, kTolerance);
}

TEST(SkeletonPose, InheritsByTransformMode)
{
    HandSkeleton hand;
    spBoneData* parent = hand.AddBone("parent", -1, 0, 0, 30);
    parent->scaleX = 2;
    parent->scaleY = -3;  // mirrored
    struct ModeCase {
        int mode;
        float a, b, c, d;
    };
    const float c30 = cosf(30 * SP_DEG_RAD), s30 = sinf(30 * SP_DEG_RAD);
    // Expected results for a parent turned by 30 degrees and scaled by 2 and -3. Normal mode keeps
    // all of it, translation-only drops rotation and scale, no-scale brings the axes to length 1
    // but keeps the mirroring, and the last mode leaves the plain rotation.
    const ModeCase cases[] = {
        {SP_TRANSFORMMODE_NORMAL, 2 * c30, 3 * s30, 2 * s30, -3 * c30},
        {SP_TRANSFORMMODE_ONLYTRANSLATION, 1, 0, 0, 1},
        {SP_TRANSFORMMODE_NOSCALE, c30, s30, s30, -c30},
        {SP_TRANSFORMMODE_NOSCALEORREFLECTION, c30, -s30, s30, c30},
    };
    // The children all hang on bone 0 and are told apart by index, not by name: cases[i] belongs
    // to bone i + 1.
    for (const ModeCase& c : cases) hand.AddBone("child", 0, 4, 0, 0)->transformMode = c.mode;
    spSkeleton* skeleton = hand.Pose();
    for (int i = 0; i < 4; ++i) {
        const ModeCase& c = cases[i];
        const spBone* bone = skeleton->bones[i + 1];
        SCOPED_TRACE(c.mode);
        // The position is the same in these modes: 4 units along the parent's axis, doubled by its
        // scale, give 8 units at 30 degrees. The mode affects only the child's own axes.
        ExpectMatrix(bone, c.a, c.b, c.c, c.d, 8 * c30, 8 * s30);
    }
}

TEST(SkeletonPose, RecoversTheAppliedTransformFromTheWorldTransform)
{
    HandSkeleton hand;
    hand.AddBone("root", -1, 3, 4, 20);
    spBoneData* child = hand.AddBone("child", 0, 12, -5, 35);
    child->scaleX = 1.5f;
    child->scaleY = 0.5f;
    spSkeleton* skeleton = hand.Pose();
    spBone* bone = skeleton->bones[1];
    // Works back from the world transform to values relative to the parent: the child faces 20 +
    // 35 = 55 degrees in the world, and taking off the root's 20 gives 35 again.
    spBone_updateAppliedTransform(bone);
    EXPECT_NEAR(bone->ax, 12, kTolerance);
    EXPECT_NEAR(bone->ay, -5, kTolerance);
    EXPECT_NEAR(bone->arotation, 35, kTolerance);
    EXPECT_NEAR(bone->ascaleX, 1.5f, kTolerance);
    EXPECT_NEAR(bone->ascaleY, 0.5f, kTolerance);
    EXPECT_NEAR(bone->ashearY, 0, kTolerance);
}

TEST(SkeletonPose, TwoBoneIkReachesItsTarget)
{
    auto hero = LoadHero();
    ASSERT_NE(hero->data, nullptr) << hero->Error();
    spSkeleton* skeleton = spSkeleton_create(hero->data);
    spIkConstraint* ik = spSkeleton_findIkConstraint(skeleton, "reach");
    ASSERT_NE(ik, nullptr);
    EXPECT_TRUE(ik->active);

    // Mix 0 in the data: the chain keeps its setup pose.
    spSkeleton_updateWorldTransform(skeleton);
    // The bone pointer stays valid across updates, so the loops below read fresh values through
    // it.
    const spBone* lower = spSkeleton_findBone(skeleton, "lower");
    EXPECT_NEAR(lower->worldX, 10, kTolerance);
    EXPECT_NEAR(lower->worldY, 100, kTolerance);

    // The chain starts at (10, 0) and reaches 200 units, two bones of 100. These targets lie about
    // 152, 127 and 122 units away, so both bend directions have a solution and the tip must meet
    // the target in each.
    const float targets[][2] = {{150, 60}, {-80, 90}, {30, -120}};
    for (int bend : {1, -1}) {
        for (const auto& target : targets) {
            spBone* targetBone = spSkeleton_findBone(skeleton, "target");
            targetBone->x = target[0];
            targetBone->y = target[1];
            ik->mix = 1;
            ik->bendDirection = bend;
            spSkeleton_updateWorldTransform(skeleton);
            float tipX, tipY;
            spBone_localToWorld(lower, 100, 0, &tipX, &tipY);
            EXPECT_NEAR(tipX, target[0], 0.05f) << bend;
            EXPECT_NEAR(tipY, target[1], 0.05f) << bend;
            // The upper bone still starts where its setup puts it.
            EXPECT_NEAR(spSkeleton_findBone(skeleton, "upper")->worldX, 10, kTolerance);
        }
    }

    // Out of reach: the chain points straight at the target.
    spBone* targetBone = spSkeleton_findBone(skeleton, "target");
    // The target is 400 units from the chain's start, twice its reach, so the straight chain ends
    // at 10 + 200 = 210.
    targetBone->x = 410;
    targetBone->y = 0;
    spSkeleton_updateWorldTransform(skeleton);
    float tipX, tipY;
    spBone_localToWorld(lower, 100, 0, &tipX, &tipY);
    EXPECT_NEAR(tipX, 210, 0.05f);
    EXPECT_NEAR(tipY, 0, 0.05f);
    // Disposed while hero, which holds the data, is still in scope.
    spSkeleton_dispose(skeleton);
}

TEST(SkeletonPose, OneBoneIkOnARootBonePointsAtTheTarget)
{
    HandSkeleton hand;
    spBoneData* arm = hand.AddBone("arm", -1, 10, 10, 0, 20);
    spBoneData* target = hand.AddBone("target", -1, 10, 60, 0);
    // The arrays come from SP_CALLOC because they pass to the skeleton data, which releases them
    // when HandSkeleton disposes of it. The size 1 is the room for the single constraint added
    // below.
    hand.data->ikConstraints = SP_CALLOC(spIkConstraintData*, 1);
    // The mix is not set here, so the constraint works with the value that
    // spIkConstraintData_create gives it.
    spIkConstraintData* ik = spIkConstraintData_create("ik");
    ik->bones = SP_CALLOC(spBoneData*, 1);
    ik->bones[0] = arm;
    ik->bonesCount = 1;
    ik->target = target;
    ik->stretch = 1;
    hand.data->ikConstraints[hand.data->ikConstraintsCount++] = ik;
    spSkeleton* skeleton = hand.Pose();
    const spBone* bone = skeleton->bones[0];
    // The target is straight above the arm, at the same horizontal position, hence 90 degrees.
    EXPECT_NEAR(spBone_getWorldRotationX(bone), 90, kTolerance);
    // Stretched from length 20 to the 50 units between bone and target.
    EXPECT_NEAR(bone->ascaleX, 2.5f, kTolerance);
    float tipX, tipY;
    // The point 20 is in the bone's own units; the stretch of 2.5 makes it 50 world units, which
    // ends exactly on the target.
    spBone_localToWorld(bone, 20, 0, &tipX, &tipY);
    EXPECT_NEAR(tipX, 10, kTolerance);
    EXPECT_NEAR(tipY, 60, kTolerance);
}

// Appends a transform constraint of one bone towards the target, all mixes
// zero, to the data's constraint array (which the test sized).
spTransformConstraintData* AddTransformConstraint(HandSkeleton& hand, spBoneData* bone, spBoneData* target)
{
    spTransformConstraintData* t = spTransformConstraintData_create(bone->name);
    // The order equals the place in the array, so constraints are numbered in the order they were
    // added.
    t->order = hand.data->transformConstraintsCount;
    t->bones = SP_CALLOC(spBoneData*, 1);
    t->bones[0] = bone;
    t->bonesCount = 1;
    t->target = target;
    hand.data->transformConstraints[hand.data->transformConstraintsCount++] = t;
    return t;
}

TEST(SkeletonPose, TransformConstraintsPullBonesTowardsTheirTarget)
{
    HandSkeleton hand;
    hand.AddBone("root", -1, 0, 0, 0);
    spBoneData* target = hand.AddBone("target", 0, 30, 40, 60);
    target->scaleX = 2;
    target->scaleY = 2;
    spBoneData* world = hand.AddBone("world", 0, -5, 0, 10);
    spBoneData* local = hand.AddBone("local", 0, 0, 0, 0);
    local->scaleX = 4;
    local->scaleY = 4;
    // Room for exactly two constraints, one per bone in the loop; AddTransformConstraint does not
    // grow the array.
    hand.data->transformConstraints = SP_CALLOC(spTransformConstraintData*, 2);
    for (spBoneData* bone : {world, local}) {
        spTransformConstraintData* t = AddTransformConstraint(hand, bone, target);
        t->mixRotate = t->mixX = t->mixY = t->mixScaleX = t->mixScaleY = 1;
        // Constraint 0 moves "world" in world mode and constraint 1 moves "local" in local mode;
        // the line after the loop relies on this order to halve only the second one's horizontal
        // scale mix.
        t->local = bone == local;
    }
    hand.data->transformConstraints[1]->mixScaleX = 0.5f;
    spSkeleton* skeleton = hand.Pose();
    const spBone* worldBone = skeleton->bones[2];
    // With full mixes the bone's own position and 10 degrees are replaced by the target's. The
    // root neither moves nor turns, so the target's world values equal the ones it was given.
    EXPECT_NEAR(worldBone->worldX, 30, kTolerance);
    EXPECT_NEAR(worldBone->worldY, 40, kTolerance);
    EXPECT_NEAR(spBone_getWorldRotationX(worldBone), 60, kTolerance);
    EXPECT_NEAR(spBone_getWorldScaleX(worldBone), 2, kTolerance);
    EXPECT_NEAR(spBone_getWorldScaleY(worldBone), 2, kTolerance);

    // Local mode: the scale blended halfway from 4 towards the target's 2 is
    // 3, divided by the bone's own 4; the full mix gives 2 / 4.
    const spBone* localBone = skeleton->bones[3];
    EXPECT_NEAR(localBone->ascaleX, 0.75, kTolerance);
    EXPECT_NEAR(localBone->ascaleY, 0.5, kTolerance);
    EXPECT_NEAR(localBone->arotation, 60, kTolerance);
    EXPECT_NEAR(localBone->worldX, 30, kTolerance);
}

TEST(SkeletonPose, RelativeTransformConstraintsAddTheTargetsTransform)
{
    HandSkeleton hand;
    hand.AddBone("root", -1, 0, 0, 0);
    spBoneData* target = hand.AddBone("target", 0, 30, 40, 60);
    target->scaleX = 2;
    target->scaleY = 2;
    spBoneData* world = hand.AddBone("world", 0, -5, 0, 10);
    spBoneData* local = hand.AddBone("local", 0, -5, 0, 10);
    hand.data->transformConstraints = SP_CALLOC(spTransformConstraintData*, 2);
    for (spBoneData* bone : {world, local}) {
        spTransformConstraintData* t = AddTransformConstraint(hand, bone, target);
        t->mixRotate = t->mixX = t->mixY = t->mixScaleX = t->mixScaleY = t->mixShearY = 1;
        t->relative = 1;
        t->local = bone == local;
    }
    spSkeleton* skeleton = hand.Pose();
    for (const spBone* bone : {skeleton->bones[2], skeleton->bones[3]}) {
        SCOPED_TRACE(bone->data->name);
        // Relative mode adds to the bone's own setup: -5 + 30 = 25, 0 + 40 = 40, and 10 + 60 = 70
        // degrees. World and local mode agree because the root changes nothing.
        EXPECT_NEAR(bone->worldX, 25, kTolerance);
        EXPECT_NEAR(bone->worldY, 40, kTolerance);
        EXPECT_NEAR(spBone_getWorldRotationX(bone), 70, kTolerance);
        EXPECT_NEAR(spBone_getWorldScaleX(bone), 2, kTolerance);
    }
}

TEST(SkeletonPose, TwoBoneIkWithTheChildAtTheParentsOriginAimsTheParentAlone)
{
    HandSkeleton hand;
    hand.AddBone("root", -1, 0, 0, 0);
    spBoneData* parent = hand.AddBone("parent", 0, 0, 0, 0, 10);
    spBoneData* child = hand.AddBone("child", 1, 0, 0, 45, 10);
    spBoneData* target = hand.AddBone("target", 0, 0, 50, 0);
    hand.data->ikConstraints = SP_CALLOC(spIkConstraintData*, 1);
    spIkConstraintData* ik = spIkConstraintData_create("ik");
    // The parent goes first and its child second, which is the order the two-bone solver takes
    // them in.
    ik->bones = SP_CALLOC(spBoneData*, 2);
    ik->bones[0] = parent;
    ik->bones[1] = child;
    ik->bonesCount = 2;
    ik->target = target;
    hand.data->ikConstraints[hand.data->ikConstraintsCount++] = ik;
    spSkeleton* skeleton = hand.Pose();
    // With no distance between the two joints there is no triangle to solve. The parent turns to
    // the target straight above, and the child's 45 degrees from the setup are replaced by 0.
    EXPECT_NEAR(spBone_getWorldRotationX(skeleton->bones[1]), 90, kTolerance);
    EXPECT_NEAR(skeleton->bones[2]->arotation, 0, kTolerance);
}

TEST(SkeletonPose, PathConstraintLaysBonesAlongAPath)
{
    // One straight Bezier segment along x from 0 to 100. With its handles at
    // a third and two thirds the curve parameter is proportional to length;
    // with handles elsewhere only the constant-speed mode follows length.
    struct PathCase {
        const char* constantSpeed;
        const char* handles;
        float tolerance;  // arc lengths are sampled, so constant speed is approximate
    };
    // The 33.3 and 66.7 handles space the curve evenly, so even without constant speed the result
    // is nearly exact. The 10 and 90 handles make the curve parameter run unevenly, which the
    // constant-speed mode has to correct.
    const PathCase cases[] = {{"false", "33.333333, 0, 66.666667, 0", 0.01f}, {"true", "10, 0, 90, 0", 0.5f}};
    for (const PathCase& c : cases) {
        // The six path points are 12 floats. The first and last, at -10 and 110, are outer
        // handles; the segment itself uses the four in between.
        std::string json = std::string(R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 10},
            {"name": "b", "parent": "root", "length": 10}],
          "slots": [{"name": "track", "bone": "root", "attachment": "line"}],
          "path": [{"name": "follow", "bones": ["a", "b"], "target": "track", "rotateMode": "tangent",
                    "positionMode": "fixed", "position": 20, "spacingMode": "length", "spacing": 5}],
          "skins": [{"name": "default", "attachments": {"track": {"line": {"type": "path", "constantSpeed": )") +
                           c.constantSpeed + R"(, "vertexCount": 6, "vertices": [-10, 0, 0, 0, )" + c.handles +
                           R"(, 100, 0, 110, 0], "lengths": [100, 100]}}}}]})";
        SCOPED_TRACE(c.constantSpeed);
        LoadedSkeleton loaded("", json);
        ASSERT_NE(loaded.data, nullptr) << loaded.Error();
        spSkeleton* skeleton = spSkeleton_create(loaded.data);
        spSkeleton_updateWorldTransform(skeleton);
        const spBone* a = spSkeleton_findBone(skeleton, "a");
        const spBone* b = spSkeleton_findBone(skeleton, "b");
        // The first bone sits at 20, the second one bone length plus the
        // spacing further on, both facing along the path.
        EXPECT_NEAR(a->worldX, 20, c.tolerance);
        EXPECT_NEAR(a->worldY, 0, kTolerance);
        // 20 + 10 + 5 = 35: position, length of the first bone, spacing.
        EXPECT_NEAR(b->worldX, 35, c.tolerance);
        EXPECT_NEAR(spBone_getWorldRotationX(a), 0, 0.01f);

        // A path too short to hold a segment leaves the bones alone.
        spPathAttachment* line =
            reinterpret_cast<spPathAttachment*>(spSkeleton_getAttachmentForSlotName(skeleton, "track", "line"));
        ASSERT_NE(line, nullptr);
        // Six floats are three points, fewer than the four a segment needs. The update starts
        // again from the setup values, so "a" returns to 0 and does not keep the 20 from before.
        line->super.worldVerticesLength = 6;
        spSkeleton_updateWorldTransform(skeleton);
        EXPECT_NEAR(a->worldX, 0, kTolerance);
        // Puts back the full count of 12 floats before the skeleton is disposed.
        line->super.worldVerticesLength = 12;
        spSkeleton_dispose(skeleton);
    }
}

TEST(SkeletonPose, PathOffsetRotationAddsItsDegreeScaledTermOnce)
{
    // Bones on a straight path along x in tangent mode: the offset in radians
    // is added, and the same radians scaled by the degree factor once more,
    // so 90 degrees turn the bones by 90 + 90 x 0.017453292 degrees.
    struct OffsetCase {
        float offset;
        float rotation;
    };
    // The path runs at 0 degrees, so the measured rotation is the offset term alone. For 180 the
    // sum is 180 + 3.141593 = 183.141593, which is read back as -176.858407 because world
    // rotations come out between -180 and 180.
    const OffsetCase cases[] = {{0, 0}, {90, 91.570796f}, {-45, -45.785398f}, {180, -176.858407f}};
    for (const OffsetCase& c : cases) {
        std::string json = R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 10}],
          "slots": [{"name": "track", "bone": "root", "attachment": "line"}],
          "path": [{"name": "follow", "bones": ["a"], "target": "track", "rotateMode": "tangent",
                    "positionMode": "fixed", "position": 20, "spacingMode": "length", "rotation": )" +
                           std::to_string(c.offset) + R"(}],
          "skins": [{"name": "default", "attachments": {"track": {"line": {"type": "path", "constantSpeed": false,
                     "vertexCount": 6, "vertices": [-10, 0, 0, 0, 33.333333, 0, 66.666667, 0, 100, 0, 110, 0],
                     "lengths": [100, 100]}}}}]})";
        SCOPED_TRACE(c.offset);
        LoadedSkeleton loaded("", json);
        ASSERT_NE(loaded.data, nullptr) << loaded.Error();
        spSkeleton* skeleton = spSkeleton_create(loaded.data);
        spSkeleton_updateWorldTransform(skeleton);
        EXPECT_NEAR(spBone_getWorldRotationX(spSkeleton_findBone(skeleton, "a")), c.rotation, 0.01f);
        spSkeleton_dispose(skeleton);
    }
}

}  // namespace
