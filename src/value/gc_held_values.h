// Script values a built-in keeps in storage of its own while it calls script
// code (copies it walks, results not stored yet): each list is registered
// with the collector for its lifetime, also when a runtime error unwinds
// through it, and a collection inside the event marks from every value of
// every list registered.
#pragma once

#include <vector>

#include "value/rvalue.h"

struct GCHeldValues {
    GCHeldValues();
    // Releases the values and leaves the register.
    ~GCHeldValues();
    GCHeldValues(const GCHeldValues&) = delete;
    GCHeldValues& operator=(const GCHeldValues&) = delete;

    // Appends a counted copy of v.
    void AddCopy(const RValue& v);

    std::vector<RValue> values;
    GCHeldValues* outer;
};

// The innermost list registered (null when none is); each links to the one
// registered before it.
extern GCHeldValues* GCHeldTop;
