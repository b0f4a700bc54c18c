#include "sequence/sequence_table.h"

bool Sequence_Prepare()
{
    return true;
}

void PerformSequenceEvents(int32_t, int32_t) {}

void Sequence_DispatchBroadcasts() {}

void Sequence_DispatchMoments() {}

void Sprite_DispatchBroadcasts() {}
