// Sequence instances and what they evaluate into: loop modes, the instance
// table, instance properties, paths and path maps, evaluation nodes and the
// local transform.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sequence/sequence.h"
#include "sequence/sequence_eval_node.h"
#include "sequence/sequence_instance.h"
#include "sequence/sequence_path.h"
#include "sequence/sequence_track.h"
#include "script_values.h"

namespace {

// Tests what a playing sequence is made of: moving the head under the loop modes, the table of
// instances, their script properties, the paths that tell nested occurrences apart, and the
// evaluation nodes with their transforms. The static helpers read and write properties through the
// prototype accessors and pass on the error text, so silent refusals and raised errors can be told
// apart. Instances refer to sequences by index, and both live in global tables that are emptied
// after a test.
class SequenceInstances : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    }
    void TearDown() override
    {
        SequenceInstance_ClearTable();
        Sequence_ClearTable();
    }

    static std::string Access(ScriptObject* o, const char* name, RValue* value, bool write,
                              int32_t index = ARRAY_INDEX_WHOLE)
    {
        return AccessProperty(PrototypeProperty(o, name), o, value, write, index);
    }
    // Takes the value over and releases it after the write, so arrays can be built right in the
    // argument list.
    static std::string Set(ScriptObject* o, const char* name, RValue v, int32_t index = ARRAY_INDEX_WHOLE)
    {
        const std::string e = Access(o, name, &v, true, index);
        FreeRValue(&v);
        return e;
    }
    // The result stays undefined when the read fails. Callers expecting a failure pass an error
    // string; the others see it through the value they compare.
    static RValue Get(ScriptObject* o, const char* name, int32_t index = ARRAY_INDEX_WHOLE, std::string* error = nullptr)
    {
        RValue v;
        InitUndefined(v);
        const std::string e = Access(o, name, &v, false, index);
        if (error) *error = e;
        return v;
    }
    // Returns a new array that the receiver has to release, as Set does.
    static RValue Reals(const std::vector<double>& values)
    {
        RefArray* array = CreateRefArray();
        for (double d : values) {
            RValue v = Num(d);
            array->Push(&v);
        }
        RValue v;
        CreateArrayRValue(&v, array);
        return v;
    }
};

TEST_F(SequenceInstances, LoopModesMoveTheHeadIntoTheSequence)
{
    Sequence* s = Sequence_Create();
    s->length = 60;
    struct Case {
        int32_t mode;
        float head, direction;
        float expectedHead, expectedDirection;
        bool finished, wrapped;
    };
    // For a length of 60, mode 1 wraps by the length: 61.5 becomes 1.5 and -0.5 becomes 59.5. Mode
    // 2 reflects at the ends: 61.5 becomes 60 - 1.5 = 58.5 and turns back. There and back is 120
    // long, so 125 is 5 into the next round and moves forward again.
    const Case cases[] = {
        {0, 60, 1, 60, 1, true, true},      // play once, exactly at the end moving forward
        {0, 75, -1, 60, -1, false, false},  // clamped, but not finished moving back
        {0, 0, -1, 0, -1, true, true},
        {0, 0, 1, 0, 1, false, false},
        {0, 30, 1, 30, 1, false, false},
        {1, 61.5f, 1, 1.5f, 1, false, true},
        {1, -0.5f, -1, 59.5f, -1, false, true},
        {1, 60, 1, 0, 1, false, true},
        {2, 61.5f, 1, 58.5f, -1, false, true},
        {2, -0.5f, -1, 0.5f, 1, false, true},
        {2, 125, 1, 5, 1, false, true},
        {3, 90, 1, 90, 1, false, false},    // unknown modes leave the head alone
    };
    for (const Case& c : cases) {
        s->loopmode = c.mode;
        // Local copies, because the call changes both through their pointers.
        float head = c.head, direction = c.direction;
        // Starting finished at true shows that the call clears it, which it has to do even for an
        // unknown mode.
        bool finished = true, wrapped = false;
        Sequence_ApplyLoopMode(s, &head, &direction, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, c.expectedHead) << "mode " << c.mode << " head " << c.head;
        EXPECT_EQ(direction, c.expectedDirection) << "mode " << c.mode << " head " << c.head;
        EXPECT_EQ(finished, c.finished) << "mode " << c.mode << " head " << c.head;
        EXPECT_EQ(wrapped, c.wrapped) << "mode " << c.mode << " head " << c.head;
    }
    // Ping-pong without a length keeps the head's size and plays forward.
    s->loopmode = 2;
    // The round trip is now 0 long, so the reflection has nothing to divide by and needs its own
    // answer: -3 becomes 3.
    s->length = 0;
    float head = -3, direction = -1;
    bool finished, wrapped = false;
    Sequence_ApplyLoopMode(s, &head, &direction, &finished, &wrapped);
    EXPECT_EQ(head, 3);
    EXPECT_EQ(direction, 1);
}

