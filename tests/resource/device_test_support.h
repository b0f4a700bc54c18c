// Set-up shared by the device and hash built-in tests: the device
// registrar's built-ins registered once and the name tables they need.
#pragma once

#include <gtest/gtest.h>

#include "../room/builtin_call.h"
#include "resource/device_registrar.h"
#include "value/variable_names.h"

inline void RegisterDeviceFunctionsOnce()
{
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    int32_t id = -1;
    if (!FindFunctionIndex("md5_string_utf8", &id)) RegisterDeviceFunctions();
}

inline RValue Text(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

// The string result of a call, or "<not a string>".
inline std::string TextOf(const Call& call)
{
    return KindOf(call.result) == VALUE_STRING ? GetStringOrEmpty(&call.result) : "<not a string>";
}
