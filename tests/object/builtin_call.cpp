/*
 * Looks up built-ins by name in the function table and calls them directly, then turns results
 * into short texts that tests can compare.
 */
#include "builtin_call.h"

#include <gtest/gtest.h>

#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "value/builtin_function_table.h"

RValue CallBuiltin(const char* name, std::vector<RValue> args, CInstance* self, CInstance* other)
{
    int32_t index = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
    // Starts as undefined, so a built-in that sets no result gives back undefined.
    RValue result;
    InitUndefined(result);
    BuiltinFunctions[index].function(result, self, other, static_cast<int>(args.size()), args.data());
    return result;
}

RValue CallWithNumbers(const char* name, const std::vector<double>& numbers, CInstance* self)
{
    std::vector<RValue> args(numbers.size());
    for (size_t k = 0; k < numbers.size(); ++k)
        InitReal(args[k], numbers[k]);
    return CallBuiltin(name, std::move(args), self);
}

std::string ResultText(const RValue& v)
{
    // The low 32 bits of a reference hold the id; the upper ones are dropped.
    if (KindOf(v) == VALUE_REF)
        return "ref " + std::to_string(static_cast<int32_t>(v.v64 & 0xFFFFFFFF));
    if (KindOf(v) == VALUE_BOOL)
        return v.val != 0 ? "true" : "false";
    // The fraction is cut off, so -4 gives "-4" but 1.5 gives "1".
    if (KindOf(v) == VALUE_REAL)
        return std::to_string(static_cast<int64_t>(v.val));
    return "kind " + std::to_string(KindOf(v));
}

// Must keep the same form as the reference branch of ResultText.
std::string RefText(const CInstance* i)
{
    return "ref " + std::to_string(i->i_id);
}

std::string ListText(int32_t list)
{
    std::string text;
    DsList* l = DsListTable.Get(list);
    for (int32_t k = 0; k < l->Count(); ++k)
        text += ResultText(*l->Get(k)) + ";";
    return text;
}
