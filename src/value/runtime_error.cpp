/*
 * Carries a runtime error from a formatted message to a C++ throw, through a replaceable function
 * pointer that starts out as, and falls back to, a plain throw. The exception owns a counted
 * reference to its script value, which its constructors take and its destructor gives back. Copies
 * therefore keep the value's count balanced on their own.
 */
#include "value/runtime_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/debug_console.h"

bool RuntimeErrorsSuppressed = false;
bool RuntimeErrorRaised = false;

namespace {

void ThrowMessage(const char* message)
{
    throw HVQESException(message, nullptr);
}

RuntimeErrorPresenter Presenter = ThrowMessage;

} // namespace

HVQESException::HVQESException()
{
    message[0] = '\0';
    InitUnset(value);
}

HVQESException::HVQESException(const char* text, const RValue* thrown)
{
    std::snprintf(message, sizeof message, "%s", text != nullptr ? text : "");
    if (thrown != nullptr) CopyRValueWhole(&value, thrown);
    else InitUnset(value);
}

HVQESException::HVQESException(const HVQESException& other)
{
    std::memcpy(message, other.message, sizeof message);
    // The new object's value is still raw memory, so it needs the whole copy; AssignRValue would
    // first release whatever its stray bytes seemed to hold.
    CopyRValueWhole(&value, &other.value);
}

HVQESException& HVQESException::operator=(const HVQESException& other)
{
    if (this == &other) return *this;
    std::memcpy(message, other.message, sizeof message);
    AssignRValue(&value, &other.value);
    return *this;
}

HVQESException::~HVQESException()
{
    FreeRValue(&value);
}

void SetRuntimeErrorPresenter(RuntimeErrorPresenter presenter)
{
    Presenter = presenter != nullptr ? presenter : ThrowMessage;
}

void PresentRuntimeError(const char* message)
{
    Presenter(message != nullptr ? message : "");
}

void RaiseRuntimeError(const char* fmt, ...)
{
    if (RuntimeErrorsSuppressed) {
        // Nothing is thrown in this case: control returns to the caller, which must be able to go
        // on.
        RuntimeErrorRaised = true;
        return;
    }
    char message[HVQESException::kMessageSize];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    PresentRuntimeError(message);
}

void DebugPrint(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    MainConsole->Output("%s", text);
}
