#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/ds_list.h"
#include "object/instance.h"
#include "render/render_state_manager.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_render.h"
#include "skeleton_engine_fixture.h"

namespace {

std::vector<std::string> Names(const DsList& list)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i)
        names.emplace_back(GetStringOrEmpty(&list.Items()[i]));
    return names;
}

// Drawing switches the whole process to y-down world coordinates, so these
// checks run in a child process and leave the other tests' poses alone.
void InChild(void (*body)())
{
    EXPECT_EXIT(
        {
            body();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

TEST(SkeletonRender, BlendFactorsPerSlotBlendMode)
{
    struct Case {
        int32_t mode;
        bool premultiplied;
        uint32_t source, destination;
    };
    const Case cases[] = {
        {0, false, 5, 6}, {0, true, 2, 6}, {1, false, 5, 2}, {1, true, 2, 2}, {2, false, 9, 6},
        {2, true, 9, 6},  {3, false, 2, 4}, {3, true, 2, 4}, {7, true, 5, 6},
    };
    for (const Case& c : cases) {
        uint32_t source = 0, destination = 0;
        GetSpineBlendFactors(c.mode, c.premultiplied, &source, &destination);
        EXPECT_EQ(source, c.source) << c.mode << c.premultiplied;
        EXPECT_EQ(destination, c.destination) << c.mode << c.premultiplied;
    }
}

TEST(SkeletonRender, BlendStatesAreRestoredAfterADraw)
{
    InChild([] {
        WalkerSprite walker;
        CSkeletonInstance instance(walker.sprite.get());
        instance.UpdatePose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
        const int32_t states[4] = {6, 7, 34, 35};
        for (int32_t i = 0; i < 4; ++i)
            RenderStateManager::SetRenderState(states[i], 10 + i);
        SkeletonBlendModesEnabled = true;
        Skeleton_Render(walker.sprite.get(), instance.Skeleton(), 0xFFFFFF, 1);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(RenderStateManager::GetRenderState(states[i]), 10u + i);
    });
}

TEST(SkeletonRender, SlotsUnderAPointTopmostFirst)
{
    InChild([] {
        WalkerSprite walker;
        CInstance* owner = CInstance::Create(100, 100, 1, -1, false);
        owner->i_skeleton = std::make_shared<CSkeletonInstance>(walker.sprite.get());
        CSkeletonInstance& instance = *owner->GetSkeletonInstance();
        const spColor white{1, 1, 1, 1};
        // A 40 x 40 patch on the head covers the torso's far end.
        instance.AddCustomAttachment("patch", "page", 3, 40, 40, 0, 0, 1, 1, 0, 0, 1, 1, 0, white, false);
        instance.SetAttachment("hat", "patch", true);
        DsList list;
        struct Case {
            float px, py;
            std::vector<std::string> slots;
        };
        // y-down: the body bone sits 10 above the instance at (100, 100).
        const Case cases[] = {
            {100, 100, {"box"}},          // the bounding box round the root
            {115, 90, {"torso"}},         // torso only
            {125, 90, {"hat", "torso"}},  // the patch is drawn over the torso
            {300, 300, {}},
        };
        for (const Case& c : cases) {
            RValue stale;
            CreateStringRValue(&stale, "stale");
            list.Add(&stale);
            FreeRValue(&stale);
            Skeleton_FindSlotsAt(walker.sprite.get(), owner, 0, 100, 100, 1, 1, 0, c.px, c.py, &list);
            std::string found;
            for (const std::string& name : Names(list))
                found += name + " ";
            // The child's report reaches the parent through its error output.
            if (Names(list) != c.slots)
                std::fprintf(stderr, "at %g,%g found: %s\n", c.px, c.py, found.c_str());
            EXPECT_TRUE(Names(list) == c.slots);
        }
    });
}
