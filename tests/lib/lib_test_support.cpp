/*
 * Calls native built-ins with owned argument copies, much as the interpreter does, and turns
 * results, raised errors and function names into forms that tests can compare.
 */
#include "lib_test_support.h"

#include <cstring>

Val Arr(std::initializer_list<Val> elements)
{
    Val a;
    CreateArrayRValue(&a.v, CreateRefArray());
    for (const Val& e : elements) a.v.pRefArray->Push(&e.v);
    return a;
}

Val Call(TRoutine f, std::initializer_list<Val> args)
{
    std::vector<Val> owned(args.begin(), args.end());
    std::vector<RValue> raw;
    // The raw list only borrows the values; owned releases them when the call is over.
    for (Val& v : owned) raw.push_back(v.v);
    // Name the running built-in as the interpreter does, for the fetchers' messages.
    CurrentBuiltinName = nullptr;
    // The first table entry with this function supplies the name; an unregistered function leaves
    // it null.
    for (int32_t i = 0; i < BuiltinFunctionCount && !CurrentBuiltinName; ++i)
        if (BuiltinFunctions[i].function == f) CurrentBuiltinName = BuiltinFunctions[i].name;
    Val result;
    f(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
    return result;
}

std::string CallError(TRoutine f, std::initializer_list<Val> args)
{
    return ErrorOf([&] { Call(f, args); });
}

std::vector<double> Numbers(const Val& a)
{
    std::vector<double> out;
    for (int32_t i = 0; i < a.Length(); ++i) out.push_back(a.At(i).val);
    return out;
}

int32_t FunctionIndex(const char* name)
{
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i)
        if (std::strcmp(BuiltinFunctions[i].name, name) == 0) return i;
    return -1;
}
