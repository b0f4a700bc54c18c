/*
 * Maintains a doubly linked list threaded through a link member inside each instance, so queueing
 * allocates nothing. The link's owner tells which queue holds the instance.
 */
#include "object/instance_queue.h"

#include "object/instance.h"

void InstanceQueue::MoveToFront(CInstance* instance)
{
    Unlink(instance);
    InstanceQueueLink& l = instance->*link;
    l.owner = this;
    l.prev = nullptr;
    l.next = first;
    if (first)
        (first->*link).prev = instance;
    else
        last = instance;
    first = instance;
}

void InstanceQueue::Unlink(CInstance* instance)
{
    InstanceQueueLink& l = instance->*link;
    if (l.owner != this)
        return;
    if (l.prev)
        (l.prev->*link).next = l.next;
    else
        first = l.next;
    if (l.next)
        (l.next->*link).prev = l.prev;
    else
        last = l.prev;
    // Resetting the link drops the owner, so a repeated Unlink returns early.
    l = InstanceQueueLink{};
}

void InstanceQueue::Clear()
{
    // Unlink advances first, which ends the loop.
    while (first)
        Unlink(first);
}

bool InstanceQueue::Contains(const CInstance* instance) const
{
    return (instance->*link).owner == this;
}
