/*
 * Finds built-ins by name, registering their groups on demand, and calls them with a chosen self.
 */
#include "misc_test_support.h"

#include "lib/date_builtins.h"
#include "lib/gc_builtins.h"
#include "lib/http_builtins.h"
#include "object/alarm_builtins.h"
#include "object/variable_builtins.h"

TRoutine MiscFn(const char* name)
{
    if (FunctionIndex(name) < 0) {
        // One known name stands for each group, so a group that is already registered is not added
        // a second time.
        if (FunctionIndex("date_get_year") < 0) RegisterDateFunctions();
        if (FunctionIndex("alarm_get") < 0) RegisterAlarmFunctions();
        if (FunctionIndex("variable_global_get") < 0) RegisterVariableFunctions();
        if (FunctionIndex("gc_collect") < 0) RegisterGcFunctions();
        if (FunctionIndex("http_get") < 0) RegisterHttpFunctions();
    }
    const int32_t index = FunctionIndex(name);
    // Null means that the name stayed unknown even after registration.
    return index < 0 ? nullptr : BuiltinFunctions[index].function;
}

Val CallAs(CInstance* self, TRoutine f, std::initializer_list<Val> args)
{
    std::vector<Val> owned(args.begin(), args.end());
    std::vector<RValue> raw;
    for (Val& v : owned) raw.push_back(v.v);
    Val result;
    f(result.v, self, self, static_cast<int>(raw.size()), raw.data());
    return result;
}
