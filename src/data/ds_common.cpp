/*
 * Holds the lock and error text that the structures share, and the part of the store protocol that
 * deals with the collector. A structure's proxy is created on first need, then named as owner
 * while a collectable value is copied in, or passed to the write barrier when a value is moved in.
 */
#include "data/ds_common.h"

#include <cstdarg>
#include <cstdio>

#include "core/debug_console.h"
#include "core/random_well512.h"

#include "data/ds_gc_proxy.h"
#include "value/gc_barrier.h"

const char* const DsErrorNoStructure = "Data structure with index does not exist.";

constinit RecursiveLock DsMutex;

void DsProxyRef::Ensure()
{
    if (proxy == nullptr) proxy = new DsGcProxy(kind, structure);
}

void DsProxyRef::Need(const RValue* value)
{
    if (proxy == nullptr && DsIsCollectable(value)) Ensure();
}

void DsProxyRef::Release()
{
    if (proxy == nullptr) return;
    proxy->Release();
    proxy = nullptr;
}

DsOwnerScope::DsOwnerScope(DsGcProxy* proxy, bool push) : pushed_(push)
{
    if (push) PushGCOwner(proxy);
}

DsOwnerScope::~DsOwnerScope()
{
    if (pushed_) PopGCOwner();
}

void DsStoreCollectable(DsProxyRef& owner, RValue* slot, const RValue* value)
{
    owner.Ensure();
    DsOwnerScope scope(owner.proxy);
    // Copied before the slot is freed, so storing a slot's own value back into it works.
    RValue copy;
    CopyRValueWhole(&copy, value);
    FreeRValue(slot);
    *slot = copy;
}

void DsAdopt(DsProxyRef& owner, RValue* slot, RValue* value)
{
    owner.Need(value);
    // Must precede the move, which leaves value undefined.
    if (DsIsCollectable(value) && value->pObj != nullptr) GCWriteBarrier(owner.proxy, value->pObj);
    DsMoveInto(slot, value);
}

void DsConsole(const char* fmt, ...)
{
    char line[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    MainConsole->Output("%s", line);
}

uint32_t DsRandomNext() { return RandomWell512::Next(); }
