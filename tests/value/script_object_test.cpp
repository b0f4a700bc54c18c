#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "core/memory_manager.h"
#include "value/gc_barrier.h"
#include "value/member_shapes.h"
#include "value/method_object.h"
#include "value/object_free.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value_test_support.h"

namespace {

ScriptObject* NewStruct()
{
    RValue v;
    v.pObj = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    InitPlainObject(&v);
    return v.pObj;
}

std::string Print(ScriptObject* o)
{
    RValue v;
    v.pObj = o;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    RValue out;
    InitUndefined(out);
    ValueToStringRValue(&out, &v);
    std::string text = GetStringOrEmpty(&out);
    FreeRValue(&out);
    return text;
}

int disposeCalls = 0;
void CountDispose(RValue&, CInstance*, CInstance*, int, RValue*)
{
    ++disposeCalls;
}

} // namespace

TEST_F(ValueTest, AbsentPropertyGetsAnOwnUnsetSlotAndPrototypeValuesAreFound)
{
    ScriptObject* proto = NewStruct();
    ScriptObject* obj = NewStruct();
    obj->prototype = proto;
    proto->AddReal("speed", 4);
    const int32_t speed = Variable_GetSlotId("speed");
    RValue* found = obj->FindPropertyInChain(speed);
    EXPECT_EQ(found->val, 4.0);
    EXPECT_EQ(obj->FindOwnProperty(speed), nullptr);

    const int32_t missing = Variable_GetSlotId("missing");
    RValue* created = obj->FindPropertyInChain(missing);
    EXPECT_EQ(KindOf(*created), static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_EQ(obj->FindOwnProperty(missing), created);

    RValue out;
    EXPECT_EQ(JS_GetProperty(obj, &out, "speed"), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(out.val, 4.0);
}

TEST_F(ValueTest, AddersStoreKindsAndDoNothingOnNonExtensibleObjects)
{
    ScriptObject* o = NewStruct();
    o->AddBool("b", true);
    o->AddInt("i", 3, 7);
    o->AddInt64("l", 5);
    o->AddString("s", "txt");
    o->AddNull("n", 0);
    EXPECT_EQ(KindOf(*o->GetPropertyByName("b")), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(o->GetPropertyByName("i")->val, 3.0);
    EXPECT_EQ(o->GetPropertyByName("i")->flags, 7u);
    EXPECT_EQ(KindOf(*o->GetPropertyByName("l")), static_cast<uint32_t>(VALUE_INT64));
    EXPECT_STREQ(GetStringOrEmpty(o->GetPropertyByName("s")), "txt");
    EXPECT_TRUE(o->HasOwnPropertyByName("n"));

    ScriptObject* sealed = NewStruct();
    sealed->flags &= ~OBJ_EXTENSIBLE;
    sealed->AddReal("x1", 1);
    EXPECT_FALSE(sealed->HasOwnPropertyByName("x1"));
}

TEST_F(ValueTest, FreedStructIsReusedWithANewHandleAndNothingOfItsFormerClass)
{
    ScriptObject* a = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    a->className = "Arguments";
    a->propertyHooks = HOOKS_ARGUMENTS;
    const int32_t handle = a->handle;
    EXPECT_EQ(ObjectSlotTable_Get(handle), a);
    FreeScriptObject(a, false);
    EXPECT_EQ(ObjectSlotTable_Get(handle), nullptr);
    ScriptObject* b = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_EQ(b, a);
    EXPECT_GE(b->handle, 0);
    EXPECT_EQ(ObjectSlotTable_Get(b->handle), b);
    EXPECT_EQ(b->className, nullptr);
    EXPECT_EQ(b->GetOwnHook(), nullptr);
    EXPECT_EQ(b->DeleteHook(), nullptr);
    EXPECT_EQ(b->DefineHook(), nullptr);
    FreeScriptObject(b, false);
}

TEST_F(ValueTest, HandlesInsideACompactedRangeAreNeverHandedOutAndOthersInsideTheRangeComeMarked)
{
    std::vector<ScriptObject*> objects;
    for (int i = 0; i < 300; ++i) objects.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    for (ScriptObject* o : objects)
        if (o->handle >= 100 && o->handle < 200) FreeScriptObject(o, false);
    std::vector<uint32_t> bits(static_cast<size_t>(ObjectSlotTable_Capacity() + 31) / 32, 0u);
    GCState.markBits = bits.data();
    GCState.markBitCount = static_cast<int32_t>(bits.size() * 32);
    GCState.marking = true;
    GCState.epoch += 1;
    GCState.rangeLow = 100;
    GCState.rangeHigh = 200;
    std::fill(GCState.bornLow, GCState.bornLow + GC_GENERATION_COUNT, INT32_MAX);
    std::fill(GCState.bornHigh, GCState.bornHigh + GC_GENERATION_COUNT, -1);
    std::vector<ScriptObject*> fresh;
    GCState.compacting = true;
    for (int i = 0; i < 50; ++i) {
        fresh.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
        EXPECT_FALSE(fresh.back()->handle >= 100 && fresh.back()->handle < 200) << fresh.back()->handle;
    }
    GCState.compacting = false;
    // Outside a compaction the range's free slots are taken, each marked,
    // once the freed handles above them are used up (how many there are
    // depends on the table's history).
    int32_t inside = 0;
    for (int i = 0; i < 1000 && inside < 10; ++i) {
        ScriptObject* o = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        fresh.push_back(o);
        const int32_t h = o->handle;
        const bool marked = (bits[static_cast<size_t>(h >> 5)] & (1u << (h & 31))) != 0;
        if (h >= 100 && h < 200) {
            ++inside;
            EXPECT_TRUE(marked) << h;
            EXPECT_EQ(o->markEpoch, GCState.epoch);
            EXPECT_LE(GCState.bornLow[0], h);
            EXPECT_GE(GCState.bornHigh[0], h);
        } else {
            EXPECT_FALSE(marked) << h;
        }
    }
    EXPECT_GT(inside, 0);
    GCState.marking = false;
    GCState.rangeLow = GCState.rangeHigh = 0;
    GCState.markBits = nullptr;
    GCState.markBitCount = 0;
    for (ScriptObject* o : fresh) FreeScriptObject(o, false);
    for (ScriptObject* o : objects)
        if (o->handle >= 0) FreeScriptObject(o, false);
}

// With no free handle offered, a new object takes the first empty slot of
// the scan: below the compacted range from the hint, then from the hint (or
// the range's end) upwards, wrapping to 0 and never inside the range, then
// from the range's end up to the hint; the hint follows each handle taken.
TEST_F(ValueTest, HandlesFoundByScanningFollowTheHintAroundTheCompactedRange)
{
    struct Case {
        const char* name;
        int32_t low, high;      // the compacted range, relative to the first handle
        int32_t firstEmptied;   // from here on every third slot is emptied
    };
    const Case cases[] = {
        {"hint below the range", 100, 150, 20},
        {"hint inside the range", 40, 200, 60},
        {"hint above the range", 10, 60, 230},
        {"no range", 0, 0, 120},
    };
    for (const Case& c : cases) {
        // 256 objects, with 256 empty slots above them to spare.
        std::vector<ScriptObject*> all;
        for (int i = 0; i < 512; ++i) all.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
        // The hint: the last handle taken, lowered by every slot emptied since.
        int32_t hint = all.back()->handle;
        std::sort(all.begin(), all.end(), [](ScriptObject* a, ScriptObject* b) { return a->handle < b->handle; });
        hint = std::min(hint, all[256]->handle);
        for (size_t i = 256; i < all.size(); ++i) FreeScriptObject(all[i], false);
        all.resize(256);
        const int32_t base = all.front()->handle;
        std::vector<ScriptObject*> kept;
        for (ScriptObject* o : all) {
            const int32_t rel = o->handle - base;
            if (rel < c.firstEmptied || (rel - c.firstEmptied) % 3 != 0) {
                kept.push_back(o);
                continue;
            }
            hint = std::min(hint, o->handle);
            ObjectSlotTable_EmptyHandle(o->handle);
            o->handle = -1;
            FreeScriptObject(o, false);
        }
        ObjectSlotTable_ClearFreeStack();
        const int32_t low = c.high > c.low ? base + c.low : 0;
        const int32_t high = c.high > c.low ? base + c.high : 0;
        // The expected handles, by the scan's rule over a copy of the table.
        const ObjectSlotView view = ObjectSlotTable_View();
        std::vector<bool> taken(static_cast<size_t>(view.capacity));
        for (int32_t i = 0; i < view.capacity; ++i) taken[static_cast<size_t>(i)] = view.objects[i] != nullptr;
        auto empty = [&](int32_t i) { return !taken[static_cast<size_t>(i)] && !(i >= low && i < high); };
        std::vector<int32_t> expected;
        for (int n = 0; n < 40; ++n) {
            int32_t found = -1;
            for (int32_t i = hint; i < std::min(view.capacity, low) && found < 0; ++i)
                if (empty(i)) found = i;
            int32_t i = std::max(high, hint);
            for (int32_t k = 0; k < view.capacity - (high - low) && found < 0; ++k, ++i) {
                if (i >= view.capacity) i = 0;
                if (empty(i)) found = i;
            }
            for (int32_t j = high; j < std::min(view.capacity, hint) && found < 0; ++j)
                if (empty(j)) found = j;
            ASSERT_GE(found, 0) << c.name;
            taken[static_cast<size_t>(found)] = true;
            hint = found;
            expected.push_back(found);
        }
        GCState.compacting = c.high > c.low;
        GCState.rangeLow = low;
        GCState.rangeHigh = high;
        std::vector<ScriptObject*> fresh;
        std::vector<int32_t> got;
        for (int n = 0; n < 40; ++n) {
            fresh.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
            got.push_back(fresh.back()->handle);
        }
        GCState.compacting = false;
        GCState.rangeLow = GCState.rangeHigh = 0;
        EXPECT_EQ(got, expected) << c.name;
        for (ScriptObject* o : fresh) FreeScriptObject(o, false);
        for (ScriptObject* o : kept) FreeScriptObject(o, false);
    }
}

// A full table grows: its new slots are handed out in order from the old
// capacity, a handle released meanwhile first, each object in a slot of its
// own; a slot a compaction's move filled out of that order is passed over.
TEST_F(ValueTest, SlotsTheTableGrowsByComeInOrderAfterReleasedHandles)
{
    std::vector<ScriptObject*> held;
    for (int i = 0; i < 16; ++i) held.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    while (ObjectSlotTable_Used() < ObjectSlotTable_Capacity())
        held.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
    const int32_t capacity = ObjectSlotTable_Capacity();
    auto take = [&held](int n) {
        std::vector<int32_t> handles;
        for (int i = 0; i < n; ++i) {
            held.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
            handles.push_back(held.back()->handle);
        }
        return handles;
    };
    EXPECT_EQ(take(3), (std::vector<int32_t>{capacity, capacity + 1, capacity + 2}));
    EXPECT_GT(ObjectSlotTable_Capacity(), capacity);

    const int32_t released = held[5]->handle;
    FreeScriptObject(held[5], false);
    held[5] = nullptr;
    EXPECT_EQ(take(2), (std::vector<int32_t>{released, capacity + 3}));

    // A compaction's move into the next new slot: the one after it follows.
    ObjectSlotTable_Move(held[7]->handle, capacity + 4);
    EXPECT_EQ(take(1), (std::vector<int32_t>{capacity + 5}));

    std::vector<int32_t> handles;
    for (ScriptObject* o : held) {
        if (o == nullptr) continue;
        EXPECT_EQ(ObjectSlotTable_Get(o->handle), o);
        handles.push_back(o->handle);
    }
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
    for (ScriptObject* o : held)
        if (o != nullptr) FreeScriptObject(o, false);
}

TEST_F(ValueTest, CompactionMovesObjectsAndNewHandlesStillFindFreeSlots)
{
    ScriptObject* a = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ScriptObject* b = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    const int32_t hole = a->handle;
    const int32_t from = b->handle;
    FreeScriptObject(a, false);
    ObjectSlotTable_Move(from, hole);
    ObjectSlotTable_ClearFreeStack();
    EXPECT_EQ(b->handle, hole);
    EXPECT_EQ(ObjectSlotTable_Get(hole), b);
    EXPECT_EQ(ObjectSlotTable_Get(from), nullptr);
    ScriptObject* c = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_EQ(ObjectSlotTable_Get(c->handle), c);
    EXPECT_NE(c->handle, hole);
    FreeScriptObject(b, false);
    FreeScriptObject(c, false);
}

TEST_F(ValueTest, SweptStructCallsItsDisposeMethodOnce)
{
    disposeCalls = 0;
    ScriptObject* o = NewStruct();
    o->AddObject("dispose", CreateFunctionObject(CountDispose, 0), 7);
    FreeScriptObject(o, false);
    EXPECT_EQ(disposeCalls, 1);
}

TEST_F(ValueTest, PlainStructPrintsItsMembersAndGuardsRecursion)
{
    ScriptObject* o = NewStruct();
    o->AddReal("a", 1);
    o->AddString("b", "x");
    o->AddObject("me", o, 7);
    // Members print in the property map's slot order.
    const std::string text = Print(o);
    EXPECT_EQ(text.substr(0, 2), "{ ");
    EXPECT_EQ(text.substr(text.size() - 2), " }");
    EXPECT_NE(text.find("a : 1"), std::string::npos) << text;
    EXPECT_NE(text.find("b : \"x\""), std::string::npos) << text;
    EXPECT_NE(text.find("me : \"Warning: recursive struct found\""), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 2) << text;
    EXPECT_EQ(Print(NewStruct()), "{  }");
}

namespace {

void NamedToString(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetStringRValue(&result, "custom");
}

} // namespace

TEST_F(ValueTest, StructTextComesFromACallableToStringMember)
{
    ScriptObject* withMethod = NewStruct();
    withMethod->AddObject("toString", CreateFunctionObject(NamedToString, 0), 7);
    EXPECT_EQ(Print(withMethod), "custom");
    ScriptObject* withNumber = NewStruct();
    withNumber->AddReal("toString", 5);
    EXPECT_EQ(Print(withNumber), "");
    ScriptObject* bare = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_EQ(Print(bare), "");
    ScriptObject* withArray = NewStruct();
    RValue arr;
    CreateArrayRValue(&arr, CreateRefArray());
    withArray->AddRValue("toString", &arr, 7);
    EXPECT_EQ(ErrorOf([&] { Print(withArray); }), "unhandled type for JS_IsCallable 2");
}

namespace {

void HpGetter(ScriptObject*, ScriptObject*, RValue* result, int32_t, RValue**)
{
    InitReal(*result, 42);
}

// The engine record behind a printed struct: the getter reads it from self.
ScriptObject* g_Printed = nullptr;

void SelfGetter(ScriptObject* self, ScriptObject*, RValue* result, int32_t, RValue**)
{
    InitReal(*result, self == g_Printed ? 1 : 0);
}

} // namespace

TEST_F(ValueTest, EngineStructTypesShareOnePrototypeWithNativeProperties)
{
    ScriptObject* cache = nullptr;
    const StructTypeProperty props[] = {{"hp", reinterpret_cast<void*>(&HpGetter), nullptr},
                                        {"mine", reinterpret_cast<void*>(&SelfGetter), nullptr}};
    ScriptObject* a = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ScriptObject* b = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    InitStructType(a, &cache, "Thing", "ThingPrototype", props, 2);
    InitStructType(b, &cache, "Thing", "ThingPrototype", props, 2);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(a->prototype, cache);
    EXPECT_EQ(b->prototype, cache);
    EXPECT_STREQ(cache->className, "ThingPrototype");
    RValue* hp = a->FindPropertyInChain(Variable_GetSlotId("hp"));
    EXPECT_EQ(hp->val, 42.0);
    a->AddObject("self", a, 7);
    const std::string text = Print(a);
    EXPECT_NE(text.find("self : \"Warning: recursive struct found\""), std::string::npos) << text;
    EXPECT_NE(text.find("hp : 42"), std::string::npos) << text;
    // The prototype's properties are read from the struct printed, not from
    // the prototype that holds them.
    g_Printed = b;
    EXPECT_NE(Print(b).find("mine : 1"), std::string::npos) << Print(b);
    g_Printed = nullptr;
}

TEST_F(ValueTest, DefineOwnPropertyRespectsAttributes)
{
    ScriptObject* o = NewStruct();
    RValue v = Num(1);
    v.flags = 0;   // neither configurable nor writable
    EXPECT_EQ(JS_DefineOwnProperty(o, "fixed", &v, false), 1);
    RValue same = Num(1);
    same.flags = 0;
    EXPECT_EQ(JS_DefineOwnProperty(o, "fixed", &same, false), 1);
    RValue other = Num(2);
    other.flags = 0;
    EXPECT_EQ(JS_DefineOwnProperty(o, "fixed", &other, false), 0);
    EXPECT_EQ(JS_DefineOwnProperty(o, "fixed", &other, true), 2);

    RValue deleted;
    EXPECT_EQ(ErrorOf([&] { JS_DeleteProperty(o, &deleted, "fixed", true); }),
              "Trying to delete a non-configurable variable in a strict mode script.");
    JS_DeleteProperty(o, &deleted, "absent_name", false);
    EXPECT_EQ(deleted.val, 1.0);

    o->flags &= ~OBJ_EXTENSIBLE;
    EXPECT_EQ(JS_DefineOwnProperty(o, "newone", &v, true), 2);
}

TEST_F(ValueTest, StructMembersKeepTheirOwnValuesThroughRemovalRefillAndReuse)
{
    // More members than a struct keeps inside itself, some taken out and
    // others added in their place: every member keeps a node of its own.
    ScriptObject* o = NewStruct();
    auto id = [](int i) { return Variable_GetSlotId(("member_" + std::to_string(i)).c_str()); };
    auto check = [&](const std::vector<int>& members) {
        std::vector<RValue*> nodes;
        for (int i : members) {
            RValue* v = o->FindOwnProperty(id(i));
            ASSERT_NE(v, nullptr) << i;
            EXPECT_EQ(v->val, i) << i;
            nodes.push_back(v);
        }
        std::sort(nodes.begin(), nodes.end());
        EXPECT_EQ(std::adjacent_find(nodes.begin(), nodes.end()), nodes.end());
        EXPECT_EQ(o->propertyMap->Count(), static_cast<int32_t>(members.size()));
    };
    for (int i = 0; i < 12; ++i) o->AddReal(("member_" + std::to_string(i)).c_str(), i);
    for (int i : {1, 4, 9}) {
        RValue* node = o->FindOwnProperty(id(i));
        o->propertyMap->Remove(static_cast<uint32_t>(id(i)));
        PropertyNode_Free(node);
    }
    for (int i = 12; i < 16; ++i) o->AddReal(("member_" + std::to_string(i)).c_str(), i);
    check({0, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15});

    // Freed to the pool and made again: the new struct starts empty.
    FreeScriptObject(o, true);
    ScriptObject* again = NewStruct();
    ASSERT_EQ(again, o);
    EXPECT_EQ(again->propertyMap == nullptr ? 0 : again->propertyMap->Count(), 0);
    for (int i = 20; i < 30; ++i) o->AddReal(("member_" + std::to_string(i)).c_str(), i);
    check({20, 21, 22, 23, 24, 25, 26, 27, 28, 29});

    // A copy holds copies of the values in nodes of its own.
    ScriptObject* copy = NewStruct();
    copy->CopyPropertiesFrom(o);
    for (int i = 20; i < 30; ++i) {
        RValue* from = o->FindOwnProperty(id(i));
        RValue* to = copy->FindOwnProperty(id(i));
        ASSERT_NE(to, nullptr);
        EXPECT_NE(to, from);
        EXPECT_EQ(to->val, i);
    }
}

TEST_F(ValueTest, AnArrayHandedToTheDecrefListOutlivesTheReuseOfItsStruct)
{
    // The worker frees a small struct holding an array; the struct is made
    // again and filled before the main thread counts the array down.
    ScriptObject* o = NewStruct();
    RValue arr;
    CreateArrayRValue(&arr, CreateRefArray());
    o->AddRValue("held_gc", &arr, 7);
    GCDecrefList list;
    o->ThreadFree(true, &list);
    ASSERT_EQ(list.count, 1);
    for (int i = 0; i < 8; ++i) o->AddReal(("refill_" + std::to_string(i)).c_str(), -1);
    EXPECT_EQ(KindOf(*list.values[0]), VALUE_ARRAY);
    EXPECT_EQ(list.values[0]->pRefArray, arr.pRefArray);
    EXPECT_EQ(arr.pRefArray->refCount.load(), 2);
    FreeRValue(list.values[0]);
    InitUnset(*list.values[0]);
    PropertyNode_Free(list.values[0]);
    EXPECT_EQ(arr.pRefArray->refCount.load(), 1);
    FreeRValue(&arr);
}

TEST_F(ValueTest, PooledStructsComeBackLatestFreedFirstAndBeyondTheStackByAddress)
{
    // Structs freed in scattered order, on the main thread or by the
    // collector's worker, come back the latest freed first, while still in
    // the cache; those beyond what a free list's stack holds come back after
    // them, lowest address first. None is made afresh meanwhile.
    struct Case {
        const char* name;
        bool byWorker;
        int32_t count;
        bool beyondStack;
    } cases[] = {
        {"a few, main thread", false, 10, false},
        {"many, main thread", false, 700, false},
        {"many, worker", true, 700, false},
        {"more than a stack, main thread", false, 20000, true},
        {"more than a stack, worker", true, 20000, true},
    };
    for (const Case& c : cases) {
        TrimFreeObjectPools(INT64_MAX / 2);
        std::vector<ScriptObject*> made;
        for (int32_t i = 0; i < c.count; ++i) made.push_back(NewStruct());
        std::vector<ScriptObject*> freed = made;
        for (size_t i = 0; i < freed.size(); ++i) std::swap(freed[i], freed[(i * 7919 + 13) % freed.size()]);
        for (ScriptObject* o : freed) {
            if (!c.byWorker) {
                FreeScriptObject(o, true);
                continue;
            }
            ObjectSlotTable_Release(o);
            o->handle = -1;
            ObjectPool_AddWorkerFreedMany(&o, 1);
        }
        if (c.byWorker) ObjectPool_PublishWorkerFreed();

        std::vector<ScriptObject*> again;
        for (int32_t i = 0; i < c.count; ++i) again.push_back(NewStruct());
        // The first handed out are a run of the freed ones, latest first.
        const auto top = std::find(freed.begin(), freed.end(), again.front());
        ASSERT_NE(top, freed.end()) << c.name;
        const auto topIndex = static_cast<size_t>(top - freed.begin());
        size_t stacked = 0;
        while (stacked < again.size() && stacked <= topIndex && again[stacked] == freed[topIndex - stacked]) ++stacked;
        if (c.beyondStack) {
            EXPECT_GE(stacked, 8192u) << c.name;
            EXPECT_LT(stacked, again.size()) << c.name;
        } else {
            EXPECT_EQ(stacked, again.size()) << c.name;
        }
        EXPECT_TRUE(std::is_sorted(again.begin() + static_cast<std::ptrdiff_t>(stacked), again.end())) << c.name;
        std::sort(made.begin(), made.end());
        std::sort(again.begin(), again.end());
        EXPECT_EQ(again, made) << c.name;
        for (ScriptObject* o : again) FreeScriptObject(o, true);
    }
    TrimFreeObjectPools(INT64_MAX / 2);
}

TEST_F(ValueTest, AFinalisedStructOfALiteralShapeComesBackWithItsNodesOnlyToThatShape)
{
    // A struct of two members in a literal's shape (a text or a number, and
    // a number or an array), finalised on the main thread or by the
    // collector's worker (which may have read the members' kinds already, as
    // it does while it fetches ahead), and taken again by a literal of its
    // shape, of another shape, by a struct built member by member, or after
    // a trim. Its member values are released either way; only a literal of
    // its own shape gets its nodes back, in their places and unset, and a
    // taker of any other kind finds no member of its former life.
    enum Taker { SAME_SHAPE, OTHER_SHAPE, MEMBER_BY_MEMBER, AFTER_TRIM };
    struct Case {
        const char* name;
        bool byWorker;
        bool text;
        bool array;
        bool kindsRead;
        Taker taker;
        bool kept;
    } cases[] = {
        {"main thread, same shape", false, true, false, false, SAME_SHAPE, true},
        {"main thread, array, same shape", false, true, true, false, SAME_SHAPE, true},
        {"main thread, numbers, same shape", false, false, false, false, SAME_SHAPE, true},
        {"worker, same shape", true, true, false, false, SAME_SHAPE, true},
        {"worker, kinds read, same shape", true, true, false, true, SAME_SHAPE, true},
        {"worker, numbers, same shape", true, false, false, false, SAME_SHAPE, true},
        {"worker, numbers, kinds read, same shape", true, false, false, true, SAME_SHAPE, true},
        {"worker, array, same shape", true, true, true, false, SAME_SHAPE, false},
        {"worker, array, kinds read, same shape", true, false, true, true, SAME_SHAPE, false},
        {"main thread, other shape", false, true, false, false, OTHER_SHAPE, false},
        {"worker, other shape", true, true, false, false, OTHER_SHAPE, false},
        {"worker, numbers, kinds read, other shape", true, false, false, true, OTHER_SHAPE, false},
        {"main thread, member by member", false, true, false, false, MEMBER_BY_MEMBER, false},
        {"worker, member by member", true, true, false, false, MEMBER_BY_MEMBER, false},
        {"main thread, after a trim", false, true, false, false, AFTER_TRIM, false},
    };
    const int32_t ids[] = {Variable_GetSlotId("kept_text"), Variable_GetSlotId("kept_other")};
    const int32_t reversed[] = {ids[1], ids[0]};
    for (const Case& c : cases) {
        TrimFreeObjectPools(INT64_MAX / 2);
        ScriptObject* o = AllocPlainObject();
        o->MakePropertyMap(2);
        RValue* slots[2];
        o->AddNewProperties(ids, 2, slots);
        ASSERT_NE(slots[0], nullptr) << c.name;
        RValue text = Str("a text of the struct's first life");
        RefString* held = text.pRefString;
        held->AddRef();
        if (c.text) *slots[0] = text;
        else InitReal(*slots[0], 3);
        RValue arr;
        InitUndefined(arr);
        if (c.array) {
            // Only where needed: arrays stay in the slot table, which later
            // tests expect to find nearly empty.
            CreateArrayRValue(&arr, CreateRefArray());
            *slots[1] = arr;
            CopyRValue(slots[1], &arr);
        } else {
            InitReal(*slots[1], 7);
        }
        const int32_t capacity = o->propertyMap->Capacity();
        const uint32_t shape = MemberShape_Filled(capacity, reinterpret_cast<const uint32_t*>(ids), 2);
        ASSERT_NE(shape, 0u) << c.name;
        o->propertyMap->SetShape(shape);

        PlainNodes plain;
        ScriptObject_GatherPlainNodes(o, &plain);
        ASSERT_EQ(plain.count, 2) << c.name;
        if (c.kindsRead) plain.kinds = PlainNodes_Kinds(plain);
        const std::vector<RValue*> nodes(plain.nodes, plain.nodes + 2);
        ObjectSlotTable_Release(o);
        o->handle = -1;
        if (c.byWorker) {
            GCDecrefList list;
            ScriptObject_ReleaseForReuse(o, plain, &list);
            ObjectPool_AddWorkerFreedMany(&o, 1);
            ObjectPool_PublishWorkerFreed();
            for (int32_t i = 0; i < list.count; ++i) {
                FreeRValue(list.values[i]);
                PropertyNode_Free(list.values[i]);
            }
            PropertyNode_FreeMany(list.freedNodes, list.freedNodeCount);
        } else {
            ScriptObject_ReleaseForReuse(o, plain, nullptr);
            ObjectPool_AddFreed(o);
        }
        if (!c.text) FreeRValue(&text);
        EXPECT_EQ(held->refCount.load(), 1) << c.name;
        if (c.array) EXPECT_EQ(arr.pRefArray->refCount.load(), 1) << c.name;

        if (c.taker == AFTER_TRIM) TrimFreeObjectPools(INT64_MAX / 2);
        const uint32_t otherShape = MemberShape_Filled(capacity, reinterpret_cast<const uint32_t*>(reversed), 2);
        ScriptObject* again = c.taker == SAME_SHAPE    ? AllocPlainObjectOfShape(shape)
                              : c.taker == OTHER_SHAPE ? AllocPlainObjectOfShape(otherShape)
                                                       : AllocPlainObject();
        if (c.taker != AFTER_TRIM) EXPECT_EQ(again, o) << c.name;
        const PropertyMap* map = again->propertyMap;
        if (c.kept) {
            ASSERT_NE(map, nullptr) << c.name;
            EXPECT_EQ(map->Count(), 2) << c.name;
            EXPECT_EQ(map->Shape(), shape) << c.name;
            for (int32_t m = 0; m < 2; ++m) {
                RValue* node = again->FindOwnProperty(ids[m]);
                EXPECT_EQ(node, nodes[static_cast<size_t>(m)]) << c.name;
                if (node != nullptr) EXPECT_EQ(KindOf(*node), VALUE_UNSET) << c.name;
            }
            for (int32_t m = 0; m < 2; ++m) InitReal(*again->FindOwnProperty(ids[m]), m);
        } else {
            EXPECT_TRUE(map == nullptr || map->Count() == 0) << c.name;
            for (int32_t m = 0; m < 2; ++m) EXPECT_EQ(again->FindOwnProperty(ids[m]), nullptr) << c.name;
            again->AddReal("kept_other", 1);
            EXPECT_EQ(again->propertyMap->Count(), 1) << c.name;
            EXPECT_EQ(again->FindOwnProperty(ids[0]), nullptr) << c.name;
        }
        FreeScriptObject(again, true);
        RefString::Release(held);
        FreeRValue(&arr);
    }
    TrimFreeObjectPools(INT64_MAX / 2);
}

TEST_F(ValueTest, NodesTheTrimmingThreadFreesComeBackLatestFirstAndATrimGivesThemToThePool)
{
    // On the thread that trims, thousands of nodes freed in scattered order
    // are handed out again the latest first; after a trim, nodes freed the
    // same way come back with their blocks whole again (those of a fresh
    // burst are handed out from the pool, lowest first, not the stack).
    TrimFreeObjectPools(INT64_MAX / 2);
    constexpr int32_t kNodes = 20000;
    std::vector<RValue*> nodes;
    for (int32_t i = 0; i < kNodes; ++i) nodes.push_back(PropertyNode_Alloc());
    std::vector<RValue*> freed = nodes;
    for (size_t i = 0; i < freed.size(); ++i) std::swap(freed[i], freed[(i * 7919 + 13) % freed.size()]);
    for (RValue* node : freed) PropertyNode_Free(node);
    std::vector<RValue*> again;
    for (int32_t i = 0; i < kNodes; ++i) again.push_back(PropertyNode_Alloc());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), freed.rbegin()));

    for (RValue* node : freed) PropertyNode_Free(node);
    TrimFreeObjectPools(INT64_MAX / 2);
    std::vector<RValue*> afterTrim;
    for (int32_t i = 0; i < kNodes; ++i) afterTrim.push_back(PropertyNode_Alloc());
    std::vector<RValue*> sorted = afterTrim;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a node handed out twice";
    // Past the batch the thread kept, the pool's lowest first.
    EXPECT_TRUE(std::is_sorted(afterTrim.begin() + 128, afterTrim.end()));
    for (RValue* node : afterTrim) PropertyNode_Free(node);
    TrimFreeObjectPools(INT64_MAX / 2);
}

