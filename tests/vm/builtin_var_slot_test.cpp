/*
 * Checks the slots of GlobalObject that hold a program's global variables: their flags, the
 * fallback to a function of the same name, the record of declared globals, and saving and loading.
 * The fixture swaps in a fresh object and name tables, with user variable ids starting at 100000,
 * and puts the old object back afterwards. ItemBuffer takes the place of a byte buffer, so a saved
 * stream can be counted, copied and altered value by value.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "value/object_free.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/typed_buffer.h"
#include "value/variable_names.h"
#include "vm/builtin_variables.h"
#include "vm/variable_access.h"

namespace {

// A typed buffer that keeps its items as values, in order.
class ItemBuffer final : public ITypedBuffer {
public:
    // The item type is ignored. The buffer keeps its own copy, which the destructor frees unless a
    // read has already handed it out.
    void WriteItem(int32_t, const RValue* value) override
    {
        RValue copy;
        CopyRValueWhole(&copy, value);
        items.push_back(copy);
    }
    // Reading removes the front item and passes its ownership to the caller. An empty buffer
    // yields a real 0 instead of failing.
    void ReadItem(int32_t, RValue* out) override
    {
        if (items.empty()) {
            InitReal(*out, 0);
            return;
        }
        *out = items.front();
        items.pop_front();
    }
    // Counts eight bytes for every item, whatever its kind, which is enough to tell an empty
    // buffer from a filled one.
    int64_t BytesLeft() const override { return static_cast<int64_t>(items.size()) * 8; }
    ~ItemBuffer() override
    {
        for (RValue& v : items) FreeRValue(&v);
    }
    std::deque<RValue> items;
};

void NoOp(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    InitUndefined(result);
}

class GlobalSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = GlobalObject;
        GlobalObject = AllocScriptObject(3, VALUE_UNSET, OBJECT_KIND_STRUCT);
        Variable_InitNameTables(0, 16);
        Variable_InsertUserName("lives_left", 100000);
        Variable_InsertUserName("draw_things", 100001);
        Variable_Global_Init();
    }
    void TearDown() override
    {
        // The test's object is freed while GlobalObject still points to it; restoring the saved
        // pointer first would free the wrong object.
        FreeScriptObject(GlobalObject, false);
        GlobalObject = saved;
        Variable_FreeNameTables();
        Variable_Global_Free();
    }
    ScriptObject* saved = nullptr;
};

TEST_F(GlobalSlots, FreshSlotGetsFlagsSevenAndExistingSlotKeepsItsFlags)
{
    RValue v;
    InitReal(v, 4);
    Variable_SetGlobalSlot(100000, BUILTIN_NO_INDEX, &v);
    RValue* slot = GlobalObject->FindOwnProperty(100000);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->flags, 7u);
    // Setting the flags to something other than 7 shows that the second write changes only the
    // value.
    slot->flags = 1;
    Variable_SetGlobalSlot(100000, BUILTIN_NO_INDEX, &v);
    EXPECT_EQ(slot->flags, 1u);
}

TEST_F(GlobalSlots, UnsetGlobalNamedLikeAFunctionReadsAsAMethod)
{
    AddBuiltinFunction("draw_things", NoOp, 0);
    RValue out;
    // Nothing was stored under this id, so the read falls back to its name, draw_things, and wraps
    // the function registered under it in a method object.
    ASSERT_TRUE(Variable_GetGlobalSlot(100001, BUILTIN_NO_INDEX, &out, false, false));
    ASSERT_EQ(KindOf(out), VALUE_OBJECT);
    ASSERT_EQ(out.pObj->objectKind, OBJECT_KIND_METHOD);
    EXPECT_EQ(static_cast<MethodObject*>(out.pObj)->nativeFunction, NoOp);
}

TEST_F(GlobalSlots, DeclaredFlagsGrowByAThousand)
{
    EXPECT_FALSE(IsGlobalDeclared(99999));
    // Declared flags count from id 100000, so this is index 10000. Growing in steps of a thousand
    // makes room for 11000 flags, the number saved below.
    MarkGlobalDeclared(100000 + 10000);
    EXPECT_TRUE(IsGlobalDeclared(110000));
    EXPECT_FALSE(IsGlobalDeclared(110001));
    EXPECT_TRUE(IsGlobalDeclared(110000));
    ItemBuffer buffer;
    SaveGlobalVariables(&buffer);
    // count, three slots, flag count 11000, the flags
    EXPECT_EQ(buffer.items.size(), 1u + 3u + 1u + 11000u);
}

TEST_F(GlobalSlots, SaveAndLoadRoundTripAndRefuseAnotherLayout)
{
    RValue v;
    InitReal(v, 12);
    Variable_SetGlobalSlot(100001, BUILTIN_NO_INDEX, &v);
    MarkGlobalDeclared(100002);
    ItemBuffer buffer;
    SaveGlobalVariables(&buffer);
    ItemBuffer copy;
    // Loading consumes the items it reads, so a second stream is needed for the failing load
    // further down.
    for (const RValue& item : buffer.items) copy.WriteItem(0, &item);

    // The slot is overwritten after saving, so the 12 read back can only come from the load.
    InitReal(v, 99);
    Variable_SetGlobalSlot(100001, BUILTIN_NO_INDEX, &v);
    Variable_Global_Init();
    ASSERT_TRUE(LoadGlobalVariables(&buffer));
    RValue out;
    ASSERT_TRUE(Variable_GetGlobalSlot(100001, BUILTIN_NO_INDEX, &out, false, false));
    EXPECT_EQ(out.val, 12);
    EXPECT_TRUE(IsGlobalDeclared(100002));

    // The first item is the slot count, 3 when saved. With 5 there the load raises an error and
    // leaves the slot at 12.
    InitReal(copy.items.front(), 5);
    std::string message;
    try {
        LoadGlobalVariables(&copy);
    } catch (const HVQESException& e) {
        message = e.message;
    }
    EXPECT_EQ(message, "Save game format has changed");
    ASSERT_TRUE(Variable_GetGlobalSlot(100001, BUILTIN_NO_INDEX, &out, false, false));
    EXPECT_EQ(out.val, 12);
}

} // namespace
