// The printf-style runtime-error entry used by every built-in and by the
// interpreter. While RuntimeErrorsSuppressed is set it only sets
// RuntimeErrorRaised; otherwise it formats the message (cut to 1023
// characters) and throws it as the script exception HVQESException.
#pragma once

#include <cstddef>

// The script exception that script errors and `throw` raise and the run loops catch.
struct HVQESException {
    static constexpr size_t kMessageSize = 1024;
    char message[kMessageSize];
};

extern bool RuntimeErrorsSuppressed;
extern bool RuntimeErrorRaised;

[[gnu::format(printf, 1, 2)]] void RaiseRuntimeError(const char* fmt, ...);
