/*
 * Turns the managed instances of the current room into a flat byte section and back. Saving writes
 * the fields and variables of each instance and recurses through arrays and structs; these get
 * numbers, so shared and cyclic ones are written once. Loading first walks the section with a
 * validator that applies nothing, then unlinks, reuses or creates instances, fills them, and last
 * resolves pointers to instances not found earlier. Writer, validator and reader must keep the
 * same field order, because the bytes carry no field names.
 */
#include "rollback/rollback_state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/debug_console.h"
#include "lib/type_builtins.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "sequence/animcurve.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "value/variable_names.h"

namespace {

// Masked out of the saved flags, so two states do not differ just because an instance is linked
// differently. INSTANCE_IN_DEACTIVATED_LIST is not masked here and does reach the bytes, but a
// load ignores it through the mask below.
constexpr uint32_t kFlagsNotSaved = INSTANCE_ON_LAYER | INSTANCE_IN_TREE;
// Flags that say where the live instance is linked; a load keeps them.
constexpr uint32_t kFlagsKeptOnLoad = INSTANCE_ON_LAYER | INSTANCE_IN_TREE | INSTANCE_IN_DEACTIVATED_LIST;
// Upper half given to an instance reference when it is read; the id sits in the low 32 bits and is
// the only part written. Id 100000 (0x186A0) becomes 0x7FF80000000186A0.
constexpr uint64_t kReferenceHighHalf = 0x7FF8000000000000ull;
// Stands in for a string value that has no text, so that the reader still finds a terminated
// string and the value stays distinct from an empty one.
constexpr const char kMissingText[] = "\x04";

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    // Messages longer than 511 characters are cut off, not overrun. The result is copied into a
    // string before the buffer goes away.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

const char* KindName(uint32_t kind)
{
    switch (kind) {
    case VALUE_VEC3: return "vec3";
    case VALUE_VEC4: return "vec4";
    case VALUE_VEC44: return "matrix";
    case VALUE_ACCESSOR: return "accessor";
    case VALUE_ITERATOR: return "iterator";
    default: return "unknown";
    }
}

// Used by the writer and the validator alike, so a kind the loader cannot build is refused on both
// sides. Arrays are absent because they travel under VALUE_ARRAY and never as an object kind. A
// kind added here also needs a branch in CreateObject or ReadObjectRef.
bool CreatableObjectKind(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_METHOD || kind == OBJECT_KIND_ANIMCURVE ||
           kind == OBJECT_KIND_ANIMCURVE_CHANNEL || kind == OBJECT_KIND_ANIMCURVE_POINT;
}

bool IsLiveManaged(const CInstance* i)
{
    return (i->m_Instflags & INSTANCE_MANAGED) && !(i->m_Instflags & (INSTANCE_DEAD | INSTANCE_PENDING_DESTROY));
}

} // namespace

// --- Bytes -------------------------------------------------------------------

void StateWriter::Bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void StateWriter::Text(const char* text)
{
    // The terminating zero is written too; StateReader::Text searches for it, as no length is
    // stored.
    Bytes(text, std::strlen(text) + 1);
}

void StateWriter::PatchI32(size_t at, int32_t v)
{
    // Takes an offset and not a pointer because the vector may have moved while growing. The four
    // bytes must already have been written as a placeholder.
    std::memcpy(out.data() + at, &v, 4);
}

// A failure is sticky: after the first short read each later one fails as well and yields zeros.
// Callers can therefore read several fields in a row and test failed once at the end. Comparing n
// with the bytes left, rather than adding it to pos, also rules out overflow.
bool StateReader::Take(void* out, size_t n)
{
    if (failed || n > Left()) {
        failed = true;
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, data + pos, n);
    pos += n;
    return true;
}

// v needs no initial value, because Take fills it with zeros when it fails. The bytes are copied
// as they lie in memory, so a state is readable only where byte order and type sizes agree.
#define ZK_STATE_READ(name, type)                                                                                    \
    type StateReader::name()                                                                                         \
    {                                                                                                                \
        type v;                                                                                                      \
        Take(&v, sizeof v);                                                                                          \
        return v;                                                                                                    \
    }
ZK_STATE_READ(U8, uint8_t)
ZK_STATE_READ(I16, int16_t)
ZK_STATE_READ(I32, int32_t)
ZK_STATE_READ(U32, uint32_t)
ZK_STATE_READ(F32, float)
ZK_STATE_READ(F64, double)
ZK_STATE_READ(U64, uint64_t)
#undef ZK_STATE_READ

