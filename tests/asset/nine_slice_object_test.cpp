// The NineSlice script struct: its properties, their error messages, the
// console line for a bad mode, and a sprite drawing the changed values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/nine_slice_object.h"
#include "asset/sprite.h"
#include "core/debug_console.h"
#include "sprite_draw_fixture.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/variable_names.h"

namespace {

// Reads or writes a property the way a script does, by looking its name up on the prototype.
// Returns an empty string on success, the message of a raised script error, or "no property" when
// the name is not found. For a write, value is the input; for a read, it receives the result.
std::string Access(ScriptObject* o, const char* name, RValue* value, bool write, int32_t index)
{
    RValue* slot = o->prototype ? o->prototype->FindOwnProperty(Variable_GetSlotId(name)) : nullptr;
    if (!slot) return "no property";
    try {
        if (write)
            PropertyAwareAssign(slot, value, AsInstance(o), index);
        else
            PropertyAwareRead(value, slot, AsInstance(o), index);
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

// Takes ownership of v and frees it after the assignment, so callers can pass a fresh Array(...)
// without keeping it. The default index addresses the property as a whole.
std::string Set(ScriptObject* o, const char* name, RValue v, int32_t index = ARRAY_INDEX_WHOLE)
{
    const std::string e = Access(o, name, &v, true, index);
    FreeRValue(&v);
    return e;
}

// With an error pointer the message goes to the caller; without one, an error fails the test. An
// array result has to be released by the caller with FreeRValue, as Modes does.
RValue Get(ScriptObject* o, const char* name, int32_t index = ARRAY_INDEX_WHOLE, std::string* error = nullptr)
{
    RValue v;
    // Gives the result a defined kind even when the read raises an error before storing anything.
    InitUndefined(v);
    const std::string e = Access(o, name, &v, false, index);
    if (error) *error = e;
    else EXPECT_EQ(e, "") << name;
    return v;
}

RValue Num(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

// Builds a script array of reals. The caller owns the returned value and normally hands it to Set,
// which frees it.
RValue Array(const std::vector<double>& items)
{
    RefArray* array = CreateRefArray();
    for (double d : items) {
        RValue v = Num(d);
        array->Push(&v);
    }
    RValue v;
    CreateArrayRValue(&v, array);
    return v;
}

std::vector<double> Modes(ScriptObject* o)
{
    RValue v = Get(o, "tilemode");
    std::vector<double> out;
    EXPECT_EQ(KindOf(v), static_cast<uint32_t>(VALUE_ARRAY));
    // The check above does not stop the test, so the kind is tested again before pObj is treated
    // as an array.
    if (KindOf(v) == VALUE_ARRAY) {
        const auto* array = static_cast<const RefArray*>(v.pObj);
        for (int32_t i = 0; i < array->length; ++i) out.push_back(array->items[i].val);
    }
    // Releases the array that the read returned; the numbers have been copied out by now.
    FreeRValue(&v);
    return out;
}

class NineSliceObjectTest : public SpriteDrawDevice {
protected:
    void SetUp() override
    {
        SpriteDrawDevice::SetUp();
        // The name tables outlast a single test, so they are created just once. Access needs them
        // to turn a property name into a slot.
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        slice = new NineSlice();
    }
    void TearDown() override
    {
        // The struct goes before the device. A test that attaches it to a sprite has to detach it
        // before this point.
        slice->Free(false);
        DebugConsole_SetMemoryLog(false);
        SpriteDrawDevice::TearDown();
    }
    NineSlice* slice = nullptr;
};

TEST_F(NineSliceObjectTest, PropertiesStartEmptyAndReadBackWhatWasWritten)
{
    EXPECT_EQ(slice->objectKind, OBJECT_KIND_NINESLICE);
    EXPECT_STREQ(slice->className, "NineSlice");
    for (const char* name : {"left", "top", "right", "bottom", "enabled"}) EXPECT_EQ(Get(slice, name).val, 0) << name;
    EXPECT_EQ(Modes(slice), std::vector<double>(5, 0));

    // Borders are cut to whole numbers, so 3.7 reads back as 3, and negative values are kept.
    EXPECT_EQ(Set(slice, "left", Num(3.7)), "");
    EXPECT_EQ(Set(slice, "top", Num(-2)), "");
    EXPECT_EQ(Set(slice, "right", Num(5)), "");
    EXPECT_EQ(Set(slice, "bottom", Num(6)), "");
    // Not cut like a border, which would give 0: 0.7 switches the flag on, and it reads back as
    // the real number 1.
    EXPECT_EQ(Set(slice, "enabled", Num(0.7)), "");
    EXPECT_EQ(Get(slice, "left").val, 3);
    EXPECT_EQ(Get(slice, "top").val, -2);
    EXPECT_EQ(Get(slice, "bottom").val, 6);
    RValue enabled = Get(slice, "enabled");
    EXPECT_EQ(KindOf(enabled), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(enabled.val, 1);

    EXPECT_EQ(Set(slice, "tilemode", Array({1, 2, 3, 4, 0})), "");
    EXPECT_EQ(Modes(slice), (std::vector<double>{1, 2, 3, 4, 0}));
    EXPECT_EQ(Get(slice, "tilemode", 3).val, 4);
    // One mode by index is stored unchecked; a value that is not an array is ignored.
    EXPECT_EQ(Set(slice, "tilemode", Num(9), 2), "");
    EXPECT_EQ(Set(slice, "tilemode", Num(1)), "");
    EXPECT_EQ(Modes(slice), (std::vector<double>{1, 2, 9, 4, 0}));
}

TEST_F(NineSliceObjectTest, BadAccessRaisesTheScriptErrors)
{
    std::string error;
    // Even index 0 is refused for these single values; just tilemode accepts an index.
    for (const char* name : {"left", "top", "right", "bottom", "enabled"}) {
        Get(slice, name, 0, &error);
        EXPECT_EQ(error, "trying to index a property which is not an array") << name;
        EXPECT_EQ(Set(slice, name, Num(1), 1), "trying to index a property which is not an array") << name;
    }
    Get(slice, "tilemode", 5, &error);
    EXPECT_EQ(error, "trying to access index 5 from an array with 5 elements");
    // Index -1 is an ordinary out-of-range index here and is not taken as the whole array.
    EXPECT_EQ(Set(slice, "tilemode", Num(1), -1), "trying to access index -1 from an array with 5 elements");
    EXPECT_EQ(Set(slice, "tilemode", Array({1, 1, 1, 1})),
              "Array passed to tilemode property is too small - should have 5 elements");
    EXPECT_EQ(Set(slice, "tilemode", Array({})),
              "Array passed to tilemode property is too small - should have 5 elements");
    // The refused writes must have left the modes untouched, including the four-element array
    // whose values would have fitted the first four places.
    EXPECT_EQ(Modes(slice), std::vector<double>(5, 0));
}

TEST_F(NineSliceObjectTest, AnInvalidModeInAWholeArrayIsLoggedAndStoredAsStretch)
{
    DebugConsole_SetMemoryLog(true);
    DebugConsole_TakeMemoryLog();
    EXPECT_EQ(Set(slice, "tilemode", Array({0, 1, 2, 9, 4})), "");
    EXPECT_EQ(Modes(slice), (std::vector<double>{0, 1, 2, 0, 4}));
    EXPECT_NE(DebugConsole_TakeMemoryLog().find(
                  "Invalid mode (9) passed to tilemode property in nineslice, defaulting to stretch mode\n"),
              std::string::npos);
}

TEST_F(NineSliceObjectTest, AttachedStructChangesHowTheSpriteDraws)
{
    // Columns: red border, blue and cyan halves of the centre, yellow border.
    MakePage(16, 16, [](int32_t x, int32_t) { return x < 4 ? kRed : x < 8 ? kBlue : x < 12 ? kCyan : kYellow; });
    CSprite* s = LoadSprite("sprite_panel", 16, 16, {{0, 0, 16, 16}});
    ASSERT_NE(s, nullptr);
    // Set by hand on the sprite with enabled left off, so the struct made below has to pick up
    // existing values.
    s->has_nineslice = true;
    s->nineslice.left = 4;
    s->nineslice.right = 4;

    NineSlice* own = NineSlice_ForSprite(s->index);
    ASSERT_NE(own, nullptr);
    // The first call made the struct; asking again must return the same object, or scripts would
    // hold separate copies.
    EXPECT_EQ(NineSlice_ForSprite(s->index), own);
    EXPECT_EQ(Get(own, "left").val, 4);
    EXPECT_EQ(Get(own, "enabled").val, 0);

    EXPECT_EQ(Set(own, "enabled", Num(1)), "");
    // Element 4 is the centre's mode, and 1 repeats it.
    EXPECT_EQ(Set(own, "tilemode", Num(1), 4), "");
    Clear();
    // The target spans x 10 to 50 with borders of 4, so the centre runs from 14 to 46 in tiles of
    // 8: blue from 14, cyan from 18, blue again from 22.
    s->DrawStretched(0, 10, 10, 40, 8, 0xFFFFFFFFu, 1);
    // Repeated centre: blue, cyan, blue, cyan ... between the borders.
    EXPECT_TRUE(NearColour(Pixel(16, 12), kBlue));
    EXPECT_TRUE(NearColour(Pixel(20, 12), kCyan));
    EXPECT_TRUE(NearColour(Pixel(24, 12), kBlue));

    // A new centre mode and a new border take effect on the next draw.
    EXPECT_EQ(Set(own, "tilemode", Array({0, 0, 0, 0, 0})), "");
    // A left border of 8 takes in the blue columns at their own size, x 14 to 18. The centre is
    // then cyan alone, stretched from 18 to 46.
    EXPECT_EQ(Set(own, "left", Num(8)), "");
    Clear();
    s->DrawStretched(0, 10, 10, 40, 8, 0xFFFFFFFFu, 1);
    EXPECT_TRUE(NearColour(Pixel(16, 12), kBlue));
    EXPECT_TRUE(NearColour(Pixel(24, 12), kCyan));
    EXPECT_TRUE(NearColour(Pixel(40, 12), kCyan));

    // The struct given to the sprite carries its values; the old one is detached.
    EXPECT_EQ(Set(slice, "left", Num(2)), "");
    EXPECT_EQ(Set(slice, "enabled", Num(1)), "");
    NineSlice_Attach(s->index, slice);
    EXPECT_EQ(NineSlice_ForSprite(s->index), slice);
    EXPECT_EQ(s->nineslice.left, 2);
    // The detached struct keeps working on its own value, and the write no longer reaches the
    // sprite.
    EXPECT_EQ(Set(own, "left", Num(7)), "");
    EXPECT_EQ(s->nineslice.left, 2);
    EXPECT_EQ(Get(own, "left").val, 7);

    // Static, because the callback has no captures and can reach the list no other way. It
    // therefore has to be cleared before each enumeration.
    static std::vector<ScriptObject*> roots;
    roots.clear();
    NineSlice_EnumerateAttached([](ScriptObject* o) { roots.push_back(o); });
    EXPECT_EQ(roots, std::vector<ScriptObject*>{slice});

    NineSlice_Detach(s->index);
    EXPECT_FALSE(s->has_nineslice);
    roots.clear();
    NineSlice_EnumerateAttached([](ScriptObject* o) { roots.push_back(o); });
    EXPECT_TRUE(roots.empty());
    // Unlike NineSlice_ForSprite, this lookup does not create a struct when there is none.
    EXPECT_EQ(NineSlice_Find(s->index), nullptr);
    EXPECT_EQ(Get(slice, "left").val, 2);
    // The sprite let go of this struct when slice was attached, so the test frees it; slice itself
    // is freed in TearDown.
    own->Free(false);
}

} // namespace
