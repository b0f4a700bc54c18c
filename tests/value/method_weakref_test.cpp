/*
 * Checks objects that refer to others in special ways: weak references, method objects and the
 * object container. A weak reference exposes its target through the "ref" property and loses it
 * when the target is freed. Marking a target or a method puts the related objects on GCState's
 * remembered list, and CallMethod runs a function with the method's bound self. The marking tests
 * first advance the epoch so that nothing counts as marked, and note the list's length so that
 * they inspect and remove only their own entries.
 */
#include <string>

#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/object_free.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value_test_support.h"

namespace {

// The slot is read without a null check, so "ref" must be found both while the target lives and
// after it is gone.
RValue ReadRef(WeakRef* w)
{
    RValue* slot = w->FindPropertyInChain(Variable_GetSlotId("ref"));
    return *slot;
}

} // namespace

TEST_F(ValueTest, WeakRefReadsItsTargetUntilTheTargetIsFreed)
{
    ScriptObject* target = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    auto* a = new WeakRef();
    auto* b = new WeakRef();
    a->SetTarget(target);
    b->SetTarget(target);
    // The target counts each weak reference to it, two here, and freeing it has to reach both.
    EXPECT_EQ(target->weakRefCount, 2u);
    EXPECT_STREQ(a->className, "WeakRef");

    RValue r = ReadRef(a);
    ASSERT_EQ(KindOf(r), static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(r.pObj, target);

    // Both references must be cleared, not just the one set last; "ref" then reads as undefined
    // instead of a pointer to freed memory.
    FreeScriptObject(target, false);
    EXPECT_EQ(a->target, nullptr);
    EXPECT_EQ(b->target, nullptr);
    EXPECT_EQ(KindOf(ReadRef(a)), static_cast<uint32_t>(VALUE_UNDEFINED));

    RValue* refProperty = a->GetPropertyByName("ref");
    RValue out;
    InitUndefined(out);
    // "ref" is not an array, so reading even index 0 through it raises an error.
    EXPECT_EQ(ErrorOf([&] { GetArrayElement(&out, refProperty, AsInstance(a), 0, false, false); }),
              "trying to index a property which is not an array");
    FreeScriptObject(a, false);
    FreeScriptObject(b, false);
}

TEST_F(ValueTest, MarkingATargetQueuesItsWeakReferences)
{
    ScriptObject* target = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    auto* w = new WeakRef();
    w->SetTarget(target);
    GCState.epoch += 1;
    GCState.highestGenerationToMark = 5;
    const int32_t before = GCState.rememberedCount;
    // One bit for each slot in the object table, rounded up to whole 32-bit words: a capacity of
    // 100 gives 131 / 32 = 4 words.
    std::vector<uint32_t> bits(static_cast<size_t>(ObjectSlotTable_Capacity() + 31) / 32);
    EXPECT_TRUE(target->Mark(bits.data(), ObjectSlotTable_Capacity()));
    bool queued = false;
    for (int32_t i = before; i < GCState.rememberedCount; ++i) queued |= GCState.remembered[i].object == w;
    EXPECT_TRUE(queued);
    EXPECT_FALSE(target->Mark(bits.data(), ObjectSlotTable_Capacity()));   // once per cycle
    // This has to run before the frees below, because it writes through the listed pointers and
    // the weak reference is one of them.
    for (int32_t i = before; i < GCState.rememberedCount; ++i) GCState.remembered[i].object->flags &= ~OBJ_QUEUED;
    GCState.rememberedCount = before;
    FreeScriptObject(target, false);
    FreeScriptObject(w, false);
}

TEST_F(ValueTest, MarkingAMethodQueuesItsSelfStaticsAndPrototype)
{
    ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ScriptObject* statics = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ScriptObject* prototype = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    auto* m = new MethodObject();
    // The method holds two of its objects in RValues and the third as a plain pointer. One Mark
    // call has to follow all three, or an object the method still needs could be missed.
    m->boundSelf.pObj = self;
    m->boundSelf.kind = VALUE_OBJECT;
    m->staticStruct.pObj = statics;
    m->staticStruct.kind = VALUE_OBJECT;
    m->constructorPrototype = prototype;
    GCState.epoch += 1;
    GCState.highestGenerationToMark = 5;
    const int32_t before = GCState.rememberedCount;
    std::vector<uint32_t> bits(static_cast<size_t>(ObjectSlotTable_Capacity() + 31) / 32);
    EXPECT_TRUE(m->Mark(bits.data(), ObjectSlotTable_Capacity()));
    // Each object is searched for separately, so a single missing link fails the test.
    for (ScriptObject* held : {self, statics, prototype}) {
        bool queued = false;
        for (int32_t i = before; i < GCState.rememberedCount; ++i) queued |= GCState.remembered[i].object == held;
        EXPECT_TRUE(queued);
    }
    for (int32_t i = before; i < GCState.rememberedCount; ++i) GCState.remembered[i].object->flags &= ~OBJ_QUEUED;
    GCState.rememberedCount = before;
}

TEST_F(ValueTest, MethodToStringNamesTheFunction)
{
    auto* anonymous = new MethodObject();
    auto* named = new MethodObject();
    named->name = "move";
    RValue out;
    InitUndefined(out);
    // Without a name the text is the bare word; with one, a space and the name follow.
    MethodToString(out, AsInstance(anonymous), nullptr, 0, nullptr);
    EXPECT_STREQ(GetStringOrEmpty(&out), "function");
    MethodToString(out, AsInstance(named), nullptr, 0, nullptr);
    EXPECT_STREQ(GetStringOrEmpty(&out), "function move");
    FreeRValue(&out);
    FreeScriptObject(anonymous, false);
    FreeScriptObject(named, false);
}

namespace {

// RecordSelf is passed as a plain function, which cannot capture locals, so it hands the self it
// saw to the test through this variable.
CInstance* seenSelf = nullptr;
void RecordSelf(RValue& result, CInstance* self, CInstance*, int argc, RValue*)
{
    seenSelf = self;
    // Returning the argument count lets one call show both the self and the arguments that
    // arrived.
    InitReal(result, argc);
}

} // namespace

TEST_F(ValueTest, BoundMethodRunsWithItsOwnSelf)
{
    // Two distinct objects are needed to tell which one the function received as self.
    ScriptObject* bound = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    ScriptObject* caller = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    MethodObject* m = CreateFunctionObject(RecordSelf, 0);
    m->boundSelf.pObj = bound;
    m->boundSelf.kind = VALUE_OBJECT;
    RValue result;
    InitUndefined(result);
    RValue args[2] = {Num(1), Num(2)};
    // The caller is passed as both self and other, yet the bound object must win.
    EXPECT_EQ(CallMethod(AsInstance(caller), AsInstance(caller), &result, m, 2, args), 0);
    EXPECT_EQ(seenSelf, AsInstance(bound));
    EXPECT_EQ(result.val, 2.0);
    // "length" stays 0 although the call passed two arguments, so it does not follow the call.
    EXPECT_EQ(m->GetPropertyByName("length")->val, 0.0);
}

TEST_F(ValueTest, ContainerPinsAndShrinksItsMemberMap)
{
    auto* container = new ObjectContainer();
    // The add and remove helpers take no container argument and work on this global, so it must be
    // set before the first add.
    TheObjectContainer = container;
    std::vector<ScriptObject*> members;
    for (int i = 0; i < 30; ++i) {
        members.push_back(AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT));
        AddToObjectContainer(members.back());
    }
    EXPECT_EQ(container->members.Count(), 30);
    // 30 members would fit in 32 entries, but the map is already at 64: it grows before it is
    // full.
    EXPECT_EQ(container->members.Capacity(), 64);
    for (ScriptObject* o : members) RemoveFromObjectContainer(o);
    EXPECT_EQ(container->members.Count(), 0);
    // Removal shrinks the map as well, down to 8 entries once it is empty.
    EXPECT_EQ(container->members.Capacity(), 8);
    // Cleared before the container is freed, so that freeing the members afterwards cannot reach
    // it through the global.
    TheObjectContainer = nullptr;
    FreeScriptObject(container, false);
    for (ScriptObject* o : members) FreeScriptObject(o, false);
}
