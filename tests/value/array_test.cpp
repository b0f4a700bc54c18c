/*
 * Checks how script arrays are read, written, shared and copied. A write goes through a variable,
 * and the global owner token together with the reference count decides whether it lands in the
 * shared array or in a fresh copy. Bad indices are recorded in a global error state, while wrong
 * kinds and immutable arrays raise runtime errors. Property objects stored as elements divert
 * reads and writes to their callbacks. Since tokens, switches and error flags are global, tests
 * set the ones they depend on before acting.
 */
#include "value/property_model.h"
#include "value/element_ref.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value_test_support.h"

namespace {

RValue NewArray()
{
    RValue v;
    CreateArrayRValue(&v, CreateRefArray());
    return v;
}

// Reads the slot directly, with no bounds check or conversion, so i must be below the length and
// the element a real.
double At(const RValue& v, int32_t i)
{
    return v.pRefArray->items[i].val;
}

void Write(RValue* variable, int32_t index, double d)
{
    RValue value = Num(d);
    SetArrayElement(variable, &value, nullptr, index);
}

} // namespace

class ArrayTest : public ValueTest {
protected:
    // The copy switch and the index error are global, so each test starts from known values.
    void SetUp() override
    {
        ValueTest::SetUp();
        ArrayCopyOnWrite = true;
        ArrayIndexErrorState = {false, 0, 0};
    }
    void TearDown() override
    {
        ArrayCopyOnWrite = true;
        ValueTest::TearDown();
    }
};

TEST_F(ArrayTest, WritingPastTheEndGrowsWithZeros)
{
    RValue a = NewArray();
    Write(&a, 5, 9);
    ASSERT_EQ(a.pRefArray->length, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(KindOf(a.pRefArray->items[i]), static_cast<uint32_t>(VALUE_REAL));
        EXPECT_EQ(At(a, i), 0.0);
    }
    EXPECT_EQ(At(a, 5), 9.0);
}

TEST_F(ArrayTest, NegativeWriteChangesNothingAndSetsTheIndexError)
{
    RValue a = NewArray();
    Write(&a, 1, 1);
    RValue value = Num(7);
    EXPECT_EQ(ArrayWriteElement(&a, &value, nullptr, -1), 2);
    EXPECT_TRUE(ArrayIndexErrorState.raised);
    EXPECT_EQ(ArrayIndexErrorState.index, -1);
    // Length 2 comes from the earlier write to index 1; the refused write did not change it.
    EXPECT_EQ(ArrayIndexErrorState.length, 2);
    EXPECT_EQ(a.pRefArray->length, 2);
}

TEST_F(ArrayTest, CopyOnWriteAcrossScopes)
{
    struct Case {
        bool copyOnWrite;
        int64_t writerToken;
        bool firstSeesWrite;
    };
    const Case cases[] = {
        {true, 2, false},   // another scope writes: it gets its own copy
        {true, 1, true},    // same scope: both variables see the write
        {false, 2, true},   // switch off: the shared array changes
    };
    for (const Case& c : cases) {
        ArrayCopyOnWrite = c.copyOnWrite;
        // Token 1 runs while the array is made and first written, so the later token decides
        // whether the writer counts as another scope.
        ArrayOwnerToken = 1;
        RValue first = NewArray();
        Write(&first, 0, 10);
        RValue second;
        CopyRValueWhole(&second, &first);
        ArrayOwnerToken = c.writerToken;
        Write(&second, 0, 20);
        EXPECT_EQ(At(first, 0), c.firstSeesWrite ? 20.0 : 10.0) << c.copyOnWrite << " " << c.writerToken;
        EXPECT_EQ(At(second, 0), 20.0);
        EXPECT_EQ(second.pRefArray != first.pRefArray, !c.firstSeesWrite);
        if (!c.firstSeesWrite) {
            EXPECT_EQ(second.pRefArray->owner, c.writerToken);
            // The copy took the writer's reference with it, leaving first as the sole holder.
            EXPECT_EQ(first.pRefArray->refCount.load(), 1);
        }
        FreeRValue(&second);
        FreeRValue(&first);
    }
}

TEST_F(ArrayTest, UnsharedArrayIsWrittenInPlaceByAnotherScope)
{
    ArrayOwnerToken = 1;
    RValue a = NewArray();
    Write(&a, 0, 1);
    RefArray* before = a.pRefArray;
    ArrayOwnerToken = 2;
    // Token 2 is not the owner, but with a single reference no other variable could see the
    // change, so no copy is made.
    Write(&a, 0, 2);
    EXPECT_EQ(a.pRefArray, before);
    EXPECT_EQ(At(a, 0), 2.0);
}

