#include <gtest/gtest.h>

#include "value/ref_array.h"
#include "value/rvalue.h"

// Appending one element at a time must not copy the whole array every time:
// growth is geometric, so the storage moves only a logarithmic number of times.
TEST(RefArrayGrowth, AppendsMoveTheStorageRarely)
{
    RValue arr;
    CreateArrayRValue(&arr, CreateRefArray());
    RefArray* a = arr.pRefArray;
    RValue v;
    InitInt32(v, 7);
    int moves = 0;
    const RValue* last = nullptr;
    for (int i = 0; i < 100000; ++i) {
        a->Push(&v);
        if (a->items != last) ++moves;
        last = a->items;
    }
    EXPECT_EQ(a->length, 100000);
    EXPECT_LT(moves, 40);
    EXPECT_EQ(a->items[99999].kind, VALUE_INT32);

    // Storage kept after a shrink comes back as zeros, not stale values.
    a->Resize(10);
    a->Resize(20);
    EXPECT_EQ(a->items[15].kind, VALUE_REAL);
    EXPECT_EQ(a->items[15].val, 0.0);
    FreeRValue(&arr);
}
