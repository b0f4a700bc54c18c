// Instance variable maps that carry one shape hold the same variable at
// every entry, whatever orders the instances gained their variables in;
// a map changed in any other way carries no shape from then on.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "value/member_shapes.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "value_test_support.h"

namespace {

// Fills an empty map by the plan PlanEmpty made for `keys`, as a struct
// literal does: the entries are made once and the values placed without probing.
template <typename Map, typename K, typename V>
void FillByPlan(Map& map, const K* keys, const V* values, const int32_t* at, int32_t n) {
    typename Map::Slot entries[Map::kPlanCapacity];
    int32_t index[Map::kPlanCapacity];
    map.FillPlanned(entries, index, values, n, map.PlanEntries(keys, at, n, entries, index));
}

// Two maps of one shape: same capacity, and the same key (or none) at each entry.
void ExpectSameArrangement(const PropertyMap& a, const PropertyMap& b)
{
    ASSERT_EQ(a.Capacity(), b.Capacity());
    ASSERT_EQ(a.Count(), b.Count());
    for (int32_t i = 0; i < a.Capacity(); ++i) {
        const auto& x = a.Slots()[i];
        const auto& y = b.Slots()[i];
        ASSERT_EQ(x.hash != 0, y.hash != 0) << "entry " << i;
        if (x.hash != 0) {
            EXPECT_EQ(x.key, y.key) << "entry " << i;
        }
    }
}

} // namespace

TEST_F(ValueTest, InstanceMapsOfOneShapeHoldTheSameVariableAtEveryEntry)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(Variable_GetSlotId(("shape_v" + std::to_string(i)).c_str()));
    // Three orders of the twelve variables; each instance takes a prefix of
    // one (so that many share shapes, through growth to 32 entries), may
    // then add one of the others, and may lose one and gain it again.
    std::mt19937 rng(11);
    std::vector<std::vector<int32_t>> orders(3, ids);
    for (auto& order : orders) std::shuffle(order.begin(), order.end(), rng);
    std::vector<ScriptObject*> objects;
    std::vector<bool> changed;
    for (int n = 0; n < 300; ++n) {
        auto* o = new ScriptObject();
        o->objectKind = OBJECT_KIND_INSTANCE;
        const auto& order = orders[rng() % 3];
        const size_t taken = 1 + rng() % order.size();
        for (size_t i = 0; i < taken; ++i) o->GetOrCreateProperty(order[i]);
        if (rng() % 3 == 0) o->GetOrCreateProperty(ids[rng() % ids.size()]);
        const bool removed = rng() % 5 == 0;
        if (removed) {
            const int32_t id = order[rng() % taken];
            o->propertyMap->Remove(static_cast<uint32_t>(id));
            o->GetOrCreateProperty(id);
        }
        objects.push_back(o);
        changed.push_back(removed);
    }
    int shared = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (changed[i]) {
            EXPECT_EQ(objects[i]->propertyMap->Shape(), 0u) << i;
        }
        if (objects[i]->propertyMap->Shape() == 0) continue;
        for (size_t j = i + 1; j < objects.size(); ++j) {
            if (objects[j]->propertyMap->Shape() != objects[i]->propertyMap->Shape()) continue;
            ++shared;
            ExpectSameArrangement(*objects[i]->propertyMap, *objects[j]->propertyMap);
        }
    }
    EXPECT_GT(shared, 300);
    for (ScriptObject* o : objects) delete o;
}

TEST_F(ValueTest, OnlyInstanceMapsBuiltOneVariableAtATimeHaveShapes)
{
    const int32_t a = Variable_GetSlotId("shape_a"), b = Variable_GetSlotId("shape_b");
    ScriptObject instance, other, copy, slotted, structure;
    for (ScriptObject* o : {&instance, &other, &copy, &slotted}) o->objectKind = OBJECT_KIND_INSTANCE;
    for (ScriptObject* o : {&instance, &other, &slotted, &structure}) {
        o->GetOrCreateProperty(a);
        o->GetOrCreateProperty(b);
    }
    EXPECT_NE(instance.propertyMap->Shape(), 0u);
    EXPECT_EQ(instance.propertyMap->Shape(), other.propertyMap->Shape());
    // a copied map, a map behind direct slots and a struct's map
    copy.CopyPropertiesFrom(&instance);
    slotted.AllocSlots(2, VALUE_UNSET);
    EXPECT_EQ(copy.propertyMap->Shape(), 0u);
    EXPECT_EQ(slotted.propertyMap->Shape(), 0u);
    EXPECT_EQ(structure.propertyMap->Shape(), 0u);
    // the same variables in the other order make another arrangement's shape
    ScriptObject reversed;
    reversed.objectKind = OBJECT_KIND_INSTANCE;
    reversed.GetOrCreateProperty(b);
    reversed.GetOrCreateProperty(a);
    EXPECT_NE(reversed.propertyMap->Shape(), 0u);
    const PropertyMap& x = *reversed.propertyMap;
    const PropertyMap& y = *instance.propertyMap;
    bool sameEntries = true;
    for (int32_t i = 0; i < x.Capacity(); ++i) sameEntries = sameEntries && x.Slots()[i].key == y.Slots()[i].key;
    if (!sameEntries) {
        EXPECT_NE(x.Shape(), y.Shape());
    }
}