// A value that is no variable (a keyed target on the value stack) has no
// place to keep a copy: its write lands in the shared array of another
// scope, growing it, and an owner-less array takes the running token.
TEST_F(ArrayTest, WriteThroughAValueLandsInTheSharedArrayOfAnotherScope)
{
    ArrayOwnerToken = 1;
    RValue first = NewArray();
    Write(&first, 0, 10);
    RValue second;
    CopyRValueWhole(&second, &first);
    ArrayOwnerToken = 2;
    RValue value = Num(20);
    // Index 3 lies past the single element, so the shared array grows to 4 and first sees that
    // too.
    SetArrayElementInPlace(&second, &value, nullptr, 3);
    EXPECT_EQ(second.pRefArray, first.pRefArray);
    ASSERT_EQ(first.pRefArray->length, 4);
    EXPECT_EQ(At(first, 3), 20.0);
    EXPECT_EQ(first.pRefArray->owner, 1);
    FreeRValue(&second);
    FreeRValue(&first);

    RValue fresh = NewArray();
    SetArrayElementInPlace(&fresh, &value, nullptr, 0);
    EXPECT_EQ(fresh.pRefArray->owner, 2);
    EXPECT_EQ(At(fresh, 0), 20.0);
    FreeRValue(&fresh);
}

TEST_F(ArrayTest, ImmutableArrayReportsButStillWritesWhenErrorsDoNotAbort)
{
    RValue a = NewArray();
    Write(&a, 0, 1);
    a.pRefArray->arrayFlags |= ARRAY_IMMUTABLE;
    EXPECT_EQ(ErrorOf([&] { Write(&a, 0, 2); }), "Unable to write to immutable array");
    // With errors suppressed the report no longer stops the write, so 3 is stored. Both flags are
    // global and are cleared again for the tests that follow.
    RuntimeErrorsSuppressed = true;
    Write(&a, 0, 3);
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    EXPECT_EQ(At(a, 0), 3.0);
}

TEST_F(ArrayTest, ReadingOutOfRangeGivesZeroAndTheIndexError)
{
    RValue a = NewArray();
    Write(&a, 1, 5);
    // The starting 99 shows that a failed read overwrites out with 0 instead of leaving it alone.
    RValue out = Num(99);
    EXPECT_TRUE(GetArrayElement(&out, &a, nullptr, 1, false, false));
    EXPECT_EQ(out.val, 5.0);
    EXPECT_FALSE(GetArrayElement(&out, &a, nullptr, 4, false, false));
    EXPECT_EQ(out.val, 0.0);
    EXPECT_EQ(ArrayIndexErrorState.index, 4);
    EXPECT_EQ(ArrayIndexErrorState.length, 2);
}

TEST_F(ArrayTest, IndexingANumberIsAnError)
{
    RValue n = Num(3);
    RValue out = Num(0);
    EXPECT_EQ(ErrorOf([&] { GetArrayElement(&out, &n, nullptr, 3, false, false); }),
              "trying to index a variable which is not an array");
}

TEST_F(ArrayTest, ReferenceModeTurnsElementsIntoNestedArrays)
{
    RValue a = NewArray();
    RValue ref = Num(0);
    // The two true flags ask for a reference to the element, not its value. Index 2 of an empty
    // array is created on the way, giving length 3, and ref ends as a pointer to that slot.
    ASSERT_TRUE(GetArrayElement(&ref, &a, nullptr, 2, true, true));
    ASSERT_EQ(KindOf(ref), static_cast<uint32_t>(VALUE_PTR));
    ASSERT_TRUE(IsElementRef(ref));
    RValue* element = ElementOfRef(ref);
    ASSERT_EQ(element, &a.pRefArray->items[2]);
    EXPECT_EQ(KindOf(*element), static_cast<uint32_t>(VALUE_ARRAY));
    // The element has become an array of its own, so this write grows the inner array and leaves
    // the outer length at 3.
    Write(element, 1, 4);
    EXPECT_EQ(a.pRefArray->length, 3);
    EXPECT_EQ(a.pRefArray->items[2].pRefArray->items[1].val, 4.0);
}

