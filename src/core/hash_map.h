// Open-addressing hash maps with Robin Hood probing.
//
// One template serves every keyed lookup of the engine: 32-bit integer keys
// (IntHashMap, also the property map of script objects), object pointer keys
// (ObjectPtrMap / PtrHashMap) and zero-terminated names (StringHashMap, whose
// key texts are owned by the caller and never copied).
//
// Rules shared by all instances:
// - capacity is a power of two; the map grows by doubling when, before an
//   insertion, count exceeds trunc(capacity * 0.6f);
// - a stored hash of 0 marks an empty slot, used slots hold 1..0x7FFFFFFF;
//   a key whose hash computes to 0 is stored with hash 1 instead;
// - lookups stop as soon as the probe count exceeds the resident's distance;
// - removal shifts the following displaced entries one slot back (no
//   tombstones);
// - a map made with EntryCallback as its last parameter carries a callback
//   (SetCallback) that sees (key, value) of a slot before its contents are
//   replaced or removed, and every used slot when the map is cleared; other
//   maps have no room for one, so that their header is 24 bytes;
// - the shape is a tag the map's owner gives an arrangement of its keys:
//   every operation that may move, add or remove a key sets it back to 0, so
//   a shape other than 0 still names the arrangement it was given for;
// - a compact map (InitCompact) keeps at most 4 entries in an array of 2 or
//   4 slots, in the order of the slots a map of 8 slots would hold them in,
//   and remembers those places: every operation gives the order, the
//   places and the growth of a map of 8 slots, and once a fifth key goes in
//   it becomes that map. Its Capacity() is the length of its array, below 8.
// Maps are not locked; each instance is used from one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/hash.h"
#include "core/memory_manager.h"

// Slot layouts follow the engine's records: value, key, hash.
template <typename K, typename V>
struct HashMapSlot {
    V value;
    K key;
    int32_t hash;
};

// Name slots also keep the name's byte length (in what would otherwise be
// padding), so a lookup compares lengths before it compares texts.
template <>
struct HashMapSlot<const char*, int32_t> {
    int32_t value;
    const char* key;
    int32_t hash;
    uint32_t length;
};

// Key operations. A probe is the key prepared once per operation: its hash
// in the map's form (0 mapped to 1) and whatever else speeds up comparisons.
// Matches tests a used slot against a probe; Stamp writes the probe's extra
// fields into a slot that receives the key.
template <typename K, uint32_t (*HashFn)(K)>
struct ScalarKeyOps {
    struct Probe {
        K key;
        int32_t hash;
    };

    static uint32_t Hash(K key) { return HashFn(key); }
    static Probe MakeProbe(K key) {
        const uint32_t h = HashFn(key);
        return Probe{key, static_cast<int32_t>(h == 0 ? 1u : h)};
    }
    template <typename V>
    static bool Matches(const HashMapSlot<K, V>& s, const Probe& p) { return s.hash == p.hash && s.key == p.key; }
    template <typename V>
    static void Stamp(HashMapSlot<K, V>&, const Probe&) {}
    template <typename V>
    static Probe ProbeOf(const HashMapSlot<K, V>& s) { return Probe{s.key, s.hash}; }
};

inline uint32_t HashIntKey(uint32_t key) { return (key * 0x1E3779B1u + 1u) & 0x7FFFFFFFu; }
inline uint32_t HashPtrKey(const void* key) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) >> 6) * 7u + 1u) & 0x7FFFFFFFu;
}

using IntKeyOps = ScalarKeyOps<uint32_t, HashIntKey>;
using PtrKeyOps = ScalarKeyOps<const void*, HashPtrKey>;

struct StringKeyOps {
    struct Probe {
        const char* key;
        int32_t hash;
        uint32_t length;
    };
    using NameSlot = HashMapSlot<const char*, int32_t>;

