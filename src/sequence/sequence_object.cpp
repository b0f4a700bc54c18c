/*
 * Gives sequence objects change serials from the counter that animation curves use, so both kinds
 * compare on one scale. IsNewerThan refreshes a stale object before comparing, and Pull lifts a
 * child's newer serial into its owner.
 */
#include "sequence/sequence_object.h"

#include <algorithm>

#include "sequence/animcurve.h"

int64_t SequenceSerial_Next()
{
    return AnimCurve_NextSerial();
}

int64_t SequenceSerial_Current()
{
    return AnimCurve_CurrentSerial();
}

SequenceObject::SequenceObject(int32_t kind)
{
    objectKind = kind;
    RegisterNewObject(this);
    serial = refreshStamp = SequenceSerial_Next();
}

void SequenceObject::Free(bool deferred)
{
    PreFree();
    FreeProperties(deferred, nullptr);
    delete this;
}

void SequenceObject::ThreadFree(bool deferred, GCDecrefList* decrefList)
{
    FreeProperties(deferred, decrefList);
    delete this;
}

bool SequenceObject::IsNewerThan(int64_t stamp)
{
    // Refresh is skipped while the counter has not moved since the last one.
    if (refreshStamp < SequenceSerial_Current()) {
        Refresh();
        refreshStamp = SequenceSerial_Current();
    }
    return stamp < serial;
}

void SequenceObject::Pull(SequenceObject* child)
{
    // IsNewerThan may refresh the child, so its serial is read only afterwards.
    if (child && child->IsNewerThan(serial)) serial = std::max(serial, child->serial);
}
