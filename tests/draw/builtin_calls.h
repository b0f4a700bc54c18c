// Calling the graphics built-ins by name, as the interpreter does, with the
// results released at the end of each test.
#pragma once

#include <string>
#include <vector>

#include "value/rvalue.h"

RValue Num(double d);
RValue Str(const char* text);

class BuiltinCalls {
public:
    BuiltinCalls();
    ~BuiltinCalls();
    // Self and other are the given instance (none by default).
    RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr);
    double Real(const char* name, std::vector<RValue> args);
    // The runtime error the call raised, "" when none.
    std::string ErrorOf(const char* name, std::vector<RValue> args, CInstance* self = nullptr);
    std::vector<double> Values(const RValue& v);

private:
    std::vector<RValue> kept_;
};
