// The printf-style runtime-error entry used by every built-in and by the
// interpreter, and the script exception that carries a value across native
// code.
//
// RaiseRuntimeError: while RuntimeErrorsSuppressed is set it only sets
// RuntimeErrorRaised; otherwise it formats the message (cut to 1023
// characters) and hands it to PresentRuntimeError. The presenter is
// installed by the interpreter (which composes the full error text and
// throws it as an exception object); until then the bare message is thrown.
// DebugPrint formats once and writes the text unchanged to MainConsole.
#pragma once

#include <cstddef>

#include "value/rvalue.h"

// The native exception: the thrown script value and the short message of
// the runtime error that made it ("" for values thrown by script).
struct HVQESException {
    static constexpr size_t kMessageSize = 1024;
    char message[kMessageSize];
    RValue value;

    HVQESException();
    HVQESException(const char* text, const RValue* thrown);
    HVQESException(const HVQESException& other);
    HVQESException& operator=(const HVQESException& other);
    ~HVQESException();
};

extern bool RuntimeErrorsSuppressed;
extern bool RuntimeErrorRaised;

[[gnu::format(printf, 1, 2)]] void RaiseRuntimeError(const char* fmt, ...);
// Composes and throws (or shows) the error text of a formatted message.
void PresentRuntimeError(const char* message);
using RuntimeErrorPresenter = void (*)(const char* message);
void SetRuntimeErrorPresenter(RuntimeErrorPresenter presenter);

[[gnu::format(printf, 1, 2)]] void DebugPrint(const char* fmt, ...);
