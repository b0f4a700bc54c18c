#include "value/member_shapes.h"

namespace {

// A map of one shape with one key added: the result's shape and the
// capacity and count its maps have.
struct ShapeStep {
    uint32_t shape;
    int32_t capacity;
    int32_t count;
};

inline uint32_t HashShapeKey(uint64_t key) { return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 33); }

using StepMap = HashMap<uint64_t, ShapeStep, ScalarKeyOps<uint64_t, HashShapeKey>>;

// Games add variables in few orders; one that makes up names as it goes
// stops getting shapes here rather than growing the table for ever.
constexpr int32_t kMaxSteps = 1 << 16;
constexpr uint32_t kEmptyShape = 1;
// Struct shapes have this bit; the first ones are those of empty struct
// maps, by the base-2 logarithm of the capacity.
constexpr uint32_t kStructShape = 0x80000000u;

StepMap& Steps()
{
    static StepMap* steps = new StepMap(64);
    return *steps;
}

uint32_t lastShape = kEmptyShape;
uint32_t lastStructShape = kStructShape | 32u;

uint32_t Step(uint32_t shape, uint32_t key, int32_t capacity, int32_t count)
{
    StepMap& steps = Steps();
    const uint64_t stepKey = (static_cast<uint64_t>(shape) << 32) | key;
    if (const auto* known = steps.Find(stepKey)) {
        const ShapeStep& s = known->value;
        return s.capacity == capacity && s.count == count ? s.shape : 0;
    }
    const bool structMap = (shape & kStructShape) != 0;
    uint32_t& last = structMap ? lastStructShape : lastShape;
    if (steps.Count() >= kMaxSteps || last == (structMap ? UINT32_MAX : kStructShape - 1)) return 0;
    const ShapeStep step{++last, capacity, count};
    steps.InsertNew(stepKey, step);
    return step.shape;
}

// The shape of an empty struct map of `capacity` entries; 0 when the
// capacity is not a power of two of at least 2.
uint32_t EmptyStructShape(int32_t capacity)
{
    if (capacity < 2 || (capacity & (capacity - 1)) != 0) return 0;
    return kStructShape | static_cast<uint32_t>(__builtin_ctz(static_cast<uint32_t>(capacity)));
}

} // namespace

uint32_t MemberShape_Empty()
{
    return kEmptyShape;
}

uint32_t MemberShape_AfterInsert(uint32_t shape, uint32_t key, const IntHashMap<RValue*>& map)
{
    if (shape == 0 || (shape & kStructShape) != 0) return 0;
    return Step(shape, key, map.Capacity(), map.Count());
}

uint32_t MemberShape_Filled(int32_t capacity, const uint32_t* keys, int32_t count)
{
    uint32_t shape = EmptyStructShape(capacity);
    for (int32_t i = 0; i < count && shape != 0; ++i) shape = Step(shape, keys[i], capacity, i + 1);
    return shape;
}

uint32_t MemberShape_Grown(int32_t capacity, const uint32_t* keys, int32_t count, const IntHashMap<RValue*>& map)
{
    uint32_t shape = EmptyStructShape(capacity);
    if (shape == 0 || map.Count() != count) return 0;
    // Inserting the keys one by one into an empty map of `capacity` again
    // takes the steps the map took, growths included: each step keeps the
    // capacity and count that map had after it.
    IntHashMap<RValue*> again(IntHashMap<RValue*>::Compact{capacity});
    if (again.Capacity() != capacity) again.Init(capacity);
    if (again.Capacity() != capacity) return 0;
    for (int32_t i = 0; i < count && shape != 0; ++i) {
        again.InsertNew(keys[i], nullptr);
        shape = Step(shape, keys[i], again.Capacity(), again.Count());
    }
    return again.Capacity() == map.Capacity() ? shape : 0;
}
