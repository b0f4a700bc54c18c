// Feeds arbitrary text to the readers of the data-structure texts that games
// keep in their saves (ds_list_read, ds_map_read, ds_grid_read,
// ds_priority_read, ds_stack_read and ds_queue_read, in both layouts): each
// must read it or refuse it with a script error, never crash or read outside
// the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"
#include "fuzz_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str();
    for (const bool legacy : {false, true}) {
        FuzzGuarded([&] { DsList().Read(t, legacy, "ds_list_read"); });
        FuzzGuarded([&] { DsGrid().Read(t, legacy, "ds_grid_read"); });
        FuzzGuarded([&] { DsPriority().Read(t, legacy, "ds_priority_read"); });
        FuzzGuarded([&] { DsStack().Read(t, legacy, "ds_stack_read"); });
        FuzzGuarded([&] { DsQueue().Read(t, legacy, "ds_queue_read"); });
    }
    FuzzGuarded([&] { DsMap().Read(t, "ds_map_read"); });
    DataStructures_FreeAll();
    return 0;
}