TEST_F(ValueTest, NodesAnotherThreadReturnsInBatchesComeBackOnceEachBeforeFreshOnes)
{
    // Another thread returns tens of thousands of nodes, a batch at a time
    // as the collector's worker does (more than wait in its list: the rest
    // go to the pool's set). Before any fresh node, every one of them is
    // handed out again, none twice; the same holds when they wait across a
    // trim.
    static constexpr int32_t kNodes = 50000;
    static constexpr int32_t kBatch = 700;
    for (const bool trimFirst : {false, true}) {
        TrimFreeObjectPools(INT64_MAX / 2);
        std::vector<RValue*> nodes;
        for (int32_t i = 0; i < kNodes; ++i) {
            nodes.push_back(PropertyNode_Alloc());
            ASSERT_NE(nodes.back(), nullptr);
        }
        std::vector<RValue*> freed = nodes;
        for (size_t i = 0; i < freed.size(); ++i) std::swap(freed[i], freed[(i * 7919 + 13) % freed.size()]);
        std::thread worker([&freed] {
            for (int32_t i = 0; i < kNodes; i += kBatch)
                PropertyNode_FreeMany(freed.data() + i, std::min(kBatch, kNodes - i));
        });
        worker.join();
        if (trimFirst) TrimFreeObjectPools(INT64_MAX / 2);

        std::vector<RValue*> sorted = nodes;
        std::sort(sorted.begin(), sorted.end());
        std::vector<RValue*> again;
        size_t seen = 0;
        // The thread's own stack keeps at most a batch of nodes ahead of them.
        while (seen < sorted.size() && again.size() < sorted.size() + 256) {
            again.push_back(PropertyNode_Alloc());
            ASSERT_NE(again.back(), nullptr);
            if (std::binary_search(sorted.begin(), sorted.end(), again.back())) ++seen;
        }
        EXPECT_EQ(seen, sorted.size()) << (trimFirst ? "after a trim" : "without a trim");
        std::vector<RValue*> handed = again;
        std::sort(handed.begin(), handed.end());
        EXPECT_EQ(std::adjacent_find(handed.begin(), handed.end()), handed.end()) << "a node handed out twice";
        for (RValue* node : again) PropertyNode_Free(node);
    }
    TrimFreeObjectPools(INT64_MAX / 2);
}

