/*
 * Hash table from event keys to events, with open addressing in which an entry further from its
 * home slot displaces a nearer one. Find relies on that order to stop early, and Remove closes
 * gaps to preserve it. Each change bumps g_EventTablesStamp, which tells lookups cached elsewhere
 * that they are stale.
 */
#include "object/event_map.h"

#include "core/memory_manager.h"

uint64_t g_EventTablesStamp = 1;

EventMap::EventMap(int32_t initialCapacity) : capacity(initialCapacity) { Init(); }

EventMap::~EventMap() { Clear(); }

// Hash 0 marks an empty slot; the added 1 gives key 0 the hash 1.
int32_t EventMap::Hash(EventKey key)
{
    const uint64_t product = key * 0x9E3779B97F4A7C55ull;
    return static_cast<int32_t>(((product >> 32) + 1) & 0x7FFFFFFFu);
}

void EventMap::Init()
{
    // Works as a modulus only if capacity is a power of two; Grow doubles it.
    mask = capacity - 1;
    slots = static_cast<Slot*>(MemoryManager::Alloc(sizeof(Slot) * static_cast<size_t>(capacity), true));
    count = 0;
    threshold = static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
}

void EventMap::Clear()
{
    ++g_EventTablesStamp;
    MemoryManager::Free(slots);
    slots = nullptr;
    count = 0;
}

void EventMap::Grow()
{
    Slot* old = slots;
    const int32_t oldCapacity = capacity;
    capacity *= 2;
    Init();
    // Init set count to 0, and these inserts count the entries again.
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash > 0)
            Insert(old[i].key, old[i].value);
    MemoryManager::Free(old);
}

void EventMap::Insert(EventKey key, CEvent* value)
{
    ++g_EventTablesStamp;
    if (!slots)
        Init();
    // Capacity 8 has threshold 4, so the sixth insert doubles the table.
    if (count > threshold)
        Grow();
    ++count;
    Slot carried{value, key, Hash(key)};
    int32_t slot = carried.hash & mask;
    int32_t distance = 0;
    while (slots[slot].hash != 0) {
        const int32_t resident = ProbeDistance(slot);
        if (resident < distance) {
            const Slot displaced = slots[slot];
            slots[slot] = carried;
            carried = displaced;
            distance = resident;
        } else if (resident == distance && slots[slot].hash == carried.hash && slots[slot].key == carried.key) {
            slots[slot].value = carried.value;
            // The key was already present: its value is replaced and the early increment undone.
            --count;
            return;
        }
        slot = (slot + 1) & mask;
        ++distance;
    }
    slots[slot] = carried;
}

int32_t EventMap::Find(EventKey key) const
{
    if (!slots)
        return -1;
    const int32_t h = Hash(key);
    int32_t slot = h & mask;
    for (int32_t distance = 0; slots[slot].hash != 0; ++distance) {
        if (slots[slot].hash == h && slots[slot].key == key)
            return slot;
        // Insert would have displaced this nearer entry, so the key is absent.
        if (distance > ProbeDistance(slot))
            return -1;
        slot = (slot + 1) & mask;
    }
    return -1;
}

int32_t EventMap::Remove(EventKey key)
{
    ++g_EventTablesStamp;
    const int32_t found = Find(key);
    if (found < 0)
        return -1;
    int32_t hole = found;
    // Shifts followers back until an empty slot or an entry at home, so no probe chain breaks.
    for (;;) {
        const int32_t next = (hole + 1) & mask;
        if (slots[next].hash == 0 || ProbeDistance(next) == 0)
            break;
        slots[hole] = slots[next];
        hole = next;
    }
    slots[hole] = Slot{nullptr, 0, 0};
    --count;
    return found;
}
