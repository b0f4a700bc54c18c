/*
 * Exercises CSkeletonInstance directly, without the script layer: posing by frame, animations,
 * bones, slots, skins, custom attachments, copying and the link to an object's image index. Most
 * tests start from Walker, which loads a sprite and builds one instance on it; they change the
 * instance, pose it where needed, and read the result from the instance or from the skeleton's
 * bones and slots. An instance remembers the frame of its last pose, so the order of Pose calls
 * matters. Instances made from one sprite share its bone data, while slots and attachments belong
 * to each instance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/ds_list.h"
#include "object/instance.h"
#include "skeleton/animation_state.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_bounds.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_engine.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_skin_object.h"
#include "skeleton_engine_fixture.h"

namespace {

// The walker at 30 frames per second (no room): "walk" is 30 frames long
// and turns the body from 0 to 90 degrees.
struct Walker : WalkerSprite {
    // Built from the base class's sprite, which already exists when this member is initialised and
    // is destroyed after it.
    CSkeletonInstance instance{sprite.get()};

    // Takes a frame number, not seconds, and passes null for both optional last arguments of
    // UpdatePose. Successive calls are not independent, since each is compared with the frame
    // before it.
    void Pose(float frame, float x = 0, float y = 0, float xs = 1, float ys = 1, float angle = 0)
    {
        instance.UpdatePose(frame, x, y, xs, ys, angle, nullptr, nullptr);
    }
    spBone* Bone(const char* name) const { return spSkeleton_findBone(instance.Skeleton(), name); }
    spSlot* Slot(const char* name) const { return spSkeleton_findSlot(instance.Skeleton(), name); }
};

} // namespace

TEST(SkeletonInstance, FramesDriveTheFirstAnimation)
{
    Walker w;
    ASSERT_NE(w.instance.Skeleton(), nullptr);
    // A new instance already plays "walk" in a loop; no SetAnimation call comes before this.
    EXPECT_STREQ(w.instance.GetAnimationName(0), "walk");
    EXPECT_STREQ(w.instance.GetSkinName(), "default");
    EXPECT_TRUE(w.instance.IsLooping(0));

    w.Pose(0);
    EXPECT_NEAR(w.Bone("body")->rotation, 0, 1e-4);
    w.Pose(10);
    // The turn is 90 degrees over 30 frames, 3 degrees a frame, so frame 10 gives 30.
    EXPECT_NEAR(w.Bone("body")->rotation, 30, 1e-3);
    EXPECT_EQ(w.instance.Direction(), 1);
    // A jump of half the animation stores no direction.
    w.Pose(25);
    // From 10 to 25 is 15 of 30 frames, equally far either way round the loop, so the result is 0
    // instead of a guess.
    EXPECT_EQ(w.instance.Direction(), 0);
    EXPECT_NEAR(w.Bone("body")->rotation, 75, 1e-3);
    // Stepping on across the loop end counts forwards: 29 then 31 (frame 1).
    w.Pose(29);
    w.Pose(31);
    EXPECT_NEAR(w.Bone("body")->rotation, 3, 1e-3);
    // 31 lies past the end and wraps: 31 - 30 = 1.
    EXPECT_NEAR(w.instance.GetFrame(0), 1, 1e-3);
    // Stepping backwards.
    w.Pose(30);
    EXPECT_EQ(w.instance.Direction(), -1);
    // Frame 30 wraps to 0, so the body is back at 0 degrees and not at 90.
    EXPECT_NEAR(w.Bone("body")->rotation, 0, 1e-3);
}

TEST(SkeletonInstance, SettingAnimationsAndFrames)
{
    Walker w;
    w.Pose(10);
    // The same animation again with no mix: the track restarts from frame 0.
    EXPECT_FALSE(w.instance.SetAnimation("walk", 0, true, nullptr));
    // The earlier Pose(10) must not survive the restart, or the next pose would be measured from
    // frame 10.
    EXPECT_EQ(w.instance.LastFrame(), 0);
    // The result tells whether a mix is running, not whether the name was found: the successful
    // restart above gives false as well. The name check below shows that an unknown animation
    // leaves the track alone.
    EXPECT_FALSE(w.instance.SetAnimation("nope", 0, true, nullptr));
    EXPECT_STREQ(w.instance.GetAnimationName(0), "walk");

    // A mix into "idle" runs: the result says so.
    w.instance.SetMix("walk", "idle", 0.2f);
    // The mix time has to be set before the change of animation, because it decides whether this
    // call starts a mix.
    EXPECT_TRUE(w.instance.SetAnimation("idle", 0, false, nullptr));
    EXPECT_STREQ(w.instance.GetAnimationName(0), "idle");
    EXPECT_FALSE(w.instance.IsLooping(0));

    w.instance.SetFrame(0, 20);  // idle is 15 frames: frame 5
    EXPECT_NEAR(w.instance.GetFrame(0), 5, 1e-4);
    // Half a second at 30 frames per second makes 15 frames.
    EXPECT_NEAR(w.instance.GetTrackFrameCount(0, nullptr), 15, 1e-4);
    EXPECT_FALSE(w.instance.IsFinished(0));
    w.instance.SetFrame(0, 14.99f);
    w.Pose(100);
    EXPECT_FALSE(w.instance.IsLooping(0));

    // Other tracks, and out-of-range tracks give neutral values.
    EXPECT_FALSE(w.instance.SetAnimation("walk", 1, true, nullptr));
    EXPECT_STREQ(w.instance.GetAnimationName(1), "walk");
    w.instance.ClearTrack(1);
    // A cleared track, an unused one and a negative index are all answered with a neutral value,
    // so callers need no range check first.
    EXPECT_STREQ(w.instance.GetAnimationName(1), "");
    EXPECT_STREQ(w.instance.GetAnimationName(7), "");
    EXPECT_EQ(w.instance.GetFrame(-1), 0);
}

TEST(SkeletonInstance, PoseCarriesScaleAngleAndMirroringOnlyInWorldValues)
{
    Walker w;
    w.Pose(0, 100, 50, 2, 2, 90);
    const spBone* body = w.Bone("body");
    // The body's local (0, 10) turned by 90 degrees and doubled.
    EXPECT_NEAR(body->worldX, 100 - 20, 1e-3);
    EXPECT_NEAR(body->worldY, 50, 1e-3);
    // The root keeps its own values between poses.
    EXPECT_EQ(w.instance.Skeleton()->root->rotation, 0);
    EXPECT_EQ(w.instance.Skeleton()->root->scaleX, 1);
    // The scale is kept on the skeleton, not on the root bone, whose own scale is still 1.
    EXPECT_EQ(w.instance.Skeleton()->scaleX, 2);

    // Mirrored in x: the angle is negated and the world x axis flips; both
    // scales negative turn by 180 degrees and keep the angle.
    w.Pose(0, 0, 0, 1, 1, -30);
    // The unmirrored pose at -30 degrees is the reference for both mirrored poses below.
    const float x = w.Bone("head")->worldX, y = w.Bone("head")->worldY;
    // With x mirrored, an angle of 30 has to act like -30, so only the sign of x may differ from
    // the reference.
    w.Pose(0, 0, 0, -1, 1, 30);
    EXPECT_NEAR(w.Bone("head")->worldX, -x, 1e-3);
    EXPECT_NEAR(w.Bone("head")->worldY, y, 1e-3);
    // Two mirrorings amount to half a turn, which negates both coordinates without changing the
    // angle.
    w.Pose(0, 0, 0, -1, -1, -30);
    EXPECT_NEAR(w.Bone("head")->worldX, -x, 1e-3);
    EXPECT_NEAR(w.Bone("head")->worldY, -y, 1e-3);
}

TEST(SkeletonInstance, BoneDataAndStateThroughMaps)
{
    Walker w;
    w.Pose(0);
    TestMap map;
    ASSERT_TRUE(w.instance.GetBoneData("body", map.index));
    EXPECT_EQ(map.Number("length"), 40);
    EXPECT_EQ(map.Number("y"), 10);
    EXPECT_EQ(map.Text("parent"), "root");
    ASSERT_TRUE(w.instance.GetBoneData("root", map.index));
    EXPECT_EQ(map.Text("parent"), "");
    // An unknown bone and an unknown map index are both reported by false.
    EXPECT_FALSE(w.instance.GetBoneData("nobody", map.index));
    EXPECT_FALSE(w.instance.GetBoneData("body", 12345));

    // Bone data is shared: another instance sees the new setup length.
    map.Set("length", 55);
    // The map still holds the root's own values from the read above, so only the length changes.
    ASSERT_TRUE(w.instance.SetBoneData("root", map.index));
    CSkeletonInstance other(w.sprite.get());
    EXPECT_EQ(spSkeleton_findBone(other.Skeleton(), "root")->data->length, 55);

    ASSERT_TRUE(w.instance.GetBoneState("root", map.index));
    // The map was filled with an empty "parent" by the bone data read for the root. The state read
    // must remove that key, not merely leave it unwritten, since a bone without a parent has none
    // in its state.
    EXPECT_FALSE(map.Has("parent"));
    ASSERT_TRUE(w.instance.GetBoneState("head", map.index));
    EXPECT_EQ(map.Text("parent"), "body");
    // The head sits at x 40 on the unrotated body, whose own y is 10, so its world y is 10.
    EXPECT_NEAR(map.Number("worldY"), 10, 1e-4);
    EXPECT_NEAR(map.Number("worldScaleX"), 1, 1e-4);

    // Handing the state back unchanged keeps x and y; a world move of 10
    // under an unrotated, unscaled parent moves the local x by 10.
    spBone* head = w.Bone("head");
    ASSERT_TRUE(w.instance.SetBoneState("head", map.index));
    EXPECT_EQ(head->x, 40);
    // World values are handed in here and must be converted back through the parent. The parent
    // adds no turn or scale, so local x goes from 40 to 50.
    map.Set("worldX", map.Number("worldX") + 10);
    map.Set("angle", 30);
    ASSERT_TRUE(w.instance.SetBoneState("head", map.index));
    EXPECT_NEAR(head->x, 50, 1e-4);
    EXPECT_EQ(head->rotation, 30);
}

TEST(SkeletonInstance, SlotColoursAndSlotLists)
{
    Walker w;
    w.instance.SetSlotColour("torso", 0x0080FF);
    w.instance.SetSlotAlpha("torso", 2.0f);
    // The top byte is the full alpha and the lower three are the colour as it was set. The alpha
    // of 2.0 is limited to 1.
    EXPECT_EQ(w.instance.GetSlotColour("torso"), 0xFF0080FFu);
    EXPECT_EQ(w.instance.GetSlotAlpha("torso"), 1.0f);
    // An unknown slot reads like an opaque white one, so the colour alone cannot show that the
    // name is wrong.
    EXPECT_EQ(w.instance.GetSlotColour("nobody"), 0xFFFFFFFFu);
    EXPECT_EQ(w.instance.GetSlotAlpha("nobody"), 1.0f);

    // A null name empties the slot, which the list below reports as "(none)".
    w.instance.SetAttachment("hat", nullptr, false);
    DsList list;
    w.instance.ListSlotState(&list);
    ASSERT_EQ(list.Count(), 3);
    TestMap hat;
    // TestMap has already created a map of its own. It is destroyed before the index is replaced,
    // so the destructor later releases the map from the list instead.
    DsMap_Destroy(hat.index);
    hat.index = static_cast<int32_t>(list.Items()[1].val);
    EXPECT_EQ(hat.Text("attachment"), "(none)");
    // ListSlotState makes one map for each slot and leaves them to the caller. The middle one is
    // released by `hat`, the outer two here.
    DsMap_Destroy(static_cast<int32_t>(list.Items()[0].val));
    DsMap_Destroy(static_cast<int32_t>(list.Items()[2].val));
}

TEST(SkeletonInstance, AnimationLengthsAndEventFrames)
{
    Walker w;
    EXPECT_EQ(w.instance.GetAnimationDuration("idle"), 0.5);
    EXPECT_EQ(w.instance.GetAnimationFrames("walk"), 30u);
    EXPECT_EQ(w.instance.GetAnimationFrames("nope"), 0u);
    const std::vector<float> steps = w.instance.GetEventFrames("walk", "step");
    ASSERT_EQ(steps.size(), 2u);
    // An event a quarter of a second in falls on 0.25 * 30 = 7.5; the frame is not rounded.
    EXPECT_NEAR(steps[0], 7.5f, 1e-4);
    EXPECT_NEAR(steps[1], 22.5f, 1e-4);
    EXPECT_TRUE(w.instance.GetEventFrames("walk", "jump").empty());
    EXPECT_TRUE(w.instance.GetEventFrames("idle", "step").empty());
    // An unknown animation gives the same empty list as an animation without the event.
    EXPECT_TRUE(w.instance.GetEventFrames("nope", "step").empty());
}

TEST(SkeletonInstance, SkinsAndAttachments)
{
    Walker w;
    // An attachment only another skin has is found there and shown.
    w.instance.SetAttachment("hat", "cap", false);
    EXPECT_STREQ(w.instance.GetAttachmentName("hat"), "cap");
    EXPECT_TRUE(w.instance.AttachmentExists("hat", "cap", false));
    // With the last argument true only custom attachments are searched, and "cap" comes from a
    // skin.
    EXPECT_FALSE(w.instance.AttachmentExists("hat", "cap", true));
    // Skin attachments belong to a slot, so the "cap" of the hat slot is not found under torso.
    EXPECT_FALSE(w.instance.AttachmentExists("torso", "cap", false));
    // Custom only ignores the skins.
    w.instance.SetAttachment("hat", "hat", true);
    // A name that is not found leaves the slot showing what it had.
    EXPECT_STREQ(w.instance.GetAttachmentName("hat"), "cap");

    // The current skin's name again changes nothing, not even the setup pose.
    w.instance.SetSkin("default");
    EXPECT_STREQ(w.instance.GetAttachmentName("hat"), "cap");
    // A missing name only resets the slots.
    w.instance.SetSkin("nope");
    // The reset brings back the setup attachment "hat", although the skin itself stays "default".
    EXPECT_STREQ(w.instance.GetAttachmentName("hat"), "hat");
    EXPECT_STREQ(w.instance.GetSkinName(), "default");
    w.instance.SetSkin("fancy");
    EXPECT_STREQ(w.instance.GetSkinName(), "fancy");
    EXPECT_STREQ(w.instance.GetAttachmentName("nobody"), "");
}

TEST(SkeletonInstance, CustomSkinObjectIsHeldWhileShown)
{
    Walker w;
    // The unknown name "missing" is passed over and does not stop the skin from being made.
    const char* names[] = {"default", "fancy", "missing"};
    SkeletonSkinObject* skin = w.instance.CreateSkin("mixed", names, 3);
    ASSERT_NE(skin, nullptr);
    // The numbers are slot indices: 1 is the hat, 0 the torso. Together the two checks prove that
    // both named skins were merged.
    EXPECT_NE(spSkin_getAttachment(skin->skin, 1, "cap"), nullptr);
    EXPECT_NE(spSkin_getAttachment(skin->skin, 0, "torso"), nullptr);
    w.instance.SetCustomSkin(skin);
    EXPECT_STREQ(w.instance.GetSkinName(), "mixed");
    EXPECT_EQ(skin->engineReferences, 1);
    {
        // The copy takes a hold of its own on the skin object and gives it up at the end of this
        // scope.
        CSkeletonInstance copy(w.instance);
        EXPECT_STREQ(copy.GetSkinName(), "mixed");
        EXPECT_EQ(skin->engineReferences, 2);
    }
    EXPECT_EQ(skin->engineReferences, 1);
    // Null returns to the default skin and releases the hold.
    w.instance.SetSkin(nullptr);
    EXPECT_STREQ(w.instance.GetSkinName(), "default");
    EXPECT_EQ(skin->engineReferences, 0);
    // The skin object is the test's to free, once no instance holds it any more.
    skin->Free(false);
}

TEST(SkeletonInstance, CustomAttachmentsReplaceAndRemoveInEverySlot)
{
    Walker w;
    const spColor white{1, 1, 1, 1};
    w.instance.AddCustomAttachment("patch", "page", 3, 8, 8, 0, 0, 1, 1, 0, 0, 1, 1, 0, white, false);
    EXPECT_TRUE(w.instance.HasCustomAttachment("patch"));
    // A custom attachment is tied to no slot, so it is found under any existing one, and two slots
    // can show the same object.
    EXPECT_TRUE(w.instance.AttachmentExists("torso", "patch", true));
    w.instance.SetAttachment("torso", "patch", false);
    w.instance.SetAttachment("hat", "patch", true);
    spAttachment* first = w.Slot("torso")->attachment;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w.Slot("hat")->attachment, first);

    // A duplicate name without replace is a script error.
    EXPECT_ANY_THROW(w.instance.AddCustomAttachment("patch", "page", 3, 8, 8, 0, 0, 1, 1, 0, 0, 1, 1, 0, white,
                                                    false));
    w.instance.AddCustomAttachment("patch", "page", 3, 16, 16, 0, 0, 1, 1, 5, 0, 1, 1, 0, white, true);
    // Replacing has to repoint every slot that showed the old attachment. The pointer is read
    // again from the slot, and `first` is not used after this.
    spAttachment* second = w.Slot("torso")->attachment;
    EXPECT_STREQ(second->name, "patch");
    EXPECT_EQ(w.Slot("hat")->attachment, second);
    // The cast relies on the attachment being a region, whose structure begins with the common
    // attachment part.
    EXPECT_EQ(reinterpret_cast<spRegionAttachment*>(second)->width, 16);

    // A copy gets its own copy of the store, shown where the source shows it.
    {
        CSkeletonInstance copy(w.instance);
        EXPECT_TRUE(copy.HasCustomAttachment("patch"));
        EXPECT_STREQ(copy.GetAttachmentName("torso"), "patch");
        // Same name but a different object: if the copy shared the pointer, a removal in one
        // instance would affect the other.
        EXPECT_NE(spSkeleton_findSlot(copy.Skeleton(), "torso")->attachment, second);
    }

    EXPECT_TRUE(w.instance.RemoveCustomAttachment("patch"));
    // Removal must empty each slot showing the attachment, or the slot would keep pointing at
    // something no longer in the store.
    EXPECT_EQ(w.Slot("torso")->attachment, nullptr);
    EXPECT_EQ(w.Slot("hat")->attachment, nullptr);
    EXPECT_FALSE(w.instance.RemoveCustomAttachment("patch"));
}

TEST(SkeletonInstance, CopyTakesAnimationMixesAndPose)
{
    Walker w;
    w.instance.SetMix("walk", "idle", 0.25f);
    w.instance.SetAttachment("hat", "cap", false);
    w.instance.drawCollisionBounds = true;
    w.Pose(15, 10, 20, 1, 1, 0);
    CSkeletonInstance copy(w.instance);
    EXPECT_STREQ(copy.GetAnimationName(0), "walk");
    EXPECT_STREQ(copy.GetAttachmentName("hat"), "cap");
    EXPECT_TRUE(copy.drawCollisionBounds);
    EXPECT_EQ(copy.Skeleton()->x, 10);
    // The last frame is copied too, so the next pose of the copy takes its direction from frame
    // 15.
    EXPECT_EQ(copy.LastFrame(), 15);
    // The animations are looked up in the copy's own data, and the mix is read from the copy's own
    // state.
    EXPECT_EQ(spAnimationStateData_getMix(copy.State()->data, spSkeletonData_findAnimation(copy.Data(), "walk"),
                                          spSkeletonData_findAnimation(copy.Data(), "idle")),
              0.25f);
}

TEST(SkeletonInstance, ImageIndexFollowsTheAnimationLength)
{
    WalkerSprite walker;
    CInstance* owner = CInstance::Create(0, 0, 93, -1, false);
    // The sprite is a local declared before the owner, so it outlives the skeleton that is reset
    // at the end of the test.
    owner->i_skeleton = std::make_shared<CSkeletonInstance>(walker.sprite.get());
    CSkeletonInstance& si = *owner->i_skeleton;
    EXPECT_EQ(Skeleton_ImageNumber(owner), 30);
    owner->SetImageIndex(20);
    EXPECT_EQ(Skeleton_ImageIndex(owner), 20);
    // This pose makes 20 the last frame, which the change of animation has to rescale together
    // with the image index.
    si.UpdatePose(20, 0, 0, 1, 1, 0, nullptr, nullptr);

    // "idle" is half as long: the image index and the pose's frame halve.
    si.SetMix("walk", "idle", 0.1f);
    ASSERT_TRUE(si.SetAnimation("idle", 0, true, nullptr));
    EXPECT_EQ(Skeleton_ImageNumber(owner), 15);
    // The index keeps its share of the length: 20 of 30 frames becomes 10 of 15.
    EXPECT_EQ(Skeleton_ImageIndex(owner), 10);
    EXPECT_EQ(si.LastFrame(), 10);
    // Reading again must still give 10. The rescaling belongs to one change of animation; repeated
    // on each read, it would halve the index to 5.
    EXPECT_EQ(Skeleton_ImageIndex(owner), 10);
    owner->i_skeleton.reset();
    owner->Free(false);
}
