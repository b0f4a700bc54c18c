// DsGcProxy: the small collected object through which the collector sees the
// script values a data structure holds. A structure creates its proxy at its
// first collectable store, pins it in the object container, and detaches it
// (kind -1, unpinned) when it is cleared or destroyed; the collector then
// frees it like any unreachable object.
#pragma once

#include "data/ds_common.h"
#include "value/script_object.h"

constexpr int32_t OBJECT_KIND_DS_PROXY = 7;

class DsGcProxy : public ScriptObject {
public:
    DsGcProxy(DsKind kind, void* structure);
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    // The collector's release of an unreachable proxy: properties freed, then
    // the proxy deleted.
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    void Release();

    DsKind kind;
    void* structure;
};

// Hands every array, struct, method or accessor a structure holds to the
// collector's remembered list (defined with the structures).
void DsMarkStructure(DsKind kind, void* structure);

// Puts a value's collected payload on the collector's remembered list.
void DsMarkValue(const RValue* value);
