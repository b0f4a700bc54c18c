// Shared set-up for the value tests: fresh variable name tables and helpers
// that capture runtime-error texts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "error_capture.h"
#include "value/rvalue.h"
#include "value/runtime_error.h"
#include "value/variable_names.h"

class ValueTest : public ::testing::Test {
protected:
    // The name tables live for the whole run, as in a game: shared prototypes
    // made by one test keep the slot ids they were given.
    void SetUp() override
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    }
    void TearDown() override { ArrayOwnerToken = 0; }
};

inline RValue Str(const char* text)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    CreateStringRValue(&v, text);
    return v;
}

inline RValue Num(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}
