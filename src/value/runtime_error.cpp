#include "value/runtime_error.h"

#include <cstdarg>
#include <cstdio>

bool RuntimeErrorsSuppressed = false;
bool RuntimeErrorRaised = false;

void RaiseRuntimeError(const char* fmt, ...)
{
    if (RuntimeErrorsSuppressed) {
        RuntimeErrorRaised = true;
        return;
    }
    HVQESException exception;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(exception.message, sizeof(exception.message), fmt, args);
    va_end(args);
    throw exception;
}
