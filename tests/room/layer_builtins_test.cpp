// The layer built-ins through their script names: layers found by name, id
// and depth, created, renamed and re-ordered; the target room; instances
// put on layers, asked for, destroyed, deactivated and reactivated; and the
// background, sprite and tile elements' accessors with their defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/capture_console.h"
#include "object/instance.h"
#include "room/layer_builtins.h"
#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "room/room_table.h"
#include "sprite_room_fixture.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

// Calls the layer built-ins by looking their script names up in the function table, and checks the
// results, the script errors and the console text. N and S make the arguments, Invoke runs the
// call and turns a script error into text, and Real is the short form for calls that must not
// raise one. The fixture starts a two-room game in which room 0 runs and room 1 stays a template.
// The target room is held by LayerManager, outside the fixture, so it has to be put back after a
// test.
constexpr int32_t kParent = 0, kChild = 1, kOther = 2;

RValue N(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

RValue S(const char* text)
{
    RValue v;
    InitUndefined(v);
    SetStringRValue(&v, text);
    return v;
}

// A built-in's result and the message of the script error it raised.
struct Outcome {
    RValue value;
    std::string error;
    // Gives the number of a real or boolean result and -999 for other kinds, a value that no test
    // here expects, so an undefined or string result cannot pass for a number.
    double Real() const { return KindOf(value) == VALUE_REAL || KindOf(value) == VALUE_BOOL ? value.val : -999; }
    // Returns an empty list when the result is not an array, so a failed call compares unequal to
    // the expected list instead of being read through a wrong pointer.
    std::vector<double> Reals() const
    {
        std::vector<double> out;
        if (KindOf(value) != VALUE_ARRAY) return out;
        const RefArray* a = static_cast<const RefArray*>(value.pObj);
        for (int32_t i = 0; i < a->length; ++i) out.push_back(a->items[i].val);
        return out;
    }
};

// Runs the named built-in and frees the arguments afterwards, whether it returned or raised a
// script error. The result is left to the caller, who has to free it when it holds a string or an
// array.
Outcome Invoke(const char* name, std::vector<RValue> args = {})
{
    Outcome out;
    InitUndefined(out.value);
    int32_t index = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
    // EXPECT_TRUE does not end the function, so without this check an unknown name would index the
    // table with -1.
    if (index < 0) return out;
    try {
        BuiltinFunctions[index].function(out.value, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    } catch (const HVQESException& e) {
        out.error = e.message;
    }
    for (RValue& a : args) FreeRValue(&a);
    return out;
}

double Real(const char* name, std::vector<RValue> args = {})
{
    Outcome o = Invoke(name, std::move(args));
    EXPECT_EQ(o.error, "") << name;
    const double r = o.Real();
    FreeRValue(&o.value);
    return r;
}

// Room 0 (started): layers "Ground" (depth 100, id 10) and "Sky" (depth
// 200, id 11); room 1 is a template with layer "Far" (depth 50, id 12).
// Objects: parent, child (of parent), other.
class LayerBuiltinsTest : public SpriteRoomTest {
protected:
    void SetUp() override
    {
        SpriteRoomTest::SetUp();
        RegisterLayerFunctions();
        GameBuilder b;
        b.sprites = {Block("block", 16, 16)};
        // Four frames let the background checks see an index wrap: 5 becomes 1 and -1 becomes 3.
        b.sprites[0].frames = 4;
        AddTracedObject(b, "parent", {{1, 0, "destroyed"}});
        AddTracedObject(b, "child", {});
        AddTracedObject(b, "other", {});
        // The objects are linked by index, so they must be added in the order of the constants
        // kParent, kChild and kOther.
        b.objects[kChild].parent = kParent;
        SequenceDesc walk;
        walk.name = "sequence_walk";
        walk.length = 30;
        b.sequences.push_back(walk);
        RoomDesc main;
        main.name = "room_main";
        main.layers.push_back(Layer("Ground", 10, 100));
        main.layers.push_back(Layer("Sky", 11, 200));
        b.rooms.push_back(main);
        RoomDesc far;
        far.name = "room_far";
        far.layers.push_back(Layer("Far", 12, 50));
        b.rooms.push_back(far);
        StartWithSprites(b);
        // Swapped after the room has started, so the log holds what the test's own calls print and
        // not the start-up output.
        m_previousConsole = OutputConsole;
        OutputConsole = &m_log;
    }
    void TearDown() override
    {
        // m_log dies with the fixture, so the global console pointer must stop pointing at it. The
        // target room goes back to -1 so that the next test starts on its running room.
        OutputConsole = m_previousConsole;
        LayerManager::SetTargetRoom(-1);
        SpriteRoomTest::TearDown();
    }
    static RoomLayerDesc Layer(const char* name, int32_t id, int32_t depth)
    {
        RoomLayerDesc l;
        l.name = name;
        l.id = id;
        l.depth = depth;
        return l;
    }
    CaptureConsole m_log;
    IDebugConsole* m_previousConsole = nullptr;
};

// The name lookup ignores case, as gROUND finds Ground. The list of all layers leaves out dynamic
// ones and runs in rising depth; Ground and the created layer share depth 100, and there the older
// one comes first.
TEST_F(LayerBuiltinsTest, LayersAreFoundByNameIdAndDepth)
{
    EXPECT_EQ(Real("layer_get_id", {S("gROUND")}), 10);
    EXPECT_EQ(Real("layer_get_id", {S("nowhere")}), -1);
    EXPECT_EQ(Real("layer_get_depth", {S("Sky")}), 200);
    EXPECT_EQ(Real("layer_exists", {N(11)}), 1);
    EXPECT_EQ(Real("layer_exists", {N(12)}), 0) << "a layer of another room";

    // A layer created without a name answers to _layer_ followed by its id in lower-case hex, so
    // an id of 26 would read _layer_1a.
    const double created = Real("layer_create", {N(100)});
    char expected[32];
    std::snprintf(expected, sizeof expected, "_layer_%x", static_cast<unsigned>(created));
    Outcome name = Invoke("layer_get_name", {N(created)});
    ASSERT_EQ(KindOf(name.value), VALUE_STRING);
    EXPECT_STREQ(name.value.pRefString->text, expected);
    FreeRValue(&name.value);
    EXPECT_EQ(Real("layer_get_id", {S(expected)}), created);

    // Two named layers and a dynamic one at depth 100: the named ones only.
    LayerManager::AddDynamicLayer(CurrentRoom, 100);
    Outcome at = Invoke("layer_get_id_at_depth", {N(100)});
    EXPECT_EQ(at.Reals(), (std::vector<double>{10, created}));
    FreeRValue(&at.value);
    LayerManager::AddDynamicLayer(CurrentRoom, 300);
    // A depth that holds nothing but a dynamic layer gives an array with the single value -1, not
    // an empty array.
    Outcome onlyDynamic = Invoke("layer_get_id_at_depth", {N(300)});
    EXPECT_EQ(onlyDynamic.Reals(), std::vector<double>{-1});
    FreeRValue(&onlyDynamic.value);
    Outcome all = Invoke("layer_get_all");
    EXPECT_EQ(all.Reals(), (std::vector<double>{10, created, 11}));
    FreeRValue(&all.value);

    // Re-ordering by depth.
    EXPECT_EQ(Real("layer_depth", {S("Sky"), N(0)}), -1);
    Outcome reordered = Invoke("layer_get_all");
    EXPECT_EQ(reordered.Reals(), (std::vector<double>{11, 10, created}));
    FreeRValue(&reordered.value);

    EXPECT_EQ(Real("layer_get_depth", {S("missing")}), -1);
    EXPECT_NE(m_log.text.find("layer_get_depth() - layer not found in current room\n"), std::string::npos);
}

// The messages are compared whole, so their exact wording counts, including where the text names
// another function than the one called: layer_background_change reports layer_background_sprite,
// and tile_get_index reports tilemap_tile_get_index.
TEST_F(LayerBuiltinsTest, WrongArgumentCountsRaiseTheBuiltinsMessage)
{
    const struct {
        const char* name;
        int argc;
        const char* message;
    } cases[] = {
        {"layer_get_id", 0, "layer_get_id() - wrong number of arguments"},
        {"layer_create", 0, "layer_create() - must have at least 1 argument"},
        {"layer_destroy_instances", 2, "layer_destroy_instances() - takes one argument"},
        {"layer_get_all", 1, "layer_get_all() - doesn't take any arguments"},
        {"layer_get_name", 0, "layer_get_name() - takes a layer name or ID"},
        {"layer_depth", 1, "layer_depth() - wrong number of parameters"},
        {"layer_background_sprite", 1, "layer_background_sprite() - wrong number of arguments"},
        {"layer_background_change", 1, "layer_background_sprite() - wrong number of arguments"},
        {"layer_tile_xscale", 1, "\"layer_tile_xscale\"() - wrong number of arguments"},
        {"layer_tile_exists", 3, "layer_tile_exists() - takes one or two parameters"},
        {"tilemap_set_width", 1, "tilemap_set_width() - wrong number of arguments"},
        {"tile_get_index", 0, "tilemap_tile_get_index() - wrong number of arguments"},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args;
        for (int i = 0; i < c.argc; ++i) args.push_back(N(0));
        Outcome o = Invoke(c.name, args);
        EXPECT_EQ(o.error, c.message) << c.name;
        FreeRValue(&o.value);
    }
}

// While a target room is set, layer names are resolved in that room's template. The same call can
// then end differently: an unknown instance id is recorded in the template but raises an error in
// the running room.
TEST_F(LayerBuiltinsTest, TargetRoomEditsTheTemplateNotTheRunningRoom)
{
    Real("layer_set_target_room", {N(1)});
    EXPECT_EQ(Real("layer_get_target_room"), 1);
    EXPECT_EQ(Real("layer_get_id", {S("Far")}), 12);
    EXPECT_EQ(Real("layer_get_id", {S("Ground")}), -1);
    const double sprite = Real("layer_sprite_create", {S("Far"), N(5), N(6), N(0)});
    EXPECT_EQ(Real("layer_sprite_exists", {S("Far"), N(sprite)}), 1);

    // An instance id that does not exist is recorded for the template.
    EXPECT_EQ(Invoke("layer_add_instance", {S("Far"), N(123456)}).error, "");
    const CRoom* far = Room_Get(1);
    EXPECT_NE(far->instanceElementById.Find(123456u), nullptr);

    Real("layer_reset_target_room");
    EXPECT_EQ(Real("layer_get_id", {S("Far")}), -1);
    EXPECT_EQ(Invoke("layer_add_instance", {S("Ground"), N(123456)}).error,
              "layer_add_instance() - could not find specified instance");
    Real("layer_set_target_room", {N(99)});
    EXPECT_EQ(Real("layer_get_id", {S("Ground")}), 10) << "an index past the table means the running room";
}

// The steps build on each other: child goes to Ground and other to Sky, then the child's element
// is moved to Sky, and from there on a call on Sky reaches both instances.
TEST_F(LayerBuiltinsTest, InstancesOnLayers)
{
    CInstance* child = Make(kChild, 0, 0);
    CInstance* other = Make(kOther, 0, 0);
    Real("layer_add_instance", {S("Ground"), N(child->i_id)});
    Real("layer_add_instance", {S("Sky"), N(other->i_id)});
    EXPECT_EQ(child->i_layer, 10);

    // The second argument may be an object index or an instance id. Object 0 is the parent, and
    // child counts as one of its instances.
    Outcome has = Invoke("layer_has_instance", {S("Ground"), N(kParent)});
    EXPECT_EQ(KindOf(has.value), VALUE_BOOL);
    EXPECT_EQ(has.value.val, 1) << "an instance of a child object";
    EXPECT_EQ(Invoke("layer_has_instance", {S("Ground"), N(other->i_id)}).value.val, 0);
    EXPECT_EQ(Invoke("layer_has_instance", {S("Sky"), N(other->i_id)}).value.val, 1);

    Outcome elements = Invoke("layer_get_all_elements", {S("Ground")});
    ASSERT_EQ(elements.Reals().size(), 1u);
    EXPECT_EQ(Real("layer_get_element_type", {N(elements.Reals()[0])}), ELEMENT_INSTANCE);
    Outcome inst = Invoke("layer_instance_get_instance", {N(elements.Reals()[0])});
    EXPECT_EQ(KindOf(inst.value), VALUE_REF);
    // The reference carries the instance id in the low 32 bits of v64, so the upper half is masked
    // off before the comparison.
    EXPECT_EQ(static_cast<int32_t>(inst.value.v64 & 0xFFFFFFFF), child->i_id);

    // Moving the element takes the instance along.
    Real("layer_element_move", {N(elements.Reals()[0]), N(11)});
    EXPECT_EQ(child->i_layer, 11);
    EXPECT_EQ(Real("layer_get_element_layer", {N(elements.Reals()[0])}), 11);
    FreeRValue(&elements.value);

    // Deactivating a layer and reactivating it in the same step.
    Real("instance_deactivate_layer", {S("Sky")});
    EXPECT_TRUE(child->m_Instflags & INSTANCE_DEACTIVATED);
    EXPECT_TRUE(other->m_Instflags & INSTANCE_DEACTIVATED);
    Real("instance_activate_layer", {S("Sky")});
    EXPECT_FALSE(child->m_Instflags & INSTANCE_DEACTIVATED);
    EXPECT_FALSE(other->m_Instflags & INSTANCE_DEACTIVATED);

    // Destroying a layer's instances runs their destroy events; a dynamic
    // layer emptied that way stays.
    CInstance* parent = Make(kParent, 0, 0);
    const int32_t dynamicLayer = parent->i_layer;
    // Cleared so that the trace shows just the events of the next call; child and other stay on
    // Sky and must add nothing.
    trace.clear();
    Real("layer_destroy_instances", {N(dynamicLayer)});
    EXPECT_EQ(trace, std::vector<std::string>{"destroyed@" + std::to_string(parent->i_id)});
    EXPECT_EQ(Real("layer_exists", {N(dynamicLayer)}), 1);
}

// The script instance is made on demand: storing -1 does not create it, storing script 3 does, and
// storing script 4 on another layer reuses it. The begin and end scripts of a layer are kept
// apart, so Ground still reads -1 for its begin script.
TEST_F(LayerBuiltinsTest, ScriptsAndTheScriptInstance)
{
    EXPECT_EQ(LayerManager::GetScriptInstance(), nullptr);
    Real("layer_script_begin", {S("Ground"), N(-1)});
    EXPECT_EQ(LayerManager::GetScriptInstance(), nullptr);
    Real("layer_script_end", {S("Ground"), N(3)});
    CInstance* made = LayerManager::GetScriptInstance();
    ASSERT_NE(made, nullptr);
    Real("layer_script_begin", {S("Sky"), N(4)});
    EXPECT_EQ(LayerManager::GetScriptInstance(), made);
    EXPECT_EQ(Real("layer_get_script_end", {S("Ground")}), 3);
    EXPECT_EQ(Real("layer_get_script_begin", {S("Ground")}), -1);
}

// Several checks pass an element's id to a built-in meant for another kind. When a layer is given
// as well, the exists calls also test the kind: the sprite is on Ground, yet it is reported as
// neither a background nor a tile there.
TEST_F(LayerBuiltinsTest, ElementAccessorsAndTheirDefaults)
{
    const double bg = Real("layer_background_create", {S("Ground"), N(0)});
    Real("layer_background_blend", {N(bg), N(0xFF8040)});
    // 0xFF8040 is 255 * 65536 + 128 * 256 + 64, which is 16744512, so the colour comes back
    // unchanged.
    EXPECT_EQ(Real("layer_background_get_blend", {N(bg)}), 16744512);
    Real("layer_background_index", {N(bg), N(5)});
    EXPECT_EQ(Real("layer_background_get_index", {N(bg)}), 1) << "wrapped into the sprite's four frames";
    Real("layer_background_index", {N(bg), N(-1)});
    EXPECT_EQ(Real("layer_background_get_index", {N(bg)}), 3);
    // Done after the index checks, which rely on sprite 0 having four frames. Index 7 is past the
    // one sprite SetUp defines and is still stored as given.
    Real("layer_background_change", {N(bg), N(7)});
    EXPECT_EQ(Real("layer_background_get_sprite", {N(bg)}), 7);
    EXPECT_EQ(Real("layer_background_get_id", {S("Ground")}), -1) << "a created element has no name";

    const double sprite = Real("layer_sprite_create", {S("Ground"), N(10), N(20), N(0)});
    EXPECT_EQ(Real("layer_background_exists", {S("Ground"), N(sprite)}), 0);
    EXPECT_EQ(Real("layer_sprite_get_y", {N(sprite)}), 20);
    EXPECT_EQ(Real("layer_sprite_index", {N(sprite), N(6.25)}), 0);
    EXPECT_EQ(Real("layer_sprite_get_index", {N(sprite)}), 6.25) << "plain sprites are not wrapped";

    const double tile = Real("layer_tile_create", {S("Sky"), N(1), N(2), N(0), N(3), N(4), N(5), N(6)});
    // The default blend is 0xFFFFFFFF and must come back as the unsigned 4294967295, not as -1.
    EXPECT_EQ(Real("layer_tile_get_blend", {N(tile)}), 4294967295.0);
    Real("layer_tile_visible", {N(tile), N(0.5)});
    EXPECT_EQ(Real("layer_tile_get_visible", {N(tile)}), 1);
    Outcome region = Invoke("layer_tile_get_region", {N(tile)});
    EXPECT_EQ(region.Reals(), (std::vector<double>{3, 4, 5, 6}));
    FreeRValue(&region.value);
    EXPECT_EQ(Real("layer_tile_exists", {N(sprite)}), 1) << "any element, by id alone";
    EXPECT_EQ(Real("layer_tile_exists", {S("Ground"), N(sprite)}), 0);
    // A value of the wrong type is not fetched for an element of another kind.
    EXPECT_EQ(Invoke("layer_tile_x", {N(sprite), S("text")}).error, "");

    // Getters on an id that names nothing.
    const struct {
        const char* name;
        double missing;
    } missing[] = {
        {"layer_background_get_visible", 1}, {"layer_background_get_xscale", 1}, {"layer_background_get_alpha", 0},
        {"layer_background_get_sprite", -1}, {"layer_sprite_get_xscale", 1},     {"layer_sprite_get_x", 0},
        {"layer_sprite_get_index", -1},      {"layer_tile_get_xscale", 1},       {"layer_tile_get_x", 0},
        {"layer_instance_get_instance", -4},
    };
    // The default depends on the property: scales fall back to 1 and positions to 0. Real would
    // turn a reference into -999, so the -4 also shows that the instance getter answers with a
    // plain number here.
    for (const auto& m : missing) EXPECT_EQ(Real(m.name, {N(987654)}), m.missing) << m.name;

    // Destroying by id removes an element of any kind.
    Real("layer_background_destroy", {N(sprite)});
    EXPECT_EQ(Real("layer_sprite_exists", {S("Ground"), N(sprite)}), 0);
}

// Creating the element also brings sequence instance 0 into being, and destroying the element
// removes that instance, as the checks at both ends show.
TEST_F(LayerBuiltinsTest, SequenceElementsCarryTheTransformAndTheirInstanceThePlayHead)
{
    const double element = Real("layer_sequence_create", {S("Ground"), N(10), N(20), S("sequence_walk")});
    EXPECT_EQ(Real("layer_sequence_exists", {S("Ground"), N(element)}), 1);
    EXPECT_EQ(Real("sequence_instance_exists", {N(0)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_length", {N(element)}), 30);
    EXPECT_EQ(Real("layer_sequence_get_y", {N(element)}), 20);

    const struct {
        double set;
        double head;
    } heads[] = {{-5, 0}, {12.5, 12.5}, {100, 30}};
    // The head is kept between 0 and the length of 30: -5 is raised to 0, 12.5 stays as it is and
    // 100 is cut to 30.
    for (const auto& h : heads) {
        Real("layer_sequence_headpos", {N(element), N(h.set)});
        EXPECT_EQ(Real("layer_sequence_get_headpos", {N(element)}), h.head) << h.set;
    }
    // The -3 is reduced to its sign, -1, and the 0 that follows does not replace it.
    Real("layer_sequence_headdir", {N(element), N(-3)});
    Real("layer_sequence_headdir", {N(element), N(0)});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {N(element)}), -1) << "0 keeps the direction";
    Real("layer_sequence_pause", {N(element)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(element)}), 1);
    Real("layer_sequence_play", {N(element)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {N(element)}), 0);

    // Missing elements: the head direction reads 1, the rest -1; the
    // transform setters log under their own name.
    EXPECT_EQ(Real("layer_sequence_get_headdir", {N(987654)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {N(987654)}), -1);
    // The string argument raises no error: with the element missing, the setter logs its message
    // and does not convert the value.
    Real("layer_sequence_x", {N(987654), S("not fetched")});
    EXPECT_NE(m_log.text.find("layer_sequence_x() - invalid sequence element specified"), std::string::npos);
    EXPECT_EQ(Invoke("layer_sequence_create", {S("Ground"), N(0), N(0), S("no_such_sequence")}).error,
              "layer_sequence_create() - couldn't find specified sequence\n");

    Real("layer_sequence_destroy", {N(element)});
    EXPECT_EQ(Real("layer_sequence_exists", {S("Ground"), N(element)}), 0);
    EXPECT_EQ(Real("sequence_instance_exists", {N(0)}), 0);
}

} // namespace
