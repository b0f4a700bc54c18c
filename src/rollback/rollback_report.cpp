/*
 * Prints saved rollback states to the debug console, either one state as a summary or two states
 * as a list of differences. Both entry points decode the bytes through ReadState, which builds
 * detached instances and frees them when it goes out of scope. The diff pairs instances by
 * position and walks their fields and variables in parallel, going down into arrays and objects.
 * One set of visited pointers is shared by the whole walk; it ends cycles and reveals objects that
 * are shared on one side but not on the other.
 */
#include "rollback/rollback_report.h"

#include <cinttypes>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/debug_console.h"
#include "core/random_well512.h"
#include "object/instance.h"
#include "object/object_table.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_state.h"
#include "sequence/animcurve.h"
#include "value/method_object.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

// Falls back to a fixed text both for an object index that does not exist and for one without a
// name, so the result can go straight into a %s.
const char* ObjectName(const CInstance* i)
{
    const char* name = Object_Exists(i->i_objectindex) ? Object_GetName(i->i_objectindex) : nullptr;
    return name ? name : "<undefined>";
}

const char* VariableName(int32_t id)
{
    const char* name = Variable_GetName(id);
    return name ? name : "<unknown>";
}

// One diff between two instances at the same position.
class InstanceDiff {
public:
    // The visited set is held by reference and belongs to the caller, so it outlives this diff and
    // carries over to the next pair of instances.
    InstanceDiff(int32_t index, const char* name, std::unordered_set<const void*>& visited)
        : m_index(index), m_name(name), m_visited(visited)
    {
    }

    void Int(const char* field, int64_t a, int64_t b)
    {
        if (a != b)
            OutputConsole->Output("Instance %d (%s) diff in %s: %d %d\n", m_index, m_name, field, static_cast<int>(a),
                                  static_cast<int>(b));
    }
    void Unsigned(const char* field, uint32_t a, uint32_t b)
    {
        if (a != b) OutputConsole->Output("Instance %d (%s) diff in %s: %u %u\n", m_index, m_name, field, a, b);
    }
    void Real(const char* field, float a, float b)
    {
        // Uses exact comparison with no tolerance, since replayed frames are expected to match bit
        // for bit in effect. A NaN differs from everything, so it is reported even when both sides
        // hold one.
        if (a != b)
            OutputConsole->Output("Instance %d (%s) diff in %s: %f %f\n", m_index, m_name, field,
                                  static_cast<double>(a), static_cast<double>(b));
    }
    void Text(const char* field, const char* a, const char* b)
    {
        // Compares contents, not addresses, because each state has its own copies of its strings.
        // Neither argument may be null; callers pass c_str() results or GetStringOrEmpty.
        if (std::string(a) != b) OutputConsole->Output("Instance %d (%s) diff in %s: %s %s\n", m_index, m_name, field, a, b);
    }

    void Variables(const std::string& path, const ScriptObject* a, const ScriptObject* b)
    {
        const auto left = SortedVariables(a);
        const auto right = SortedVariables(b);
        // Pairs variables by position in the sorted lists, so one missing variable shifts all that
        // follow. With ids 10, 11, 12 against 10, 12, the first pair is compared by value, the
        // second is reported as ids 11 and 12, and the leftover 12 shows up only in the count line
        // below.
        const size_t common = std::min(left.size(), right.size());
        for (size_t i = 0; i < common; ++i) {
            const std::string sub = path + "." + VariableName(left[i].first);
            if (left[i].first != right[i].first)
                OutputConsole->Output("Instance %d (%s) diff in variable ids %s: %d %d\n", m_index, m_name, sub.c_str(),
                                      left[i].first, right[i].first);
            else
                Value(sub, *left[i].second, *right[i].second);
        }
        // Prints not the two sizes but where each walk stopped: the longer list shows common + 1
        // and the shorter 0. Sizes 5 and 3 give "4 0".
        if (left.size() != right.size())
            OutputConsole->Output("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n",
                                  m_index, left.size() > common ? static_cast<uint32_t>(common + 1) : 0u,
                                  right.size() > common ? static_cast<uint32_t>(common + 1) : 0u);
    }

