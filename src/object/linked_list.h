// SLinkedList: a doubly linked list of item pointers. Items are appended
// after the last node and iteration starts at the first node, so items come
// in the order they were added. The list never owns its items.
#pragma once

#include <cstdint>

template <typename T>
struct SLinkedList {
    struct Node {
        Node* next;       // towards later additions
        Node* previous;
        T* item;
    };

    Node* first = nullptr;
    Node* last = nullptr;
    int32_t count = 0;

    SLinkedList() = default;
    ~SLinkedList() { Clear(); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    void Add(T* item)
    {
        Node* node = new Node{nullptr, last, item};
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
        ++count;
    }

    // Unlinks and frees the first node holding the item; true when found.
    bool Remove(T* item)
    {
        for (Node* n = first; n; n = n->next) {
            if (n->item != item)
                continue;
            if (n->previous)
                n->previous->next = n->next;
            else
                first = n->next;
            if (n->next)
                n->next->previous = n->previous;
            else
                last = n->previous;
            delete n;
            --count;
            return true;
        }
        return false;
    }

    // Frees every node; the items are left alone.
    void Clear()
    {
        Node* n = first;
        while (n) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        first = last = nullptr;
        count = 0;
    }
};
