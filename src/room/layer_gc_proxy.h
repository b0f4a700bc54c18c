// LayerGCProxy: the collected object through which the collector sees the
// objects a layer's begin script, end script and effect hold. A layer creates
// its proxy at the first object stored in one of them; releasing the layer
// detaches the proxy, which the collector then frees like any unreachable
// object.
#pragma once

#include "value/gc_proxy.h"

struct CLayer;

// Puts the objects the layer's three values hold on the collector's
// remembered list.
void GCProxy_MarkHeld(const CLayer* layer);
class LayerGCProxy : public OwnerGCProxy<CLayer, GCProxy_MarkHeld> {
public:
    using OwnerGCProxy::OwnerGCProxy;
};