TEST_F(ValueTest, TrimmingGivesBackNodeBlocksAllOfWhoseNodesCameBack)
{
    // Four blocks' worth of nodes, freed in the order they were made: the
    // blocks all of whose nodes came back go back whole (the one nodes are
    // carved from stays), and nodes handed out afterwards come from blocks
    // still held.
    constexpr int32_t kNodes = 4 * 65535;
    std::vector<RValue*> nodes;
    for (int32_t i = 0; i < kNodes; ++i) {
        nodes.push_back(PropertyNode_Alloc());
        ASSERT_NE(nodes.back(), nullptr);
        InitReal(*nodes.back(), i);
    }
    for (RValue* node : nodes) PropertyNode_Free(node);
    const int64_t before = MemoryManager::LargeBytesInUse();
    TrimFreeObjectPools(INT64_MAX / 2);
    EXPECT_GE(before - MemoryManager::LargeBytesInUse(), 2 * (1024 * 1024 + 32));
    for (int32_t i = 0; i < kNodes; ++i) {
        nodes[static_cast<size_t>(i)] = PropertyNode_Alloc();
        ASSERT_NE(nodes[static_cast<size_t>(i)], nullptr);
        InitReal(*nodes[static_cast<size_t>(i)], -i);
    }
    for (RValue* node : nodes) PropertyNode_Free(node);
}


