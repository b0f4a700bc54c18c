/*
 * Checks how data structures that hold arrays show up in the object container. Each test case
 * creates a structure through the built-ins, stores values in it and compares the container's
 * member count before and after. The count must rise by one however many arrays are stored, and
 * fall back when the structure is cleared or destroyed. ContainerScope has to be in place before
 * the first store, since it supplies the container being counted.
 */
#include <gtest/gtest.h>

#include <functional>

#include "data/ds_gc_proxy.h"
#include "ds_test_util.h"
#include "value/method_object.h"
#include "value/ref_array.h"

namespace {

// Installs an object container for the test and counts its members.
class ContainerScope {
public:
    ContainerScope()
    {
        saved_ = TheObjectContainer;
        TheObjectContainer = new ObjectContainer();
    }
    ~ContainerScope() { TheObjectContainer = saved_; }
    int32_t Members() const { return TheObjectContainer->members.Count(); }

private:
    ObjectContainer* saved_;
};

Val NewArray()
{
    RValue v;
    CreateArrayRValue(&v, CreateRefArray());
    // The returned Val takes its own hold on the array before the local one is released; in the
    // other order the array could be gone.
    Val out(v);
    FreeRValue(&v);
    return out;
}

}  // namespace

// A structure pins one proxy at its first collectable store and unpins it
// when it is cleared; plain values never make one.
TEST(DsGcProxy, PinnedWhileCollectableValuesAreHeld)
{
    ContainerScope container;
    struct Case {
        const char* create;
        std::function<void(const Val&, const Val&)> store;
        const char* clear;
    } cases[] = {
        {"ds_list_create", [](const Val& ds, const Val& v) { Call("ds_list_add", {ds, v}); }, "ds_list_clear"},
        {"ds_stack_create", [](const Val& ds, const Val& v) { Call("ds_stack_push", {ds, v}); }, "ds_stack_clear"},
        {"ds_queue_create", [](const Val& ds, const Val& v) { Call("ds_queue_enqueue", {ds, v}); }, "ds_queue_clear"},
        {"ds_priority_create", [](const Val& ds, const Val& v) { Call("ds_priority_add", {ds, v, 1}); }, "ds_priority_clear"},
        {"ds_map_create", [](const Val& ds, const Val& v) { Call("ds_map_set", {ds, "k", v}); }, "ds_map_clear"},
    };
    for (const Case& c : cases) {
        Val ds = Call(c.create);
        const int32_t before = container.Members();
        // A real and a string must leave the count alone, so the rise below can come only from the
        // arrays.
        c.store(ds, 1.0);
        c.store(ds, "text");
        EXPECT_EQ(container.Members(), before) << c.create;
        // Two arrays add one member, not two, because the proxy belongs to the structure and not
        // to the stored value.
        c.store(ds, NewArray());
        c.store(ds, NewArray());
        EXPECT_EQ(container.Members(), before + 1) << c.create;
        Call(c.clear, {ds});
        EXPECT_EQ(container.Members(), before) << c.create;
    }

    // The grid goes through destroy instead of clear, which must release the proxy as well.
    Val grid = Call("ds_grid_create", {2, 2});
    const int32_t before = container.Members();
    Call("ds_grid_set", {grid, 0, 0, NewArray()});
    EXPECT_EQ(container.Members(), before + 1);
    Call("ds_grid_destroy", {grid});
    EXPECT_EQ(container.Members(), before);
}
