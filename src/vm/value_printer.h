// PrintRValue: a short diagnostic text of one script value written to a
// console (the instance debug dump lists variables with it). Not meant to be
// read back: numbers that are whole print as integers, arrays print at most
// 30 elements per level, and kinds without a form print "UNKNOWN TYPE!!!".
#pragma once

#include "value/rvalue.h"

class IDebugConsole;

void PrintRValue(IDebugConsole* console, const RValue* value);
