/*
 * Calls the sprite built-ins by name and checks both what they return and what they leave in the
 * sprite table and on instances. A test first loads a small game through the fixture, because the
 * major version in its header decides which names get registered. The helpers Real, StringOf and
 * ErrorOf make one call and hand back its number, text or error. Results are then read back
 * through getter built-ins or straight from the CSprite record. Some tests also write record
 * fields such as the type or the frame count by hand, to reach states the loaded data does not
 * have.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../room/builtin_call.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "game/game_header.h"
#include "object/instance.h"
#include "resource/resource_registrar.h"
#include "sprite_instance_fixture.h"

namespace {

// A result of another kind becomes a marker text, so a comparison fails with a readable message
// and pRefString is not read from a value that holds no string.
std::string StringOf(const Call& call)
{
    return KindOf(call.result) == VALUE_STRING ? call.result.pRefString->text : "<not a string>";
}

// Setters are run through here too, with the number dropped, since the check for an empty error
// still applies to them. That check does not stop the test: after an error the result is still
// returned, and the name in the message tells which built-in failed.
double Real(const char* name, std::vector<double> numbers)
{
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(Num(d));
    Call call(name, std::move(args));
    EXPECT_EQ(call.error, "") << name;
    return call.Real();
}

// Counterpart of Real for calls that are meant to fail: nothing is checked here, and an empty text
// means the call raised no error.
std::string ErrorOf(const char* name, std::vector<double> numbers)
{
    std::vector<RValue> args;
    for (double d : numbers) args.push_back(Num(d));
    return Call(name, std::move(args)).error;
}

class SpriteBuiltins : public SpriteInstanceTest {
protected:
    // The memory log belongs to the process, not to the fixture object, so leaving it on would
    // carry captured text into the next test.
    void TearDown() override
    {
        DebugConsole_SetMemoryLog(false);
        SpriteInstanceTest::TearDown();
        UseLayerModel = false;
    }

    // Sprites: 0 "sprite_player" 16 x 8, origin (4, 2), box (1, 0)-(14, 7), three
    // frames with one mask each, speed 12 frames per game frame; 1 "sprite_wall"
    // 32 x 32 with no masks, manual box (2, 3)-(29, 30); the version-2 names
    // are registered as the header asks.
    void LoadSprites(int32_t major = 2)
    {
        GameBuilder b;
        b.header.major = static_cast<uint32_t>(major);
        SpriteDesc player = MakeSprite("sprite_player", 16, 8, 4, 2);
        // Top and bottom are not set here; the getters report 0 and 7 for them, the full height of
        // the 8-pixel frame.
        player.bboxLeft = 1;
        player.bboxRight = 14;
        player.frames = 3;
        player.frameSpeed = 12.0f;
        player.frameSpeedType = 1;
        player.oldLayout = major < 2;
        // Eight rows of sixteen '#' make a fully solid mask, and the same rows serve all three
        // frames.
        const std::vector<std::string> rows(8, std::string(16, '#'));
        player.masks = {rows, rows, rows};
        SpriteDesc wall = MakeSprite("sprite_wall", 32, 32, 0, 0);
        wall.bboxLeft = 2;
        wall.bboxTop = 3;
        wall.bboxRight = 29;
        wall.bboxBottom = 30;
        wall.bboxMode = 2;
        wall.oldLayout = major < 2;
        b.sprites = {player, wall};
        b.objects.push_back(Obj("object_any"));
        LoadWithSprites(b);
        // The order matters: names are registered from the loaded header, so the load comes first,
        // and the table is emptied so that speed built-ins from an earlier version-2 load cannot
        // still be found after a version-1 load.
        ClearBuiltinFunctions();
        RegisterResourceFunctions();
    }
};

TEST_F(SpriteBuiltins, GettersReadTheRecordsAndGiveDefaultsForMissingSprites)
{
    LoadSprites();
    struct Case {
        const char* name;
        double player, wall;
    };
    // One row per getter, with the answers for index 0 and index 1. The wall's speed of 15 and
    // speed type of 0 are not set in LoadSprites, so they show what a sprite gets when its speed
    // is left alone.
    const Case cases[] = {
        {"sprite_exists", 1, 1},         {"sprite_get_number", 3, 1},     {"sprite_get_width", 16, 32},
        {"sprite_get_height", 8, 32},    {"sprite_get_xoffset", 4, 0},    {"sprite_get_yoffset", 2, 0},
        {"sprite_get_bbox_mode", 0, 2},  {"sprite_get_bbox_left", 1, 2},  {"sprite_get_bbox_right", 14, 29},
        {"sprite_get_bbox_top", 0, 3},   {"sprite_get_bbox_bottom", 7, 30}, {"sprite_get_speed", 12, 15},
        {"sprite_get_speed_type", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real(c.name, {0}), c.player) << c.name;
        EXPECT_EQ(Real(c.name, {1}), c.wall) << c.name;
        // Existence is the one getter here that answers 0 for a missing sprite; the others answer
        // -1. The indices tried are below the table, just past its last entry (1) and far beyond
        // it.
        const double missing = std::string(c.name) == "sprite_exists" ? 0 : -1;
        for (double index : {-1.0, 2.0, 1e6}) EXPECT_EQ(Real(c.name, {index}), missing) << c.name << " " << index;
    }
    EXPECT_EQ(StringOf(Call("sprite_get_name", {Num(1)})), "sprite_wall");
    // A missing name is a real string holding "<undefined>", not an undefined value; StringOf
    // would have returned its marker text for the latter.
    EXPECT_EQ(StringOf(Call("sprite_get_name", {Num(2)})), "<undefined>");
    EXPECT_EQ(StringOf(Call("sprite_get_name", {Num(-5)})), "<undefined>");
    // Texture-free stubs answer 0.
    EXPECT_EQ(Real("sprite_set_cache_size", {0, 4}), 0);
    EXPECT_EQ(Real("sprite_set_cache_size_ext", {0, 1, 4}), 0);
    EXPECT_EQ(Real("sprite_get_tpe", {0, 0}), 0);
}

TEST_F(SpriteBuiltins, SpeedsAreStoredAndMissingSpritesReportedOnTheConsole)
{
    LoadSprites();
    DebugConsole_SetMemoryLog(true);
    // Drains whatever was logged before this point, so the comparisons below see text from the
    // speed calls alone.
    DebugConsole_TakeMemoryLog();
    Real("sprite_set_speed", {1, 7.5, 1});
    EXPECT_EQ(Real("sprite_get_speed", {1}), 7.5);
    EXPECT_EQ(Real("sprite_get_speed_type", {1}), 1);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "");
    Real("sprite_set_speed", {9, 1, 1});
    EXPECT_EQ(Real("sprite_get_speed", {-3}), -1);
    // The setter and the getter both report a missing sprite, one line per call in call order.
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "Sprite id 9 not found\nSprite id -3 not found\n");
}

TEST_F(SpriteBuiltins, OlderGameDataHasNoSpeedBuiltins)
{
    LoadSprites(1);
    int32_t id = -1;
    // Registration is looked up directly, because the point is that the name does not exist at
    // all, not that a call to it fails. The box getter is found, so the table was not simply left
    // empty.
    EXPECT_FALSE(FindFunctionIndex("sprite_set_speed", &id));
    EXPECT_FALSE(FindFunctionIndex("sprite_get_speed", &id));
    EXPECT_TRUE(FindFunctionIndex("sprite_get_bbox_left", &id));
    EXPECT_EQ(Real("sprite_get_number", {0}), 3);
}

TEST_F(SpriteBuiltins, OffsetAndBoxChangesFollowTheBoxModeAndRadius)
{
    LoadSprites();
    const CSprite* player = Sprite_Get(0);
    // Moves the origin from (4, 2) to (16, 8), the far end of the 16 x 8 frame, so the corner
    // opposite it sets the radius.
    Real("sprite_set_offset", {0, 16, 8});
    EXPECT_EQ(player->xoffset, 16);
    EXPECT_EQ(player->yoffset, 8);
    // Farthest corner (0, 0): ceil(sqrt(256 + 64)) = 18.
    EXPECT_EQ(player->radius, 18);
    EXPECT_EQ(player->bbox_right, 14);   // the box stays

    // A box is stored only in manual mode, unclamped.
    Real("sprite_set_bbox", {0, 5, 5, 6, 6});
    EXPECT_EQ(Real("sprite_get_bbox_left", {0}), 1);
    Real("sprite_set_bbox", {1, -4, 2.5, 40, 31});
    EXPECT_EQ(Real("sprite_get_bbox_left", {1}), -4);
    EXPECT_EQ(Real("sprite_get_bbox_top", {1}), 2.5);
    EXPECT_EQ(Real("sprite_get_bbox_right", {1}), 40);

    // Full image: the whole frame; an unknown mode changes nothing; manual keeps the box.
    Real("sprite_set_bbox_mode", {1, 1});
    EXPECT_EQ(Real("sprite_get_bbox_mode", {1}), 1);
    EXPECT_EQ(Real("sprite_get_bbox_left", {1}), 0);
    EXPECT_EQ(Real("sprite_get_bbox_right", {1}), 31);
    EXPECT_EQ(Real("sprite_get_bbox_bottom", {1}), 31);
    Real("sprite_set_bbox_mode", {1, 3});
    EXPECT_EQ(Real("sprite_get_bbox_mode", {1}), 1);
    Real("sprite_set_bbox_mode", {1, 2});
    EXPECT_EQ(Real("sprite_get_bbox_right", {1}), 31);
    EXPECT_EQ(Real("sprite_get_bbox_mode", {1}), 2);
    // Automatic: the frames of the game data hold no pixels to fit, the box stays.
    Real("sprite_set_bbox_mode", {1, 0});
    EXPECT_EQ(Real("sprite_get_bbox_right", {1}), 31);
    // Without frames a full-image box is empty.
    Sprite_Get(1)->num_subimages = 0;
    Real("sprite_set_bbox_mode", {1, 1});
    EXPECT_EQ(Real("sprite_get_bbox_right", {1}), 0);
    EXPECT_EQ(Real("sprite_get_bbox_bottom", {1}), 0);

    // Missing sprites: nothing happens.
    for (const char* setter : {"sprite_set_offset", "sprite_set_bbox_mode", "sprite_set_bbox"})
        EXPECT_EQ(Real(setter, {5, 1, 1, 1, 1}), -1) << setter;
}

TEST_F(SpriteBuiltins, ShapeChangesMarkTheInstancesThatUseTheSprite)
{
    LoadSprites();
    // Four users of sprites: one shows sprite 0, one shows sprite 1 but collides with sprite 0
    // through its mask index, one uses sprite 1 alone, and one shows sprite 0 while deactivated.
    CInstance* shown = Place(0, 100, 50);
    CInstance* masked = Place(1, 10, 10);
    masked->i_maskindex = 0;
    CInstance* other = Place(1, 0, 0);
    CInstance* asleep = Place(0, 200, 200);
    // Removes the instance placed last from the room list, so the one to be deactivated has to be
    // placed after the others.
    room.pop_back();
    deactivated.push_back(asleep);
    for (CInstance* i : {shown, masked, other, asleep}) i->GetBoundingBox();
    EXPECT_EQ(shown->i_bbox[0], 97);   // 100 + (1 - 4)

    struct Change {
        const char* name;
        std::vector<double> args;
    };
    const Change marking[] = {
        {"sprite_set_offset", {0, 6, 2}},
        {"sprite_set_bbox", {0, 0, 0, 3, 3}},   // automatic mode: nothing stored, still marked
        {"sprite_set_bbox_mode", {0, 7}},       // unknown mode: still marked
        {"sprite_collision_mask", {0, 1, 0, 0, 0, 0, 0, 1, 0}},
    };
    for (const Change& c : marking) {
        // The flag is cleared on all four before each change, so a mark left by the previous row
        // cannot pass for one made by this row.
        for (CInstance* i : {shown, masked, other, asleep}) i->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
        Real(c.name, c.args);
        EXPECT_TRUE(shown->m_Instflags & INSTANCE_BBOX_DIRTY) << c.name;
        EXPECT_TRUE(masked->m_Instflags & INSTANCE_BBOX_DIRTY) << c.name;
        EXPECT_TRUE(asleep->m_Instflags & INSTANCE_BBOX_DIRTY) << c.name;
        // This instance uses sprite 1 for both image and mask; without it, code that marks the
        // whole room would pass as well.
        EXPECT_FALSE(other->m_Instflags & INSTANCE_BBOX_DIRTY) << c.name;
    }
    // The next box follows the new origin, and the mask switch turns precise tests off.
    EXPECT_EQ(shown->GetBoundingBox()[0], 95);   // 100 + (1 - 6)
    EXPECT_FALSE(shown->m_Instflags & INSTANCE_PRECISE_MASK);
    EXPECT_FALSE(Sprite_Get(0)->use_mask);
    // The eighth argument is the mask kind: 1 switched use_mask off above and 0 switches it back
    // on. The instance picks the switch up when its box is worked out again, so GetBoundingBox has
    // to run before the flag is read.
    Real("sprite_collision_mask", {0, 1, 0, 0, 0, 0, 0, 0, 0});
    shown->GetBoundingBox();
    EXPECT_TRUE(shown->m_Instflags & INSTANCE_PRECISE_MASK);

    // Without a room nothing is walked.
    roomExists = false;
    shown->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
    Real("sprite_set_offset", {0, 1, 1});
    EXPECT_FALSE(shown->m_Instflags & INSTANCE_BBOX_DIRTY);
}

TEST_F(SpriteBuiltins, CollisionMaskRefusesOtherKindsAndIgnoresEmptySprites)
{
    LoadSprites();
    // The wall has a rectangle mask kind; kind 0 (precise) would switch masks on.
    ASSERT_FALSE(Sprite_Get(1)->use_mask);
    Sprite_Get(1)->type = SPRITE_VECTOR;
    EXPECT_EQ(ErrorOf("sprite_collision_mask", {1, 0, 0, 0, 0, 0, 0, 0, 0}),
              "sprite_collision_mask: not supported for vector sprites");
    EXPECT_FALSE(Sprite_Get(1)->use_mask);
    // The type goes back to bitmap before the frames are removed, so this time the empty sprite
    // alone is the reason for the call having no effect, and no error is raised.
    Sprite_Get(1)->type = SPRITE_BITMAP;
    Sprite_Get(1)->num_subimages = 0;
    Real("sprite_collision_mask", {1, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(Sprite_Get(1)->use_mask);
    Real("sprite_collision_mask", {7, 0, 0, 0, 0, 0, 0, 0, 0});
}

TEST_F(SpriteBuiltins, DuplicatesAreNamedByIndexAndCopyTheShapeAndTheMasks)
{
    LoadSprites();
    // Gives the original a speed of 3, so the copy's 30 further down cannot be mistaken for a
    // copied value.
    Real("sprite_set_speed", {0, 3, 0});
    const double copy = Real("sprite_duplicate", {0});
    // With slots 0 and 1 taken the copy lands in 2, and its name is built from that number. The
    // test stops here otherwise, since slot 2 is dereferenced below.
    ASSERT_EQ(copy, 2);
    EXPECT_EQ(StringOf(Call("sprite_get_name", {Num(copy)})), "__newsprite2");
    EXPECT_EQ(Sprite_Find("__newsprite2"), 2);
    const CSprite* from = Sprite_Get(0);
    const CSprite* to = Sprite_Get(2);
    EXPECT_EQ(to->index, 2);
    EXPECT_EQ(to->num_subimages, 3);
    EXPECT_EQ(to->width, 16);
    EXPECT_EQ(to->xoffset, 4);
    EXPECT_EQ(to->bbox_right, 14);
    EXPECT_EQ(to->radius, from->radius);
    EXPECT_EQ(to->texture_entries, from->texture_entries);
    // The copy collides through the original's masks of the game data; the
    // speed and the rotated-box switch stay with the original.
    ASSERT_NE(from->mask_data, nullptr);
    EXPECT_EQ(to->mask_data, from->mask_data);
    EXPECT_EQ(to->mask_count, 3);
    EXPECT_EQ(to->frame_speed, 30.0f);
    // A copy is a sprite of its own.
    Real("sprite_set_offset", {copy, 0, 0});
    EXPECT_EQ(Real("sprite_get_xoffset", {0}), 4);

    EXPECT_EQ(Real("sprite_duplicate", {9}), -1);
    // Two loaded sprites and one copy: a failed duplication takes up no slot.
    EXPECT_EQ(Sprite_Count(), 3);
    Sprite_Get(1)->type = SPRITE_VECTOR;
    EXPECT_EQ(ErrorOf("sprite_duplicate", {1}), "sprite_duplicate: not supported for vector sprites");
    Sprite_Get(1)->type = SPRITE_SKELETON;
    EXPECT_EQ(ErrorOf("sprite_duplicate", {1}), "sprite_duplicate: not supported for skeleton based sprites");
    EXPECT_EQ(Sprite_Count(), 3);
}

TEST_F(SpriteBuiltins, DeletingEmptiesTheSlotAndTheName)
{
    LoadSprites();
    CInstance* shown = Place(1, 40, 40);
    // The result is inspected directly because success is a boolean, while a missing sprite gives
    // -1; Real would hide the difference in kind.
    Call first("sprite_delete", {Num(1)});
    EXPECT_EQ(KindOf(first.result), VALUE_BOOL);
    EXPECT_EQ(first.result.val, 1);
    EXPECT_EQ(Real("sprite_exists", {1}), 0);
    EXPECT_EQ(Sprite_Find("sprite_wall"), -1);
    // The count covers slots, not living sprites, so deleting one of two leaves it at 2.
    EXPECT_EQ(Sprite_Count(), 2);
    EXPECT_EQ(Real("sprite_delete", {1}), -1);
    EXPECT_EQ(Real("sprite_delete", {-1}), -1);
    // Instances keep their index and fall back to their position as box.
    EXPECT_EQ(shown->i_spriteindex, 1);
    // The box has to be worked out afresh to notice the deletion. With the wall's left edge of 2
    // it would be 42; without a sprite it is the bare x position, 40.
    shown->m_Instflags |= INSTANCE_BBOX_DIRTY;
    EXPECT_EQ(shown->GetBoundingBox()[0], 40);
    // A new sprite takes a new slot, never the emptied one.
    EXPECT_EQ(Real("sprite_duplicate", {0}), 2);
}

TEST_F(SpriteBuiltins, DeletingASpriteKeepsTheNameOfAnotherSpriteOfTheSameName)
{
    GameBuilder b;
    b.sprites = {MakeSprite("sprite_twin", 2, 2, 0, 0), MakeSprite("sprite_twin", 4, 4, 0, 0)};
    b.objects.push_back(Obj("object_any"));
    LoadWithSprites(b);
    RegisterResourceFunctions();
    // With two sprites of one name, the lookup leads to the later one. Deleting sprite 0 must
    // therefore leave the entry alone, since it belongs to sprite 1.
    ASSERT_EQ(Sprite_Find("sprite_twin"), 1);
    Real("sprite_delete", {0});
    EXPECT_EQ(Sprite_Find("sprite_twin"), 1);
    Real("sprite_duplicate", {1});
    EXPECT_EQ(Sprite_Find("sprite_twin"), 1);
    EXPECT_EQ(StringOf(Call("sprite_get_name", {Num(1)})), "sprite_twin");
}

TEST_F(SpriteBuiltins, AssignCopiesTheSourceAndKeepsTheDestinationsIdentity)
{
    LoadSprites();
    CInstance* shown = Place(1, 0, 0);
    shown->GetBoundingBox();
    Real("sprite_assign", {1, 0});
    const CSprite* to = Sprite_Get(1);
    // Name, index and lookup remain the destination's, while size, frames, box mode and origin
    // below come from the source.
    EXPECT_EQ(StringOf(Call("sprite_get_name", {Num(1)})), "sprite_wall");
    EXPECT_EQ(Sprite_Find("sprite_wall"), 1);
    EXPECT_EQ(to->index, 1);
    EXPECT_EQ(to->width, 16);
    EXPECT_EQ(to->num_subimages, 3);
    EXPECT_EQ(to->bbox_mode, 0);
    EXPECT_EQ(to->xoffset, 4);
    EXPECT_TRUE(shown->m_Instflags & INSTANCE_BBOX_DIRTY);
    // The new left edge is 0 + (1 - 4) = -3; before the assignment the wall's own box started at
    // 2.
    EXPECT_EQ(shown->GetBoundingBox()[0], -3);

    // A sprite assigned to itself stays as it was.
    Real("sprite_assign", {0, 0});
    EXPECT_EQ(Sprite_Get(0)->num_subimages, 3);
    EXPECT_NE(Sprite_Get(0)->mask_data, nullptr);
    EXPECT_EQ(StringOf(Call("sprite_get_name", {Num(0)})), "sprite_player");

    struct Case {
        int32_t toType, fromType;
        double to, from;
        const char* error;
    };
    // The types are written into slots 0 and 1, while the two numbers are the arguments. The rows
    // also fix the order of the checks: existence first, then vector on either side, then
    // skeleton. A skeleton destination with a vector source thus reports the vector source.
    const Case faults[] = {
        {SPRITE_BITMAP, SPRITE_BITMAP, 9, 0, "Cannot assign to or from non-existing sprite"},
        {SPRITE_BITMAP, SPRITE_BITMAP, 0, -1, "Cannot assign to or from non-existing sprite"},
        {SPRITE_VECTOR, SPRITE_SKELETON, 0, 1,
         "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {SPRITE_SKELETON, SPRITE_VECTOR, 0, 1,
         "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {SPRITE_SKELETON, SPRITE_SKELETON, 0, 1,
         "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {SPRITE_BITMAP, SPRITE_SKELETON, 0, 1,
         "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    for (const Case& c : faults) {
        Sprite_Get(0)->type = c.toType;
        Sprite_Get(1)->type = c.fromType;
        EXPECT_EQ(ErrorOf("sprite_assign", {c.to, c.from}), c.error);
    }
    EXPECT_EQ(Sprite_Get(0)->width, 16);
}

} // namespace
