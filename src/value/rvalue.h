// The script value: a 16-byte record {8-byte payload, flags word, kind word}.
// Counted kinds (string, array, object: mask 0x46 on the low 5 bits of the
// kind word) are copied, assigned and released only through CopyRValue,
// AssignRValue and FreeRValue; every other kind is a plain 8-byte copy.
// RefString is the reference-counted text holder behind string values.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct RefString;
struct RefArray;
class ScriptObject;
class CInstance;

enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_REF = 15,
    VALUE_UNSET = 0xFFFFFF,
};

constexpr uint32_t KIND_MASK = 0xFFFFFF;
constexpr uint32_t COUNTED_KINDS_MASK = 0x46;

// Flag bits of a value (property attributes on values stored in objects).
constexpr uint32_t RVF_ENUMERABLE = 0x1;
constexpr uint32_t RVF_CONFIGURABLE = 0x2;
constexpr uint32_t RVF_WRITABLE = 0x4;
constexpr uint32_t RVF_OWNED_PTR = 0x8;

// Base of everything a kind 3 value may own (flag 0x8): released through the
// virtual deleting destructor.
class OwnedPointee {
public:
    virtual ~OwnedPointee() = default;
};

struct RValue {
    union {
        double val;
        int64_t v64;
        int32_t v32;
        void* ptr;
        RefString* pRefString;
        RefArray* pRefArray;
        ScriptObject* pObj;
        OwnedPointee* pOwned;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue is 16 bytes");
static_assert(std::is_trivially_copyable_v<RValue>, "RValue is trivially copyable");

// CInstance derives from ScriptObject as its first and only base, so the
// two pointers are interchangeable where the instance type is not visible.
inline ScriptObject* AsObject(CInstance* instance) { return reinterpret_cast<ScriptObject*>(instance); }
inline CInstance* AsInstance(ScriptObject* object) { return reinterpret_cast<CInstance*>(object); }

inline uint32_t KindOf(const RValue& v) { return v.kind & KIND_MASK; }
inline bool IsCountedKindWord(uint32_t kindWord) { return ((1u << (kindWord & 31)) & COUNTED_KINDS_MASK) != 0; }
// GetRValueKind: the kind word masked with 0xFFFFFF.
inline uint32_t GetRValueKind(const RValue* v) { return v->kind & KIND_MASK; }

inline void InitUnset(RValue& v) { v.v64 = 0; v.flags = 0; v.kind = VALUE_UNSET; }
inline void InitUndefined(RValue& v) { v.v64 = 0; v.flags = 0; v.kind = VALUE_UNDEFINED; }
inline void InitReal(RValue& v, double d) { v.val = d; v.flags = 0; v.kind = VALUE_REAL; }
inline void InitBool(RValue& v, bool b) { v.val = b ? 1.0 : 0.0; v.flags = 0; v.kind = VALUE_BOOL; }
inline void InitInt32(RValue& v, int32_t i) { v.v64 = 0; v.v32 = i; v.flags = 0; v.kind = VALUE_INT32; }
inline void InitInt64(RValue& v, int64_t i) { v.v64 = i; v.flags = 0; v.kind = VALUE_INT64; }
inline void InitPtr(RValue& v, void* p) { v.ptr = p; v.flags = 0; v.kind = VALUE_PTR; }
inline void InitNull(RValue& v) { v.v64 = 0; v.flags = 0; v.kind = VALUE_NULL; }

// The reference-counted text holder. length is the text's length up to its
// terminating zero; a negative length marks a text the holder does not own
// (never freed by it). Holders made here keep their text in the same block,
// right after the holder; blocks of up to 512 bytes are a power of two in
// size, so text can often be appended in place. Counts are atomic because the
// collector's worker thread releases holders too. A holder whose count
// stands at kLastingCount is never counted nor freed: the interpreter's
// shared constant texts, which last as long as the process.
struct RefString {
    static constexpr int32_t kLastingCount = INT32_MAX;

    const char* text;
    std::atomic<int32_t> refCount;
    int32_t length;