    static uint32_t Hash(const char* key) { return HashString(key) & 0x7FFFFFFFu; }
    // One pass for the length, which both the hash and the comparisons use.
    static Probe MakeProbe(const char* key) {
        if (key == nullptr) return Probe{nullptr, 1, 0};
        const size_t length = std::strlen(key);
        const uint32_t h = MurmurHash3_32(key, static_cast<int32_t>(length), 0) & 0x7FFFFFFFu;
        return Probe{key, static_cast<int32_t>(h == 0 ? 1u : h), static_cast<uint32_t>(length)};
    }
    static bool Matches(const NameSlot& s, const Probe& p) {
        if (s.hash != p.hash || s.length != p.length) return false;
        if (s.key == p.key) return true;
        return s.key != nullptr && p.key != nullptr && SameBytes(s.key, p.key, p.length);
    }
    // Byte equality of two texts of n bytes each, in words: with hash and
    // length equal already, a call into memcmp costs more than the compare.
    static bool SameBytes(const char* a, const char* b, uint32_t n) {
        if (n >= 8) {
            for (uint32_t i = 0; i + 8 < n; i += 8)
                if (Load<uint64_t>(a + i) != Load<uint64_t>(b + i)) return false;
            return Load<uint64_t>(a + n - 8) == Load<uint64_t>(b + n - 8);
        }
        if (n >= 4)
            return Load<uint32_t>(a) == Load<uint32_t>(b) && Load<uint32_t>(a + n - 4) == Load<uint32_t>(b + n - 4);
        for (uint32_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    template <typename T>
    static T Load(const char* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void Stamp(NameSlot& s, const Probe& p) { s.length = p.length; }
    static Probe ProbeOf(const NameSlot& s) { return Probe{s.key, s.hash, s.length}; }
};

// A map's word on the entries it lets go: nothing, or (EntryCallback) a
// call of the function its owner set, if any.
struct NoEntryCallback {
    template <typename K, typename V>
    void operator()(K*, V*) const {}
};

template <typename K, typename V>
struct EntryCallback {
    void (*function)(K* key, V* value) = nullptr;
    void operator()(K* key, V* value) const {
        if (function != nullptr) function(key, value);
    }
};

template <typename K, typename V, typename KeyOps, typename Callback = NoEntryCallback>
class HashMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "hash map keys and values are plain data");
    static constexpr bool kCallsBack = !std::is_empty_v<Callback>;

public:
    using Slot = HashMapSlot<K, V>;

    explicit HashMap(int32_t initialCapacity = 8) { Init(initialCapacity); }
    // A compact map with room for `entries` (InitCompact).
    struct Compact {
        int32_t entries;
    };
    explicit HashMap(Compact compact) { InitCompact(compact.entries); }
    ~HashMap() { Clear(); }
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;

    // Allocates capacity cleared slots (rounded up to a power of two, at
    // least 8). Previous contents are cleared first.
    void Init(int32_t initialCapacity) {
        Clear();
        int32_t cap = kCompactPlaces;
        while (cap < initialCapacity) cap <<= 1;
        m_slots = AllocSlots(cap);
        SetCapacity(m_slots == nullptr ? 0 : cap);
        m_count = 0;
        m_shape = 0;
    }

    // Makes the map an empty compact map with room for `entries` (a map of
    // 8 slots when they are more than a compact map holds).
    void InitCompact(int32_t entries) {
        if (entries > kCompactMost) {
            Init(kCompactPlaces);
            return;
        }
        Clear();
        const int32_t length = entries <= 2 ? 2 : kCompactMost;
        m_slots = AllocSlots(length);
        m_capacity = m_slots == nullptr ? 0 : length;
        m_count = 0;
        m_threshold = 0;
        m_shape = 0;
    }

    bool IsCompact() const { return m_capacity > 0 && m_capacity < kCompactPlaces; }

    Slot* Find(K key) const { return Find(KeyOps::MakeProbe(key)); }

    // Find with the key's probe made once by the caller, who may look the
    // same key up in several maps of the same key kind.
    Slot* Find(const typename KeyOps::Probe& probe) const {
        if (m_slots == nullptr) return nullptr;
        if (IsCompact()) {
            for (int32_t i = 0; i < m_count; ++i)
                if (KeyOps::Matches(m_slots[i], probe)) return &m_slots[i];
            return nullptr;
        }
        const int32_t mask = Mask();
        int32_t index = probe.hash & mask;
        for (int32_t i = 0;; ++i) {
            Slot& s = m_slots[index];
            if (s.hash == 0) return nullptr;
            if (KeyOps::Matches(s, probe)) return &s;
            if (i > Distance(index, s.hash)) return nullptr;
            index = (index + 1) & mask;
        }
    }

    // Find for scalar keys that first tries the slot at index `hint` (where
    // a caller found the key before, in this map or in another of the same
    // layout); `hint` becomes the index of the slot found.
    [[gnu::always_inline]] Slot* FindHinted(K key, int32_t& hint) const {
        if (static_cast<uint32_t>(hint) < static_cast<uint32_t>(m_capacity)) {
            Slot& s = m_slots[hint];
            if (s.hash != 0 && s.key == key) return &s;
        }
        Slot* s = Find(key);
        if (s != nullptr) hint = static_cast<int32_t>(s - m_slots);
        return s;
    }

    // Index of the key's slot, or -1 when absent.
    int32_t FindIndex(K key) const {
        const Slot* s = Find(key);
        return s == nullptr ? -1 : static_cast<int32_t>(s - m_slots);
    }

    // Inserts, or replaces the value of an existing key (the callback sees
    // the old contents first). A cleared map is initialised again.
    void Insert(K key, V value) {
        if (m_slots == nullptr) Init(8);
        if (m_slots == nullptr) return;
        m_shape = 0;
        if (IsCompact()) {
            if (Slot* s = Find(KeyOps::MakeProbe(key))) {
                m_callback(&s->key, &s->value);
                s->value = value;
                return;
            }
            InsertNew(key, value);
            return;
        }
        if (m_count > m_threshold) Grow();
        if (m_count >= m_capacity) return;  // growth failed and the map is full
        ++m_count;
        const Slot carried = Carried(key, value);
        if (PlaceInMap<true>(carried)) --m_count;
    }

    // Insert of a key the caller knows the map does not hold: the probe
    // does not compare keys. Places entries where Insert would.
    void InsertNew(K key, V value) {
        if (m_slots == nullptr) Init(8);
        if (m_slots == nullptr) return;
        m_shape = 0;
        if (IsCompact() && m_count == m_capacity) Widen();
        if (IsCompact()) {
            if (m_count == m_capacity) return;  // widening failed and the map is full
            const Slot carried = Carried(key, value);
            if (!PlaceAtFreeHome(carried)) PlaceCompact(carried);
            return;
        }
        if (m_count > m_threshold) Grow();
        if (m_count >= m_capacity) return;  // growth failed and the map is full
        ++m_count;
        const Slot carried = Carried(key, value);
        PlaceInMap<false>(carried);
    }

    // The slots that `n` distinct keys take when inserted one by one with
    // InsertNew into this map emptied, at its capacity (at most
    // kPlanCapacity), without it growing: true with their indices in `at`;
    // false when they would make it grow. The map is left as it is.
    // For a compact map each index also carries, above its low 3 bits, the
    // entry's place in the map of 8 slots.
    static constexpr int32_t kPlanCapacity = 16;
    bool PlanEmpty(const K* keys, int32_t n, int32_t* at) {
        if (IsCompact()) return PlanCompact(keys, n, at);
        if (m_slots == nullptr || m_capacity > kPlanCapacity || n < 0 || n - 1 > m_threshold) return false;
        Slot scratch[kPlanCapacity] = {};
        for (int32_t i = 0; i < n; ++i) {
            Place<false>(scratch, Mask(), Carried(keys[i], V{}));
        }
        for (int32_t i = 0; i < n; ++i) {
            at[i] = -1;
            for (int32_t j = 0; j < m_capacity; ++j)
                if (scratch[j].hash != 0 && KeyOps::Matches(scratch[j], KeyOps::MakeProbe(keys[i]))) at[i] = j;
            if (at[i] < 0) return false;
        }
        return true;
    }

    // The entries InsertNew would make for the keys PlanEmpty planned (`at`),
    // values aside, and the slots they go to: a caller filling many maps,
    // empty and of the capacity they had for PlanEmpty, by one plan makes
    // them once and fills each map with FillPlanned, without probing. Returns
    // the word a compact map keeps the entries' places in.
    int32_t PlanEntries(const K* keys, const int32_t* at, int32_t n, Slot* entries, int32_t* index) const {
        const bool compact = IsCompact();
        uint32_t places = 0;
        for (int32_t i = 0; i < n; ++i) {
            const typename KeyOps::Probe probe = KeyOps::MakeProbe(keys[i]);
            index[i] = compact ? at[i] & 7 : at[i];
            if (compact) places |= static_cast<uint32_t>(at[i] >> 3) << (8 * index[i]);
            entries[i] = Slot{};
            entries[i].key = keys[i];
            entries[i].hash = probe.hash;
            KeyOps::Stamp(entries[i], probe);
        }
        return static_cast<int32_t>(places);
    }

    // Fills this map with the values at the entries, slots and places word
    // PlanEntries made.
    void FillPlanned(const Slot* entries, const int32_t* index, const V* values, int32_t n, int32_t places) {
        for (int32_t i = 0; i < n; ++i) {
            Slot& s = m_slots[index[i]];
            s = entries[i];
            s.value = values[i];
        }
        if (IsCompact()) m_threshold = places;
        m_count = n;
        m_shape = 0;
    }

    void Remove(K key) {
        const int32_t index = FindIndex(key);
        if (index >= 0) RemoveAt(index);
    }

    // Removes the entry at a used slot found earlier.
    void RemoveAt(int32_t index) {
        if (m_slots == nullptr || index < 0 || index >= m_capacity || m_slots[index].hash == 0) return;
        m_callback(&m_slots[index].key, &m_slots[index].value);
        m_shape = 0;
        if (IsCompact()) {
            Slot places[kCompactPlaces] = {};
            Expand(places);
            ShiftBack(places, kCompactPlaces - 1, PlaceOf(index));
            Pack(places);
            return;
        }
        ShiftBack(m_slots, Mask(), index);
        --m_count;
    }

    void Grow() {
        if (IsCompact()) Widen(true);
        if (!IsCompact()) Rehash(m_capacity * 2);
    }

    // Reduces the capacity once the map has become sparse: when
    // count * triggerFactor < capacity, the map is rehashed into
    // max(floor, the smallest power of two >= trunc(count * 1.6666666)).
    // Defaults are the object container's rule; the collector's generation
    // sets use floor 16 and factor 16.
    void Shrink(int32_t floor = 8, int32_t triggerFactor = 4) {
        if (m_slots == nullptr || m_capacity <= floor) return;
        if (static_cast<int64_t>(m_count) * triggerFactor >= m_capacity) return;
        const int32_t wanted = static_cast<int32_t>(static_cast<double>(m_count) * 1.6666666);
        int32_t target = floor;
        while (target < wanted) target <<= 1;
        if (target < m_capacity) Rehash(target);
    }

    // Runs the callback on every used slot and releases the slot array.
    void Clear() {
        if (m_slots == nullptr) return;
        if constexpr (kCallsBack) {
            for (int32_t i = 0; i < m_capacity; ++i)
                if (m_slots[i].hash != 0) m_callback(&m_slots[i].key, &m_slots[i].value);
        }
        MemoryManager::Free(m_slots);
        m_slots = nullptr;
        m_capacity = m_count = m_threshold = 0;
        m_shape = 0;
    }

    // Empties the map without the callback, keeping its slot array: a slot
    // whose hash is 0 is empty whatever else it holds, so only the hashes
    // are cleared (those of the smallest array, the usual one, unrolled).
    void Forget() {
        if (m_capacity == 8) {
#pragma GCC unroll 8
            for (int32_t i = 0; i < 8; ++i) m_slots[i].hash = 0;
        } else {
            for (int32_t i = 0; i < m_capacity; ++i) m_slots[i].hash = 0;
        }
        m_count = 0;
        m_shape = 0;
        if (IsCompact()) m_threshold = 0;
    }

    // Moves the slot array into `fresh`, room for Capacity() slots, the
    // entries keeping their places; returns the old array, which the caller
    // frees.
    Slot* MoveSlots(Slot* fresh) {
        std::memcpy(static_cast<void*>(fresh), m_slots, sizeof(Slot) * static_cast<size_t>(m_capacity));
        Slot* old = m_slots;
        m_slots = fresh;
        return old;
    }

    // Cursor iteration in slot order: returns the next used slot at or after
    // cursor and moves cursor past it; null at the end.
    Slot* Next(int32_t& cursor) const {
        for (; cursor >= 0 && cursor < m_capacity; ++cursor)
            if (m_slots[cursor].hash != 0) return &m_slots[cursor++];
        return nullptr;
    }

    // As Next, but stops once `yielded` reaches count, so a walk ends at the
    // last entry instead of the end of the slot array.
    Slot* NextCounted(int32_t& cursor, int32_t& yielded) const {
        if (yielded >= m_count) return nullptr;
        Slot* s = Next(cursor);
        if (s != nullptr) ++yielded;
        return s;
    }

    // The n-th used slot in slot order (0-based), or null.
    Slot* At(int32_t n) const {
        if (n < 0 || n >= m_count) return nullptr;
        for (int32_t i = 0; i < m_capacity; ++i)
            if (m_slots[i].hash != 0 && n-- == 0) return &m_slots[i];
        return nullptr;
    }

    void SetCallback(void (*function)(K* key, V* value))
        requires kCallsBack
    {
        m_callback.function = function;
    }
    uint32_t Shape() const { return m_shape; }
    void SetShape(uint32_t shape) { m_shape = shape; }
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    int32_t Threshold() const { return m_threshold; }
    Slot* Slots() const { return m_slots; }

    // Probe distance of the slot at index holding hash h.
    int32_t Distance(int32_t index, int32_t h) const { return (m_capacity + index - (h & Mask())) & Mask(); }

private:
    // The slots a compact map stands for, and the most entries it holds.
    static constexpr int32_t kCompactPlaces = 8;
    static constexpr int32_t kCompactMost = 4;

    int32_t Mask() const { return m_capacity - 1; }

    // A compact map's entry at `index`: its place in the map of 8 slots.
    int32_t PlaceOf(int32_t index) const { return static_cast<int32_t>((static_cast<uint32_t>(m_threshold) >> (8 * index)) & 0xFFu); }

    // The compact map's entries laid out in the map of 8 slots.
    void Expand(Slot* places) const {
        for (int32_t i = 0; i < m_count; ++i) places[PlaceOf(i)] = m_slots[i];
    }

    // Takes the entries of the map of 8 slots back into the compact array,
    // in slot order.
    void Pack(const Slot* places) {
        int32_t n = 0;
        uint32_t at = 0;
        for (int32_t p = 0; p < kCompactPlaces; ++p) {
            if (places[p].hash == 0) continue;
            m_slots[n] = places[p];
            at |= static_cast<uint32_t>(p) << (8 * n);
            ++n;
        }
        for (int32_t i = n; i < m_capacity; ++i) m_slots[i] = Slot{};
        m_count = n;
        m_threshold = static_cast<int32_t>(at);
    }

    // A new entry into a compact map with room for it, in the usual case
    // where its home place is free: the map of 8 slots puts it there and
    // moves nothing, so it goes into the array after the entries of lower
    // places, and its place into the places word at the same index. False,
    // the map left as it was, when the home place is taken.
    bool PlaceAtFreeHome(const Slot& carried) {
        const int32_t home = carried.hash & (kCompactPlaces - 1);
        int32_t at = 0;
        for (; at < m_count; ++at) {
            const int32_t place = PlaceOf(at);
            if (place == home) return false;
            if (place > home) break;
        }
        for (int32_t i = m_count; i > at; --i) m_slots[i] = m_slots[i - 1];
        m_slots[at] = carried;
        const uint32_t places = static_cast<uint32_t>(m_threshold);
        const uint32_t before = places & ((1u << (8 * at)) - 1u);
        const uint32_t after = places & ~before;
        m_threshold = static_cast<int32_t>(before | (static_cast<uint32_t>(home) << (8 * at)) | (after << 8));
        ++m_count;
        return true;
    }

    // A new entry into a compact map with room for it, whatever its home:
    // placed in the map of 8 slots it stands for, which may move others.
    // Out of line, as few inserts need it.
    [[gnu::noinline]] void PlaceCompact(const Slot& carried) {
        Slot places[kCompactPlaces] = {};
        Expand(places);
        Place<false>(places, kCompactPlaces - 1, carried);
        Pack(places);
    }

    // A full compact map gets the longer array, or, holding its most (or
    // when `whole`), becomes the map of 8 slots it stands for.
    [[gnu::noinline]] void Widen(bool whole = false) {
        const bool full = whole || m_capacity >= kCompactMost;
        const int32_t length = full ? kCompactPlaces : kCompactMost;
        Slot* fresh = AllocSlots(length);
        if (fresh == nullptr) return;
        for (int32_t i = 0; i < m_count; ++i) fresh[full ? PlaceOf(i) : i] = m_slots[i];
        MemoryManager::Free(m_slots);
        m_slots = fresh;
        if (full) SetCapacity(length);
        else m_capacity = length;
    }

    // Removal from `slots`: the entries after the hole that are away from
    // their home slot move one slot back (no tombstones).
    static void ShiftBack(Slot* slots, int32_t mask, int32_t hole) {
        for (;;) {
            const int32_t next = (hole + 1) & mask;
            const Slot& n = slots[next];
            if (n.hash == 0 || ((mask + 1 + next - (n.hash & mask)) & mask) == 0) break;
            slots[hole] = n;
            hole = next;
        }
        slots[hole] = Slot{};
    }

    bool PlanCompact(const K* keys, int32_t n, int32_t* at) {
        if (n < 0 || n > m_capacity) return false;
        Slot places[kCompactPlaces] = {};
        for (int32_t i = 0; i < n; ++i) {
            Place<false>(places, kCompactPlaces - 1, Carried(keys[i], V{}));
        }
        int32_t index = 0;
        for (int32_t p = 0; p < kCompactPlaces; ++p) {
            if (places[p].hash == 0) continue;
            for (int32_t i = 0; i < n; ++i)
                if (KeyOps::Matches(places[p], KeyOps::MakeProbe(keys[i]))) at[i] = index | (p << 3);
            ++index;
        }
        return index == n;
    }

    static Slot* AllocSlots(int32_t capacity) {
        return static_cast<Slot*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity) * sizeof(Slot), true));
    }

    void SetCapacity(int32_t capacity) {
        m_capacity = capacity;
        m_threshold = static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
    }

    // Place into this map's slots, its usual case inline: an entry whose
    // home slot is empty goes there (where the probe would put it).
    template <bool Replace>
    [[gnu::always_inline]] bool PlaceInMap(const Slot& carried) {
        Slot& home = m_slots[carried.hash & Mask()];
        if (home.hash == 0) {
            home = carried;
            return false;
        }
        return PlaceInMapProbing<Replace>(carried);
    }

    // PlaceInMap's probe, and Rehash, out of line: the inserts that reach
    // them keep their usual way short.
    template <bool Replace>
    [[gnu::noinline]] bool PlaceInMapProbing(Slot carried) {
        return Place<Replace>(m_slots, Mask(), carried);
    }

    // The slot an entry takes: its key, value, hash and stamp.
    static Slot Carried(K key, V value) {
        const typename KeyOps::Probe probe = KeyOps::MakeProbe(key);
        Slot carried{};
        carried.value = value;
        carried.key = key;
        carried.hash = probe.hash;
        KeyOps::Stamp(carried, probe);
        return carried;
    }

    // Robin Hood placement into `slots`. Returns true when an existing key
    // was replaced (only looked for when Replace is set).
    template <bool Replace>
    bool Place(Slot* slots, int32_t mask, Slot carried) {
        int32_t dist = 0;
        int32_t index = carried.hash & mask;
        for (;;) {
            Slot& s = slots[index];
            if (s.hash == 0) {
                s = carried;
                return false;
            }
            const int32_t resident = (mask + 1 + index - (s.hash & mask)) & mask;
            if (resident < dist) {
                const Slot displaced = s;
                s = carried;
                carried = displaced;
                dist = resident + 1;
            } else if (Replace && resident == dist && KeyOps::Matches(s, KeyOps::ProbeOf(carried))) {
                m_callback(&s.key, &s.value);
                s = carried;
                return true;
            } else {
                ++dist;
            }
            index = (index + 1) & mask;
        }
    }

    [[gnu::noinline]] void Rehash(int32_t newCapacity) {
        Slot* old = m_slots;
        const int32_t oldCapacity = m_capacity;
        Slot* fresh = AllocSlots(newCapacity);
        if (fresh == nullptr) return;
        m_shape = 0;
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i].hash > 0) Place<false>(fresh, newCapacity - 1, old[i]);
        MemoryManager::Free(old);
        m_slots = fresh;
        SetCapacity(newCapacity);
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    uint32_t m_shape = 0;
    // A compact map keeps the places of its entries here instead, a byte
    // each (PlaceOf).
    int32_t m_threshold = 0;
    Slot* m_slots = nullptr;
    [[no_unique_address]] Callback m_callback;
};

template <typename V>
using IntHashMap = HashMap<uint32_t, V, IntKeyOps>;

template <typename V>
using PtrHashMap = HashMap<const void*, V, PtrKeyOps>;

template <typename V>
using ObjectPtrMap = HashMap<const void*, V, PtrKeyOps>;

using StringHashMap = HashMap<const char*, int32_t, StringKeyOps>;
