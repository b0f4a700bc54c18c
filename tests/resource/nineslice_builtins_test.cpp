// sprite_get_nineslice, sprite_set_nineslice and sprite_nineslice_create:
// one struct per sprite, attaching and detaching, and the messages for
// missing sprites, wrong argument counts and values that are not a struct.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/nine_slice_object.h"
#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "resource/nineslice_builtins.h"
#include "sprite_instance_fixture.h"
#include "value/runtime_error.h"

namespace {

// The outcome of one direct call. The error stays empty unless the built-in threw, so a test can
// tell a thrown message from one that was only logged.
struct Result {
    RValue value;
    std::string error;
};

// Calls the C++ function directly, without a lookup by name, and passes null for both instances.
// The arguments are taken by value because the built-in wants a writable array.
Result Invoke(void (*f)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args)
{
    Result r;
    // Set before the call, so that a built-in that throws before writing its result still leaves a
    // readable value.
    InitUndefined(r.value);
    try {
        f(r.value, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    } catch (const HVQESException& e) {
        r.error = e.message;
    }
    return r;
}

RValue Number(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

// Wraps the bare pointer as a script value. Nothing here counts a reference, so the test stays in
// charge of the struct's lifetime.
RValue ObjectValue(ScriptObject* o)
{
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

class NineSliceBuiltins : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        GameBuilder b;
        b.header.major = 2;
        b.sprites = {MakeSprite("sprite_panel", 16, 16, 0, 0)};
        b.objects.push_back(Obj("object_any"));
        LoadWithSprites(b);
        DebugConsole_SetMemoryLog(true);
        // Taking the log also empties it, so messages from loading the game can't turn up in a
        // test's first comparison.
        DebugConsole_TakeMemoryLog();
    }
    void TearDown() override
    {
        DebugConsole_SetMemoryLog(false);
        SpriteInstanceTest::TearDown();
    }
    // Gives null for a value that isn't a nine-slice struct. The kind is checked before the
    // pointer is read, and the object kind before the cast.
    NineSlice* SliceOf(const Result& r)
    {
        if (KindOf(r.value) != VALUE_OBJECT || r.value.pObj == nullptr ||
            r.value.pObj->objectKind != OBJECT_KIND_NINESLICE)
            return nullptr;
        return static_cast<NineSlice*>(r.value.pObj);
    }
};

TEST_F(NineSliceBuiltins, GetGivesOneStructPerSpriteAndSetAttachesOrDetaches)
{
    CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    NineSlice* first = SliceOf(Invoke(F_sprite_get_nineslice, {Number(0)}));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(sprite->has_nineslice);
    EXPECT_EQ(SliceOf(Invoke(F_sprite_get_nineslice, {Number(0)})), first);

    NineSlice* made = SliceOf(Invoke(F_sprite_nineslice_create, {}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sprite, -1);
    // Written while the struct belongs to no sprite (its sprite is -1). The 5 has to show up in
    // the sprite once the struct is attached.
    made->own.left = 5;
    made->own.enabled = true;
    Result set = Invoke(F_sprite_set_nineslice, {Number(0), ObjectValue(made)});
    // Success returns -1 as well, just like the failures in the next test, so the effect has to be
    // read from the sprite itself.
    EXPECT_EQ(set.value.val, -1);
    EXPECT_EQ(sprite->nineslice.left, 5);
    EXPECT_TRUE(sprite->HasNineSlice());
    EXPECT_EQ(SliceOf(Invoke(F_sprite_get_nineslice, {Number(0)})), made);
    // Attaching another struct releases the earlier one, which goes back to sprite -1.
    EXPECT_EQ(first->sprite, -1);

    EXPECT_EQ(Invoke(F_sprite_set_nineslice, {Number(0), Number(-1)}).value.val, -1);
    EXPECT_FALSE(sprite->has_nineslice);
    // Detaching takes the data from the sprite but not from the struct, whose own block keeps its
    // 5.
    EXPECT_EQ(made->own.left, 5);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "");

    // A fresh request after detaching makes a new, empty struct.
    NineSlice* again = SliceOf(Invoke(F_sprite_get_nineslice, {Number(0)}));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, made);
    EXPECT_EQ(again->Block().left, 0);
    // The test frees all three structs itself, both the detached ones and the one the sprite still
    // has.
    for (NineSlice* s : {first, made, again}) s->Free(false);
}

TEST_F(NineSliceBuiltins, BadCallsReportAndReturnMinusOne)
{
    // A wrong argument count is thrown and lands in the error text. The later cases return -1 and
    // write to the console log instead.
    Result r = Invoke(F_sprite_get_nineslice, {});
    EXPECT_EQ(r.error, "Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    r = Invoke(F_sprite_set_nineslice, {Number(0)});
    EXPECT_EQ(r.error, "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");

    // Only sprite 0 was loaded, so 7 names no sprite.
    r = Invoke(F_sprite_get_nineslice, {Number(7)});
    EXPECT_EQ(r.value.val, -1);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "Sprite id 7 not found\n");
    r = Invoke(F_sprite_set_nineslice, {Number(7), Number(-1)});
    EXPECT_EQ(r.value.val, -1);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(), "Sprite id 7 not found\n");

    // For this argument -1 means detach. Another number such as 5 is refused, and the sprite stays
    // without a nine-slice.
    r = Invoke(F_sprite_set_nineslice, {Number(0), Number(5)});
    EXPECT_EQ(r.value.val, -1);
    EXPECT_EQ(DebugConsole_TakeMemoryLog(),
              "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
    EXPECT_FALSE(Sprite_Get(0)->has_nineslice);
}

} // namespace