    // A holder with a count of 1 whose text of length bytes follows it in one
    // block; the text is zero-terminated and otherwise left for the caller.
    static RefString* New(size_t length);
    // A holder with a count of 1 and its own copy of the length bytes at text.
    static RefString* Copy(const char* text, size_t length);
    // A holder with a count of 1 and no text.
    static RefString* NewTextless();
    // A new holder with a count of 1 whose text is a's followed by b's; either
    // may be null or textless and counts as empty.
    static RefString* Join(const RefString* a, const RefString* b);
    // The holder of a's text followed by b's, taking over the caller's
    // references to both (either may be null or textless and counts as
    // empty): a's text grows in place when AppendInPlace can take b's, else
    // b's text in front when PrependInPlace can take a's, else a new holder
    // is made (Join).
    static RefString* Concat(RefString* a, RefString* b);
    static void Release(RefString* holder);
    // Appends the length bytes at more to the text of a holder whose only
    // reference the caller holds, when the holder's block has room for them;
    // false, leaving the holder as it was, otherwise.
    static bool AppendInPlace(RefString* holder, const char* more, size_t length);
    // The same, putting the bytes in front of the holder's text.
    static bool PrependInPlace(RefString* holder, const char* more, size_t length);
    // Within the allocator's moves (MemoryManager::BeginMoves), on the main
    // thread between frames: a copy, at a lower address of its pool, of a
    // holder whose only reference the caller holds and whose text lies in
    // its own block; the old block goes back with the moves. Null, leaving
    // the holder as it was, otherwise. The caller repoints its value.
    static RefString* MoveLower(RefString* holder);
    // The length of the text in bytes, 0 without text.
    size_t TextLength() const
    {
        if (text == nullptr) return 0;
        return length >= 0 ? static_cast<size_t>(length) : std::strlen(text);
    }
    void AddRef()
    {
        if (refCount.load(std::memory_order_relaxed) != kLastingCount) refCount.fetch_add(1, std::memory_order_relaxed);
    }
};
static_assert(sizeof(RefString) == 16, "RefString is 16 bytes");

// The opaque token of the running script scope, used for copy-on-write of arrays.
extern int64_t ArrayOwnerToken;

void CopyRValueSlow(RValue* dest, const RValue* src);
void FreeRValueSlow(RValue* v);

// Takes the reference that one more bitwise copy of v holds (a string's or
// an array's count, an array's owner, the collector's barrier), for copies
// moved as raw bytes to places an RValue may not be aligned for.
void RetainRValueSlow(const RValue* v);

// Copies the payload of a counted kind from src into dest (which holds
// nothing counted); the caller has copied kind word and flags already.
inline void CopyRValue(RValue* dest, const RValue* src)
{
    if (IsCountedKindWord(src->kind)) CopyRValueSlow(dest, src);
}

// Releases a value's payload by kind; does not reset the kind word.
inline void FreeRValue(RValue* v)
{
    // Strings and arrays, plus kind 3 which may own its pointee; objects
    // (the third counted kind) are the collector's and hold nothing to release.
    if ((1u << (v->kind & 31)) & ((1u << VALUE_STRING) | (1u << VALUE_ARRAY) | (1u << VALUE_PTR))) FreeRValueSlow(v);
}

// Releases dest, then copies src into it (kind, flags, payload).
inline void AssignRValue(RValue* dest, const RValue* src)
{
    if (dest == src) return;
    RValue tmp = *src;
    if (IsCountedKindWord(src->kind)) CopyRValueSlow(&tmp, src);
    FreeRValue(dest);
    *dest = tmp;
}

// Copies a whole value (kind, flags, payload with references) into dest,
// which holds nothing counted.
inline void CopyRValueWhole(RValue* dest, const RValue* src)
{
    *dest = *src;
    if (IsCountedKindWord(src->kind)) CopyRValueSlow(dest, src);
}

void SetStringRValue(RValue* v, const char* text);
void CreateStringRValue(RValue* v, const char* text);
const char* GetStringOrEmpty(const RValue* v);
