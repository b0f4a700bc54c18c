// LayerGCProxy: the collected object through which the collector sees the
// objects a layer's begin script, end script and effect hold. A layer creates
// its proxy at the first object stored in one of them; releasing the layer
// detaches the proxy, which the collector then frees like any unreachable
// object.
#pragma once

#include "value/script_object.h"

struct CLayer;

class LayerGCProxy : public ScriptObject {
public:
    explicit LayerGCProxy(CLayer* layer);
    bool Mark(uint32_t* bitset, int32_t bitCount) override;
    void Free(bool deferred) override;
    void ThreadFree(bool deferred, GCDecrefList* decrefList) override;
    // Forgets the layer and leaves the object container.
    void Detach();

    CLayer* layer;
};