TEST_F(ValueTest, IdleTrimsGatherTheMembersOfStructsThatOutliveTheirNeighbours)
{
    // 60,000 structs of three members (a number, a text, another number),
    // one in fifty kept: the trims move the kept plain structs' nodes
    // together, giving each moved struct a new member stamp, and the members
    // keep their values. A struct that is not plain (it has weak
    // references) keeps its nodes where they are, and so its stamp.
    constexpr int32_t kStructs = 60000;
    constexpr int32_t kEvery = 50;
    const int32_t n = Variable_GetSlotId("n");
    const int32_t t = Variable_GetSlotId("t");
    const int32_t m = Variable_GetSlotId("m");
    std::vector<ScriptObject*> made;
    for (int32_t i = 0; i < kStructs; ++i) {
        ScriptObject* s = NewStruct();
        InitReal(*s->GetOrCreateProperty(n), i);
        SetStringRValue(s->GetOrCreateProperty(t), std::to_string(i).c_str());
        InitReal(*s->GetOrCreateProperty(m), -i);
        made.push_back(s);
    }
    std::vector<ScriptObject*> kept;
    for (int32_t i = 0; i < kStructs; ++i) {
        if (i % kEvery == 0) kept.push_back(made[static_cast<size_t>(i)]);
        else FreeScriptObject(made[static_cast<size_t>(i)], true);
    }
    ScriptObject* pinned = kept[kept.size() / 2];
    ObjectSlotTable_SetPlain(pinned, false);
    const RValue* pinnedNode = pinned->FindOwnProperty(n);
    const uint64_t pinnedStamp = pinned->memberStamp;
    const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto pages = [&] {
        std::vector<uintptr_t> held;
        for (ScriptObject* s : kept)
            for (int32_t id : {n, t, m}) held.push_back(reinterpret_cast<uintptr_t>(s->FindOwnProperty(id)) / size);
        std::sort(held.begin(), held.end());
        return static_cast<size_t>(std::unique(held.begin(), held.end()) - held.begin());
    };
    const size_t pagesBefore = pages();
    std::vector<uint64_t> stamps;
    for (ScriptObject* s : kept) stamps.push_back(s->memberStamp);
    // Not between frames: nothing moves.
    TrimFreeObjectPools(INT64_MAX / 2);
    EXPECT_EQ(kept.front()->memberStamp, stamps.front());
    EXPECT_EQ(pages(), pagesBefore);
    ObjectPool_AllowMoves(true);
    TrimFreeObjectPools(INT64_MAX / 2);
    TrimFreeObjectPools(INT64_MAX / 2);
    ObjectPool_AllowMoves(false);
    size_t restamped = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
        ScriptObject* s = kept[k];
        const int32_t i = static_cast<int32_t>(k) * kEvery;
        EXPECT_EQ(s->FindOwnProperty(n)->val, i);
        EXPECT_EQ(GetStringOrEmpty(s->FindOwnProperty(t)), std::to_string(i));
        EXPECT_EQ(s->FindOwnProperty(m)->val, -i);
        restamped += s->memberStamp != stamps[k];
    }
    EXPECT_EQ(pinned->FindOwnProperty(n), pinnedNode);
    EXPECT_EQ(pinned->memberStamp, pinnedStamp);
    EXPECT_GE(restamped, kept.size() * 9 / 10);
    EXPECT_LE(pages() * 4, pagesBefore) << pagesBefore << " pages before";
    for (ScriptObject* s : kept) FreeScriptObject(s, true);
    TrimFreeObjectPools(INT64_MAX / 2);
}

