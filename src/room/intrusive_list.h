// Intrusive doubly linked lists of the layer system: the nodes (layers,
// elements, pooled records) carry their own `next` and `prev` links, so
// linking and unlinking never allocate. A node is in at most one list.
#pragma once

#include <cstdint>

template <typename T>
struct IntrusiveList {
    T* first = nullptr;
    T* last = nullptr;
    int32_t count = 0;

    void PushFront(T* node)
    {
        ++count;
        node->next = first;
        node->prev = nullptr;
        if (first) first->prev = node;
        else last = node;
        first = node;
    }

    void PushBack(T* node)
    {
        ++count;
        node->prev = last;
        node->next = nullptr;
        if (last) last->next = node;
        else first = node;
        last = node;
    }

    void InsertAfter(T* anchor, T* node)
    {
        ++count;
        node->prev = anchor;
        node->next = anchor->next;
        if (anchor->next) anchor->next->prev = node;
        else last = node;
        anchor->next = node;
    }

    void InsertBefore(T* anchor, T* node)
    {
        if (anchor->prev) InsertAfter(anchor->prev, node);
        else PushFront(node);
    }

    // The node's own links are left as they were.
    void Unlink(T* node)
    {
        if (node->prev) node->prev->next = node->next;
        else first = node->next;
        if (node->next) node->next->prev = node->prev;
        else last = node->prev;
        --count;
    }

    // Splices an already linked chain of n nodes.
    void PushFrontChain(T* chainFirst, T* chainLast, int32_t n)
    {
        if (!first) {
            SetChain(chainFirst, chainLast, n);
            return;
        }
        InsertChainBefore(first, chainFirst, chainLast, n);
    }

    void PushBackChain(T* chainFirst, T* chainLast, int32_t n)
    {
        if (!last) {
            SetChain(chainFirst, chainLast, n);
            return;
        }
        InsertChainAfter(last, chainFirst, chainLast, n);
    }

    void InsertChainBefore(T* anchor, T* chainFirst, T* chainLast, int32_t n)
    {
        chainFirst->prev = anchor->prev;
        chainLast->next = anchor;
        if (anchor->prev) anchor->prev->next = chainFirst;
        else first = chainFirst;
        anchor->prev = chainLast;
        count += n;
    }

    void InsertChainAfter(T* anchor, T* chainFirst, T* chainLast, int32_t n)
    {
        chainLast->next = anchor->next;
        chainFirst->prev = anchor;
        if (anchor->next) anchor->next->prev = chainLast;
        else last = chainLast;
        anchor->next = chainFirst;
        count += n;
    }

    // Forgets every node (the caller has given them back first).
    void Reset()
    {
        first = last = nullptr;
        count = 0;
    }

    // True when walking the next links ever revisits a node.
    bool HasCycle() const
    {
        const T* slow = first;
        const T* fast = first;
        while (fast && fast->next) {
            slow = slow->next;
            fast = fast->next->next;
            if (slow == fast) return true;
        }
        return false;
    }

private:
    void SetChain(T* chainFirst, T* chainLast, int32_t n)
    {
        chainFirst->prev = nullptr;
        chainLast->next = nullptr;
        first = chainFirst;
        last = chainLast;
        count = n;
    }
};
