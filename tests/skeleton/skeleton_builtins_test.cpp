/*
 * Runs the skeleton script functions through the built-in function table, by name, as script code
 * reaches them, and checks what they return. Most tests build a BuiltinScene, which refills the
 * table and attaches a walker skeleton to an object instance. Its Call method looks the name up,
 * runs the routine and keeps the answer in one shared slot. The table is global, so it is emptied
 * before registration and again at the end. A reference returned by Call holds its value only
 * until the next Call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "object/instance.h"
#include "skeleton/animation_state.h"
#include "skeleton/skeleton_builtins.h"
#include "skeleton/skeleton_instance.h"
#include "skeleton/skeleton_skin_object.h"
#include "skeleton_engine_fixture.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// The skeleton built-ins called by name on an instance that shows the
// walker (30 frames per second: "walk" is 30 frames long).
struct BuiltinScene : WalkerSprite {
    CInstance* self = CInstance::Create(0, 0, 77, -1, false);

    BuiltinScene()
    {
        // The table outlives a single test, so it is emptied first; registration then starts again
        // at index 0.
        ClearBuiltinFunctions();
        RegisterSkeletonFunctions();
        // The sprite belongs to the base class, which is built before this constructor runs and
        // destroyed after the destructor body. The raw pointer handed over here therefore stays
        // valid for the skeleton's whole life in the scene.
        self->i_skeleton = std::make_shared<CSkeletonInstance>(sprite.get());
    }
    ~BuiltinScene()
    {
        // The skeleton goes first, while both its owner and the sprite in the base class still
        // exist.
        self->i_skeleton.reset();
        self->Free(false);
        FreeRValue(&result);
        ClearBuiltinFunctions();
    }
    CSkeletonInstance& Skeleton() const { return *self->i_skeleton; }

    // Calls a built-in; the result is kept in `result` until the next call.
    const RValue& Call(const char* name, std::initializer_list<RValue> arguments, CInstance* on = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(FindFunctionIndex(name, &id)) << name;
        const char* found = nullptr;
        TRoutine routine = nullptr;
        int32_t count = 0;
        GetBuiltinFunction(id, &found, &routine, &count);
        // The arguments are released also when the built-in raises an error.
        struct Arguments {
            std::vector<RValue> values;
            ~Arguments()
            {
                for (RValue& a : values)
                    FreeRValue(&a);
            }
        } args{arguments};
        // The arguments are already copied into args at this point, so an argument may come from
        // the previous result. References returned by earlier calls refer to this same slot and
        // will read the new value.
        FreeRValue(&result);
        // If the routine raises an error before writing anything, the slot still holds a value
        // that the next Call or the destructor can free.
        InitUndefined(result);
        // The same instance is passed in both instance positions, and a non-null `on` replaces the
        // scene's own instance in both.
        routine(result, on ? on : self, on ? on : self, static_cast<int>(args.values.size()), args.values.data());
        return result;
    }
    RValue result{};
};

RValue Real(double value)
{
    RValue v;
    InitReal(v, value);
    return v;
}

// A string made here and passed straight to Call is released there by Arguments. One that is kept
// in a variable has to be freed by the test.
RValue Text(const char* text)
{
    RValue v;
    InitUndefined(v);
    CreateStringRValue(&v, text);
    return v;
}

} // namespace

TEST(SkeletonBuiltins, RegisteredInOrderWithSharedFunctionsAndCounts)
{
    ClearBuiltinFunctions();
    RegisterSkeletonFunctions();
    // Indices run from 0, so the last function, skeleton_find_slot, sits at 53. Adding or removing
    // a registration changes this number and may shift the indices below.
    EXPECT_EQ(BuiltinFunctionCount, 54);
    struct Case {
        int32_t index;
        const char* name;
        int32_t count;
    };
    const Case cases[] = {
        {0, "skeleton_animation_set", 1},   {3, "skeleton_animation_set_ext", 2},
        {26, "draw_skeleton", 11},          {28, "draw_skeleton_instance", 11},
        {29, "draw_skeleton_collision", 9}, {53, "skeleton_find_slot", 3},
    };
    for (const Case& c : cases) {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        int32_t count = 0;
        GetBuiltinFunction(c.index, &name, &routine, &count);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(count, c.count) << c.name;
    }
    // Each pair must resolve to one routine. The first two differ only in spelling; in the third
    // the plain name is called with no argument and reads track 0, while the ext name takes the
    // track number.
    const char* pairs[][2] = {{"skeleton_slot_color_get", "skeleton_slot_colour_get"},
                              {"skeleton_attachment_replace_color", "skeleton_attachment_replace_colour"},
                              {"skeleton_animation_get_ext", "skeleton_animation_get"}};
    for (const auto& pair : pairs) {
        int32_t a = -1, b = -1;
        ASSERT_TRUE(FindFunctionIndex(pair[0], &a));
        ASSERT_TRUE(FindFunctionIndex(pair[1], &b));
        TRoutine ra = nullptr, rb = nullptr;
        const char* name = nullptr;
        int32_t count = 0;
        GetBuiltinFunction(a, &name, &ra, &count);
        GetBuiltinFunction(b, &name, &rb, &count);
        EXPECT_EQ(ra, rb) << pair[0];
    }
    // This test has no scene whose destructor would empty the table.
    ClearBuiltinFunctions();
}

TEST(SkeletonBuiltins, AnimationPositionsAndFrames)
{
    BuiltinScene s;
    EXPECT_EQ(s.Call("skeleton_animation_get_frames", {Text("walk")}).val, 30);
    EXPECT_EQ(s.Call("skeleton_animation_get_frames", {Text("nope")}).val, 0);

    // The position of a track time equal to the duration wraps to 0.
    float duration = 0, time = 0;
    ASSERT_TRUE(s.Skeleton().GetTrackTimes(0, &duration, &time));
    // The track time is written directly, because setting it through a position would already wrap
    // it.
    s.Skeleton().State()->tracks[0]->trackTime = duration;
    EXPECT_EQ(s.Call("skeleton_animation_get_position", {Real(0)}).val, 0);
    // Nothing plays on track 3, and -1 sets that apart from a real position of 0.
    EXPECT_EQ(s.Call("skeleton_animation_get_position", {Real(3)}).val, -1);

    struct Case {
        double position, frame;
    };
    // Only the fractional part of a position counts, and the frame is a whole number. 1.25 leaves
    // 0.25 of 30 frames, 7.5, giving 7; -0.25 counts back from the end to 0.75, 22.5, giving 22;
    // 0.999 gives 29.97 and so 29.
    const Case cases[] = {{1.25, 7}, {-0.25, 22}, {1, 0}, {0.999, 29}};
    for (const Case& c : cases) {
        s.Call("skeleton_animation_set_position", {Real(0), Real(c.position)});
        EXPECT_NEAR(s.Skeleton().GetFrame(0), c.frame, 1e-3) << c.position;
    }

    // A set that restarts the animation puts the image index back to 0.
    s.self->SetImageIndex(12);
    EXPECT_EQ(s.Call("skeleton_animation_set", {Text("walk")}).val, 1);
    EXPECT_EQ(s.self->GetImageIndex(), 0);
    // "idle" goes on track 1 without looping, so the reads below can tell the two tracks apart.
    EXPECT_EQ(s.Call("skeleton_animation_set_ext", {Text("idle"), Real(1), Real(0)}).val, 1);
    EXPECT_STREQ(GetStringOrEmpty(&s.Call("skeleton_animation_get_ext", {Real(1)})), "idle");
    EXPECT_STREQ(GetStringOrEmpty(&s.Call("skeleton_animation_get", {})), "walk");
    EXPECT_STREQ(GetStringOrEmpty(&s.Call("skeleton_animation_get_ext", {Real(-1)})), "");
    EXPECT_FALSE(s.Call("skeleton_animation_is_looping", {Real(1)}).val != 0);

    const RValue& events = s.Call("skeleton_animation_get_event_frames", {Text("walk"), Text("step")});
    ASSERT_EQ(events.pRefArray->length, 2);
    // Event frames keep their fraction, unlike the frame set from a position above.
    EXPECT_EQ(events.pRefArray->items[0].val, 7.5);
    const RValue& none = s.Call("skeleton_animation_get_event_frames", {Text("walk"), Text("jump")});
    // No match gives an array with the single element -1, not an empty array.
    ASSERT_EQ(none.pRefArray->length, 1);
    EXPECT_EQ(none.pRefArray->items[0].val, -1);
}

// The default differs by function: 0, -1, an empty text or a short array. A slot colour read
// without a skeleton gives -1, while an unknown slot on an existing skeleton gives 4294967295.
TEST(SkeletonBuiltins, WithoutASkeletonEveryBuiltInGivesItsDefault)
{
    BuiltinScene s;
    CInstance* plain = CInstance::Create(0, 0, 78, -1, false);
    EXPECT_EQ(s.Call("skeleton_animation_set", {Text("walk")}, plain).val, 0);
    EXPECT_EQ(s.Call("skeleton_animation_set_ext", {Text("walk"), Real(0)}, plain).val, -1);
    EXPECT_STREQ(GetStringOrEmpty(&s.Call("skeleton_skin_get", {}, plain)), "");
    EXPECT_EQ(s.Call("skeleton_slot_colour_get", {Text("torso")}, plain).val, -1);
    const RValue& bounds = s.Call("skeleton_get_bounds", {Real(0)}, plain);
    ASSERT_EQ(bounds.pRefArray->length, 2);
    EXPECT_EQ(bounds.pRefArray->items[0].val, 0);
    // The scene frees only its own instance, so this one is released here.
    plain->Free(false);
}

TEST(SkeletonBuiltins, SlotsSkinsAttachmentsAndBounds)
{
    BuiltinScene s;
    // A white opaque slot reads as every bit set, like a missing one.
    EXPECT_EQ(s.Call("skeleton_slot_colour_get", {Text("torso")}).val, 4294967295.0);
    EXPECT_EQ(s.Call("skeleton_slot_colour_get", {Text("nobody")}).val, 4294967295.0);
    s.Call("skeleton_slot_colour_set", {Text("torso"), Real(0x0000FF), Real(0.5)});
    // The top byte stays FF although the alpha was just set to 0.5: the colour read does not carry
    // the alpha, which has its own getter.
    EXPECT_EQ(s.Call("skeleton_slot_colour_get", {Text("torso")}).val, static_cast<double>(0xFF0000FFu));
    EXPECT_EQ(s.Call("skeleton_slot_alpha_get", {Text("torso")}).val, 0.5);

    EXPECT_EQ(s.Call("skeleton_attachment_set", {Text("hat"), Text("cap")}).val, 1);
    EXPECT_STREQ(GetStringOrEmpty(&s.Call("skeleton_attachment_get", {Text("hat")})), "cap");
    // Neither a string nor a sprite: the slot is cleared.
    RValue undefined;
    InitUndefined(undefined);
    s.Call("skeleton_attachment_set", {Text("hat"), undefined});
    EXPECT_STREQ(GetStringOrEmpty(&s.Call("skeleton_attachment_get", {Text("hat")})), "");
    // Frame -1 or a missing sprite: -1 without a word.
    EXPECT_EQ(s.Call("skeleton_attachment_create",
                     {Text("a"), Real(9999), Real(0), Real(0), Real(0), Real(1), Real(1), Real(0)})
                  .val,
              -1);
    // The failed create above must not leave an entry behind under the name.
    EXPECT_FALSE(s.Call("skeleton_attachment_exists", {Text("a")}).val != 0);

    RefArray* names = CreateRefArray();
    RValue fancy = Text("fancy");
    names->Push(&fancy);
    FreeRValue(&fancy);
    RValue list;
    CreateArrayRValue(&list, names);
    const RValue& skin = s.Call("skeleton_skin_create", {Text("mine"), list});
    ASSERT_EQ(KindOf(skin), static_cast<uint32_t>(VALUE_OBJECT));
    auto* object = static_cast<SkeletonSkinObject*>(skin.pObj);
    RValue held;
    // `skin` refers to the scene's result slot, which the next Call frees. The copy keeps the
    // value usable as an argument.
    CopyRValueWhole(&held, &skin);
    // Setting a skin object answers -1, whereas setting a skin by name further down answers 1.
    EXPECT_EQ(s.Call("skeleton_skin_set", {held}).val, -1);
    EXPECT_STREQ(GetStringOrEmpty(&s.Call("skeleton_skin_get", {})), "mine");
    EXPECT_EQ(s.Call("skeleton_skin_set", {Text("default")}).val, 1);
    // Going back to a named skin drops the hold on the object, which must be at 0 before the test
    // frees it.
    EXPECT_EQ(object->engineReferences, 0);
    object->Free(false);

    // An element that is not a string is a script error.
    RefArray* bad = CreateRefArray();
    RValue number = Real(3);
    bad->Push(&number);
    RValue badList;
    CreateArrayRValue(&badList, bad);
    try {
        s.Call("skeleton_skin_create", {Text("x"), badList});
        ADD_FAILURE() << "no error";
    } catch (const HVQESException& error) {
        // The message has to point at the offending element by its index, here 0.
        EXPECT_NE(std::strstr(error.message, "[array element 0] incorrect type"), nullptr) << error.message;
    }

    EXPECT_EQ(s.Call("skeleton_get_num_bounds", {}).val, 1);
    const RValue& polygon = s.Call("skeleton_get_bounds", {Real(0)});
    // One point count, one name and four points of two coordinates each: 1 + 1 + 8 = 10 elements.
    ASSERT_EQ(polygon.pRefArray->length, 10);
    EXPECT_EQ(polygon.pRefArray->items[0].val, 4);
    EXPECT_STREQ(GetStringOrEmpty(&polygon.pRefArray->items[1]), "box");
    const RValue& minmax = s.Call("skeleton_get_minmax", {});
    ASSERT_EQ(minmax.pRefArray->length, 4);
    // The box is 20 wide and centred on the instance at 0, 0, so its upper side lies at 10.
    EXPECT_EQ(minmax.pRefArray->items[2].val, 10);
}

// ADD_FAILURE covers a call that returns normally. The message is compared as a whole, so any
// change of its wording fails here.
TEST(SkeletonBuiltins, SpriteListsReportASpriteThatIsNoSkeleton)
{
    BuiltinScene s;
    try {
        s.Call("skeleton_bone_list", {Real(12345), Real(0)});
        ADD_FAILURE() << "no error";
    } catch (const HVQESException& error) {
        EXPECT_STREQ(error.message, "skeleton_skin_list: Sprite is not a Skeleton");
    }
}
