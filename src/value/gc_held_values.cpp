/*
 * Keeps lists linked through GCHeldTop; they must be destroyed in reverse order of construction,
 * innermost first.
 */
#include "value/gc_held_values.h"

GCHeldValues* GCHeldTop = nullptr;

GCHeldValues::GCHeldValues() : outer(GCHeldTop)
{
    GCHeldTop = this;
}

GCHeldValues::~GCHeldValues()
{
    for (RValue& v : values) FreeRValue(&v);
    GCHeldTop = outer;
}

void GCHeldValues::AddCopy(const RValue& v)
{
    values.emplace_back();
    CopyRValueWhole(&values.back(), &v);
}
