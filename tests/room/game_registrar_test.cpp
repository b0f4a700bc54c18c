// The game built-ins keep one fixed registration order, whichever of them
// the runner has.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "room_fixture.h"
#include "value/builtin_function_table.h"

namespace {

// Checks the runner's table of built-ins against a list that holds each name of the family with
// its argument count, in registration order. The test looks the listed names up one by one and
// compares their counts, then walks the table itself from its first slot and notes the family's
// names as they come. The two resulting lists must match, so a changed order, a changed count or a
// lost name fails. Built-ins outside the family may stand between its members without failing the
// test.
struct Entry {
    const char* name;
    int32_t argCount;
};

// The whole family in its order, with the registered argument counts.
const Entry kGameFamily[] = {
    {"move_random", 2}, {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2},
    {"move_snap", 2}, {"move_towards_point", 3}, {"move_contact_solid", 2}, {"move_contact_all", 2},
    {"move_outside_solid", 2}, {"move_outside_all", 2}, {"move_and_collide", 5}, {"move_bounce_solid", 1},
    {"move_bounce_all", 1}, {"move_wrap", 3}, {"motion_set", 2}, {"motion_add", 2}, {"distance_to_point", 2},
    {"distance_to_object", 1}, {"path_start", 4}, {"path_end", 0}, {"mp_linear_step", 4}, {"mp_linear_path", 5},
    {"mp_linear_step_object", 4}, {"mp_linear_path_object", 5}, {"mp_potential_settings", 4},
    {"mp_potential_step", 4}, {"mp_potential_path", 6}, {"mp_potential_step_object", 4},
    {"mp_potential_path_object", 6}, {"mp_grid_create", 6}, {"mp_grid_destroy", 1}, {"mp_grid_clear_all", 1},
    {"mp_grid_clear_cell", 3}, {"mp_grid_clear_rectangle", 5}, {"mp_grid_add_cell", 3}, {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3}, {"mp_grid_path", 7}, {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 1}, {"collision_point", 5}, {"collision_point_list", 7}, {"collision_rectangle", 7},
    {"collision_rectangle_list", 9}, {"collision_circle", 6}, {"collision_circle_list", 8},
    {"collision_ellipse", 7}, {"collision_ellipse_list", 9}, {"collision_line", 7}, {"collision_line_list", 9},
    {"instance_find", 2}, {"instance_exists", 1}, {"instance_number", 1}, {"instance_position", 3},
    {"instance_position_list", 4}, {"instance_nearest", 3}, {"instance_furthest", 3}, {"instance_place", 3},
    {"instance_place_list", 5}, {"instance_create_depth", 4}, {"instance_create_layer", 4}, {"instance_copy", 1},
    {"instance_change", 2}, {"instance_destroy", -1}, {"position_empty", 2}, {"position_meeting", 3},
    {"position_destroy", 2}, {"position_change", 4}, {"instance_id_get", 1}, {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6}, {"instance_activate_all", 0},
    {"instance_activate_object", 1}, {"instance_activate_region", 5}, {"room_goto", 1}, {"room_goto_previous", 0},
    {"room_goto_next", 0}, {"room_previous", 1}, {"room_next", 1}, {"room_restart", 0}, {"game_end", -1},
    {"game_restart", 0}, {"game_load", 1}, {"game_save", 1}, {"game_save_buffer", 1}, {"game_load_buffer", 1},
    {"transition_define", 2}, {"transition_exists", 1}, {"sleep", 1}, {"scheduler_resolution_set", 1},
    {"scheduler_resolution_get", 0}, {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5},
    {"rectangle_in_rectangle", 8}, {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
};

TEST_F(RoomGameTest, GameBuiltinsRegisterInTheirFixedOrder)
{
    // The length is asserted first, since a name dropped from the list or added to it would
    // otherwise change what the rest of the test covers.
    ASSERT_EQ(sizeof kGameFamily / sizeof kGameFamily[0], 100u);
    std::vector<std::string> registered, expected;
    for (const Entry& e : kGameFamily) {
        int32_t id = -1;
        // A name the lookup does not find is left out of the expected list, so the order check
        // still compares the names that are present; the size check at the end then reports the
        // gap.
        if (!FindFunctionIndex(e.name, &id))
            continue;
        expected.push_back(e.name);
        EXPECT_EQ(BuiltinFunctions[id].argCount, e.argCount) << e.name;
    }
    // One list follows kGameFamily and the other follows the table, so swapping place_free and
    // place_empty in the table keeps the lengths equal but makes the second and third names
    // differ. A name registered twice would appear twice here and fail too.
    for (int32_t k = 0; k < BuiltinFunctionCount; ++k)
        for (const Entry& e : kGameFamily)
            if (std::strcmp(BuiltinFunctions[k].name, e.name) == 0)
                registered.push_back(e.name);
    EXPECT_EQ(registered, expected);
    // Every entry of the family is there.
    EXPECT_EQ(expected.size(), 100u);
}

} // namespace
