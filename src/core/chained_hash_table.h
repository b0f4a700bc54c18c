// Bucket-and-list table keyed by a 32-bit integer (the global table of
// instances by id uses it). The bucket of a key is key AND mask, without
// hashing; each bucket is a doubly linked list kept in insertion order.
// There are 512 buckets; a table made growing doubles them whenever its
// count passes their number, so that dense keys (instance ids) keep short
// chains. Keys sharing a bucket keep their insertion order through growth.
// Values are objects the table may dispose of on removal, by mode:
//   0 keep the value;
//   1 delete it (virtual destructor and release);
//   2 release its memory without running a destructor;
//   3 run its destructor, then release its memory.
#pragma once

#include <cstdint>
#include <new>

template <typename T>
class ChainedHashTable {
public:
    struct Node {
        Node* previous;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket {
        Node* head;
        Node* tail;
    };

    static constexpr int32_t kBucketCount = 512;

    explicit ChainedHashTable(bool grows = false) : m_grows(grows) { Init(); }
    ~ChainedHashTable() {
        Clear();
        delete[] m_buckets;
    }
    ChainedHashTable(const ChainedHashTable&) = delete;
    ChainedHashTable& operator=(const ChainedHashTable&) = delete;

    void Init() {
        if (m_buckets == nullptr) m_buckets = new Bucket[kBucketCount]();
        m_mask = kBucketCount - 1;
        m_count = 0;
    }

    void Insert(int32_t key, T* value) {
        Bucket& b = m_buckets[key & m_mask];
        Node* node = new Node{b.tail, nullptr, key, value};
        if (b.tail != nullptr) b.tail->next = node;
        else b.head = node;
        b.tail = node;
        ++m_count;
        if (m_grows && m_count > m_mask + 1) Grow();
    }

    T* Find(int32_t key) const {
        Node* node = FindNode(key);
        return node == nullptr ? nullptr : node->value;
    }

    Node* FindNode(int32_t key) const {
        for (Node* n = m_buckets[key & m_mask].head; n != nullptr; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }

    // Unlinks the first node with the key; false when there is none.
    bool Remove(int32_t key, int mode) {
        Node* node = FindNode(key);
        if (node == nullptr) return false;
        RemoveNode(node, mode);
        return true;
    }

    void RemoveNode(Node* node, int mode) {
        Bucket& b = m_buckets[node->key & m_mask];
        if (node->previous != nullptr) node->previous->next = node->next;
        else b.head = node->next;
        if (node->next != nullptr) node->next->previous = node->previous;
        else b.tail = node->previous;
        Dispose(node->value, mode);
        delete node;
        --m_count;
    }

    // Deletes every value and node, walking the buckets from last to first.
    void Clear() {
        if (m_buckets == nullptr) return;
        for (int32_t i = m_mask; i >= 0; --i) {
            Node* n = m_buckets[i].head;
            while (n != nullptr) {
                Node* next = n->next;
                delete n->value;
                delete n;
                n = next;
            }
            m_buckets[i] = Bucket{};
        }
        m_count = 0;
    }

    int32_t Count() const { return m_count; }
    int32_t Mask() const { return m_mask; }
    const Bucket& BucketAt(int32_t index) const { return m_buckets[index & m_mask]; }

private:
    // Doubles the buckets. The nodes of new bucket k all come from old
    // bucket k AND the old mask, walked in order, so each chain keeps it.
    void Grow() {
        const int32_t mask = m_mask * 2 + 1;
        Bucket* buckets = new Bucket[mask + 1]();
        for (int32_t i = 0; i <= m_mask; ++i) {
            for (Node* n = m_buckets[i].head; n != nullptr;) {
                Node* next = n->next;
                Bucket& b = buckets[n->key & mask];
                n->previous = b.tail;
                n->next = nullptr;
                if (b.tail != nullptr) b.tail->next = n;
                else b.head = n;
                b.tail = n;
                n = next;
            }
        }
        delete[] m_buckets;
        m_buckets = buckets;
        m_mask = mask;
    }

    static void Dispose(T* value, int mode) {
        if (value == nullptr) return;
        switch (mode) {
            case 1: delete value; break;
            case 2: ::operator delete(static_cast<void*>(value)); break;
            case 3:
                value->~T();
                ::operator delete(static_cast<void*>(value));
                break;
            default: break;
        }
    }

    int32_t m_mask = 0;
    int32_t m_count = 0;
    Bucket* m_buckets = nullptr;
    bool m_grows = false;
};

// Shutdown release of the global instance-id table: deletes the values in
// bucket order (front to back within a bucket), then clears the table. A
// node without a value ends the ordered walk; Clear releases the rest.
template <typename T>
void ReleaseGlobalObjectTable(ChainedHashTable<T>& table) {
    for (int32_t i = 0; i <= table.Mask(); ++i) {
        auto* n = table.BucketAt(i).head;
        while (n != nullptr) {
            if (n->value == nullptr) {
                table.Clear();
                return;
            }
            auto* next = n->next;
            table.RemoveNode(n, 1);
            n = next;
        }
    }
    table.Clear();
}