const char* StateReader::Text()
{
    if (failed) return nullptr;
    // The search stops at the end of the data, so an unterminated string fails instead of running
    // on. The pointer returned points into the state itself and is valid only as long as those
    // bytes are.
    const void* end = std::memchr(data + pos, 0, Left());
    if (!end) {
        failed = true;
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(data + pos);
    pos = static_cast<const uint8_t*>(end) - data + 1;
    return text;
}

// --- Variables -----------------------------------------------------------------

std::vector<std::pair<int32_t, RValue*>> SortedVariables(const ScriptObject* object)
{
    std::vector<std::pair<int32_t, RValue*>> out;
    // An object can keep variables in a slot array, indexed by variable id, and in a property map.
    // Unset entries are left out of the list, so a variable that was dropped does not show up as
    // saved. The pointers lead to the live values and stay good only while the object's storage
    // does.
    if (object->slots)
        for (uint32_t i = 0; i < object->slotCount; ++i)
            if (KindOf(object->slots[i]) != VALUE_UNSET) out.emplace_back(static_cast<int32_t>(i), &object->slots[i]);
    if (object->propertyMap) {
        int32_t cursor = 0;
        while (auto* slot = object->propertyMap->Next(cursor)) {
            // An id below slotCount belongs to the slot array whenever there is one, even if the
            // map has an entry for it. Without this test such a variable would be listed twice.
            // ReadVariables picks the storage by the same rule.
            const bool inSlots = object->slots && slot->key < object->slotCount;
            if (!inSlots && slot->value && KindOf(*slot->value) != VALUE_UNSET)
                out.emplace_back(static_cast<int32_t>(slot->key), slot->value);
        }
    }
    // The order must not depend on how the map happens to walk its entries: equal contents then
    // give equal bytes, which matters when states are compared.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// --- Writing -------------------------------------------------------------------

RollbackStateSerializer::RollbackStateSerializer(const std::vector<int32_t>& instanceIds) : m_mapInstances(true)
{
    // Maps an instance id to its position in the list, and references are saved as that position.
    // With ids {100005, 100002} a reference to 100002 is written as 1. If an id occurs twice,
    // emplace keeps the first position.
    for (size_t i = 0; i < instanceIds.size(); ++i) m_instanceIndex.emplace(instanceIds[i], static_cast<int32_t>(i));
}

bool RollbackStateSerializer::Fail(std::string text)
{
    // Only the first error is kept, since the later ones often follow from it. Returning false
    // lets a caller report and leave in one statement.
    if (m_error.empty()) m_error = std::move(text);
    return false;
}

// Returns true when the reference is complete in itself, and false when the object is new and the
// caller has to write its contents next.
bool RollbackStateSerializer::WriteObjectRef(StateWriter& w, ScriptObject* self, ScriptObject* object)
{
    if (object == self) {
        w.U8(kRefSelf);
        return true;
    }
    auto found = m_objectIds.find(object);
    if (found != m_objectIds.end()) {
        w.U8(kRefSeen);
        w.I32(found->second);
        return true;
    }
    const int32_t id = m_nextObjectId++;
    // Registered before the contents are written. A struct that contains itself then meets its own
    // id on the way down and is written as kRefSeen, which ends the recursion.
    m_objectIds.emplace(object, id);
    w.U8(kRefNew);
    w.I32(id);
    return false;
}

bool RollbackStateSerializer::WriteObjectVariables(StateWriter& w, ScriptObject* self, const ScriptObject* object)
{
    // The count is not known until the variables have been walked, so a zero holds its place and
    // is patched afterwards.
    const size_t countAt = w.out.size();
    w.I32(0);
    int32_t count = 0;
    bool ok = true;
    for (const auto& [id, value] : SortedVariables(object)) {
        w.I32(id);
        // WriteValue stands on the left so that it still runs after an earlier failure. Skipping
        // it would leave an id without a value and put the rest of the section out of step.
        ok = WriteValue(w, self, *value) && ok;
        ++count;
    }
    w.PatchI32(countAt, count);
    return ok;
}

bool RollbackStateSerializer::WriteObject(StateWriter& w, ScriptObject* self, ScriptObject* object)
{
    // The leading word is 1 for a null object, with nothing after it, and 0 otherwise.
    w.I32(object ? 0 : 1);
    if (!object) return true;
    w.I32(object->objectKind);
    if (object->objectKind == OBJECT_KIND_INSTANCE) {
        const CInstance* instance = AsInstance(object);
        // An object pointer to an instance keeps the raw id even when references are mapped to
        // positions; -1 means the instance being written. The object index goes along so that a
        // failed lookup on loading can name the object. The instance's own contents are not
        // written here, as it has its own record.
        w.I32(object == self ? -1 : instance->i_id);
        w.I32(instance->i_objectindex);
        return true;
    }
    if (WriteObjectRef(w, self, object)) return true;
    bool ok = true;
    switch (object->objectKind) {
    case OBJECT_KIND_METHOD: {
        auto* method = static_cast<MethodObject*>(object);
        // GetMethodFunctionIndex takes a value, so the object is wrapped in a temporary one.
        RValue asValue{};
        asValue.pObj = object;
        asValue.kind = VALUE_OBJECT;
        w.I32(GetMethodFunctionIndex(&asValue));
        // A method without a bound self is told apart from one bound to undefined, which has a
        // value and is written with it. The function index and the self come directly after the
        // id, where ReadObjectRef expects them.
        const bool hasSelf = KindOf(method->boundSelf) != VALUE_UNSET;
        w.I32(hasSelf ? 1 : 0);
        if (hasSelf) ok = WriteValue(w, self, method->boundSelf);
        break;
    }
    case OBJECT_KIND_ANIMCURVE: {
        auto* curve = static_cast<AnimationCurve*>(object);
        w.Text(curve->name.c_str());
        w.I32(static_cast<int32_t>(curve->channels.size()));
        w.I32(curve->createdInIDE ? 1 : 0);
        for (AnimationCurveChannel* c : curve->channels) {
            // A null channel is written as an empty one so that the number of channels still
            // matches the count above. It takes 13 bytes: one for the empty name and three 4-byte
            // numbers. That is also the smallest channel the validator allows for.
            w.Text(c ? c->name.c_str() : "");
            w.I32(c ? c->type : 0);
            w.I32(c ? c->iterations : 0);
            w.I32(c ? static_cast<int32_t>(c->points.size()) : 0);
            if (c)
                for (CurvePoint* p : c->points)
                    for (float f : {p->posx, p->value, p->bezierInX, p->bezierInY, p->bezierOutX, p->bezierOutY}) w.F32(f);
        }
        break;
    }
    case OBJECT_KIND_ANIMCURVE_CHANNEL: {
        auto* c = static_cast<AnimationCurveChannel*>(object);
        w.Text(c->name.c_str());
        w.I32(c->type);
        w.I32(c->iterations);
        w.I32(static_cast<int32_t>(c->points.size()));
        for (CurvePoint* p : c->points)
            for (float f : {p->posx, p->value, p->bezierInX, p->bezierInY, p->bezierOutX, p->bezierOutY}) w.F32(f);
        break;
    }
    case OBJECT_KIND_ANIMCURVE_POINT: {
        auto* p = static_cast<CurvePoint*>(object);
        // Six floats, 24 bytes, in the order that readPoint uses.
        for (float f : {p->posx, p->value, p->bezierInX, p->bezierInY, p->bezierOutX, p->bezierOutY}) w.F32(f);
        break;
    }
    default:
        break;
    }
    // The variables are written even if something above failed, since the reader expects their
    // count in any case.
    return WriteObjectVariables(w, self, object) && ok;
}

// Writes a kind word and then the data for that kind. On failure it leaves VALUE_UNDEFINED, which
// has no data, so what follows can still be read; false only tells the caller that the state is
// incomplete.
bool RollbackStateSerializer::WriteValue(StateWriter& w, ScriptObject* self, const RValue& value)
{
    const uint32_t kind = KindOf(value);
    if (kind == VALUE_REF) {
        const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(value.v64 & 0xFFFFFFFFu));
        // Without an id list the raw id is kept, for states that are not tied to a set of saved
        // instances.
        if (!m_mapInstances) {
            w.U32(value.kind);
            w.I32(id);
            return true;
        }
        auto found = m_instanceIndex.find(id);
        // The target is not among the saved instances, so there is no position to write. The
        // reference becomes undefined without counting as an error; RollbackReferenceChecker is
        // what warns about it.
        if (found == m_instanceIndex.end()) {
            w.U32(VALUE_UNDEFINED);
            return true;
        }
        w.U32(value.kind);
        w.I32(found->second);
        return true;
    }
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        w.U32(value.kind);
        w.F64(value.val);
        return true;
    case VALUE_STRING:
        w.U32(value.kind);
        w.Text(value.pRefString && value.pRefString->text ? value.pRefString->text : kMissingText);
        return true;
    case VALUE_PTR:
    case VALUE_INT64:
        w.U32(value.kind);
        w.U64(static_cast<uint64_t>(value.v64));
        return true;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        w.U32(value.kind);
        return true;
    case VALUE_INT32:
        w.U32(value.kind);
        w.I32(value.v32);
        return true;
    case VALUE_ARRAY:
    case VALUE_OBJECT: {
        // A value that cannot be written leaves undefined in its place, so the
        // state stays readable; the error is reported by the caller.
        if (m_depth >= kStateMaxDepth) {
            w.U32(VALUE_UNDEFINED);
            return Fail("Rollback state nests arrays and structs too deeply.");
        }
        // Tested before the kind word goes out. Once VALUE_OBJECT is in the bytes, the reader
        // insists on an object after it.
        if (kind == VALUE_OBJECT && value.pObj && value.pObj->objectKind != OBJECT_KIND_INSTANCE &&
            !CreatableObjectKind(value.pObj->objectKind)) {
            w.U32(VALUE_UNDEFINED);
            return Fail(Format("No idea how to create OBJECT_KIND=%d.", value.pObj->objectKind));
        }
        ++m_depth;
        w.U32(value.kind);
        bool ok = true;
        if (kind == VALUE_OBJECT) {
            ok = WriteObject(w, self, value.pObj);
        } else if (!value.pRefArray) {
            // A null array is written as the tag kRefNone with length 0. It loads as an empty
            // array and not as null.
            w.U8(kRefNone);
            w.I32(0);
        } else if (!WriteObjectRef(w, self, value.pRefArray)) {
            // Reached only for an array seen for the first time; a repeated one ends with its
            // reference and has no length or items.
            const RefArray* array = value.pRefArray;
            w.I32(array->length);
            for (int32_t i = 0; i < array->length; ++i) ok = WriteValue(w, self, array->items[i]) && ok;
        }
        --m_depth;
        return ok;
    }
    default:
        w.U32(VALUE_UNDEFINED);
        return Fail(Format("Can't serialize RValue with kind=%d (%s).", static_cast<int32_t>(value.kind), KindName(kind)));
    }
}

