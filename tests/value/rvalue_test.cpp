/*
 * Checks how RValue copies, shares and releases its payload. A plain assignment copies only the
 * bits, so the tests follow it with CopyRValue to take the reference, and FreeRValue gives one
 * back. String tests watch the holder's count, pointer tests count destructor runs, and the last
 * test follows the collector's record of references between objects.
 */
#include <cstring>

#include "core/memory_manager.h"
#include "value/gc_barrier.h"
#include "value/object_free.h"
#include "value/script_object.h"
#include "value_test_support.h"

namespace {

// Counts destructor runs in a static member, so the result can still be read after the object is
// gone.
struct CountingPointee : OwnedPointee {
    static int destroyed;
    ~CountingPointee() override { ++destroyed; }
};
int CountingPointee::destroyed = 0;

} // namespace

TEST(RValueTest, LayoutIsSixteenBytesAndTriviallyCopyable)
{
    EXPECT_EQ(sizeof(RValue), 16u);
    EXPECT_TRUE(std::is_trivially_copyable_v<RValue>);
}

TEST(RValueTest, StringCopiesShareOneHolderUntilTheLastRelease)
{
    RValue a = Str("hello");
    RefString* holder = a.pRefString;
    RValue b;
    b = a;
    // The assignment above left the count at 1 with two values pointing at the holder; this call
    // raises it to 2, and the two releases below bring it back down.
    CopyRValue(&b, &a);
    EXPECT_EQ(holder->refCount.load(), 2);
    FreeRValue(&a);
    EXPECT_EQ(a.pRefString, nullptr);
    EXPECT_EQ(holder->refCount.load(), 1);
    EXPECT_STREQ(GetStringOrEmpty(&b), "hello");
    FreeRValue(&b);
}

TEST(RValueTest, NullHolderCopiesAsNullAndReadsEmpty)
{
    RValue a;
    a.pRefString = nullptr;
    a.flags = 0;
    a.kind = VALUE_STRING;
    RValue b;
    // The inner assignment yields b itself, so AssignRValue replaces a number with a string whose
    // holder is null.
    AssignRValue(&(b = Num(1)), &a);
    EXPECT_EQ(KindOf(b), static_cast<uint32_t>(VALUE_STRING));
    EXPECT_EQ(b.pRefString, nullptr);
    EXPECT_STREQ(GetStringOrEmpty(&b), "");
    FreeRValue(&b);
}

TEST(RValueTest, BorrowedTextIsNotFreedWithItsHolder)
{
    static const char borrowed[] = "borrowed";
    auto* holder = static_cast<RefString*>(MemoryManager::Alloc(sizeof(RefString), true));
    holder->text = borrowed;
    // A count of 1 makes the FreeRValue below the last release, the case in which the holder
    // itself goes.
    holder->refCount = 1;
    holder->length = -1;
    RValue v;
    v.pRefString = holder;
    v.flags = 0;
    v.kind = VALUE_STRING;
    FreeRValue(&v);   // would crash or be reported by the sanitizer if the static text were freed
    EXPECT_STREQ(borrowed, "borrowed");
}

TEST(RValueTest, OwnedPointerIsDeletedOnceOnlyWithFlag8)
{
    CountingPointee::destroyed = 0;
    // This object lives on the stack, so a delete through the unflagged value would be invalid.
    CountingPointee kept;
    RValue notOwned;
    InitPtr(notOwned, &kept);
    FreeRValue(&notOwned);
    EXPECT_EQ(CountingPointee::destroyed, 0);

    RValue owned;
    InitPtr(owned, new CountingPointee());
    owned.flags = RVF_OWNED_PTR;
    FreeRValue(&owned);
    // The second release must find nothing left to delete, which keeps the count at 1.
    FreeRValue(&owned);
    EXPECT_EQ(CountingPointee::destroyed, 1);
}

TEST(RValueTest, UnsetIsNeverReleasedWhateverItsPayload)
{
    RValue v;
    v.ptr = reinterpret_cast<void*>(0x1234);
    // The flag asks for a delete and the address is made up, so the release has to go by the kind
    // before it looks at either.
    v.flags = RVF_OWNED_PTR;
    v.kind = VALUE_UNSET;
    FreeRValue(&v);
    EXPECT_EQ(v.ptr, reinterpret_cast<void*>(0x1234));
}

TEST(RValueTest, AssignToItselfKeepsTheValue)
{
    RValue a = Str("self");
    // Here a holds the only reference; releasing the destination before securing the source would
    // destroy the text being assigned.
    AssignRValue(&a, &a);
    EXPECT_STREQ(GetStringOrEmpty(&a), "self");
    EXPECT_EQ(a.pRefString->refCount.load(), 1);
    FreeRValue(&a);
}

TEST(RValueTest, SetStringReleasesTheOldPayloadAndClearsFlags)
{
    RValue a = Str("one");
    a.flags = 7;
    RValue keep;
    keep = a;
    // With keep the count is 2, so replacing a's text must lower it to 1 and leave keep's text
    // alive.
    CopyRValue(&keep, &a);
    SetStringRValue(&a, "two");
    EXPECT_EQ(a.flags, 0u);
    EXPECT_STREQ(GetStringOrEmpty(&a), "two");
    EXPECT_EQ(keep.pRefString->refCount.load(), 1);
    // A null text still gives a holder, with null text and length 0, unlike a string value whose
    // holder is null.
    SetStringRValue(&a, nullptr);
    EXPECT_EQ(a.pRefString->text, nullptr);
    EXPECT_EQ(a.pRefString->length, 0);
    FreeRValue(&a);
    FreeRValue(&keep);
}

TEST(RValueTest, GetStringOrEmptyOfANumberIsEmpty)
{
    RValue n = Num(3);
    EXPECT_STREQ(GetStringOrEmpty(&n), "");
}

TEST_F(ValueTest, CopyingAnObjectRecordsTheReferenceOnlyUnderAnOwner)
{
    ScriptObject* old = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    old->generation = 2;
    ScriptObject* young = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    young->generation = 0;
    RValue src;
    src.pObj = young;
    src.flags = 0;
    src.kind = VALUE_OBJECT;
    RValue dst;
    CopyRValueWhole(&dst, &src);
    EXPECT_EQ(GCState.generations[0].entrySet.Find(old), nullptr);
    {
        // The record depends on this scope, not on where dst is stored: the same copy into the
        // same local left no entry before. With the owner in generation 2 and the target in 0, the
        // owner is entered in the sets of generations 0 and 1.
        GCOwnerScope owner(old);
        CopyRValueWhole(&dst, &src);
    }
    EXPECT_NE(GCState.generations[0].entrySet.Find(old), nullptr);
    EXPECT_NE(GCState.generations[1].entrySet.Find(old), nullptr);
    EXPECT_EQ(GCState.generations[0].entrySet.Find(young), nullptr);
    // Entries are taken out before the objects are freed, so that no set keeps a pointer to a
    // freed object.
    GCRemoveFromEntrySets(young);
    GCRemoveFromEntrySets(old);
    FreeScriptObject(young, false);
    FreeScriptObject(old, false);
}