TEST_F(SequenceInstances, TheTableFillsHolesLowestFirst)
{
    SequenceInstance* a = SequenceInstance_Create();
    SequenceInstance* b = SequenceInstance_Create();
    SequenceInstance_Create();
    // Leaves a hole at 1 between two living instances, which the next create must fill before the
    // table grows.
    SequenceInstance_Destroy(b);
    EXPECT_EQ(SequenceInstance_Get(1), nullptr);
    EXPECT_EQ(SequenceInstance_Create()->index, 1);
    EXPECT_EQ(SequenceInstance_Count(), 3);
    // Capacity is the number of slots and may exceed the three instances in use. Index 4 is thus
    // the first one outside the table.
    EXPECT_EQ(SequenceInstance_Capacity(), 4);
    EXPECT_EQ(SequenceInstance_Get(0), a);
    EXPECT_EQ(SequenceInstance_Get(4), nullptr);
}

TEST_F(SequenceInstances, PropertiesClampTheHeadAndCheckTheSequence)
{
    Sequence* s = Sequence_Create();
    s->length = 60;
    // Returns a table index and not a pointer. The last argument becomes the speed scale.
    SequenceInstance* instance = SequenceInstance_Get(SequenceInstance_CreateForElement(s->index, 5, 2));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->speedScale, 2);
    EXPECT_EQ(Get(instance, "sequence").pObj, s);

    // The head is held between 0 and the length of 60. NaN compares false with both bounds, so a
    // plain clamp could let it through; it has to become 0.
    const std::pair<double, float> heads[] = {{1000, 60}, {-3, 0}, {NAN, 0}, {12.5, 12.5f}};
    for (const auto& [value, expected] : heads) {
        EXPECT_EQ(Set(instance, "headPosition", Num(value)), "");
        EXPECT_EQ(instance->headPosition, expected) << value;
        // Setting the head moves the previous position along with it, so the two do not span the
        // jump.
        EXPECT_EQ(instance->previousHeadPosition, expected) << value;
    }
    // Just the sign counts: -0.2 becomes -1. Zero has no sign, so the next write leaves the
    // direction as it was.
    EXPECT_EQ(Set(instance, "headDirection", Num(-0.2)), "");
    EXPECT_EQ(instance->headDirection, -1);
    EXPECT_EQ(Set(instance, "headDirection", Num(0)), "");
    EXPECT_EQ(instance->headDirection, -1);
    EXPECT_EQ(Set(instance, "volume", Num(-2)), "");
    EXPECT_EQ(instance->volume, 0);

    // A sequence by index must exist; an object must be a sequence.
    EXPECT_EQ(Set(instance, "sequence", Num(7)), "");
    EXPECT_EQ(instance->sequenceIndex, s->index);
    RValue notSequence;
    // The instance itself serves as a script object of the wrong kind.
    notSequence.pObj = instance;
    notSequence.flags = 0;
    notSequence.kind = VALUE_OBJECT;
    EXPECT_EQ(Set(instance, "sequence", notSequence), "");
    EXPECT_EQ(instance->sequenceIndex, s->index);
    Sequence* other = Sequence_Create();
    EXPECT_EQ(Set(instance, "sequence", Num(other->index)), "");
    EXPECT_EQ(instance->sequenceIndex, other->index);

    // Without a room there is no element playing it.
    EXPECT_EQ(Get(instance, "elementID").val, -1);
    std::string error;
    // Even index 0 is refused on a property that holds a single value.
    Get(instance, "paused", 0, &error);
    EXPECT_EQ(error, "trying to index a property which is not an array");

    // Pausing twice and playing once plays.
    instance->Pause();
    // Pausing sets a state and does not count, so one Play is enough to undo both calls.
    instance->Pause();
    EXPECT_EQ(Get(instance, "paused").val, 1);
    instance->Play();
    EXPECT_FALSE(instance->paused);
}