TEST_F(ValueTest, AStructTheCollectorMovesBehindTheIdleWalkIsStillGathered)
{
    // 20,000 structs of two members, one in fifty kept. A trim with almost
    // no time, once the garbage has come back, starts the walk over the
    // structs and stops it after its first handles; then the collector's compaction moves the newest kept struct
    // from the end of the table to a free handle the walk has passed. The
    // trims that finish the walk still move that struct's nodes lower.
    constexpr int32_t kStructs = 20000;
    constexpr int32_t kEvery = 50;
    const int32_t n = Variable_GetSlotId("n");
    const int32_t m = Variable_GetSlotId("m");
    std::vector<ScriptObject*> made;
    for (int32_t i = 0; i < kStructs; ++i) {
        ScriptObject* s = NewStruct();
        InitReal(*s->GetOrCreateProperty(n), i);
        InitReal(*s->GetOrCreateProperty(m), -i);
        made.push_back(s);
    }
    std::vector<ScriptObject*> kept;
    int32_t freeHandle = INT32_MAX;
    for (int32_t i = 0; i < kStructs; ++i) {
        ScriptObject* s = made[static_cast<size_t>(i)];
        if (i % kEvery == 0) {
            kept.push_back(s);
        } else {
            freeHandle = std::min(freeHandle, s->handle);
            FreeScriptObject(s, true);
        }
    }
    // The walk reads the clock every 256 handles: it stops past this one.
    ASSERT_LT(freeHandle, 256);
    ASSERT_EQ(ObjectSlotTable_Get(freeHandle), nullptr);
    TrimFreeObjectPools(INT64_MAX / 2);
    ScriptObject* last = kept.back();
    const uint64_t stamp = last->memberStamp;
    const RValue* node = last->FindOwnProperty(n);
    ObjectPool_AllowMoves(true);
    // The first trim finds the garbage still coming back; the walk begins
    // with the next.
    TrimFreeObjectPools(1);
    TrimFreeObjectPools(1);
    ObjectSlotTable_Move(last->handle, freeHandle);
    ASSERT_EQ(last->handle, freeHandle);
    TrimFreeObjectPools(INT64_MAX / 2);
    TrimFreeObjectPools(INT64_MAX / 2);
    ObjectPool_AllowMoves(false);
    EXPECT_NE(last->memberStamp, stamp);
    EXPECT_LT(last->FindOwnProperty(n), node);
    EXPECT_EQ(last->FindOwnProperty(n)->val, (kStructs - 1) / kEvery * kEvery);
    EXPECT_EQ(last->FindOwnProperty(m)->val, -((kStructs - 1) / kEvery * kEvery));
    for (ScriptObject* s : kept) FreeScriptObject(s, true);
    TrimFreeObjectPools(INT64_MAX / 2);
}