// Writes one record: the fixed fields, the optional path block, two trailing fields and the
// variables. A change here needs the same change in ReadInstance and in the sizes that
// StateValidator::Record skips over.
bool RollbackStateSerializer::WriteInstance(StateWriter& w, CInstance* instance)
{
    // The box is brought up to date before anything is written, so the
    // flags and the box saved agree.
    instance->GetBoundingBox();
    w.U32(instance->m_Instflags & ~kFlagsNotSaved);
    w.I32(instance->i_objectindex);
    w.I32(instance->i_spriteindex);
    for (float f : {instance->i_sequencePos, instance->i_lastSequencePos, instance->i_sequenceDir, instance->i_imageindex,
                    instance->i_imagespeed, instance->i_imagescalex, instance->i_imagescaley, instance->i_imageangle,
                    instance->i_imagealpha})
        w.F32(f);
    w.U32(instance->i_imageblend);
    w.I32(instance->i_maskindex);
    w.F32(instance->i_depth);
    w.F32(instance->i_currentdepth);
    for (float f : {instance->i_x, instance->i_y, instance->i_xstart, instance->i_ystart, instance->i_xprevious,
                    instance->i_yprevious, instance->i_direction, instance->i_speed, instance->i_friction,
                    instance->i_gravitydir, instance->i_gravity, instance->i_hspeed, instance->i_vspeed})
        w.F32(f);
    // i_bbox holds {left, top, right, bottom}; the state orders left, right, top, bottom.
    for (int index : {0, 2, 1, 3}) w.F32(instance->i_bbox[index]);
    // The bit is also part of the flag word above; on loading this separate value decides.
    w.I32((instance->m_Instflags & INSTANCE_PERSISTENT) ? 1 : 0);
    for (int32_t alarm : instance->i_timer) w.I32(alarm);
    // The path block is there only after a 1. It holds 13 values of four bytes, 52 bytes in all,
    // and mixes path and timeline fields.
    w.I32(instance->pPath ? 1 : 0);
    if (const PathTimelineState* p = instance->pPath) {
        w.I32(p->i_pathindex);
        for (float f : {p->i_pathposition, p->i_pathpositionprevious, p->i_pathspeed, p->i_pathscale, p->i_pathorientation})
            w.F32(f);
        w.I32(p->i_pathend);
        w.F32(p->i_pathxstart);
        w.F32(p->i_pathystart);
        w.I32(p->i_timelineindex);
        for (float f : {p->i_timelineprevposition, p->i_timelineposition, p->i_timelinespeed}) w.F32(f);
    }
    w.I16(static_cast<int16_t>(instance->m_nMouseOver));
    w.F32(instance->i_lastImageNumber);
    // The instance is both the self and the object, so a struct pointing back at it is written as
    // -1 and not as an instance to look up.
    return WriteObjectVariables(w, AsObject(instance), AsObject(instance));
}

// --- Checking ------------------------------------------------------------------

namespace {

// Walks a section the way the loader reads it, with nothing applied.
class StateValidator {
public:
    // A negative idCount turns the range check of references off, for sections whose references
    // are raw ids.
    StateValidator(StateReader& r, int32_t idCount) : m_r(r), m_idCount(idCount) {}

    bool Value(int32_t depth);
    bool Record();
    bool Fail(std::string text)
    {
        if (m_error.empty()) m_error = std::move(text);
        return false;
    }
    bool Truncated() { return Fail("Rollback state ends early (malformed input?)."); }
    std::string m_error;

private:
    bool Variables(int32_t depth);
    bool Object(int32_t depth);
    // Reads a tag; contents is set when the object's contents follow.
    bool Reference(int32_t objectKind, int32_t depth, bool* contents);
    bool CurveChannel();
    // Refuses a count that the remaining bytes cannot hold, before any loop or allocation trusts
    // it. smallest is the fewest bytes one element can take. With 200 bytes left and 24 per
    // element at most 8 fit, so 10 is refused. Dividing instead of multiplying keeps a huge count
    // from overflowing.
    bool Count(int32_t* count, size_t smallest)
    {
        *count = m_r.I32();
        if (m_r.failed) return Truncated();
        if (*count < 0 || static_cast<size_t>(*count) > m_r.Left() / smallest)
            return Fail(Format("Rollback state count %d does not fit its data (malformed input?).", *count));
        return true;
    }

    // A reference, so the caller's reader moves along; the loaders pass a copy when they want to
    // read the section again.
    StateReader& m_r;
    int32_t m_idCount;
    // Ids introduced so far. A kRefSeen may name only one of these, as the loader builds objects
    // in the order of the bytes.
    std::unordered_set<int32_t> m_registered;
};

bool StateValidator::Variables(int32_t depth)
{
    int32_t count = 0;
    // The smallest variable has 8 bytes: its id and a kind word without data, as for undefined.
    if (!Count(&count, 8)) return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = m_r.I32();
        if (m_r.failed) return Truncated();
        // The loader uses the id as a slot index and property key, so a negative one must not get
        // that far.
        if (id < 0) return Fail(Format("Invalid variable id %d in rollback state (malformed input?).", id));
        if (!Value(depth)) return false;
    }
    return true;
}

