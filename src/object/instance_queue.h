// InstanceQueue: an intrusive doubly linked list of instances through one
// link record that each instance carries per queue, so queuing and
// unlinking never allocate. An instance is on a queue at most once;
// queuing it again moves it to the front.
#pragma once

class CInstance;
struct InstanceQueue;

struct InstanceQueueLink {
    CInstance* next = nullptr;
    CInstance* prev = nullptr;
    InstanceQueue* owner = nullptr;   // null while not queued
};

struct InstanceQueue {
    // Which link record of the instance this queue uses.
    InstanceQueueLink CInstance::*link;
    CInstance* first = nullptr;
    CInstance* last = nullptr;

    explicit InstanceQueue(InstanceQueueLink CInstance::*which) : link(which) {}
    InstanceQueue(const InstanceQueue&) = delete;
    InstanceQueue& operator=(const InstanceQueue&) = delete;

    void MoveToFront(CInstance* instance);
    void Unlink(CInstance* instance);
    // Unlinks every instance.
    void Clear();
    bool Contains(const CInstance* instance) const;
};
