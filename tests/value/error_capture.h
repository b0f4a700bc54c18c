// Captures the text of a runtime error raised by a call, for tests of any unit
// that reports errors through the runtime-error service.
#pragma once

#include <string>

#include "value/runtime_error.h"

// Runs f and returns the runtime-error text it raised ("" when none).
template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}