bool StateValidator::CurveChannel()
{
    if (!m_r.Text()) return Truncated();
    m_r.I32();
    m_r.I32();
    int32_t points = 0;
    // A point is six floats, 24 bytes.
    if (!Count(&points, 24)) return false;
    // Count has just shown that these bytes are there, so the points can be skipped without
    // reading them.
    m_r.pos += static_cast<size_t>(points) * 24;
    return true;
}

bool StateValidator::Reference(int32_t objectKind, int32_t depth, bool* contents)
{
    const uint8_t tag = m_r.U8();
    if (m_r.failed) return Truncated();
    *contents = false;
    switch (tag) {
    case kRefNew: {
        const int32_t id = m_r.I32();
        if (m_r.failed) return Truncated();
        // A second object under the same id would make later kRefSeen tags ambiguous.
        if (!m_registered.insert(id).second)
            return Fail(Format("RefID %d is introduced twice (malformed input?).", id));
        if (objectKind == OBJECT_KIND_METHOD) {
            m_r.I32();
            const int32_t hasSelf = m_r.I32();
            if (m_r.failed) return Truncated();
            if (hasSelf && !Value(depth)) return false;
        }
        *contents = true;
        return true;
    }
    case kRefSeen: {
        const int32_t id = m_r.I32();
        if (m_r.failed) return Truncated();
        if (!m_registered.count(id)) return Fail(Format("RefID %d has no object (malformed input?).", id));
        return true;
    }
    case kRefSelf:
        return true;
    case kRefNone:
        // An absent array is still followed by its length word, which has to be passed over; it
        // has no items.
        if (objectKind == OBJECT_KIND_ARRAY) {
            m_r.I32();
            return m_r.failed ? Truncated() : true;
        }
        // A method cannot be made without a function index, and this tag carries none. Other kinds
        // can start out empty, so their contents follow.
        if (objectKind == OBJECT_KIND_METHOD) return Fail(Format("No idea how to create OBJECT_KIND=%d.", objectKind));
        *contents = true;
        return true;
    default:
        return Fail(Format("Invalid ReferenceKind %d (malformed input?).", tag));
    }
}

bool StateValidator::Object(int32_t depth)
{
    const int32_t isNull = m_r.I32();
    if (m_r.failed) return Truncated();
    if (isNull == 1) return true;
    const int32_t kind = m_r.I32();
    if (m_r.failed) return Truncated();
    if (kind == OBJECT_KIND_INSTANCE) {
        // The id and object index are passed over unchecked: whether the instance exists is known
        // only after the section has been loaded, in ResolvePendingRefs.
        m_r.I32();
        m_r.I32();
        return m_r.failed ? Truncated() : true;
    }
    if (!CreatableObjectKind(kind)) return Fail(Format("No idea how to create OBJECT_KIND=%d.", kind));
    bool contents = false;
    if (!Reference(kind, depth, &contents)) return false;
    if (!contents) return true;
    if (kind == OBJECT_KIND_ANIMCURVE) {
        if (!m_r.Text()) return Truncated();
        int32_t channels = 0;
        // 13 bytes is the smallest channel: an empty name of one byte, type, iterations and point
        // count.
        if (!Count(&channels, 13)) return false;
        m_r.I32();
        for (int32_t i = 0; i < channels; ++i)
            if (!CurveChannel()) return false;
    } else if (kind == OBJECT_KIND_ANIMCURVE_CHANNEL) {
        if (!CurveChannel()) return false;
    } else if (kind == OBJECT_KIND_ANIMCURVE_POINT) {
        // The minimum keeps the position from passing the end. If fewer than 24 bytes were left,
        // the variable count read next fails and reports the short state.
        m_r.pos += std::min<size_t>(24, m_r.Left());
    }
    return Variables(depth);
}

bool StateValidator::Value(int32_t depth)
{
    // Depth is 0 for an instance variable and grows by one for each array or object around a
    // value. The limit bounds the recursion, so nested input cannot exhaust the stack.
    if (depth >= kStateMaxDepth) return Fail("Rollback state nests arrays and structs too deeply.");
    // The kind word may carry bits outside KIND_MASK; only the masked part decides which data
    // follows.
    const uint32_t kind = m_r.U32() & KIND_MASK;
    if (m_r.failed) return Truncated();
    switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
        m_r.F64();
        break;
    case VALUE_STRING:
        if (!m_r.Text()) return Truncated();
        break;
    case VALUE_PTR:
    case VALUE_INT64:
        m_r.U64();
        break;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        break;
    case VALUE_INT32:
        m_r.I32();
        break;
    case VALUE_REF: {
        const int32_t index = m_r.I32();
        if (m_r.failed) return Truncated();
        // The index must address the id list: with 3 saved ids, 0 to 2 pass and 3 fails.
        if (m_idCount >= 0 && (index < 0 || index >= m_idCount))
            return Fail(Format("Instance mapping is enabled but we tried to deserialise an out of range index. %d is "
                               "not in [0, %d].",
                               index, m_idCount));
        break;
    }
    case VALUE_ARRAY: {
        bool contents = false;
        if (!Reference(OBJECT_KIND_ARRAY, depth + 1, &contents)) return false;
        if (!contents) break;
        int32_t length = 0;
        // The smallest item is a bare kind word, 4 bytes.
        if (!Count(&length, 4)) return false;
        for (int32_t i = 0; i < length; ++i)
            if (!Value(depth + 1)) return false;
        break;
    }
    case VALUE_OBJECT:
        return Object(depth + 1);
    default:
        return Fail("Invalid RValue in deserialisation.");
    }
    // The simple reads above do not test for failure one by one; this covers them all.
    return m_r.failed ? Truncated() : true;
}

bool StateValidator::Record()
{
    m_r.U32();
    const int32_t objectIndex = m_r.I32();
    if (m_r.failed) return Truncated();
    // The loader creates an instance from this index, so an unknown object has to be caught while
    // the room is still untouched.
    if (!Object_Exists(objectIndex))
        return Fail(Format("Rollback state names object %d, which does not exist (malformed input?).", objectIndex));
    // sprite, 9 reals, blend, mask, 2 depths, 13 motion reals, 4 box reals, persistent, 12 alarms
    constexpr size_t kFixed = 4 + 9 * 4 + 4 + 4 + 2 * 4 + 13 * 4 + 4 * 4 + 4 + 12 * 4;
    // The sum comes to 176 bytes, everything between the object index and the path flag. These
    // values are skipped unchecked.
    if (m_r.Left() < kFixed) return Truncated();
    m_r.pos += kFixed;
    const int32_t hasPath = m_r.I32();
    if (hasPath) {
        // The 13 path and timeline values, 52 bytes.
        if (m_r.Left() < 13 * 4) return Truncated();
        m_r.pos += 13 * 4;
    }
    m_r.I16();
    m_r.F32();
    if (m_r.failed) return Truncated();
    return Variables(0);
}

} // namespace