    void Value(const std::string& path, const RValue& a, const RValue& b)
    {
        const uint32_t kind = KindOf(a);
        if (kind != KindOf(b)) {
            // Values of different kinds are not compared further.
            OutputConsole->Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", m_index, m_name,
                                  path.c_str(), static_cast<int>(kind), static_cast<int>(KindOf(b)));
            return;
        }
        const char* p = path.c_str();
        switch (kind) {
        case VALUE_REAL:
            // Narrowed to float before comparing, so two doubles that round to the same float
            // count as equal.
            Real(p, static_cast<float>(a.val), static_cast<float>(b.val));
            return;
        case VALUE_BOOL:
            Int(p, static_cast<int64_t>(a.val), static_cast<int64_t>(b.val));
            return;
        case VALUE_INT32:
            Int(p, a.v32, b.v32);
            return;
        case VALUE_STRING:
            Text(p, GetStringOrEmpty(&a), GetStringOrEmpty(&b));
            return;
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            // These kinds are compared by their raw 64-bit payload; whatever a pointer or
            // reference leads to is not followed.
            if (a.v64 != b.v64)
                OutputConsole->Output("Instance %d (%s) diff in %s: %lu %lu\n", m_index, m_name, p,
                                      static_cast<unsigned long>(a.v64), static_cast<unsigned long>(b.v64));
            return;
        case VALUE_ARRAY:
            if (!Visit(a.pRefArray, b.pRefArray)) return;
            Array(path, a.pRefArray, b.pRefArray);
            return;
        case VALUE_OBJECT:
            if (!Visit(a.pObj, b.pObj)) return;
            Object(path, a.pObj, b.pObj);
            return;
        // Other kinds, undefined among them, carry nothing compared here: having the same kind is
        // enough.
        default:
            return;
        }
    }

private:
    // False when the pair was compared before (or the graphs differ there).
    bool Visit(const void* a, const void* b)
    {
        // Both inserts run whatever the first one finds, so the two graphs are marked in step. A
        // null is not inserted and counts as unseen, leaving the null cases to Array and Object.
        const bool seenA = a && !m_visited.insert(a).second;
        const bool seenB = b && !m_visited.insert(b).second;
        // This is what ends a cycle: a struct that holds itself is entered once, and on the second
        // meeting both sides are already known.
        if (seenA && seenB) return false;
        // Seen on one side only means the sharing differs. If the first state holds one array
        // twice and the second holds two separate arrays, the second meeting prints 1 and 0, even
        // when the contents are equal.
        if (seenA != seenB) {
            OutputConsole->Output("Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance "
                                  "seens: %u\n",
                                  m_index, m_name, seenA ? 1u : 0u, seenB ? 1u : 0u);
            return false;
        }
        return true;
    }

    void Array(const std::string& path, const RefArray* a, const RefArray* b)
    {
        if (!a || !b) {
            if (a || b)
                OutputConsole->Output("Instance %d (%s) diff in %s arrays: %d %d\n", m_index, m_name, path.c_str(),
                                      a ? 1 : 0, b ? 1 : 0);
            return;
        }
        // Arrays of different length are reported once and not compared item by item.
        if (a->length != b->length) {
            OutputConsole->Output("Instance %d (%s) diff in %s array lengths: %d %d\n", m_index, m_name, path.c_str(),
                                  a->length, b->length);
            return;
        }
        // The index is added to the path, so a difference in the third item of a nested array
        // reads like ".varMap.list[2]" with the variable's own name in place of list.
        for (int32_t i = 0; i < a->length; ++i)
            Value(path + "[" + std::to_string(i) + "]", a->items[i], b->items[i]);
    }

    void Point(const std::string& path, const CurvePoint* a, const CurvePoint* b)
    {
        const float fa[] = {a->posx, a->value, a->bezierInX, a->bezierInY, a->bezierOutX, a->bezierOutY};
        const float fb[] = {b->posx, b->value, b->bezierInX, b->bezierInY, b->bezierOutX, b->bezierOutY};
        // All six numbers are printed under the same path, so a line tells which point differs but
        // not which of its fields.
        for (int i = 0; i < 6; ++i) Real(path.c_str(), fa[i], fb[i]);
    }

    void Channel(const std::string& path, const AnimationCurveChannel* a, const AnimationCurveChannel* b)
    {
        Text(path.c_str(), a->name.c_str(), b->name.c_str());
        Int(path.c_str(), a->type, b->type);
        Int(path.c_str(), a->iterations, b->iterations);
        Int(path.c_str(), static_cast<int64_t>(a->points.size()), static_cast<int64_t>(b->points.size()));
        // Unequal counts were already printed above; going on would read past the end of the
        // shorter list.
        if (a->points.size() != b->points.size()) return;
        for (size_t i = 0; i < a->points.size(); ++i)
            Point(path + ".points[" + std::to_string(i) + "]", a->points[i], b->points[i]);
    }

    void Object(const std::string& path, const ScriptObject* a, const ScriptObject* b)
    {
        if (!a || !b) {
            if (a || b)
                OutputConsole->Output("Instance %d (%s) diff in %s ojbs: %d %d\n", m_index, m_name, path.c_str(),
                                      a ? 1 : 0, b ? 1 : 0);
            return;
        }
        // Must come before the switch: the casts below rely on both objects being of the kind that
        // was tested on the first.
        if (a->objectKind != b->objectKind) {
            OutputConsole->Output("Instance %d (%s) diff in %s kind: %u %u\n", m_index, m_name, path.c_str(),
                                  static_cast<uint32_t>(a->objectKind), static_cast<uint32_t>(b->objectKind));
            return;
        }
        switch (a->objectKind) {
        case OBJECT_KIND_METHOD: {
            const auto* ma = static_cast<const MethodObject*>(a);
            const auto* mb = static_cast<const MethodObject*>(b);
            // A method is judged by what it calls, not by its name; the names are only printed,
            // with an empty text for a missing one.
            if (ma->script != mb->script || ma->nativeFunction != mb->nativeFunction)
                OutputConsole->Output("Instance %d (%s) diff in %s: %s %s\n", m_index, m_name, path.c_str(),
                                      ma->name ? ma->name : "", mb->name ? mb->name : "");
            break;
        }
        case OBJECT_KIND_ANIMCURVE: {
            const auto* ca = static_cast<const AnimationCurve*>(a);
            const auto* cb = static_cast<const AnimationCurve*>(b);
            Text(path.c_str(), ca->name.c_str(), cb->name.c_str());
            Int(path.c_str(), static_cast<int64_t>(ca->channels.size()), static_cast<int64_t>(cb->channels.size()));
            Int(path.c_str(), ca->createdInIDE, cb->createdInIDE);
            if (ca->channels.size() == cb->channels.size())
                for (size_t i = 0; i < ca->channels.size(); ++i)
                    Channel(path + ".channels[" + std::to_string(i) + "]", ca->channels[i], cb->channels[i]);
            break;
        }
        case OBJECT_KIND_ANIMCURVE_CHANNEL:
            Channel(path, static_cast<const AnimationCurveChannel*>(a), static_cast<const AnimationCurveChannel*>(b));
            break;
        case OBJECT_KIND_ANIMCURVE_POINT:
            Point(path, static_cast<const CurvePoint*>(a), static_cast<const CurvePoint*>(b));
            break;
        default:
            // Plain structs need no fields of their own compared. Like the kinds above, they go on
            // to the variable comparison after the switch.
            break;
        }
        // A variable that refers to an instance is checked for kind only. Instances get their full
        // comparison from CompareInstances, and following references here would repeat it under
        // another instance's name.
        if (a->objectKind == OBJECT_KIND_INSTANCE) return;
        Variables(path + ".varMap", a, b);
    }

    int32_t m_index;
    const char* m_name;
    std::unordered_set<const void*>& m_visited;
};

