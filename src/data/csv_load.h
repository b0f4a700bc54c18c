// load_csv: reads a comma-separated file into a new ds_grid of strings.
#pragma once

#include <cstdint>

// The file is taken from the save area when it exists there, else from the
// read area. Returns the new grid's index, or -1 for a file that exists
// nowhere, holds no line, or would need a grid larger than a grid may be.
// Every cell is a string; cells that a short line lacks keep the grid's
// initial value.
int32_t LoadCSV(const char* name);
