/*
 * Checks the built-in variables for a room's backgrounds and views by writing them through SetReal
 * and reading them through Real, then comparing with the fields of the room. SetUp builds a small
 * game image in memory and loads its backgrounds, but selects no room. Tests that need one point
 * CurrentRoom at the fixture's own room first, and the test of the roomless case relies on it
 * being unset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../vm/builtin_var_test_util.h"
#include "asset/background.h"
#include "gamebuild/game_builder.h"
#include "room/room.h"

namespace {

// Backgrounds 0 to 3, of which number 3 is 256 x 128 and the others have no
// image.
class RoomVars : public BuiltinVarTest {
protected:
    void SetUp() override
    {
        BuiltinVarTest::SetUp();
        GameBuilder b;
        b.backgrounds.resize(4);
        TexturePageEntryDesc entry;
        entry.frameWidth = 256;
        entry.frameHeight = 128;
        b.texturePageEntries = {entry};
        // Refers to the single texture page entry above, which is where the size of 256 x 128
        // comes from.
        b.backgrounds[3].entry = 0;
        image = b.Build();
        const BuiltChunk chunk = GameImage_FindChunk(image, "BGND");
        std::string error;
        ASSERT_TRUE(Background_Load(image.data(), static_cast<uint32_t>(image.size()), chunk.payload, chunk.length,
                                    false, &error))
            << error;
    }

    void TearDown() override
    {
        // The room is a member of the fixture, so the global must not keep pointing at it once the
        // test is over.
        CurrentRoom = nullptr;
        Background_FreeAll();
        BuiltinVarTest::TearDown();
    }

    std::vector<uint8_t> image;
    CRoom room;
};

TEST_F(RoomVars, WithoutARoomReadsAreMinusOneAndWritesAreIgnored)
{
    EXPECT_EQ(Real("background_color"), -1);
    EXPECT_EQ(Real("view_xview", nullptr, 2), -1);
    EXPECT_EQ(Real("view_enabled"), -1);
    EXPECT_EQ(Real("view_current"), -1);
    // view_camera and the background size answer 0 without a room, unlike the -1 of the variables
    // above.
    EXPECT_EQ(Real("view_camera"), 0);
    EXPECT_EQ(Real("background_width"), 0);
    SetReal("view_xport", 10);
    SetReal("view_hborder", 10);
}

TEST_F(RoomVars, SlotIndexOutsideZeroToSevenSelectsSlotZero)
{
    CurrentRoom = &room;
    for (int32_t index : {9, -1, BUILTIN_NO_INDEX}) {
        // The value depends on the index, so one pass cannot succeed on what an earlier one wrote:
        // index 9 writes 102 and index -1 writes 99.
        SetReal("view_xview", 100 + index % 7, nullptr, index);
        EXPECT_EQ(room.views[0].viewX, static_cast<float>(100 + index % 7)) << index;
        EXPECT_EQ(Real("view_xview", nullptr, index), room.views[0].viewX);
    }
    SetReal("view_xview", 55, nullptr, 7);
    EXPECT_EQ(room.views[7].viewX, 55.0f);
}

TEST_F(RoomVars, FieldsByKind)
{
    CurrentRoom = &room;
    // Each field converts the number to its own type: 0.6 becomes true, index 2.5 becomes 2 and
    // port width 320.5 becomes 320, while positions and alpha keep their fraction.
    SetReal("background_visible", 0.6, nullptr, 1);
    EXPECT_TRUE(room.backgrounds[1].visible);
    SetReal("background_index", 2.5, nullptr, 1);
    EXPECT_EQ(room.backgrounds[1].index, 2);
    SetReal("background_x", 1.25, nullptr, 1);
    EXPECT_EQ(room.backgrounds[1].x, 1.25f);
    SetReal("background_alpha", 0.5, nullptr, 1);
    EXPECT_EQ(Real("background_alpha", nullptr, 1), 0.5);
    SetReal("view_wport", 320.5, nullptr, 2);
    EXPECT_EQ(room.views[2].portWidth, 320);
    SetReal("view_camera", 4, nullptr, 2);
    EXPECT_EQ(Real("view_camera", nullptr, 2), 4);
    SetReal("view_enabled", 1);
    EXPECT_TRUE(room.viewsEnabled);
}

TEST_F(RoomVars, ColourHasTwoNamesForOneValue)
{
    CurrentRoom = &room;
    SetReal("background_colour", 0x123456);
    EXPECT_EQ(Real("background_color"), 0x123456);
    SetReal("background_showcolor", 0);
    EXPECT_EQ(Real("background_showcolour"), 0);
}

TEST_F(RoomVars, BackgroundSizeNeedsAResource)
{
    CurrentRoom = &room;
    room.backgrounds[0].index = -1;
    EXPECT_EQ(Real("background_width"), 0);
    room.backgrounds[4].index = 3;
    EXPECT_EQ(Real("background_width", nullptr, 4), 256);
    EXPECT_EQ(Real("background_height", nullptr, 4), 128);
    // Only backgrounds 0 to 3 are loaded, so the lookup fails and the size is 0, as for index -1.
    room.backgrounds[5].index = 7;   // no such background
    EXPECT_EQ(Real("background_width", nullptr, 5), 0);
}

} // namespace
