// Set-up for the tests of the miscellaneous built-ins (dates, alarms,
// variables by name, collector control, HTTP): the units' built-ins looked up
// by name, registered on first use.
#pragma once

#include "lib_test_support.h"

// The native function of a built-in of these units.
TRoutine MiscFn(const char* name);

// Calls a built-in with an explicit self (copies of the arguments are passed).
Val CallAs(CInstance* self, TRoutine f, std::initializer_list<Val> args);