// Checks a single value and leaves the reader just behind it on success. The error is written only
// on failure, and a null error pointer is allowed.
bool ValidateStateValue(StateReader& r, int32_t idCount, std::string* error)
{
    StateValidator v(r, idCount);
    if (v.Value(0)) return true;
    if (error) *error = v.m_error;
    return false;
}

bool ValidateInstanceSection(StateReader& r, int32_t idCount, std::string* error)
{
    // One validator serves all records, because object ids run through the whole section: a struct
    // introduced by one instance can be referred to by a later one.
    StateValidator v(r, idCount);
    const int32_t count = r.I32();
    bool ok = !r.failed || v.Truncated();
    // 8 bytes cover only the flags and object index of a record, so this is a coarse test that
    // stops absurd counts. Records that are really too short are found by Record itself.
    if (ok && !r.failed && (count < 0 || static_cast<size_t>(count) > r.Left() / 8))
        ok = v.Fail(Format("Rollback state count %d does not fit its data (malformed input?).", count));
    // Records are matched with the id list one for one.
    if (ok && idCount > 0 && count != idCount)
        ok = v.Fail(Format("Rollback state holds %d instances for %d saved ids (malformed input?).", count, idCount));
    for (int32_t i = 0; ok && i < count; ++i) ok = v.Record();
    if (!ok && error) *error = v.m_error;
    return ok;
}

// --- Reading -------------------------------------------------------------------

bool RollbackStateDeserializer::Fail(std::string text)
{
    if (m_error.empty()) m_error = std::move(text);
    return false;
}

// Makes an empty object for the caller to fill. Methods are missing because ReadObjectRef builds
// them from their function index. A null result has already recorded an error.
ScriptObject* RollbackStateDeserializer::CreateObject(int32_t kind, ScriptObject* owner)
{
    ScriptObject* object = nullptr;
    switch (kind) {
    case OBJECT_KIND_STRUCT: {
        RValue holder{};
        object = NewPlainStruct(&holder);
        object->className = "___struct___";
        break;
    }
    case OBJECT_KIND_ARRAY:
        object = CreateRefArray();
        break;
    case OBJECT_KIND_ANIMCURVE:
        object = AnimationCurve_Create();
        break;
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        object = new AnimationCurveChannel();
        break;
    case OBJECT_KIND_ANIMCURVE_POINT:
        object = new CurvePoint();
        break;
    default:
        Fail(Format("No idea how to create OBJECT_KIND=%d.", kind));
        return nullptr;
    }
    // The collector has to learn that the owner now points at a new object; without an owner there
    // is nothing to tell.
    if (owner) GCWriteBarrier(owner, object);
    return object;
}

// Reads a tag and yields the object it stands for. isNew tells the caller that an empty object was
// made and its contents come next in the bytes.
bool RollbackStateDeserializer::ReadObjectRef(StateReader& r, ScriptObject* self, ScriptObject* owner, int32_t kind,
                                              ScriptObject** out, bool* isNew)
{
    *isNew = false;
    *out = nullptr;
    const uint8_t tag = r.U8();
    switch (tag) {
    case kRefNew: {
        const int32_t id = r.I32();
        ScriptObject* object = nullptr;
        if (kind == OBJECT_KIND_METHOD) {
            const int32_t function = r.I32();
            RValue made{};
            InitUndefined(made);
            RValue args[2];
            // The method is made by the same built-in that scripts use, which takes a self and a
            // function. The owner serves as a temporary self and is replaced below.
            args[0].pObj = owner;
            args[0].flags = 0;
            args[0].kind = owner ? VALUE_OBJECT : VALUE_UNDEFINED;
            InitReal(args[1], function);
            F_method(made, nullptr, nullptr, 2, args);
            object = KindOf(made) == VALUE_OBJECT ? made.pObj : nullptr;
            if (!object) return Fail(Format("Function %d of a saved method does not exist.", function));
            auto* method = static_cast<MethodObject*>(object);
            if (owner) GCWriteBarrier(owner, object);
            // Drops the self that F_method was given. If the state holds none, the method stays
            // unbound, as it was when saved.
            FreeRValue(&method->boundSelf);
            InitUnset(method->boundSelf);
            if (r.I32() && !ReadValue(r, self, object, &method->boundSelf)) return false;
        } else {
            object = CreateObject(kind, owner);
            if (!object) return false;
            *isNew = true;
        }
        // A struct or array is registered before the caller reads its contents, so a reference
        // back to it from inside finds it.
        m_objects[id] = object;
        *out = object;
        return !r.failed;
    }
    case kRefSeen: {
        const int32_t id = r.I32();
        auto found = m_objects.find(id);
        if (found == m_objects.end()) return Fail(Format("RefID %d has no object (malformed input?).", id));
        *out = found->second;
        return true;
    }
    case kRefSelf:
        *out = self;
        return true;
    case kRefNone:
        *out = CreateObject(kind, owner);
        *isNew = true;
        return *out != nullptr;
    default:
        return Fail(Format("Invalid ReferenceKind %d (malformed input?).", tag));
    }
}

bool RollbackStateDeserializer::ReadCurveData(StateReader& r, ScriptObject* object)
{
    auto readPoint = [&r](CurvePoint* p) {
        // The order must match the six floats in WriteObject.
        float* fields[] = {&p->posx, &p->value, &p->bezierInX, &p->bezierInY, &p->bezierOutX, &p->bezierOutY};
        for (float* f : fields) *f = r.F32();
        p->MarkChanged();
    };
    auto readChannel = [&r, &readPoint](AnimationCurveChannel* c) {
        // The text still lies in the state's bytes, so it is copied into the channel's own string.
        // It is null only when the read failed.
        const char* name = r.Text();
        c->name = name ? name : "";
        c->hasName = true;
        c->type = r.I32();
        c->iterations = r.I32();
        const int32_t points = r.I32();
        // Testing failed in the loop ends it at the first short read, instead of allocating points
        // for the rest of the count.
        for (int32_t i = 0; i < points && !r.failed; ++i) {
            auto* p = new CurvePoint();
            readPoint(p);
            c->AppendPoint(p);
        }
        c->MarkChanged();
    };
    switch (object->objectKind) {
    case OBJECT_KIND_ANIMCURVE: {
        auto* curve = static_cast<AnimationCurve*>(object);
        const char* name = r.Text();
        curve->name = name ? name : "";
        curve->hasName = true;
        // The channel count comes before the createdInIDE word, as the writer puts it.
        const int32_t channels = r.I32();
        curve->createdInIDE = r.I32() != 0;
        for (int32_t i = 0; i < channels && !r.failed; ++i) {
            auto* c = new AnimationCurveChannel();
            readChannel(c);
            curve->AppendChannel(c);
        }
        curve->MarkChanged();
        break;
    }
    case OBJECT_KIND_ANIMCURVE_CHANNEL:
        readChannel(static_cast<AnimationCurveChannel*>(object));
        break;
    case OBJECT_KIND_ANIMCURVE_POINT:
        readPoint(static_cast<CurvePoint*>(object));
        break;
    default:
        break;
    }
    return !r.failed;
}