void CompareInstances(int32_t index, CInstance* a, CInstance* b, std::unordered_set<const void*>& visited)
{
    // The name comes from the first state, so when the object indexes differ, every line still
    // carries the first one's name.
    InstanceDiff d(index, ObjectName(a), visited);
    d.Unsigned("m_Instflags", a->m_Instflags, b->m_Instflags);
    d.Int("i_objectindex", a->i_objectindex, b->i_objectindex);
    d.Int("i_spriteindex", a->i_spriteindex, b->i_spriteindex);
    // Tables of member pointers keep the label and the field side by side; a->*f.field reads the
    // named field from each instance.
    const struct {
        const char* name;
        float CInstance::*field;
    } reals1[] = {{"i_sequencePos", &CInstance::i_sequencePos}, {"i_lastSequencePos", &CInstance::i_lastSequencePos},
                  {"i_sequenceDir", &CInstance::i_sequenceDir},  {"i_imageindex", &CInstance::i_imageindex},
                  {"i_imagespeed", &CInstance::i_imagespeed},    {"i_imagescalex", &CInstance::i_imagescalex},
                  {"i_imagescaley", &CInstance::i_imagescaley},  {"i_imageangle", &CInstance::i_imageangle},
                  {"i_imagealpha", &CInstance::i_imagealpha}};
    for (const auto& f : reals1) d.Real(f.name, a->*f.field, b->*f.field);
    d.Unsigned("i_imageblend", a->i_imageblend, b->i_imageblend);
    d.Int("i_maskindex", a->i_maskindex, b->i_maskindex);
    d.Real("i_depth", a->i_depth, b->i_depth);
    d.Real("i_currentdepth", a->i_currentdepth, b->i_currentdepth);
    const struct {
        const char* name;
        float CInstance::*field;
    } reals2[] = {{"i_x", &CInstance::i_x},           {"i_y", &CInstance::i_y},
                  {"i_xstart", &CInstance::i_xstart}, {"i_ystart", &CInstance::i_ystart},
                  {"i_xprevious", &CInstance::i_xprevious}, {"i_yprevious", &CInstance::i_yprevious},
                  {"i_direction", &CInstance::i_direction}, {"i_speed", &CInstance::i_speed},
                  {"i_friction", &CInstance::i_friction},   {"i_gravitydir", &CInstance::i_gravitydir},
                  {"i_gravity", &CInstance::i_gravity},     {"i_hspeed", &CInstance::i_hspeed},
                  {"i_vspeed", &CInstance::i_vspeed}};
    for (const auto& f : reals2) d.Real(f.name, a->*f.field, b->*f.field);
    // The box is stored as left, top, right, bottom, so the printed order left, right, top, bottom
    // reads indexes 0, 2, 1, 3.
    d.Real("i_bbox.left", a->i_bbox[0], b->i_bbox[0]);
    d.Real("i_bbox.right", a->i_bbox[2], b->i_bbox[2]);
    d.Real("i_bbox.top", a->i_bbox[1], b->i_bbox[1]);
    d.Real("i_bbox.bottom", a->i_bbox[3], b->i_bbox[3]);
    // The persistent bit is also part of m_Instflags above, so a difference in it gives two lines,
    // this one naming it outright.
    d.Int("persistent", (a->m_Instflags & INSTANCE_PERSISTENT) != 0, (b->m_Instflags & INSTANCE_PERSISTENT) != 0);
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) d.Int("timer[]", a->i_timer[i], b->i_timer[i]);
    // Path and timeline fields are compared only when both instances have the record. One side
    // alone gives a single line, and neither gives none.
    if (a->pPath && b->pPath) {
        const PathTimelineState& p = *a->pPath;
        const PathTimelineState& q = *b->pPath;
        d.Int("pPath->i_pathindex", p.i_pathindex, q.i_pathindex);
        d.Real("pPath->i_pathposition", p.i_pathposition, q.i_pathposition);
        d.Real("pPath->i_pathpositionprevious", p.i_pathpositionprevious, q.i_pathpositionprevious);
        d.Real("pPath->i_pathspeed", p.i_pathspeed, q.i_pathspeed);
        d.Real("pPath->i_pathscale", p.i_pathscale, q.i_pathscale);
        d.Real("pPath->i_pathorientation", p.i_pathorientation, q.i_pathorientation);
        d.Int("pPath->i_pathend", p.i_pathend, q.i_pathend);
        d.Real("pPath->i_pathxstart", p.i_pathxstart, q.i_pathxstart);
        d.Real("pPath->i_pathystart", p.i_pathystart, q.i_pathystart);
        d.Int("pPath->i_timelineindex", p.i_timelineindex, q.i_timelineindex);
        d.Real("pPath->i_timelineprevposition", p.i_timelineprevposition, q.i_timelineprevposition);
        d.Real("pPath->i_timelineposition", p.i_timelineposition, q.i_timelineposition);
        d.Real("pPath->i_timelinespeed", p.i_timelinespeed, q.i_timelinespeed);
    } else if (a->pPath || b->pPath) {
        OutputConsole->Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", index,
                              a->pPath ? 1 : 0, b->pPath ? 1 : 0);
    }
    d.Int("m_nMouseOver", a->m_nMouseOver, b->m_nMouseOver);
    d.Real("i_lastImageNumber", a->i_lastImageNumber, b->i_lastImageNumber);
    // Calls Variables directly rather than going through Object, which returns before the
    // variables when it meets an instance.
    d.Variables("varMap", AsObject(a), AsObject(b));
}