namespace {

// The callbacks are plain functions, so they leave what they received in globals for the tests to
// check.
int64_t lastGetterIndex = -1;

void IndexTimesTen(ScriptObject*, ScriptObject*, RValue* result, int32_t, RValue** args)
{
    // The getter receives the index as its first argument, as an integer in v64; index 2 gives 20.
    lastGetterIndex = args[0]->v64;
    InitReal(*result, static_cast<double>(args[0]->v64 * 10));
}

double setterValue = 0;
int64_t setterIndex = -1;

void RememberSet(ScriptObject*, ScriptObject*, RValue*, int32_t, RValue** args)
{
    setterValue = args[0]->val;
    setterIndex = args[1]->v64;
}

} // namespace

TEST_F(ArrayTest, PropertyElementsReadThroughTheGetterAndWriteThroughTheSetter)
{
    ScriptObject owner(0, VALUE_UNSET);
    RValue a = NewArray();
    Write(&a, 2, 0);
    CreatePropertyObjectValue(&a.pRefArray->items[2], &owner, reinterpret_cast<void*>(&IndexTimesTen),
                              reinterpret_cast<void*>(&RememberSet));
    RValue out = Num(0);
    ASSERT_TRUE(GetArrayElement(&out, &a, nullptr, 2, false, false));
    EXPECT_EQ(lastGetterIndex, 2);
    EXPECT_EQ(out.val, 20.0);
    // This calls the setter with the value first and the index second. The property object stays
    // in its slot and is not replaced by 7.
    Write(&a, 2, 7);
    EXPECT_EQ(setterValue, 7.0);
    EXPECT_EQ(setterIndex, 2);
    EXPECT_TRUE(IsPropertyObjectValue(&a.pRefArray->items[2]));
}

TEST_F(ArrayTest, UnboundPropertyWithoutSelfIsReported)
{
    RValue p;
    // No owner is bound and the read below passes no self either, so the getter has no object to
    // run on. The later write does pass a self, which leaves the missing setter as its error.
    CreatePropertyObjectValue(&p, nullptr, reinterpret_cast<void*>(&IndexTimesTen), nullptr);
    RValue out = Num(0);
    EXPECT_EQ(ErrorOf([&] { GetArrayElement(&out, &p, nullptr, ARRAY_INDEX_WHOLE, false, false); }),
              "Dynamically bound property called with NULL self");
    RValue v = Num(1);
    ScriptObject self(0, VALUE_UNSET);
    EXPECT_EQ(ErrorOf([&] { SetArrayElement(&p, &v, AsInstance(&self), ARRAY_INDEX_WHOLE); }), "Unable to set property");
}

TEST_F(ArrayTest, PushCopyOfRangeAndDeepCopy)
{
    RValue a = NewArray();
    RValue s = Str("x");
    a.pRefArray->Push(&s);
    RValue n = Num(2);
    a.pRefArray->Push(&n);
    EXPECT_EQ(a.pRefArray->length, 2);
    EXPECT_EQ(s.pRefString->refCount.load(), 2);

    // CopyRefArray gives up one reference to its source. The extra one added here pays for that,
    // so the count goes 1, 2, 1 and a keeps its array.
    a.pRefArray->refCount.fetch_add(1);
    RefArray* tail = CopyRefArray(a.pRefArray, 1, ARRAY_COPY_ALL);
    ASSERT_EQ(tail->length, 1);
    EXPECT_EQ(tail->items[0].val, 2.0);
    EXPECT_EQ(a.pRefArray->refCount.load(), 1);

    RValue deep;
    DeepCopyRValue(&deep, &a);
    EXPECT_NE(deep.pRefArray, a.pRefArray);
    // A deep copy makes a new array but shares the strings by reference.
    EXPECT_EQ(deep.pRefArray->items[0].pRefString, s.pRefString);
    EXPECT_EQ(a.pRefArray->refCount.load(), 1);
    FreeRValue(&s);
}

TEST_F(ArrayTest, ArrayOfRealsAndElementAddresses)
{
    RValue r;
    CreateArrayOfReals(&r, 3, 1.0, 2.0, 3.0);
    ASSERT_EQ(r.pRefArray->length, 3);
    EXPECT_EQ(ArrayElementForRead(&r, 2)->val, 3.0);
    // Reading past the end gives a null pointer, while the write access at 4 below grows three
    // elements to five. A negative index gives null in both.
    EXPECT_EQ(ArrayElementForRead(&r, 3), nullptr);
    EXPECT_EQ(ArrayElementForRead(&r, -1), nullptr);
    RValue unset;
    InitUnset(unset);
    EXPECT_EQ(ErrorOf([&] { ArrayElementForRead(&unset, 0); }), "ARRAY argument is unset");
    RValue* w = ArrayElementForWrite(&r, 4);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(r.pRefArray->length, 5);
    EXPECT_EQ(ArrayElementForWrite(&r, -1), nullptr);
}