TEST_F(ValueTest, GarbageThatComesBackAfterAnIdleWalkMakesAnotherWalkDue)
{
    // 20,000 structs of three members: one in fifty kept, and the four after
    // each kept one freed only once the trims' walk has packed the
    // survivors' storage, as when the collector's worker is still finalising
    // a burst as the game goes idle. Those late frees bring back too few
    // nodes for a walk of their own, but the bytes they give back make one
    // due once a trim finds nothing more coming back: the kept structs' slot
    // arrays move into the holes the late ones left, and read the same.
    constexpr int32_t kStructs = 20000;
    constexpr int32_t kEvery = 50;
    constexpr int32_t kLate = 4;
    MemoryManager::EnablePools();
    const int32_t n = Variable_GetSlotId("n");
    const int32_t t = Variable_GetSlotId("t");
    const int32_t m = Variable_GetSlotId("m");
    std::vector<ScriptObject*> kept;
    std::vector<ScriptObject*> late;
    std::vector<ScriptObject*> early;
    for (int32_t i = 0; i < kStructs; ++i) {
        ScriptObject* s = NewStruct();
        InitReal(*s->GetOrCreateProperty(n), i);
        SetStringRValue(s->GetOrCreateProperty(t), std::to_string(i).c_str());
        InitReal(*s->GetOrCreateProperty(m), -i);
        (i % kEvery == 0 ? kept : i % kEvery <= kLate ? late : early).push_back(s);
    }
    if (MemoryManager::FindBucket(kept.front()->propertyMap->Slots()) == nullptr)
        GTEST_SKIP() << "slot arrays move only within the allocator's pools";
    for (ScriptObject* s : early) FreeScriptObject(s, true);
    TrimFreeObjectPools(INT64_MAX / 2);
    // The first trim finds the garbage still coming back; the walk begins
    // with the next.
    ObjectPool_AllowMoves(true);
    TrimFreeObjectPools(INT64_MAX / 2);
    TrimFreeObjectPools(INT64_MAX / 2);
    ObjectPool_AllowMoves(false);
    std::vector<const void*> slots;
    for (ScriptObject* s : kept) slots.push_back(s->propertyMap->Slots());
    for (ScriptObject* s : late) FreeScriptObject(s, true);
    ObjectPool_AllowMoves(true);
    TrimFreeObjectPools(INT64_MAX / 2);
    TrimFreeObjectPools(INT64_MAX / 2);
    ObjectPool_AllowMoves(false);
    size_t lower = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
        ScriptObject* s = kept[k];
        const int32_t i = static_cast<int32_t>(k) * kEvery;
        EXPECT_EQ(s->FindOwnProperty(n)->val, i);
        EXPECT_EQ(GetStringOrEmpty(s->FindOwnProperty(t)), std::to_string(i));
        EXPECT_EQ(s->FindOwnProperty(m)->val, -i);
        lower += static_cast<const void*>(s->propertyMap->Slots()) < slots[k];
    }
    EXPECT_GE(lower, kept.size() / 2);
    for (ScriptObject* s : kept) FreeScriptObject(s, true);
    TrimFreeObjectPools(INT64_MAX / 2);
}

