/*
 * Keeps one program-wide copy of the installed functions, handed out by reference.
 */
#include "sequence/sequence_services.h"

namespace {

SequenceServices g_Services;

} // namespace

void SequenceServices_Set(const SequenceServices& services)
{
    g_Services = services;
}

const SequenceServices& SequenceServices_Get()
{
    return g_Services;
}