TEST_F(SequenceInstances, PathsNameOccurrencesAndKeyTheirMaps)
{
    // Path elements are compared by address, so distinct ints are enough to stand in for the
    // objects of a real evaluation.
    int objects[8] = {};
    // The stack grows and pops past empty safely.
    SequenceEvalStack_Push(&objects[0]);
    SequenceEvalStack_Push(&objects[1]);
    SequenceEvalStack_Push(&objects[2]);
    // Takes a copy of the stack at this moment, which stays complete when the stack is popped
    // below.
    const SequencePath three = SequencePath::FromEvalStack();
    EXPECT_EQ(three.elements.size(), 3u);
    // Four pops for three pushes: the extra one must leave the count at 0 and not go negative.
    for (int i = 0; i < 4; ++i) SequenceEvalStack_Pop();
    EXPECT_EQ(SequenceEvalStack_Count(), 0);

    // The mix of one element: shifts of 24 and 7 (adding up to 31).
    const SequencePath single{{reinterpret_cast<const void*>(uintptr_t{0x80000000u})}};
    // The value has bit 31 alone, and moving it right by 7 gives bit 24, or 0x01000000.
    EXPECT_EQ(single.Hash(), 0x01000000u);
    EXPECT_EQ(SequencePath{}.Hash(), 0u);
    const SequencePath ab{{&objects[0], &objects[1]}};
    const SequencePath ba{{&objects[1], &objects[0]}};
    // The order of nesting is part of the identity, so the same two elements swapped are another
    // path.
    EXPECT_FALSE(ab == ba);

    // The same data reached inside a nested occurrence is another key.
    const SequencePath nested{{&objects[0], &objects[1], &objects[2], &objects[3], &objects[4], &objects[0],
                               &objects[1], &objects[2]}};
    SequencePathMap<int> map;
    map.Insert(three, 1);
    map.Insert(nested, 2);
    EXPECT_EQ(*map.Find(three), 1);
    EXPECT_EQ(*map.Find(nested), 2);
    // Inserting an existing path replaces its value, so the count stays at 2.
    map.Insert(three, 3);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(*map.Find(three), 3);

    // Growth: the fifth entry fits in 8 slots, the sixth doubles them first.
    map.Insert(ab, 4);
    map.Insert(ba, 5);
    EXPECT_EQ(map.Capacity(), 8);
    map.Insert(single, 6);
    EXPECT_EQ(map.Capacity(), 8);
    const SequencePath sixth{{&objects[5]}};
    map.Insert(sixth, 7);
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.Count(), 6);
    // Growing moves the entries to new slots, and both the older ones and the one that caused it
    // must still be found.
    for (const SequencePath* p : {&three, &nested, &ab, &ba, &single, &sixth}) EXPECT_NE(map.Find(*p), nullptr);
    // Emptying a slot must not hide other entries whose search passes over it.
    map.RemoveAt(map.FindIndex(ab));
    EXPECT_EQ(map.Find(ab), nullptr);
    for (const SequencePath* p : {&three, &nested, &ba, &single}) EXPECT_NE(map.Find(*p), nullptr);
}

TEST_F(SequenceInstances, ManyPathsStayFindableThroughGrowthAndRemoval)
{
    std::vector<int> objects(200);
    std::vector<SequencePath> paths;
    // The first element differs for each i, so the 200 paths are distinct although their second
    // elements follow a pattern.
    for (size_t i = 0; i < objects.size(); ++i) paths.push_back(SequencePath{{&objects[i], &objects[(i * 7) % 200]}});
    SequencePathMap<int> map;
    for (size_t i = 0; i < paths.size(); ++i) map.Insert(paths[i], static_cast<int>(i));
    // Removes the even entries, leaving 100 odd ones scattered between emptied slots.
    for (size_t i = 0; i < paths.size(); i += 2) map.RemoveAt(map.FindIndex(paths[i]));
    EXPECT_EQ(map.Count(), 100);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i % 2) {
            ASSERT_NE(map.Find(paths[i]), nullptr) << i;
            // Comparing the value as well shows that entries moved by growth or removal kept their
            // own data.
            EXPECT_EQ(*map.Find(paths[i]), static_cast<int>(i));
        } else {
            EXPECT_EQ(map.Find(paths[i]), nullptr) << i;
        }
    }
}

