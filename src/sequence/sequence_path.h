// The evaluation stack and sequence paths. Sequence code pushes every object
// it evaluates (sequence, track, keyframe, keyframe data, nested sequence...)
// and pops it on every way out, so a copy of the stack - a path - names one
// occurrence of a keyframe channel, also when the same nested sequence shows
// up several times. Sequence instances key what they create by path in a
// SequencePathMap (open addressing, Robin Hood probing, grown by doubling
// when the count passes 0.6 of the capacity). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

void SequenceEvalStack_Push(const void* object);
// Pops the top object; nothing on an empty stack.
void SequenceEvalStack_Pop();
int32_t SequenceEvalStack_Count();
// Whether the object is on the stack: a sequence being evaluated is not
// entered again through a nested occurrence of itself.
bool SequenceEvalStack_Contains(const void* object);

struct SequencePath {
    std::vector<const void*> elements;  // bottom of the stack first

    static SequencePath FromEvalStack();
    uint32_t Hash() const;
    bool operator==(const SequencePath& other) const { return elements == other.elements; }
};

template <typename V>
class SequencePathMap {
public:
    struct Slot {
        V value{};
        SequencePath key;
        uint32_t hash = 0;  // 0: empty
    };

    SequencePathMap() : m_slots(8) {}

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return static_cast<int32_t>(m_slots.size()); }

    // Slot index of the key, or -1.
    int32_t FindIndex(const SequencePath& key) const
    {
        const uint32_t h = StoredHash(key);
        const uint32_t mask = Mask();
        uint32_t i = h & mask;
        for (uint32_t distance = 0;; ++distance, i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.hash == 0) return -1;
            if (s.hash == h && s.key == key) return static_cast<int32_t>(i);
            if (Distance(i, s.hash) < distance) return -1;
        }
    }
    V* Find(const SequencePath& key)
    {
        const int32_t i = FindIndex(key);
        return i < 0 ? nullptr : &m_slots[static_cast<size_t>(i)].value;
    }

    // Inserts a copy of the key; an equal key has its value replaced.
    void Insert(const SequencePath& key, const V& value)
    {
        if (m_count > Threshold()) Grow();
        Slot carried{value, key, StoredHash(key)};
        if (Place(carried)) ++m_count;
    }

    void RemoveAt(int32_t index)
    {
        const uint32_t mask = Mask();
        uint32_t i = static_cast<uint32_t>(index);
        m_slots[i] = Slot{};
        for (uint32_t next = (i + 1) & mask; m_slots[next].hash != 0 && Distance(next, m_slots[next].hash) > 0;
             i = next, next = (next + 1) & mask) {
            m_slots[i] = std::move(m_slots[next]);
            m_slots[next] = Slot{};
        }
        --m_count;
    }

    void Clear()
    {
        for (Slot& s : m_slots) s = Slot{};
        m_count = 0;
    }

    // Occupied slots in slot order.
    template <typename F>
    void ForEach(F f)
    {
        for (Slot& s : m_slots)
            if (s.hash != 0) f(s.key, s.value);
    }

private:
    uint32_t Mask() const { return static_cast<uint32_t>(m_slots.size()) - 1; }
    int32_t Threshold() const { return static_cast<int32_t>(static_cast<float>(m_slots.size()) * 0.6f); }
    uint32_t Distance(uint32_t index, uint32_t hash) const { return (static_cast<uint32_t>(m_slots.size()) + index - (hash & Mask())) & Mask(); }
    // The 31-bit hash kept in a slot; a key whose hash is 0 is kept as 1, as
    // 0 marks an empty slot.
    static uint32_t StoredHash(const SequencePath& key)
    {
        const uint32_t h = key.Hash() & 0x7FFFFFFFu;
        return h == 0 ? 1 : h;
    }

    // Robin Hood placement; false when an equal key took the value.
    bool Place(Slot& carried)
    {
        const uint32_t mask = Mask();
        uint32_t i = carried.hash & mask;
        for (uint32_t distance = 0;; ++distance, i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.hash == 0) {
                s = std::move(carried);
                return true;
            }
            if (s.hash == carried.hash && s.key == carried.key) {
                s.value = carried.value;
                return false;
            }
            const uint32_t resident = Distance(i, s.hash);
            if (resident < distance) {
                std::swap(s, carried);
                distance = resident;
            }
        }
    }

    void Grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots = std::vector<Slot>(old.size() * 2);
        for (Slot& s : old)
            if (s.hash != 0) Place(s);
    }

    std::vector<Slot> m_slots;
    int32_t m_count = 0;
};