bool RollbackStateDeserializer::ReadVariables(StateReader& r, ScriptObject* self, ScriptObject* object,
                                              bool dropOthers)
{
    // The count is not compared with the data here; both section loaders run the validator first.
    const int32_t count = r.I32();
    std::unordered_set<int32_t> read;
    GCOwnerScope scope(object);
    for (int32_t i = 0; i < count && !r.failed; ++i) {
        const int32_t id = r.I32();
        // Slots take the ids below slotCount and the property map the rest, the same split that
        // SortedVariables uses. A negative id turns into a large unsigned number and so never
        // indexes the slots.
        RValue* slot = (object->slots && static_cast<uint32_t>(id) < object->slotCount) ? &object->slots[id]
                                                                                          : object->GetOrCreateProperty(id);
        if (!slot) return Fail("Rollback state variable could not be stored.");
        // The old value has to be released here, because ReadValue overwrites the slot without
        // freeing it.
        FreeRValue(slot);
        InitUndefined(*slot);
        if (!ReadValue(r, self, object, slot)) return false;
        if (dropOthers) read.insert(id);
    }
    // Variables made after the saved frame are gone again once it is loaded.
    if (dropOthers)
        for (auto& [id, value] : SortedVariables(object))
            if (!read.count(id)) {
                // If 3 and 7 were saved and the live instance has 3, 7 and 9, then 9 is freed and
                // unset. The entry itself stays in its storage, but SortedVariables skips unset
                // values, so the next save does not see it.
                FreeRValue(value);
                InitUnset(*value);
            }
    return !r.failed;
}

bool RollbackStateDeserializer::ReadObject(StateReader& r, ScriptObject* self, ScriptObject* owner, RValue* out)
{
    if (r.I32() == 1) {
        // ReadValue turns a null pointer into undefined, so a null object does not come back as an
        // object value.
        out->pObj = nullptr;
        return !r.failed;
    }
    const int32_t kind = r.I32();
    if (kind == OBJECT_KIND_INSTANCE) {
        const int32_t id = r.I32();
        const int32_t objectIndex = r.I32();
        if (id == -1) {
            out->pObj = self;
        } else if (CInstance* found = InstanceIdMap_Find(id)) {
            out->pObj = AsObject(found);
        } else {
            out->pObj = nullptr;
            // The instance is not known yet. The address of the value is noted and ReadValue makes
            // it undefined for now; ResolvePendingRefs fills it in after the last record. The
            // value must not move in memory until then.
            m_pending.push_back({out, id, objectIndex});
        }
        return !r.failed;
    }
    ScriptObject* object = nullptr;
    bool isNew = false;
    if (!ReadObjectRef(r, self, owner, kind, &object, &isNew)) return false;
    out->pObj = object;
    if (!isNew) return true;
    // A struct has only variables; the curve kinds have their own data in front of them.
    if (kind != OBJECT_KIND_STRUCT && !ReadCurveData(r, object)) return false;
    // A newly made object has no older variables to drop, hence false.
    return ReadVariables(r, self, object, false);
}

