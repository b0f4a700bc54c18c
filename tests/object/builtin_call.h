// Calling built-ins from tests by name and showing what they give back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/instance.h"
#include "value/rvalue.h"

// Calls the built-in registered under name with the arguments; its result.
RValue CallBuiltin(const char* name, std::vector<RValue> args, CInstance* self = nullptr, CInstance* other = nullptr);
// The same with every argument a real number.
RValue CallWithNumbers(const char* name, const std::vector<double>& numbers, CInstance* self = nullptr);
// "ref <id>" for an instance reference, "true"/"false", a real as a whole
// number, otherwise "kind <kind>".
std::string ResultText(const RValue& v);
// What ResultText gives for a reference to the instance.
std::string RefText(const CInstance* i);
// The ResultText of every entry of the ds_list, each followed by ';'.
std::string ListText(int32_t list);
