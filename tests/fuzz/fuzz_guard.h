// Runs one reader of a fuzz target: a script error it raises on malformed
// input is an answer, not a fault, so it is caught here.
#pragma once

#include "value/runtime_error.h"

template <typename Read>
void FuzzGuarded(Read read)
{
    try {
        read();
    } catch (const HVQESException&) {
    }
}
