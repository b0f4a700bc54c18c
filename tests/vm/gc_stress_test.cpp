// Random object graphs mutated between incremental collector steps, checked
// against a reference reachability walk over a model of the same graph: every
// reachable object stays alive with the members the model gives it, while
// marking, sweeping and compaction are each spread over several frames.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "gc_test_util.h"
#include "vm/gc_internal.h"

namespace {

constexpr int kMembers = 4;

struct Model {
    // Node 0 is the global object; pinned nodes are members of the object container.
    std::vector<ScriptObject*> objects;
    std::vector<std::array<int, kMembers>> edges;
    std::vector<bool> pinned;

    int Add(ScriptObject* object)
    {
        objects.push_back(object);
        edges.push_back({-1, -1, -1, -1});
        pinned.push_back(false);
        return static_cast<int>(objects.size()) - 1;
    }

    std::vector<bool> Reachable() const
    {
        std::vector<bool> seen(objects.size(), false);
        std::vector<int> work;
        for (size_t i = 0; i < objects.size(); ++i)
            if (i == 0 || pinned[i]) work.push_back(static_cast<int>(i));
        while (!work.empty()) {
            const int n = work.back();
            work.pop_back();
            if (seen[static_cast<size_t>(n)]) continue;
            seen[static_cast<size_t>(n)] = true;
            for (int e : edges[static_cast<size_t>(n)])
                if (e >= 0 && !seen[static_cast<size_t>(e)]) work.push_back(e);
        }
        return seen;
    }

    // Drops unreachable nodes: nothing reachable refers to them, so they can
    // never be reached again and their memory may be reused once freed.
    void Prune(const std::vector<bool>& reachable)
    {
        std::vector<int> remap(objects.size(), -1);
        Model kept;
        for (size_t i = 0; i < objects.size(); ++i) {
            if (!reachable[i]) continue;
            remap[i] = kept.Add(objects[i]);
            kept.pinned.back() = pinned[i];
        }
        for (size_t i = 0; i < objects.size(); ++i) {
            if (!reachable[i]) continue;
            auto& to = kept.edges[static_cast<size_t>(remap[i])];
            for (int m = 0; m < kMembers; ++m) {
                const int e = edges[i][static_cast<size_t>(m)];
                to[static_cast<size_t>(m)] = e >= 0 ? remap[static_cast<size_t>(e)] : -1;
            }
        }
        *this = std::move(kept);
    }
};

class GCStressTest : public GCHeapTest, public ::testing::WithParamInterface<bool> {};

// The object member n of `from` holds, or null.
ScriptObject* Member(ScriptObject* from, int n)
{
    const RValue* v = from->FindOwnProperty(kGCTestSlotBase + n);
    return v != nullptr && KindOf(*v) == VALUE_OBJECT ? v->pObj : nullptr;
}

// Makes `count` structs that nothing keeps, each linked to the one before:
// the garbage that fills the collected range, so that a sweep or a
// compaction takes several steps.
void MakeGarbage(int count)
{
    ScriptObject* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        ScriptObject* s = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
        GCTestHeap_Link(s, kGCTestSlotBase, previous);
        previous = s;
    }
}

TEST_P(GCStressTest, ReachableObjectsSurviveEveryStepAndGarbageGoesAtTheEnd)
{
    const bool useWorker = GetParam();
    std::unordered_set<const ScriptObject*> before;
    for (int32_t h = 0; h < ObjectSlotTable_Capacity(); ++h)
        if (ObjectSlotTable_Get(h) != nullptr) before.insert(ObjectSlotTable_Get(h));
    if (useWorker) GCStartWorker();
    std::mt19937 random(useWorker ? 1234u : 4321u);
    Model model;
    model.Add(GlobalObject);
    auto pick = [&](size_t n) { return static_cast<int>(random() % n); };

    for (int frame = 0; frame < 300; ++frame) {
        GCSetTargetFrameTime(pick(4) == 0 ? 0 : 20);
        const int mutations = 50 + pick(150);
        for (int i = 0; i < mutations; ++i) {
            const int from = pick(model.objects.size());
            const int member = pick(kMembers);
            const int what = pick(10);
            int to = -1;
            if (what < 4) {
                to = model.Add(NewStruct());
            } else if (what < 8) {
                to = pick(model.objects.size());
            } else if (what == 8 && from != 0) {
                const bool pin = !model.pinned[static_cast<size_t>(from)];
                if (pin) AddToObjectContainer(model.objects[static_cast<size_t>(from)]);
                else RemoveFromObjectContainer(model.objects[static_cast<size_t>(from)]);
                model.pinned[static_cast<size_t>(from)] = pin;
                continue;
            }
            Link(model.objects[static_cast<size_t>(from)], member, to >= 0 ? model.objects[static_cast<size_t>(to)] : nullptr);
            model.edges[static_cast<size_t>(from)][static_cast<size_t>(member)] = to;
        }
        MakeGarbage(2000 + pick(6000));
        const std::vector<bool> reachable = model.Reachable();
        model.Prune(reachable);
        // Now and then the next cycle covers older generations, whose
        // compaction is spread over frames too.
        if (!GCCycleInProgress() && pick(6) == 0) GCCtl.nextGeneration = 1 + pick(3);
        GCCollectFrame(pick(40) == 0 ? pick(5) : -1);
        const std::vector<const ScriptObject*> held = SlotTableObjects();
        for (size_t i = 0; i < model.objects.size(); ++i) {
            ASSERT_TRUE(Holds(held, model.objects[i])) << "frame " << frame << " node " << i;
            for (int m = 0; m < kMembers; ++m) {
                const int e = model.edges[i][static_cast<size_t>(m)];
                ASSERT_EQ(Member(model.objects[i], m), e >= 0 ? model.objects[static_cast<size_t>(e)] : nullptr)
                    << "frame " << frame << " node " << i << " member " << m;
            }
        }
    }

    // Everything unreachable goes in a full collection; the reachable set stays.
    const std::vector<bool> reachable = model.Reachable();
    model.Prune(reachable);
    GCCollectAll();
    const std::vector<const ScriptObject*> held = SlotTableObjects();
    for (size_t i = 0; i < model.objects.size(); ++i) ASSERT_TRUE(Holds(held, model.objects[i])) << i;
    int32_t live = 0;
    const int32_t capacity = ObjectSlotTable_Capacity();
    std::unordered_map<const ScriptObject*, bool> inModel;
    for (ScriptObject* o : model.objects) inModel[o] = true;
    for (int32_t h = 0; h < capacity; ++h) {
        const ScriptObject* o = ObjectSlotTable_Get(h);
        if (o == nullptr || o == GlobalObject || o == TheObjectContainer) continue;
        // An object from before the run may have been freed and its address
        // taken by a model object: only the model decides for those.
        if (before.count(o) != 0 && inModel.count(o) == 0) continue;
        if (o->objectKind != OBJECT_KIND_STRUCT) continue;
        ++live;
        EXPECT_TRUE(inModel.count(o) != 0) << "unreachable struct at handle " << h << " survived";
    }
    EXPECT_EQ(live, static_cast<int32_t>(model.objects.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(MainThreadAndWorker, GCStressTest, ::testing::Values(false, true));

} // namespace
