// The motion-planning built-ins (mp_linear_step to mp_grid_to_ds_grid):
// steps and planned paths towards a goal for the calling instance, the
// potential-field settings, and the motion-planning grids. Truths are the
// numbers 1 and 0; an index naming no grid makes a grid built-in do nothing.
#pragma once

// Appends the built-ins to the built-in table in their registration order.
void RegisterMotionPlanningFunctions();
