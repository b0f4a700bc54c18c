// Buffer tests: the built-ins registered once, and a read-back helper.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/buffer.h"
#include "data/buffer_builtins.h"
#include "data/buffer_table.h"
#include "ds_test_util.h"

inline void EnsureBuffersRegistered()
{
    static bool done = false;
    if (done) return;
    done = true;
    EnsureDsRegistered();
    RegisterBufferFunctions();
    RegisterBufferCompressFunctions();
}

// Calls a buffer built-in by name.
inline Val BufCall(const char* name, std::initializer_list<Val> args = {})
{
    EnsureBuffersRegistered();
    return CallArgs(name, args);
}

inline std::string BufCallError(const char* name, std::initializer_list<Val> args = {})
{
    return ErrorOf([&] { BufCall(name, args); });
}

// The first n bytes of a buffer.
inline std::vector<uint8_t> Bytes(const IBuffer& b, int32_t n)
{
    return std::vector<uint8_t>(b.data, b.data + n);
}

// Reads a value back and gives it as an owned value.
inline Val ReadBack(IBuffer& b, int32_t type, int32_t* code = nullptr)
{
    RValue out;
    const int32_t c = b.Read(type, &out);
    if (code != nullptr) *code = c;
    Val v(out);
    FreeRValue(&out);
    return v;
}
