// Results of the built-ins that look instances up (instance_position,
// instance_place, the collision shapes) and of their _list forms: the
// instance found as an instance reference or noone (-4), and the ds_list
// the list forms append every instance found to.
#pragma once

#include <cstdint>
#include <vector>

#include "object/instance.h"
#include "value/rvalue.h"

void SetResultInstanceOrNoone(RValue& result, const CInstance* instance);

// Fetches the ds_list index at argument `position`; false (after the error)
// when it names no ds_list.
bool FoundList_Fetch(RValue* args, int position, int32_t* index);

// Appends the instances found to the ds_list as instance references,
// nearest to (x, y) first when ordered; the result is their number.
void FoundList_Fill(RValue& result, int32_t listIndex, std::vector<CInstance*>& found, bool ordered, float x, float y);
