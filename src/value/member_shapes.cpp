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

StepMap& Steps()
{
    static StepMap* steps = new StepMap(64);
    return *steps;
}

uint32_t lastShape = kEmptyShape;

} // namespace

uint32_t MemberShape_Empty()
{
    return kEmptyShape;
}

uint32_t MemberShape_AfterInsert(uint32_t shape, uint32_t key, const IntHashMap<RValue*>& map)
{
    if (shape == 0) return 0;
    StepMap& steps = Steps();
    const uint64_t stepKey = (static_cast<uint64_t>(shape) << 32) | key;
    if (const auto* known = steps.Find(stepKey)) {
        const ShapeStep& s = known->value;
        return s.capacity == map.Capacity() && s.count == map.Count() ? s.shape : 0;
    }
    if (steps.Count() >= kMaxSteps || lastShape == UINT32_MAX) return 0;
    const ShapeStep step{++lastShape, map.Capacity(), map.Count()};
    steps.InsertNew(stepKey, step);
    return step.shape;
}