TEST_F(ValueTest, IdleTrimsGatherTheTextsThatOnlyTheirMembersHold)
{
    // 20,000 structs with a text member each, one in fifty kept: the trims
    // move the kept texts lower, each in a block of its own that its member
    // alone holds, reading the same. A text another value holds too, and a
    // constant text, stay where they are.
    constexpr int32_t kStructs = 20000;
    constexpr int32_t kEvery = 50;
    MemoryManager::EnablePools();
    const int32_t t = Variable_GetSlotId("t");
    std::vector<ScriptObject*> kept;
    std::vector<ScriptObject*> dropped;
    for (int32_t i = 0; i < kStructs; ++i) {
        ScriptObject* s = NewStruct();
        SetStringRValue(s->GetOrCreateProperty(t), ("text " + std::to_string(i)).c_str());
        (i % kEvery == 0 ? kept : dropped).push_back(s);
    }
    if (MemoryManager::FindBucket(kept.front()->FindOwnProperty(t)->pRefString) == nullptr)
        GTEST_SKIP() << "texts move only within the allocator's pools";
    RValue shared;
    CopyRValueWhole(&shared, kept.back()->FindOwnProperty(t));
    static RefString lasting{"constant text", {RefString::kLastingCount}, 13};
    RValue* constant = kept[kept.size() - 2]->FindOwnProperty(t);
    FreeRValue(constant);
    constant->pRefString = &lasting;
    constant->kind = VALUE_STRING;
    std::vector<const RefString*> holders;
    for (ScriptObject* s : kept) holders.push_back(s->FindOwnProperty(t)->pRefString);
    for (ScriptObject* s : dropped) FreeScriptObject(s, true);
    TrimFreeObjectPools(INT64_MAX / 2);
    ObjectPool_AllowMoves(true);
    TrimFreeObjectPools(INT64_MAX / 2);
    TrimFreeObjectPools(INT64_MAX / 2);
    ObjectPool_AllowMoves(false);
    size_t lower = 0;
    for (size_t k = 0; k + 2 < kept.size(); ++k) {
        const RefString* holder = kept[k]->FindOwnProperty(t)->pRefString;
        EXPECT_EQ(std::string(holder->text), "text " + std::to_string(static_cast<int32_t>(k) * kEvery));
        EXPECT_EQ(holder->text, reinterpret_cast<const char*>(holder + 1));
        EXPECT_EQ(holder->refCount.load(), 1);
        lower += holder < holders[k];
    }
    EXPECT_GE(lower, kept.size() / 2);
    EXPECT_EQ(kept.back()->FindOwnProperty(t)->pRefString, holders.back());
    EXPECT_EQ(shared.pRefString, holders.back());
    EXPECT_EQ(shared.pRefString->refCount.load(), 2);
    EXPECT_EQ(GetStringOrEmpty(&shared), "text " + std::to_string((kStructs - 1) / kEvery * kEvery));
    EXPECT_EQ(constant->pRefString, &lasting);
    EXPECT_EQ(GetStringOrEmpty(constant), std::string("constant text"));
    FreeRValue(&shared);
    for (ScriptObject* s : kept) FreeScriptObject(s, true);
    TrimFreeObjectPools(INT64_MAX / 2);
}