// Frame, room and detached instances of a state; false when the section is unreadable.
struct ReadState {
    uint64_t frame = 0;
    int32_t room = -1;
    std::vector<CInstance*> instances;
    StateReader r;
    bool ok = false;

    // A null state or a length of zero or less becomes a reader over zero bytes. The fields are
    // read in the order they were saved: frame, room, then the instances. The reader is kept
    // afterwards so that StateSummary can continue with what follows them.
    ReadState(const uint8_t* state, int32_t length) : r{state, static_cast<size_t>(length > 0 ? length : 0)}
    {
        if (!state) r.size = 0;
        frame = r.U64();
        room = r.I32();
        ok = !r.failed && LoadDetachedInstances(r, &instances);
        // A section that breaks off midway may already have produced instances, so they are
        // released here.
        if (!ok) FreeDetachedInstances(instances);
    }
    ~ReadState() { FreeDetachedInstances(instances); }
};

} // namespace

// Reads on from where ReadState stopped, so the order is fixed: input bytes, sixteen generator
// words, index, seed. Frame, room and size are printed even for an unreadable state; everything
// after them needs the instances to have loaded.
void StateSummary(const uint8_t* state, int32_t length)
{
    ReadState s(state, length);
    OutputConsole->Output("** state summary **\n");
    OutputConsole->Output("current frame: %d, current room: %d\n", static_cast<int>(s.frame), s.room);
    OutputConsole->Output("size: %d bytes\n\n", length);
    if (!s.ok) return;
    OutputConsole->Output("number of instances: %d\n", static_cast<int32_t>(s.instances.size()));
    for (const CInstance* i : s.instances)
        OutputConsole->Output("- %s, x: %4f, y: %4f\n", ObjectName(i), static_cast<double>(i->i_x),
                              static_cast<double>(i->i_y));
    OutputConsole->Output("\n");
    // The number of input bytes is taken from the running game's lastFrame, not from the state. A
    // summary is therefore only right while the buffer has the size it had when the state was
    // saved.
    const size_t inputs = g_RollbackInputs.lastFrame.size();
    std::string line;
    char hex[16];
    for (size_t n = 0; n < inputs && !s.r.failed; ++n) {
        std::snprintf(hex, sizeof hex, "%02x ", s.r.U8());
        line += hex;
    }
    OutputConsole->Output("\ninput data:\n%s\n", line.c_str());
    uint32_t words[16];
    for (uint32_t& w : words) w = s.r.U32();
    const uint32_t index = s.r.U32();
    const uint32_t seed = s.r.U32();
    // Tested once after all eighteen reads, so a state that ends too early prints no generator
    // section instead of a partial one.
    if (s.r.failed) return;
    OutputConsole->Output("random state:\n");
    OutputConsole->Output("seed: %d\n", static_cast<int32_t>(seed));
    OutputConsole->Output("index: %d\n", static_cast<int32_t>(index));
    line.clear();
    for (uint32_t w : words) {
        // Four is only the minimum width: 0x12 prints as "0012" and a full word takes eight
        // digits, which with the space and terminator needs 10 of the 16 bytes.
        std::snprintf(hex, sizeof hex, "%04x ", w);
        line += hex;
    }
    OutputConsole->Output("state: %s\n", line.c_str());
}

