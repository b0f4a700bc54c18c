// Every built-in that takes a structure refuses a handle that names none
// with the one error text, and changes nothing.
#include <gtest/gtest.h>

#include "ds_test_util.h"

// Runs the table below against handles that cannot exist and expects the same error text from each
// row. The grid rows need the reporting built-ins to be bound, since the quiet ds_grid_get returns
// undefined for a missing grid and raises nothing. ds_exists has no row, because it answers 0 for
// such a handle.
TEST(DsHandles, MissingStructuresRaiseTheHandleError)
{
    // The count has to match what the built-in takes, so that the call gets as far as the handle
    // check. A new built-in that takes a structure needs a row here with its own count.
    struct Case {
        const char* name;
        int extra;  // arguments after the handle
    } cases[] = {
        {"ds_stack_destroy", 0}, {"ds_stack_clear", 0}, {"ds_stack_copy", 1}, {"ds_stack_size", 0},
        {"ds_stack_empty", 0}, {"ds_stack_push", 1}, {"ds_stack_pop", 0}, {"ds_stack_top", 0},
        {"ds_stack_write", 0}, {"ds_stack_read", 1}, {"ds_queue_destroy", 0}, {"ds_queue_clear", 0},
        {"ds_queue_copy", 1}, {"ds_queue_size", 0}, {"ds_queue_empty", 0}, {"ds_queue_enqueue", 1},
        {"ds_queue_dequeue", 0}, {"ds_queue_head", 0}, {"ds_queue_tail", 0}, {"ds_queue_write", 0},
        {"ds_queue_read", 1}, {"ds_list_destroy", 0}, {"ds_list_clear", 0}, {"ds_list_copy", 1},
        {"ds_list_size", 0}, {"ds_list_empty", 0}, {"ds_list_add", 1}, {"ds_list_insert", 2},
        {"ds_list_replace", 2}, {"ds_list_delete", 1}, {"ds_list_find_index", 1}, {"ds_list_find_value", 1},
        {"ds_list_is_map", 1}, {"ds_list_is_list", 1}, {"ds_list_mark_as_list", 1}, {"ds_list_mark_as_map", 1},
        {"ds_list_sort", 1}, {"ds_list_shuffle", 0}, {"ds_list_write", 0}, {"ds_list_read", 1},
        {"ds_list_set", 2}, {"ds_list_set_post", 2}, {"ds_list_set_pre", 2}, {"ds_map_destroy", 0},
        {"ds_map_clear", 0}, {"ds_map_copy", 1}, {"ds_map_size", 0}, {"ds_map_empty", 0},
        {"ds_map_add", 2}, {"ds_map_set", 2}, {"ds_map_set_pre", 2}, {"ds_map_set_post", 2},
        {"ds_map_add_list", 2}, {"ds_map_add_map", 2}, {"ds_map_replace", 2}, {"ds_map_replace_list", 2},
        {"ds_map_replace_map", 2}, {"ds_map_delete", 1}, {"ds_map_exists", 1}, {"ds_map_keys_to_array", 0},
        {"ds_map_values_to_array", 0}, {"ds_map_find_value", 1}, {"ds_map_is_map", 1}, {"ds_map_is_list", 1},
        {"ds_map_find_previous", 1}, {"ds_map_find_next", 1}, {"ds_map_find_first", 0}, {"ds_map_find_last", 0},
        {"ds_map_write", 0}, {"ds_map_read", 1}, {"ds_priority_destroy", 0}, {"ds_priority_clear", 0},
        {"ds_priority_copy", 1}, {"ds_priority_size", 0}, {"ds_priority_empty", 0}, {"ds_priority_add", 2},
        {"ds_priority_change_priority", 2}, {"ds_priority_find_priority", 1}, {"ds_priority_delete_value", 1},
        {"ds_priority_delete_min", 0}, {"ds_priority_find_min", 0}, {"ds_priority_delete_max", 0},
        {"ds_priority_find_max", 0}, {"ds_priority_write", 0}, {"ds_priority_read", 1}, {"ds_grid_destroy", 0},
        {"ds_grid_copy", 1}, {"ds_grid_resize", 2}, {"ds_grid_width", 0}, {"ds_grid_height", 0},
        {"ds_grid_clear", 1}, {"ds_grid_set", 3}, {"ds_grid_set_pre", 3}, {"ds_grid_set_post", 3},
        {"ds_grid_add", 3}, {"ds_grid_multiply", 3}, {"ds_grid_set_region", 5}, {"ds_grid_add_region", 5},
        {"ds_grid_multiply_region", 5}, {"ds_grid_set_disk", 4}, {"ds_grid_add_disk", 4},
        {"ds_grid_multiply_disk", 4}, {"ds_grid_set_grid_region", 7}, {"ds_grid_add_grid_region", 7},
        {"ds_grid_multiply_grid_region", 7}, {"ds_grid_get", 2}, {"ds_grid_get_sum", 4}, {"ds_grid_get_max", 4},
        {"ds_grid_get_min", 4}, {"ds_grid_get_mean", 4}, {"ds_grid_get_disk_sum", 3}, {"ds_grid_get_disk_max", 3},
        {"ds_grid_get_disk_min", 3}, {"ds_grid_get_disk_mean", 3}, {"ds_grid_value_exists", 5},
        {"ds_grid_value_x", 5}, {"ds_grid_value_y", 5}, {"ds_grid_value_disk_exists", 4},
        {"ds_grid_value_disk_x", 4}, {"ds_grid_value_disk_y", 4}, {"ds_grid_shuffle", 0}, {"ds_grid_write", 0},
        {"ds_grid_read", 1}, {"ds_grid_sort", 2},
    };
    for (const Case& c : cases) {
        // The two values lie on either side of the valid range: -1 is below the first slot, 0, and
        // 99999 is far above the handles these tests create.
        for (double handle : {-1.0, 99999.0}) {
            std::vector<Val> args = {Val(handle)};
            // The fillers are plain zeros, even where a text is expected, as in ds_list_read. The
            // handle must therefore be refused before the other arguments matter. For
            // ds_grid_set_region this makes six arguments, the handle and five zeros.
            for (int i = 0; i < c.extra; ++i) args.emplace_back(0.0);
            // ErrorOf returns an empty text if nothing was raised, so a built-in that quietly
            // accepts the handle fails the comparison too.
            const std::string error = ErrorOf([&] { CallArgs(c.name, args); });
            // The name and handle identify the failing row, and the loop goes on to the rest.
            EXPECT_EQ(error, kNoDs) << c.name << " " << handle;
        }
    }
}