TEST_F(ValueTest, FreshNodeBlockIsBackedOnlyAsFarAsNodesAreHandedOut)
{
    // Nodes are taken until one is the first of a block (the block's header
    // stands in front of it) that the pool had to add (a block's bytes were
    // added to the large-block total). Of the block's system pages, only
    // those of the nodes carved are backed, and as more nodes are handed
    // out, about as many bytes past them as were handed out before, never
    // the whole block.
    constexpr uint32_t kBlockBytes = 1024 * 1024 + 32;
    std::vector<RValue*> nodes;
    nodes.reserve(16 * 65535);
    const int64_t largeBefore = MemoryManager::LargeBytesInUse();
    RValue* first = nullptr;
    while (first == nullptr && nodes.size() < 16 * 65535) {
        nodes.push_back(PropertyNode_Alloc());
        ASSERT_NE(nodes.back(), nullptr);
        const void* block = reinterpret_cast<unsigned char*>(nodes.back()) - 32;
        if (MemoryManager::IsLargeBlock(block) && MemoryManager::GetSize(block) == kBlockBytes &&
            MemoryManager::LargeBytesInUse() - largeBefore >= kBlockBytes)
            first = nodes.back();
    }
    ASSERT_NE(first, nullptr);
    const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t low = reinterpret_cast<uintptr_t>(first) & ~(size - 1);
    const size_t pages = kBlockBytes / size;
    // Nodes carved in the block: this thread takes them 128 at a time.
    constexpr size_t kBatch = 128;
    for (const size_t more : {size_t{0}, size_t{127}, size_t{2000}, size_t{20000}}) {
        for (size_t i = 0; i < more; ++i) nodes.push_back(PropertyNode_Alloc());
        const size_t carved = (reinterpret_cast<uintptr_t>(nodes.back()) - reinterpret_cast<uintptr_t>(first)) /
                                  sizeof(RValue) / kBatch * kBatch + kBatch;
        const size_t handed = carved * sizeof(RValue);
        std::vector<unsigned char> resident(pages);
        ASSERT_EQ(mincore(reinterpret_cast<void*>(low), pages * size, resident.data()), 0);
        size_t backed = 0;
        for (unsigned char r : resident) backed += r & 1;
        EXPECT_GE(backed, 1u);
        EXPECT_LE(backed, std::min(2 * handed, handed + 65536) / size + 2)
            << "of " << pages << " with " << handed << " bytes of nodes carved";
    }
    for (RValue* node : nodes) PropertyNode_Free(node);
}

TEST_F(ValueTest, TrimmingGivesBackTheFreePagesOfNodeBlocksThatKeepAFewNodes)
{
    // Four blocks' worth of nodes, one in every 512 (8 KB) kept: the system
    // pages between kept nodes go back to the system, the kept nodes keep
    // their values, and the freed nodes are handed out again.
    constexpr int32_t kNodes = 4 * 65535;
    constexpr int32_t kEvery = 512;
    std::vector<RValue*> nodes;
    for (int32_t i = 0; i < kNodes; ++i) {
        nodes.push_back(PropertyNode_Alloc());
        ASSERT_NE(nodes.back(), nullptr);
        InitReal(*nodes.back(), i);
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<RValue*> kept;
    for (int32_t i = 0; i < kNodes; ++i) {
        if (i % kEvery == 0) kept.push_back(nodes[static_cast<size_t>(i)]);
        else PropertyNode_Free(nodes[static_cast<size_t>(i)]);
    }
    std::vector<double> keptValues;
    for (RValue* node : kept) keptValues.push_back(node->val);
    TrimFreeObjectPools(INT64_MAX / 2);
    const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    size_t between = 0;
    size_t resident = 0;
    for (size_t k = 0; k + 1 < kept.size(); ++k) {
        const auto low = reinterpret_cast<uintptr_t>(kept[k] + 1);
        const auto high = reinterpret_cast<uintptr_t>(kept[k + 1]);
        if (high - low != (kEvery - 1) * sizeof(RValue)) continue;
        for (uintptr_t page = (low + size - 1) & ~(size - 1); page + size <= high; page += size) {
            unsigned char r = 0;
            ASSERT_EQ(mincore(reinterpret_cast<void*>(page), size, &r), 0);
            ++between;
            resident += r & 1;
        }
    }
    EXPECT_GE(between, 200u);
    EXPECT_LE(resident, between / 10);
    for (size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k]->val, keptValues[k]);
    std::vector<RValue*> again;
    for (int32_t i = 0; i < kNodes; ++i) {
        again.push_back(PropertyNode_Alloc());
        ASSERT_NE(again.back(), nullptr);
        InitReal(*again.back(), -i);
    }
    for (int32_t i = 0; i < kNodes; ++i) EXPECT_EQ(again[static_cast<size_t>(i)]->val, -i);
    for (RValue* node : again) PropertyNode_Free(node);
    for (RValue* node : kept) PropertyNode_Free(node);
}
