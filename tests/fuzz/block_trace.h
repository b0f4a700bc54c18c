// Counts the bytes of the heap blocks in use, and watches the blocks a
// stretch of code takes, to tell where those it leaves behind were taken.
// Only an address-sanitizer build, whose allocator counts its blocks and
// records where each was taken, can count and watch; elsewhere
// BlockTrace_Available is false, the count 0 and the calls do nothing.
// BlockTrace_Install must run once, before any other thread starts;
// between BlockTrace_Begin and BlockTrace_End every block taken, on any
// thread, is noted, and forgotten once freed. BlockTrace_Report prints, for
// each block noted and still in use (`kept` aside), its size and where it
// was taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool BlockTrace_Available();
// The bytes the program asked for of every heap block in use: those of the
// engine's allocator and those taken from the C heap directly.
int64_t BlockTrace_BytesInUse();
void BlockTrace_Install();
void BlockTrace_Begin();
void BlockTrace_End();
// `kept`: blocks in use by design, each given by an address inside it; the
// storage of `kept` itself is left out as well.
std::string BlockTrace_Report(const std::vector<const void*>& kept, const void* outermost);
