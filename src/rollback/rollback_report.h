// Text reports of saved rollback states, written to the log: a summary of
// one state (frame, room, instances, inputs, random generator) and a diff of
// two states that names every field and variable in which their instances
// differ. Both read the instance sections into detached instances.
#pragma once

#include <cstdint>

void StateSummary(const uint8_t* state, int32_t length);
void RollbackStateDiff(const uint8_t* first, int32_t firstLength, const uint8_t* second, int32_t secondLength);