TEST_F(SequenceInstances, NodesReportTheirTargetsByTrackType)
{
    auto* node = new SequenceEvalNode();
    EXPECT_EQ(Get(node, "posx").val, 0);
    EXPECT_EQ(Get(node, "scalex").val, 1);
    EXPECT_EQ(Get(node, "imagespeed").val, 1);
    EXPECT_EQ(Get(node, "gain").val, 1);
    // Without a track the property reads -1, not null or undefined.
    EXPECT_EQ(Get(node, "track").val, -1);
    std::string error;
    Get(node, "posx", 0, &error);
    EXPECT_EQ(error, "trying to index a property which is not an array");

    node->track = new SequenceTrack(TRACK_GRAPHIC);
    EXPECT_EQ(Get(node, "spriteIndex").val, -1);
    EXPECT_EQ(Get(node, "instanceID").val, -4);
    // A graphic track has no frame size: the write is dropped without an error, reads back as -1
    // and sets no flag.
    EXPECT_EQ(Set(node, "frameSizeX", Num(30)), "");
    EXPECT_EQ(Get(node, "frameSizeX").val, -1);
    EXPECT_EQ(node->paramFlags, 0u);
    // The same node takes the property once its track is a text track, so the type is looked at on
    // access.
    node->track = new SequenceTrack(TRACK_TEXT);
    EXPECT_EQ(Set(node, "frameSizeX", Num(30)), "");
    EXPECT_EQ(Get(node, "frameSizeX").val, 30);
    EXPECT_EQ(node->paramFlags, PARAM_FRAME_SIZE);
    node->track = new SequenceTrack(TRACK_INSTANCE);
    EXPECT_EQ(Get(node, "instanceID").val, -4);

    // Colours: [alpha, red, green, blue]; a packed value is 0xAARRGGBB.
    EXPECT_EQ(Set(node, "colormultiply", Num(static_cast<double>(0x80FF0000u))), "");
    const std::vector<double> argb = RealsOf(Get(node, "colourmultiply"));
    EXPECT_NEAR(argb[0], 0.50196, 1e-5);
    EXPECT_EQ(argb[1], 1);
    EXPECT_EQ(argb[2], 0);
    EXPECT_EQ(argb[3], 0);
    EXPECT_EQ(node->paramFlags & PARAM_COLOUR_MULTIPLY, PARAM_COLOUR_MULTIPLY);
    node->paramFlags = 0;
    // Writing one element changes the colour but leaves the parameter flag unset, unlike writing
    // the whole colour.
    EXPECT_EQ(Set(node, "colourmultiply", Num(0.5), 1), "");
    EXPECT_EQ(node->colourMultiply[0], 0.5f);
    EXPECT_EQ(node->paramFlags, 0u);
    EXPECT_EQ(Set(node, "coloradd", Reals({1, 0.25})), "Invalid array passed to colorAdd property");
    // Scripts give alpha first, while the node stores it last: the 0.25 for red lands in element 0
    // and the alpha of 1 in element 3.
    EXPECT_EQ(Set(node, "coloradd", Reals({1, 0.25, 0.5, 0.75})), "");
    EXPECT_EQ(node->colourAdd[0], 0.25f);
    EXPECT_EQ(node->colourAdd[3], 1);

    // The matrix: sixteen values or one element; position and the others rebuild it.
    EXPECT_EQ(Set(node, "matrix", Reals(std::vector<double>(15, 1))), "Invalid array passed to matrix property");
    // Index 16 is the first one past the end, and both the read and the write must refuse it.
    Get(node, "matrix", 16, &error);
    EXPECT_EQ(error, "trying to access index 16 from an array with 16 elements");
    EXPECT_EQ(Set(node, "matrix", Num(2), 16), "Trying to access index 16 from an array with 16 elements");
    node->paramFlags = 0;
    EXPECT_EQ(Set(node, "matrix", Num(2), 3), "");
    // A matrix covers position, scale and rotation together, so changing one element flags the
    // three of them.
    EXPECT_EQ(node->paramFlags, PARAM_POSITION | PARAM_SCALE | PARAM_ROTATION);
    EXPECT_EQ(Set(node, "posx", Num(7)), "");
    // Element 12 holds the x translation. Element 3 is back at 0, so the rebuild from the separate
    // values has discarded the 2 written to the matrix directly.
    EXPECT_EQ(Get(node, "matrix", 12).val, 7);
    EXPECT_EQ(Get(node, "matrix", 3).val, 0);
    EXPECT_EQ(Set(node, "xorigin", Num(2)), "");
    EXPECT_EQ(node->overrideBits & OVERRIDE_XORIGIN, OVERRIDE_XORIGIN);
    // The origin is taken off the position: 7 - 2 = 5 at a scale of 1.
    EXPECT_EQ(Get(node, "matrix", 12).val, 5);
}

TEST_F(SequenceInstances, LocalTransformsApplyOriginScaleRotationThenPosition)
{
    // An element at (100, 50), angle 90, for a sequence with origin (10, 0):
    // the point (0, 0) lands at (100, 60).
    Matrix44 m;
    Matrix_Identity(m);
    // The origin moves (0, 0) to (-10, 0), the turn by 90 degrees takes that to (0, 10), and the
    // position adds (100, 50).
    Sequence_ComposeLocalMatrix(m, 100, 50, 1, 1, 90, 10, 0);
    EXPECT_NEAR(m.m[3][0], 100, 1e-4);
    EXPECT_NEAR(m.m[3][1], 60, 1e-4);
    // Scale applies before the rotation and the position.
    Matrix_Identity(m);
    Sequence_ComposeLocalMatrix(m, 5, 0, 2, 3, 0, 0, 0);
    // Multiplies the point (1, 1) as a row vector, with the translation in row 3. Scaling first
    // gives 1 * 2 + 5 = 7; moving first would give (1 + 5) * 2 = 12.
    const float x = 1 * m.m[0][0] + 1 * m.m[1][0] + m.m[3][0];
    const float y = 1 * m.m[0][1] + 1 * m.m[1][1] + m.m[3][1];
    EXPECT_FLOAT_EQ(x, 7);
    EXPECT_FLOAT_EQ(y, 3);
}

} // namespace
