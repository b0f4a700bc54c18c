/*
 * Queues the notifications of an animation state and delivers them to listeners later, in the
 * order they were added. The small functions append one item each, and drain walks the list, calls
 * the listeners and disposes of track entries that have ended. Listeners may add more items during
 * the walk, and these are delivered in the same pass.
 */
#include "skeleton/animation_state.h"

spEventQueue* spEventQueue_create(spAnimationState* state)
{
    spEventQueue* self = SP_NEW(spEventQueue);
    self->state = state;
    // Must not be 0, as growing works by doubling: 16 becomes 32 on the seventeenth item.
    self->objectsCapacity = 16;
    self->objects = SP_CALLOC(spEventQueueItem, self->objectsCapacity);
    return self;
}

void spEventQueue_free(spEventQueue* self)
{
    SP_FREE(self->objects);
    SP_FREE(self);
}

namespace {

void Append(spEventQueue* self, int type, spTrackEntry* entry, spEvent* event)
{
    if (self->objectsCount + 1 > self->objectsCapacity) {
        self->objectsCapacity *= 2;
        self->objects = SP_REALLOC(self->objects, spEventQueueItem, self->objectsCapacity);
    }
    self->objects[self->objectsCount++] = {type, entry, event};
}

// The entry's own listener hears of it before the state's listener does.
void Notify(spEventQueue* self, int type, spTrackEntry* entry, spEvent* event)
{
    spAnimationState* state = self->state;
    if (entry->listener) entry->listener(state, type, entry, event);
    if (state->listener) state->listener(state, type, entry, event);
}

}  // namespace

void spEventQueue_start(spEventQueue* self, spTrackEntry* entry)
{
    Append(self, SP_ANIMATION_START, entry, nullptr);
    // Start and end both raise this flag on the state; the other notifications leave it alone.
    self->state->animationsChanged = 1;
}

void spEventQueue_interrupt(spEventQueue* self, spTrackEntry* entry)
{
    Append(self, SP_ANIMATION_INTERRUPT, entry, nullptr);
}

void spEventQueue_end(spEventQueue* self, spTrackEntry* entry)
{
    Append(self, SP_ANIMATION_END, entry, nullptr);
    self->state->animationsChanged = 1;
}

void spEventQueue_dispose(spEventQueue* self, spTrackEntry* entry)
{
    Append(self, SP_ANIMATION_DISPOSE, entry, nullptr);
}

void spEventQueue_complete(spEventQueue* self, spTrackEntry* entry)
{
    Append(self, SP_ANIMATION_COMPLETE, entry, nullptr);
}

void spEventQueue_event(spEventQueue* self, spTrackEntry* entry, spEvent* event)
{
    Append(self, SP_ANIMATION_EVENT, entry, event);
}

// Drops pending items without notifying anyone or disposing of the entries they name.
void spEventQueue_clear(spEventQueue* self)
{
    self->objectsCount = 0;
}

void spEventQueue_drain(spEventQueue* self)
{
    // A listener that triggers another drain returns here at once, and the outer walk delivers
    // whatever it added.
    if (self->drainDisabled) return;
    self->drainDisabled = 1;
    // Listeners may append while the walk runs, moving the items: re-read them each step.
    for (int i = 0; i < self->objectsCount; ++i) {
        spEventQueueItem item = self->objects[i];
        switch (item.type) {
        case SP_ANIMATION_START:
        case SP_ANIMATION_INTERRUPT:
        case SP_ANIMATION_COMPLETE:
            Notify(self, item.type, item.entry, nullptr);
            break;
        case SP_ANIMATION_END:
            // An end also covers disposal, so the same entry must not be queued for dispose too.
            // The entry is released last, because the listeners still receive it.
            Notify(self, SP_ANIMATION_END, item.entry, nullptr);
            Notify(self, SP_ANIMATION_DISPOSE, item.entry, nullptr);
            spTrackEntry_dispose(item.entry);
            break;
        case SP_ANIMATION_DISPOSE:
            Notify(self, SP_ANIMATION_DISPOSE, item.entry, nullptr);
            spTrackEntry_dispose(item.entry);
            break;
        case SP_ANIMATION_EVENT:
            Notify(self, SP_ANIMATION_EVENT, item.entry, item.event);
            break;
        default:
            break;
        }
    }
    // Reset after the walk, since items appended during it take their place from this count.
    self->objectsCount = 0;
    self->drainDisabled = 0;
}
