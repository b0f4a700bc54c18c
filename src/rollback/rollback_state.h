// The instance section of a rollback game state: the managed instances of
// the room with their variables and every struct, array, method and curve
// they reach, written little-endian without padding. Objects are numbered in
// the order they are first met and written once, so shared and cyclic
// structures keep their shape; references to saved instances are written as
// their position in the saved id list.
//
// A state is checked whole (lengths, kinds, tags, object ids, instance
// positions, nesting) before anything of it is applied, so a damaged state
// is refused and never applied half. Errors are returned as texts; the
// caller raises them as runtime errors where a script can see them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "value/rvalue.h"

class CInstance;
class ScriptObject;

// Byte writer of a state: little-endian values appended to a vector.
struct StateWriter {
    std::vector<uint8_t>& out;

    void Bytes(const void* data, size_t size);
    void U8(uint8_t v) { Bytes(&v, 1); }
    void I16(int16_t v) { Bytes(&v, 2); }
    void I32(int32_t v) { Bytes(&v, 4); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void F32(float v) { Bytes(&v, 4); }
    void F64(double v) { Bytes(&v, 8); }
    void U64(uint64_t v) { Bytes(&v, 8); }
    void Text(const char* text);
    void PatchI32(size_t at, int32_t v);
};

// Checked byte reader: a read past the end sets `failed` and gives zero.
struct StateReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool failed = false;

    bool Take(void* out, size_t n);
    uint8_t U8();
    int16_t I16();
    int32_t I32();
    uint32_t U32();
    float F32();
    double F64();
    uint64_t U64();
    // A zero-terminated text inside the data; null (failed) when unterminated.
    const char* Text();
    size_t Left() const { return size - pos; }
};

// Nesting of arrays and objects beyond which a state is neither written nor read.
inline constexpr int32_t kStateMaxDepth = 1024;

enum StateReferenceKind : uint8_t { kRefNew = 0, kRefSeen = 1, kRefSelf = 2, kRefNone = 3 };

class RollbackStateSerializer {
public:
    // Saved instances are numbered 0, 1, 2, ... in list order for references.
    explicit RollbackStateSerializer(const std::vector<int32_t>& instanceIds);
    RollbackStateSerializer() = default;

    bool WriteInstance(StateWriter& w, CInstance* instance);
    bool WriteValue(StateWriter& w, ScriptObject* self, const RValue& value);
    // True when nothing more is to be written (self or an object written before).
    bool WriteObjectRef(StateWriter& w, ScriptObject* self, ScriptObject* object);
    bool WriteObjectVariables(StateWriter& w, ScriptObject* self, const ScriptObject* object);

    const std::string& Error() const { return m_error; }

private:
    bool Fail(std::string text);
    bool WriteObject(StateWriter& w, ScriptObject* self, ScriptObject* object);

    std::unordered_map<int32_t, int32_t> m_instanceIndex;
    bool m_mapInstances = false;
    std::unordered_map<const ScriptObject*, int32_t> m_objectIds;
    int32_t m_nextObjectId = 0;
    int32_t m_depth = 0;
    std::string m_error;
};

// The set variables of an object in ascending id order (slots and map).
std::vector<std::pair<int32_t, RValue*>> SortedVariables(const ScriptObject* object);

// Checks a value or an instance section without applying anything. idCount
// is the length of the id list the references index (-1: no mapping).
bool ValidateStateValue(StateReader& r, int32_t idCount, std::string* error);
bool ValidateInstanceSection(StateReader& r, int32_t idCount, std::string* error);

class RollbackStateDeserializer {
public:
    explicit RollbackStateDeserializer(const std::vector<int32_t>& idList) : m_ids(idList) {}

    // The record into a live instance (create: apply the record's object).
    bool ReadInstance(StateReader& r, CInstance* instance, bool create);
    bool ReadValue(StateReader& r, ScriptObject* self, ScriptObject* owner, RValue* out);
    // Stores the instances referenced before they existed; false with the
    // missing-instance text when one is still missing.
    bool ResolvePendingRefs();

    const std::string& Error() const { return m_error; }
    // Set for instances outside the room: no depth or collision upkeep.
    bool detached = false;

private:
    struct PendingRef {
        RValue* destination;
        int32_t id;
        int32_t objectIndex;
    };
    bool Fail(std::string text);
    bool ReadObject(StateReader& r, ScriptObject* self, ScriptObject* owner, RValue* out);
    ScriptObject* CreateObject(int32_t kind, ScriptObject* owner);
    bool ReadObjectRef(StateReader& r, ScriptObject* self, ScriptObject* owner, int32_t kind, ScriptObject** out,
                       bool* isNew);
    bool ReadCurveData(StateReader& r, ScriptObject* object);
    bool ReadVariables(StateReader& r, ScriptObject* self, ScriptObject* object, bool dropOthers);

    const std::vector<int32_t>& m_ids;
    std::unordered_map<int32_t, ScriptObject*> m_objects;
    std::vector<PendingRef> m_pending;
    std::string m_error;
};

// The instance section of the current room's live managed instances, and
// the id list (count, then ids) that loading takes back.
bool SaveManagedInstances(std::vector<uint8_t>& out, std::vector<int32_t>* idList, int32_t* count,
                          std::string* error);
// Brings the room's managed instances to the section: instances not saved
// are destroyed, saved ones read back (created again when gone). idList null
// or empty: every record makes a new instance. The section is checked whole
// first; false with the error text when it is refused or a reference is missing.
bool LoadManagedInstances(StateReader& r, const std::vector<int32_t>* idList, std::string* error);

// Records of a section read into standalone instances (not in the room),
// for the state reports; references to instances are left empty. The
// instances are freed by FreeDetachedInstances.
bool LoadDetachedInstances(StateReader& r, std::vector<CInstance*>* out);
void FreeDetachedInstances(std::vector<CInstance*>& instances);

// The live managed instances of the current room, in room order.
std::vector<CInstance*> LiveManagedInstances();

// Warns, through the debug console, about references held by variables to
// instances outside the given set (they are saved as undefined).
class RollbackReferenceChecker {
public:
    explicit RollbackReferenceChecker(const std::vector<CInstance*>& instances);
    void CheckInstance(const CInstance* instance);
    void CheckValue(const ScriptObject* self, int32_t variableId, const RValue& value);
    int32_t Warnings() const { return m_warnings; }

private:
    void CheckObject(const ScriptObject* object, int32_t variableId);

    std::unordered_set<int32_t> m_ids;
    std::unordered_set<const void*> m_visited;
    int32_t m_warnings = 0;
};