// Struct maps filled as a struct literal fills them, by its plan or one by
// one from an empty map of any capacity (growing on the way), take the
// shape MemberShape_Filled or MemberShape_Grown gives: maps of one shape
// hold the same member at every entry, a struct shape is never an
// instance's, and a member added to a struct of a shape leaves it with none.
TEST_F(ValueTest, StructMapsOfOneLiteralShapeHoldTheSameMemberAtEveryEntry)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(static_cast<uint32_t>(Variable_GetSlotId(("literal_m" + std::to_string(i)).c_str())));
    std::mt19937 rng(5);
    std::vector<std::vector<uint32_t>> orders(3, ids);
    for (auto& order : orders) std::shuffle(order.begin(), order.end(), rng);
    std::vector<ScriptObject*> objects;
    for (int n = 0; n < 300; ++n) {
        const auto& order = orders[rng() % 3];
        const int32_t count = 1 + static_cast<int32_t>(rng() % order.size());
        const int32_t capacity = int32_t(2) << (rng() % 4);
        auto* o = new ScriptObject();
        o->MakePropertyMap(capacity);
        PropertyMap& map = *o->propertyMap;
        if (map.Capacity() != capacity) map.Init(capacity);
        ASSERT_EQ(map.Capacity(), capacity);
        int32_t at[16];
        if (rng() % 2 == 0 && map.PlanEmpty(order.data(), count, at)) {
            std::vector<RValue*> nodes(static_cast<size_t>(count), nullptr);
            for (RValue*& node : nodes) {
                node = PropertyNode_Alloc();
                InitUndefined(*node);
            }
            FillByPlan(map, order.data(), nodes.data(), at, count);
            map.SetShape(MemberShape_Filled(capacity, order.data(), count));
        } else {
            for (int32_t i = 0; i < count; ++i) {
                RValue* node = PropertyNode_Alloc();
                InitUndefined(*node);
                map.InsertNew(order[static_cast<size_t>(i)], node);
            }
            map.SetShape(MemberShape_Grown(capacity, order.data(), count, map));
        }
        EXPECT_NE(map.Shape(), 0u) << n;
        objects.push_back(o);
    }
    int shared = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        for (size_t j = i + 1; j < objects.size(); ++j) {
            if (objects[j]->propertyMap->Shape() != objects[i]->propertyMap->Shape()) continue;
            ++shared;
            ExpectSameArrangement(*objects[i]->propertyMap, *objects[j]->propertyMap);
        }
    }
    EXPECT_GT(shared, 100);
    // no instance shares a struct's shape
    ScriptObject instance;
    instance.objectKind = OBJECT_KIND_INSTANCE;
    for (uint32_t id : orders[0]) {
        instance.GetOrCreateProperty(static_cast<int32_t>(id));
        for (ScriptObject* o : objects) EXPECT_NE(o->propertyMap->Shape(), instance.propertyMap->Shape());
    }
    // a member added to a struct of a shape, or one removed, leaves it without
    const int32_t extra = Variable_GetSlotId("literal_extra");
    objects[0]->GetOrCreateProperty(extra);
    EXPECT_EQ(objects[0]->propertyMap->Shape(), 0u);
    int32_t cursor = 0;
    objects[1]->propertyMap->Remove(objects[1]->propertyMap->Next(cursor)->key);
    EXPECT_EQ(objects[1]->propertyMap->Shape(), 0u);
    for (ScriptObject* o : objects) delete o;
}
