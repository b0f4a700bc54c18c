// The fixed native signatures through which DLL_Call reaches a plain or
// decorated export: for 0 to 4 arguments every mix of numbers (double) and
// texts (const char*), for 5 to 16 arguments numbers only, each returning a
// double or a text. Each argument is taken from `numbers` or `texts` by its
// flag; the result is stored in `result` (a null text reads as "").
#pragma once

#include "vm/external_function.h"

void DLL_CallMixed(const CExternalFunction& function, const double* numbers, const char* const* texts,
                   RValue* result);
void DLL_CallNumbers(const CExternalFunction& function, const double* numbers, RValue* result);
