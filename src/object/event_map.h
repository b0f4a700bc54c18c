// An object's events keyed by EventKey: an open-addressing map with Robin
// Hood probing. The hash of a key is the high 32 bits of key *
// 0x9E3779B97F4A7C55, plus 1, bit 31 cleared; a stored hash of 0 marks an
// empty slot. The map grows (doubling) before an insertion once the count
// exceeds 0.6 of the capacity. It never owns the CEvent records it holds.
#pragma once

#include <cstdint>

struct CEvent;

// Moves on whenever an event map gains, loses or clears an entry or the
// object table gains or loses an object: an event looked up under a key
// while it holds one value is the event under that key still.
extern uint64_t g_EventTablesStamp;

// Event type in the high 32 bits, subtype in the low 32.
using EventKey = uint64_t;

inline EventKey MakeEventKey(int32_t type, int32_t subtype)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) | static_cast<uint32_t>(subtype);
}
inline int32_t EventKeyType(EventKey key) { return static_cast<int32_t>(key >> 32); }
inline int32_t EventKeySubtype(EventKey key) { return static_cast<int32_t>(key & 0xFFFFFFFFu); }

struct EventMap {
    struct Slot {
        CEvent* value;
        EventKey key;
        int32_t hash;
    };

    explicit EventMap(int32_t capacity = 8);
    ~EventMap();
    EventMap(const EventMap&) = delete;
    EventMap& operator=(const EventMap&) = delete;

    // Allocates `capacity` empty slots (capacity already set).
    void Init();
    // Inserts, or replaces the value of a present key.
    void Insert(EventKey key, CEvent* value);
    // Slot index of the key, or -1.
    int32_t Find(EventKey key) const;
    // The key's slot, or null. The slot found last is tried first: a pass
    // over the instances of one object asks for the same event again and again.
    Slot* FindSlot(EventKey key) const
    {
        if (static_cast<uint32_t>(lastFound) < static_cast<uint32_t>(capacity) && slots) {
            Slot& s = slots[lastFound];
            if (s.hash != 0 && s.key == key)
                return &s;
        }
        const int32_t slot = Find(key);
        if (slot < 0)
            return nullptr;
        lastFound = slot;
        return &slots[slot];
    }
    // Removes the key by shifting later entries back; the slot it held, or -1.
    int32_t Remove(EventKey key);
    void Grow();
    // Frees the slot array; Init must run before the map is used again.
    void Clear();

    static int32_t Hash(EventKey key);
    int32_t ProbeDistance(int32_t slot) const { return (capacity + slot - (slots[slot].hash & mask)) & mask; }

    int32_t capacity;
    int32_t count = 0;
    int32_t mask = 0;
    int32_t threshold = 0;
    Slot* slots = nullptr;
    // The slot FindSlot found last (any value; checked before use).
    mutable int32_t lastFound = -1;
};