void RollbackStateDiff(const uint8_t* first, int32_t firstLength, const uint8_t* second, int32_t secondLength)
{
    OutputConsole->Output("============= Diff =============\n");
    const int32_t shorter = std::min(firstLength, secondLength);
    // Counts the equal leading bytes. If the first 100 bytes match and the lengths are 100 and
    // 120, the position printed is 100; for identical states it is their full length.
    int32_t prefix = 0;
    while (prefix < shorter && first[prefix] == second[prefix]) ++prefix;
    OutputConsole->Output("Diff at byte position %d\n", prefix);
    {
        ReadState a(first, firstLength);
        ReadState b(second, secondLength);
        if (a.frame != b.frame)
            OutputConsole->Output("Diff in current frame: base: %llu rollback: %llu\n",
                                  static_cast<unsigned long long>(a.frame), static_cast<unsigned long long>(b.frame));
        if (firstLength != secondLength)
            OutputConsole->Output("Diff in state len: base: %d rollback: %d\n", firstLength, secondLength);
        if (!a.ok) OutputConsole->Output("Couldn't deserialize orig instances\n");
        if (!b.ok) OutputConsole->Output("Couldn't deserialize rollback instances\n");
        // Instances are matched by position alone, so with unequal counts the pairs would be
        // meaningless and only the counts are printed.
        if (a.instances.size() != b.instances.size()) {
            OutputConsole->Output("Diff in number of instances: %d != %d\n", static_cast<int32_t>(a.instances.size()),
                                  static_cast<int32_t>(b.instances.size()));
        } else {
            // One set serves all pairs, so an object shared by several instances is compared once
            // and its differences appear under the first instance that reaches it.
            std::unordered_set<const void*> visited;
            for (size_t i = 0; i < a.instances.size(); ++i)
                CompareInstances(static_cast<int32_t>(i), a.instances[i], b.instances[i], visited);
        }
    }
    OutputConsole->Output("=========== End Diff ===========\n");
}