bool RollbackStateDeserializer::ReadValue(StateReader& r, ScriptObject* self, ScriptObject* owner, RValue* out)
{
    const uint32_t kindWord = r.U32();
    // Whatever the value held is overwritten, not freed, so callers must release it first.
    // Clearing all 64 bits also keeps old upper bytes out of a 32-bit number.
    out->v64 = 0;
    out->flags = 0;
    out->kind = kindWord;
    switch (kindWord & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_BOOL:
        out->val = r.F64();
        break;
    case VALUE_STRING: {
        const char* text = r.Text();
        CreateStringRValue(out, text ? text : "");
        // Restores the saved kind word over the one set while the string was made.
        out->kind = kindWord;
        break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
        out->v64 = static_cast<int64_t>(r.U64());
        break;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        break;
    case VALUE_INT32:
        out->v32 = r.I32();
        break;
    case VALUE_REF: {
        const int32_t index = r.I32();
        int32_t id = index;
        // Undoes the mapping of the writer: with ids {100005, 100002}, index 1 becomes 100002. An
        // empty list means the number is already an id.
        if (!m_ids.empty()) {
            if (index < 0 || static_cast<size_t>(index) >= m_ids.size())
                return Fail(Format("Instance mapping is enabled but we tried to deserialise an out of range index. %d "
                                   "is not in [0, %d].",
                                   index, static_cast<int32_t>(m_ids.size())));
            id = m_ids[static_cast<size_t>(index)];
        }
        out->v64 = static_cast<int64_t>(id) | static_cast<int64_t>(kReferenceHighHalf);
        break;
    }
    case VALUE_ARRAY: {
        if (r.pos < r.size && r.data[r.pos] == kRefNone) {
            // An array value without an array reads as an empty array.
            r.U8();
            r.I32();
            out->pRefArray = static_cast<RefArray*>(CreateObject(OBJECT_KIND_ARRAY, owner));
            break;
        }
        ScriptObject* object = nullptr;
        bool isNew = false;
        if (!ReadObjectRef(r, self, owner, OBJECT_KIND_ARRAY, &object, &isNew)) return false;
        auto* array = static_cast<RefArray*>(object);
        if (!array) {
            InitUndefined(*out);
            return true;
        }
        out->pRefArray = array;
        if (!isNew) {
            // One more value now shares this array, so it needs its own count; otherwise freeing
            // one value would take the array away from the other.
            array->refCount.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        const int32_t length = r.I32();
        // Sized once before any item is read, so the items stay in place while addresses of them
        // are noted for pending instances.
        array->Resize(length);
        GCOwnerScope scope(array);
        for (int32_t i = 0; i < length && !r.failed; ++i) {
            // Each item is made a valid value before it is read.
            InitUndefined(array->items[i]);
            if (!ReadValue(r, self, array, &array->items[i])) return false;
        }
        break;
    }
    case VALUE_OBJECT:
        if (!ReadObject(r, self, owner, out)) return false;
        // Covers a null object and an instance that was not found; the latter gets its kind back
        // in ResolvePendingRefs.
        if (!out->pObj) InitUndefined(*out);
        break;
    default:
        return Fail("Invalid RValue in deserialisation.");
    }
    return !r.failed || Fail("Rollback state ends early (malformed input?).");
}

// Applies one record in the order WriteInstance wrote it. create is true for an instance just made
// in the room, which is given its object through SetObject; an existing one changes object only if
// the saved index differs.
bool RollbackStateDeserializer::ReadInstance(StateReader& r, CInstance* instance, bool create)
{
    const uint32_t flags = r.U32();
    const int32_t objectIndex = r.I32();
    if (create) {
        instance->SetObject(objectIndex, !(flags & INSTANCE_DEACTIVATED));
    } else if (objectIndex != instance->i_objectindex) {
        instance->ChangeObject(objectIndex);
        instance->CommitObjectChange();
    }
    // How the instance is linked is a fact of the present room and not of the saved frame, so
    // those bits stay as they are and all others come from the state. Taking them from the state
    // would make the flags disagree with the lists the instance is really in.
    instance->m_Instflags = (flags & ~kFlagsKeptOnLoad) | (instance->m_Instflags & kFlagsKeptOnLoad);
    instance->i_spriteindex = r.I32();
    for (float* f : {&instance->i_sequencePos, &instance->i_lastSequencePos, &instance->i_sequenceDir,
                     &instance->i_imageindex, &instance->i_imagespeed, &instance->i_imagescalex, &instance->i_imagescaley,
                     &instance->i_imageangle, &instance->i_imagealpha})
        *f = r.F32();
    instance->i_imageblend = r.U32();
    instance->i_maskindex = r.I32();
    const float depth = r.F32();
    // Compared before i_depth is overwritten, as the change could not be seen afterwards. An
    // instance enters the list at most once, and a detached copy never does.
    if (depth != instance->i_depth && !detached) {
        if (std::find(g_DepthChangedList.begin(), g_DepthChangedList.end(), instance) == g_DepthChangedList.end())
            g_DepthChangedList.push_back(instance);
    }
    instance->i_depth = depth;
    instance->i_currentdepth = r.F32();
    for (float* f : {&instance->i_x, &instance->i_y, &instance->i_xstart, &instance->i_ystart, &instance->i_xprevious,
                     &instance->i_yprevious, &instance->i_direction, &instance->i_speed, &instance->i_friction,
                     &instance->i_gravitydir, &instance->i_gravity, &instance->i_hspeed, &instance->i_vspeed})
        *f = r.F32();
    // The same index order as in the writer: left, right, top, bottom.
    for (int index : {0, 2, 1, 3}) instance->i_bbox[index] = r.F32();
    if (r.I32())
        instance->m_Instflags |= INSTANCE_PERSISTENT;
    else
        instance->m_Instflags &= ~INSTANCE_PERSISTENT;
    for (int32_t& alarm : instance->i_timer) alarm = r.I32();
    if (r.I32()) {
        // Each call reads its own argument, so these statements must stay in the order of the
        // saved values.
        instance->SetPathIndex(r.I32());
        instance->SetPathPosition(r.F32());
        instance->SetPathPositionPrevious(r.F32());
        instance->SetPathSpeed(r.F32());
        instance->SetPathScale(r.F32());
        instance->SetPathOrientation(r.F32());
        instance->SetPathEndAction(r.I32());
        instance->SetPathXStart(r.F32());
        instance->SetPathYStart(r.F32());
        instance->SetTimelineIndex(r.I32());
        instance->SetTimelinePrevPosition(r.F32());
        instance->SetTimelinePosition(r.F32());
        instance->SetTimelineSpeed(r.F32());
    }
    // Saved as a signed 16-bit number; the cast brings the same bits back, so 65535 is stored as
    // -1 and returns as 65535.
    instance->m_nMouseOver = static_cast<uint16_t>(r.I16());
    instance->i_lastImageNumber = r.F32();
    if (r.failed) return Fail("Rollback state ends early (malformed input?).");
    if (!ReadVariables(r, AsObject(instance), AsObject(instance), true)) return false;
    // Done last, when the position and box are those of the saved frame. Instances outside the
    // tree have no entry to refresh.
    if (!detached && (instance->m_Instflags & INSTANCE_IN_TREE)) instance->RefreshCollision();
    return true;
}

bool RollbackStateDeserializer::ResolvePendingRefs()
{
    // Goes on after a missing instance so that the other values are still filled in; the missing
    // one stays undefined.
    for (const PendingRef& p : m_pending) {
        CInstance* found = InstanceIdMap_Find(p.id);
        if (found) {
            p.destination->pObj = AsObject(found);
            p.destination->kind = VALUE_OBJECT;
            continue;
        }
        const char* name = Object_Exists(p.objectIndex) ? Object_GetName(p.objectIndex) : nullptr;
        Fail(Format("Couldn't find instance %d of object %d (%s) referenced in rollback data.", p.id, p.objectIndex,
                    name ? name : "<undefined>"));
    }
    m_pending.clear();
    // Any error recorded by this reader makes the result false, including one from before this
    // call.
    return m_error.empty();
}

// --- Sections --------------------------------------------------------------------

std::vector<CInstance*> LiveManagedInstances()
{
    std::vector<CInstance*> out;
    if (!CurrentRoom) return out;
    // The order of the room's active list becomes the order of the records and of the id list, and
    // references are saved as positions in it. Dead, pending and deactivated instances are left
    // out.
    for (CInstance* i = CurrentRoom->activeInstances.first; i; i = i->i_roomnext)
        if (IsLiveManaged(i) && !(i->m_Instflags & INSTANCE_DEACTIVATED)) out.push_back(i);
    return out;
}

bool SaveManagedInstances(std::vector<uint8_t>& out, std::vector<int32_t>* idList, int32_t* count, std::string* error)
{
    const std::vector<CInstance*> instances = LiveManagedInstances();
    std::vector<int32_t> ids;
    ids.reserve(instances.size());
    for (const CInstance* i : instances) ids.push_back(i->i_id);
    // One serializer for all instances: an object held by two of them is written once and is still
    // shared after loading.
    RollbackStateSerializer serializer(ids);
    StateWriter w{out};
    // The section is appended to what out already holds, starting with the number of instances.
    w.I32(static_cast<int32_t>(instances.size()));
    bool ok = true;
    // Goes on after a failure, so the section stays complete and readable even when false is
    // returned.
    for (CInstance* i : instances) ok = serializer.WriteInstance(w, i) && ok;
    if (idList) *idList = std::move(ids);
    if (count) *count = static_cast<int32_t>(instances.size());
    if (!ok && error) *error = serializer.Error();
    return ok;
}

bool LoadManagedInstances(StateReader& r, const std::vector<int32_t>* idList, std::string* error)
{
    static const std::vector<int32_t> kNoIds;
    const std::vector<int32_t>& ids = idList ? *idList : kNoIds;
    {
        // The check runs on a copy, which leaves r at the start of the section. A malformed state
        // is refused here before anything in the room changes.
        StateReader check = r;
        if (!ValidateInstanceSection(check, ids.empty() ? -1 : static_cast<int32_t>(ids.size()), error)) return false;
    }
    const std::unordered_set<int32_t> saved(ids.begin(), ids.end());
    std::unordered_map<int32_t, CInstance*> kept;
    if (CurrentRoom) {
        for (CInstance* i = CurrentRoom->activeInstances.first; i;) {
            // Taken before the instance may be unlinked, which would break the walk.
            CInstance* next = i->i_roomnext;
            // Splits the present instances into those to reuse and those to remove. An instance
            // not in the list that already waits for destruction is unlinked only if its destroy
            // frame is still ahead: with i_destroyframe 50 it goes at CurrentFrame 48 but is left
            // alone at 50.
            if ((i->m_Instflags & INSTANCE_MANAGED) && !(i->m_Instflags & INSTANCE_DEAD)) {
                if (saved.count(i->i_id)) {
                    kept[i->i_id] = i;
                } else if (!(i->m_Instflags & INSTANCE_PENDING_DESTROY) || i->i_destroyframe > CurrentFrame) {
                    // Made after the saved frame: it leaves the room at once, without events.
                    if (i->m_Instflags & INSTANCE_PENDING_DESTROY) --PendingDeletionCount;
                    Room_UnlinkInstance(CurrentRoom, i, true);
                }
            }
            i = next;
        }
    }
    RollbackStateDeserializer reader(ids);
    const int32_t count = r.I32();
    bool ok = true;
    for (int32_t n = 0; ok && n < count; ++n) {
        CInstance* instance = nullptr;
        bool create = true;
        if (!ids.empty()) {
            // Record n belongs to ids[n]; the validator has made sure that there are as many
            // records as ids.
            auto found = kept.find(ids[static_cast<size_t>(n)]);
            if (found != kept.end()) {
                instance = found->second;
                create = false;
                // It was destroyed after the saved frame and comes back to life. The flag has to
                // be tested here, because ReadInstance replaces it with the saved flags and the
                // pending count would stay too high.
                if (instance->m_Instflags & INSTANCE_PENDING_DESTROY) {
                    instance->m_Instflags &= ~INSTANCE_PENDING_DESTROY;
                    --PendingDeletionCount;
                }
            }
        }
        if (!instance) {
            // The record's object (checked above) is the one the instance is made with.
            int32_t objectIndex = 0;
            // Looks ahead past the 4-byte flag word without moving the reader, since ReadInstance
            // reads the whole record itself. memcpy is used because the bytes need not be aligned.
            std::memcpy(&objectIndex, r.data + r.pos + 4, 4);
            instance = Room_CreateInstance(0, 0, objectIndex);
            if (!instance) {
                if (error) *error = "Memory allocation failed";
                return false;
            }
        }
        ok = reader.ReadInstance(r, instance, create);
        if (ok && !create) LayerManager::MoveInstanceToRecordedLayer(CurrentRoom, instance);
    }
    // Waits until all records are read, because a pointer may lead to an instance of a later
    // record.
    if (ok) ok = reader.ResolvePendingRefs();
    // The caller should pass an empty string; text that is already in it is not replaced.
    if (!ok && error && error->empty()) *error = reader.Error();
    return ok;
}

// Builds copies that stay out of the room, for looking at a state without loading it. After a
// false result out may still hold instances, which the caller has to free as well.
bool LoadDetachedInstances(StateReader& r, std::vector<CInstance*>* out)
{
    {
        StateReader check = r;
        if (!ValidateInstanceSection(check, -1, nullptr)) return false;
    }
    static const std::vector<int32_t> kNoIds;
    // Without ids a saved reference keeps its number: position 2 reads as reference 2, which is
    // the place of the instance in the section.
    RollbackStateDeserializer reader(kNoIds);
    // Set before the first record, so no copy enters the depth list or refreshes its collision.
    reader.detached = true;
    const int32_t count = r.I32();
    for (int32_t n = 0; n < count; ++n) {
        int32_t objectIndex = 0;
        std::memcpy(&objectIndex, r.data + r.pos + 4, 4);
        CInstance* instance = CInstance::Create(0, 0, n, objectIndex, false);
        if (!instance) return false;
        AddToObjectContainer(AsObject(instance));
        // Handed out before it is read, so FreeDetachedInstances also reaches one whose record
        // failed halfway.
        out->push_back(instance);
        if (!reader.ReadInstance(r, instance, false)) return false;
    }
    // References to instances of the room are not followed for a detached copy.
    return true;
}

void FreeDetachedInstances(std::vector<CInstance*>& instances)
{
    // Undoes the AddToObjectContainer of the loader; the pointers must not be used afterwards.
    for (CInstance* i : instances) RemoveFromObjectContainer(AsObject(i));
    instances.clear();
}

// --- Reference check ------------------------------------------------------------------

RollbackReferenceChecker::RollbackReferenceChecker(const std::vector<CInstance*>& instances)
{
    // These should be the instances that are going to be saved, since the warning foretells which
    // references WriteValue will turn into undefined.
    for (const CInstance* i : instances) m_ids.insert(i->i_id);
}

void RollbackReferenceChecker::CheckInstance(const CInstance* instance)
{
    for (const auto& [id, value] : SortedVariables(AsObject(const_cast<CInstance*>(instance))))
        CheckValue(AsObject(const_cast<CInstance*>(instance)), id, *value);
}

void RollbackReferenceChecker::CheckObject(const ScriptObject* object, int32_t variableId)
{
    // An object is visited once in the life of the checker. That ends cycles, and it also means
    // that a struct shared by several instances is reported only under the first variable that led
    // to it.
    if (!m_visited.insert(object).second) return;
    // The outer variable's id is passed on instead of the field's own. A missing instance inside a
    // struct held by 'inventory' is reported as 'inventory', the name found on the instance.
    for (const auto& [id, value] : SortedVariables(object)) CheckValue(object, variableId, *value);
}

void RollbackReferenceChecker::CheckValue(const ScriptObject* self, int32_t variableId, const RValue& value)
{
    switch (KindOf(value)) {
    case VALUE_ARRAY: {
        const RefArray* array = value.pRefArray;
        if (!array || !m_visited.insert(array).second) return;
        for (int32_t i = 0; i < array->length; ++i) CheckValue(self, variableId, array->items[i]);
        return;
    }
    case VALUE_OBJECT:
        // Instances are not entered; each one to be checked gets its own CheckInstance call.
        if (value.pObj && value.pObj->objectKind != OBJECT_KIND_INSTANCE) CheckObject(value.pObj, variableId);
        return;
    case VALUE_REF: {
        // The id is the low half of the value, as WriteValue takes it.
        const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(value.v64 & 0xFFFFFFFFu));
        if (m_ids.count(id)) return;
        const char* name = Variable_GetName(variableId);
        MainConsole->Output("Warning! Object referenced in variable '%s' does not exist in the current room. Likely "
                           "caused by creating the object in a different room. This reference will be replaced with "
                           "'undefined' in Rollback state.\n",
                           name ? name : "");
        // Counts references and not variables: an array with three missing instances adds three.
        // The value itself is left as it is.
        ++m_warnings;
        return;
    }
    default:
        return;
    }
}
